// gyrotap-sim with the real module: its start holds the simulation for the
// device's 2 s + 8 s, and a terminal is shown what it is doing meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "log_expect.h"
#include "sim_harness.h"

namespace sim_test {
namespace {

TEST(SimRealWait, StartHoldsTenSecondsAndCountsDown)
{
    TempDir dir;
    SimRun run{{"--module", realModulePath(), "--a", "30", "--steps", "3", "--trace", "trace.csv"},
               dir.path()};
    run.stderrOnTerminal = true;
    run.terminalColumns = 120;
    run.timeoutMs = 60000;
    SimResult result = runSim(run);
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GE(result.seconds, 10.0);

    std::vector<std::string> log =
        test_support::withoutWindowNotes(readLines(dir.file("debug.txt")));
    ASSERT_EQ(log.size(), 5u + 3u);
    EXPECT_EQ(log[4], "end init");
    EXPECT_EQ(readTraceRows(dir.file("trace.csv")).size(), 3u);
    EXPECT_EQ(parseCsv(result.out).size(), 4u);

    // Both pauses were shown, with a time left that went down.
    EXPECT_NE(result.err.find("letting the device boot (2 s)"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("greeted the device, letting it settle (8 s)"), std::string::npos)
        << result.err;
    std::regex left("([0-9]+\\.[0-9]) s left");
    std::vector<double> shown;
    for (std::sregex_iterator it(result.err.begin(), result.err.end(), left), end; it != end;
         ++it) {
        shown.push_back(std::strtod((*it)[1].str().c_str(), nullptr));
    }
    ASSERT_GE(shown.size(), 10u);
    EXPECT_GE(shown.front(), 9.5);
    EXPECT_LE(shown.back(), 1.0);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_LE(shown[i], shown[i - 1]);
    }
}

}  // namespace
}  // namespace sim_test
