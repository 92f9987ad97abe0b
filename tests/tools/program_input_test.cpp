// A program fed through a pipe (what gnuplot is given): what finish() says
// of a program that ended well, one that stopped taking its input and
// still ended with status 0, and one that ended with another status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "os.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

struct FedCase {
    const char *name;
    const char *script;  // the program: a shell script
    bool finished;
    const char *error;  // after the program's path
};

void PrintTo(const FedCase &c, std::ostream *os)
{
    *os << c.name;
}

class FedProgram : public ::testing::TestWithParam<FedCase> {};

TEST_P(FedProgram, FinishSaysHowItEnded)
{
    const FedCase &c = GetParam();
    test_support::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string program = dir.file("program");
    test_support::writeFile(program, std::string("#!/bin/sh\n") + c.script);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    os::ProgramInput input;
    std::string error;
    ASSERT_TRUE(input.start(program, &error)) << error;
    // More than a pipe holds, so that a program that stopped reading is
    // found out whenever it stopped.
    std::string block(64 * 1024, 'x');
    for (int k = 0; k < 8; ++k) {
        input.write(block);
    }
    EXPECT_EQ(input.finish(&error), c.finished);
    EXPECT_EQ(error, c.finished ? std::string() : program + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FedProgram,
    ::testing::Values(FedCase{"tookItAll", "cat > /dev/null\n", true, ""},
                      FedCase{"stoppedReadingAndEndedWell", "exec 0<&-\nexit 0\n", false,
                              " did not take all of its input"},
                      FedCase{"endedWithAnotherStatus", "cat > /dev/null\nexit 3\n", false,
                              " ended with status 3"}),
    [](const ::testing::TestParamInfo<FedCase> &info) { return info.param.name; });

}  // namespace
