// Shared ground for the link's tests: each test runs in a fresh temporary
// folder of its own (the link writes debug.txt and looks for COMn links in
// the current folder) with the link's state as the module loads it.
//
// The folder is changed with chdir, which the whole process shares: these
// binaries are registered one test case per process (gtest_discover_tests),
// and a test never starts a second test's fixture in the same process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "link_internal.h"

inline void resetLinkState()
{
    linkState = linkStateAtLoad();
}

class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
                              "/gyrotap-link-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        resetLinkState();
    }

    void TearDown() override
    {
        if (linkState.portHandle != PORT_NOT_OPEN) {
            portClose(linkState.portHandle);
        }
        resetLinkState();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string &folder() const { return folder_; }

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
    std::string folder_;
    std::filesystem::path previous_;
};
