// gyrotap-sim stopped by a signal in mid-run, as a person stops it with
// Ctrl-C or a system with SIGTERM: the step under way is finished, the
// blocks get their terminate request, the CSV and the block's log hold
// only whole lines, the summary says "interrupted" and the status tells
// which signal; a second signal ends the program at once.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "log_expect.h"
#include "sim_harness.h"

namespace sim_test {
namespace {

bool exists(const std::string &path)
{
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0;
}

long countLines(const std::string &text)
{
    long lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

struct SignalCase {
    const char *name;
    int signal;
    int exitCode;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimInterrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SimInterrupted, FinishesTheStepTerminatesAndSaysSo)
{
    const SignalCase &c = GetParam();
    TempDir dir;
    SimRun run{fastArgs({"--a", "20", "--steps", "10000000", "--trace", "trace.csv"}), dir.path()};
    run.timeoutMs = 60000;
    bool sent = false;
    run.watch = [&](const test_support::Running &running) {
        // Once a few hundred rows have come, so the steps are under way.
        if (!sent && countLines(running.out) > 300) {
            kill(running.pid, c.signal);
            sent = true;
        }
    };
    SimResult result = runSim(run);
    ASSERT_TRUE(sent);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;

    // Whole rows only, each with a reading: the device was not stopped
    // before the step under way had its reply.
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    std::vector<CsvRow> rows = parseCsv(result.out);
    long steps = static_cast<long>(rows.size()) - 1;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].size(), 7u) << "row " << k;
        ASSERT_EQ(rows[k][0], std::to_string(k - 1));
        ASSERT_NE(rows[k][4], "nan") << "row " << k;
        ASSERT_NE(rows[k][5], "nan") << "row " << k;
    }
    EXPECT_EQ(static_cast<long>(readTraceRows(dir.file("trace.csv")).size()), steps);

    // The block's log: its setup and one whole line for every step made.
    std::vector<std::string> log =
        test_support::withoutWindowNotes(readLines(dir.file("debug.txt")));
    ASSERT_EQ(static_cast<long>(log.size()), 5 + steps);
    const std::regex whole(".*===> -?[0-9]+\\.[0-9]{6} dps, -?[0-9]+\\.[0-9]{6} deg");
    for (long k = 0; k < steps; ++k) {
        ASSERT_TRUE(std::regex_match(log[static_cast<std::size_t>(5 + k)], whole))
            << log[static_cast<std::size_t>(5 + k)];
    }
    EXPECT_EQ(test_support::readFile(dir.file("debug.txt")).back(), '\n');

