// Shared ground for the link's tests: each test runs in a fresh temporary
// folder of its own, made the current folder (the link writes debug.txt and
// looks for COMn links in the current folder), with the link's state as the
// module loads it.
//
// The folder is changed with chdir, which the whole process shares: these
// binaries are registered one test case per process (gtest_discover_tests),
// and a test never starts a second test's fixture in the same process.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "link_internal.h"
#include "temp_dir.h"

inline void resetLinkState()
{
    linkState = linkStateAtLoad();
}

class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.enter()) << "no fresh folder to work in";
        resetLinkState();
    }

    // The folder itself goes with the fixture, after the test's own objects.
    void TearDown() override
    {
        if (linkState.portHandle != PORT_NOT_OPEN) {
            portClose(linkState.portHandle);
        }
        resetLinkState();
    }

    const std::string &folder() const { return folder_.path(); }

    static std::string readLog()
    {
        std::ifstream in("debug.txt", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    static void writeLog(const std::string &text)
    {
        std::ofstream("debug.txt", std::ios::binary) << text;
    }

private:
    test_support::TempDir folder_;
};
