// A link test's fresh folder (link_fixture.h) with a scripted device on a
// pseudo-terminal behind the link COM5 there: the port the tests open.
#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "link_fixture.h"
#include "pty_device.h"

class DeviceOnCom5 : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        ASSERT_TRUE(device.ok());
        ASSERT_NE(device.linkAs(folder(), 5), "");
    }

    void TearDown() override
    {
        device.stopResponder();
        InTempFolder::TearDown();
    }

    // 1 while the port is held in exclusive mode (TIOCEXCL), else 0.
    int exclusiveFlag()
    {
        int flag = -1;
        EXPECT_EQ(ioctl(device.slaveFd(), TIOCGEXCL, &flag), 0);
        return flag;
    }

    PtyDevice device;
};