    std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_NE(result.err.find("interrupted by " + name + " in run 1, after " +
                              std::to_string(steps) +
                              " of 10000000 steps; the started blocks were terminated"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(std::to_string(steps) + " rows, " + std::to_string(steps) +
                              " readings, 0 NaN"),
              std::string::npos)
        << result.err;
    // The virtual gyro was stopped as at the end, and took its link.
    EXPECT_FALSE(exists(dir.file("COM5")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, SimInterrupted,
                         ::testing::Values(SignalCase{"Sigint", SIGINT, 130}, SignalCase{"Sigterm", SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.name); });
// clang-format on

// The plot of an interrupted run is drawn with the rows it has.
TEST(SimInterruptedPlot, LeavesThePlotOfTheRowsItHas)
{
    if (!exists("/usr/bin/gnuplot") && !exists("/usr/local/bin/gnuplot")) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TempDir dir;
    SimRun run{fastArgs({"--a", "20", "--steps", "10000000", "--plot", "out.png"}), dir.path()};
    run.timeoutMs = 60000;
    bool sent = false;
    run.watch = [&](const test_support::Running &running) {
        if (!sent && countLines(running.out) > 300) {
            kill(running.pid, SIGINT);
            sent = true;
        }
    };
    SimResult result = runSim(run);
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted by SIGINT in run 1"), std::string::npos) << result.err;
    EXPECT_TRUE(
        std::regex_search(result.err, std::regex("plot out\\.png, drawn in [0-9]+\\.[0-9]{2} s")))
        << result.err;
    EXPECT_EQ(test_support::readFile(dir.file("out.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Ctrl-C on a terminal goes to the whole foreground process group. The
// virtual gyro is not in it, so it still sends the reply of the step under
// way, which here trickles in a byte every 20 ms: that step, and every
// step before it, has its reading.
TEST(SimInterrupted, CtrlCToTheGroupLeavesTheDeviceToFinishTheStep)
{
    TempDir dir;
    SimRun run{
        fastArgs({"--a", "20", "--steps", "1000", "--fault", "slow", "--trace", "trace.csv"}),
        dir.path()};
    run.timeoutMs = 60000;
    bool sent = false;
    run.watch = [&](const test_support::Running &running) {
        if (!sent && running.seconds > 1.0) {
            kill(-running.pid, SIGINT);
            sent = true;
        }
    };
    SimResult result = runSim(run);
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 130) << result.err;
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_GE(rows.size(), 3u) << result.out;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].size(), 7u);
        EXPECT_NE(rows[k][4], "nan") << "row " << k;
        EXPECT_NE(rows[k][5], "nan") << "row " << k;
    }
    for (const std::string &line : readLines(dir.file("debug.txt"))) {
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    }
    EXPECT_EQ(readTraceRows(dir.file("trace.csv")).size(), rows.size() - 1);
    EXPECT_NE(result.err.find("interrupted by SIGINT in run 1"), std::string::npos) << result.err;
}

// Each started block gets its terminate request, once, with its own port;
// the blocks not yet started get none.
TEST(SimInterruptedBlocks, EveryStartedBlockIsTerminated)
{
    TempDir dir;
    SimRun run{{"--module", recordingModulePath(), "--port", "3,4,5", "--steps", "100000000"},
               dir.path()};
    run.timeoutMs = 60000;
    bool sent = false;
    run.watch = [&](const test_support::Running &running) {
        if (!sent && countLines(running.out) > 300) {
            kill(running.pid, SIGTERM);
            sent = true;
        }
    };
    SimResult result = runSim(run);
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 143) << result.err;
    EXPECT_EQ(readLines(dir.file("calls.txt")),
              (std::vector<std::string>{"start 3", "start 4", "start 5", "terminate 3",
                                        "terminate 4", "terminate 5"}));
    // Whole steps: every instance's row of the last step came.
    std::vector<CsvRow> rows = parseCsv(result.out);
    EXPECT_EQ((rows.size() - 1) % 3, 0u);
}

// With the module as delivered, whose start holds the simulation for 10 s.
// A signal during the start lets it end (the device is greeted and has
// settled); then the run ends before its first step.
TEST(SimInterruptedStart, TheStartEndsAndNoStepIsMade)
{
    TempDir dir;
    SimRun run{{"--module", realModulePath(), "--steps", "100", "--trace", "trace.csv"},
               dir.path()};
    run.timeoutMs = 60000;
    bool sent = false;
    run.watch = [&](const test_support::Running &running) {
        if (!sent && running.seconds > 1.0) {
            kill(running.pid, SIGTERM);
            sent = true;
        }
    };
    SimResult result = runSim(run);
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 143) << result.err;
    EXPECT_GE(result.seconds, 10.0);
    EXPECT_EQ(result.out, "step,commandA,commandB,stepTime,rate,angle,state\n");
    std::vector<std::string> log = readLines(dir.file("debug.txt"));
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4], "end init");
    EXPECT_TRUE(readTraceRows(dir.file("trace.csv")).empty());
    EXPECT_NE(result.err.find("interrupted by SIGTERM in run 1, before its first step"),
              std::string::npos)
        << result.err;
}

// A second signal does not wait for the start: the program ends at once,
// by the signal, and the virtual gyro it started goes too, with its link.
TEST(SimInterruptedStart, ASecondSignalEndsAtOnce)
{
    TempDir dir;
    SimRun run{{"--module", realModulePath(), "--steps", "100"}, dir.path()};
    run.timeoutMs = 60000;
    int sent = 0;
    run.watch = [&](const test_support::Running &running) {
        if ((sent == 0 && running.seconds > 0.5) || (sent == 1 && running.seconds > 1.0)) {
            kill(running.pid, SIGINT);
            ++sent;
        }
    };
    SimResult result = runSim(run);
    ASSERT_EQ(sent, 2);
    EXPECT_EQ(result.signal, SIGINT) << result.status << "\n" << result.err;
    EXPECT_LT(result.seconds, 5.0);
    // In the start no step is under way: the message says what the start
    // may still take.
    EXPECT_NE(result.err.find(
                  "gyrotap-sim: SIGINT: the run ends once the block's start returns, within 20 s "
                  "of its beginning, before any step (once more ends it at once)\n"),
              std::string::npos)
        << result.err;
    for (int i = 0; i < 300 && exists(dir.file("COM5")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(exists(dir.file("COM5")));
}

}  // namespace
}  // namespace sim_test
