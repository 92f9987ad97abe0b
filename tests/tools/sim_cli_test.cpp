// gyrotap-sim's command line and what it shows a person: the host's errors,
// the start progress on a terminal, the plot, and a device that goes away.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sim_harness.h"

namespace sim_test {
namespace {

bool exists(const std::string &path)
{
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0;
}

struct FailureCase {
    const char *name;
    std::vector<std::string> args;  // after --module with the fast module
    int exitCode;
    const char *message;  // on stderr
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure ends the program with its message and status, leaves no
// virtual gyro behind (its link gone, its stderr closed) and no rows.
TEST_P(SimFailure, EndsWithTheMessageAndStatus)
{
    const FailureCase &c = GetParam();
    TempDir dir;
    writeFile(dir.file("bad.csv"), "commandA,commandB,stepTime\n1,2,0\n1,x,0.01\n");
    SimResult result = runSim({fastArgs(c.args), dir.path()});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(exists(dir.file("COM5")));
    std::size_t lines = 0;
    for (char ch : result.out) {
        lines += ch == '\n' ? 1 : 0;
    }
    EXPECT_LE(lines, 1u) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimFailure,
    ::testing::Values(
        // The block's parameter check sets the error status; the host shows it.
        FailureCase{"ParameterOfClassDouble",
                    {"--param-class", "double"},
                    1,
                    "Error in 'gyrotap': The data type and or complexity of parameter 1 does not match the "
                    "information specified in the S-function Builder dialog."},
        FailureCase{"LogicalParameter", {"--param-class", "logical"}, 1, "Error in 'gyrotap': The data type"},
        FailureCase{"ErrorStatusNamesTheRequest", {"--param-class", "uint8"}, 1,
                    "reported by the initialisation request (mdlInitializeSizes), run 1"},
        // The block raises an error for a record of another name.
        FailureCase{"BlockNameMismatch", {"--block-name", "gyrotap2"}, 1, "SimStructSFunctionNameMismatch"},
        FailureCase{"ModuleMissing", {"--module", "/nonexistent/gyrotap.mexa64"}, 1, "cannot load the module"},
        FailureCase{"GyroMissing", {"--gyro", "/nonexistent/virtual-gyro"}, 1, "cannot run the virtual gyro"},
        FailureCase{"GyroRefusesItsOptions", {"--noise", "-1"}, 1, "the virtual gyro ended before it was ready"},
        FailureCase{"InputsMissing", {"--inputs", "missing.csv"}, 2, "cannot read the inputs missing.csv"},
        FailureCase{"InputsRowBad", {"--inputs", "bad.csv"}, 2, "bad.csv:3: expected three numbers"},
        FailureCase{"InputsAndConstants", {"--inputs", "bad.csv", "--a", "1"}, 2, "--inputs cannot be combined"},
        FailureCase{"GyroOptionWithPort", {"--port", "5", "--seed", "2"}, 2, "not started with --port"},
        FailureCase{"PortOutOfRange", {"--port", "128"}, 2, "bad value for --port"},
        FailureCase{"UnknownOption", {"--speed", "3"}, 2, "unknown option --speed"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST(SimProgress, ShownOnATerminalAndClearedAfterTheStart)
{
    TempDir dir;
    SimRun run{fastArgs({"--steps", "2"}), dir.path()};
    run.stderrOnTerminal = true;
    SimResult result = runSim(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::size_t shown = result.err.find("\rgyrotap-sim: starting the block on COM5: ");
    ASSERT_NE(shown, std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" s left", shown), std::string::npos) << result.err;
    // Blanked out with spaces before the summary begins.
    std::size_t summary = result.err.find("gyrotap-sim: module ");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_EQ(result.err.substr(summary - 2, 2), " \r");
}

TEST(SimProgress, NothingOfItWhenStderrIsNotATerminal)
{
    TempDir dir;
    SimResult result = runSim({fastArgs({"--steps", "2"}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("starting the block"), std::string::npos) << result.err;
}

TEST(SimPlot, DrawsAPngWithGnuplot)
{
    if (!exists("/usr/bin/gnuplot") && !exists("/usr/local/bin/gnuplot")) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TempDir dir;
    SimResult result = runSim({fastArgs({"--a", "127", "--steps", "300", "--runs", "2", "--plot", "out.png"}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream png(dir.file("out.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(result.err.find("plot out.png"), std::string::npos);
}

TEST(SimPlot, WithoutGnuplotTheRowsStillComeAndTheProgramSaysWhy)
{
    TempDir dir;
    SimRun run{fastArgs({"--steps", "3", "--plot", "out.png"}), dir.path()};
    run.path = dir.file("nothing-here");
    SimResult result = runSim(run);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("gnuplot is not installed"), std::string::npos) << result.err;
    EXPECT_EQ(parseCsv(result.out).size(), 4u);
    EXPECT_FALSE(exists(dir.file("out.png")));
}

// A device that disconnects mid-run: the block carries on without it (its
// outputs carry no reading), and the simulation still ends by itself.
TEST(SimDevice, GoneMidRunTheSimulationStillEnds)
{
    TempDir dir;
    SimResult result = runSim(
        {fastArgs({"--a", "5", "--steps", "6", "--fault", "disconnect", "--fault-after", "3", "--trace", "trace.csv"}),
         dir.path()});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readTraceRows(dir.file("trace.csv")).size(), 3u);
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_NE(rows[3][4], "nan");
    EXPECT_EQ(rows[4][4], "nan");
    EXPECT_FALSE(exists(dir.file("COM5")));
}

}  // namespace
}  // namespace sim_test
