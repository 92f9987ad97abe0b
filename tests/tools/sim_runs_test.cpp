// gyrotap-sim end to end over several runs in one process and several
// blocks of one loaded module: the link's state is the module's, shared by
// every instance and kept from run to run.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "log_expect.h"
#include "sim_harness.h"

namespace sim_test {
namespace {

struct HeaderCase {
    const char *runs;
    const char *instances;
    const char *header;
};

void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.runs << " runs, " << c.instances << " instances";
}

class SimHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SimHeader, LeadingColumnsOnlyForMoreThanOne)
{
    const HeaderCase &c = GetParam();
    TempDir dir;
    SimResult result = runSim(
        {fastArgs({"--steps", "2", "--runs", c.runs, "--instances", c.instances}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.header);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Columns, SimHeader,
                         ::testing::Values(HeaderCase{"1", "1", "step,commandA,commandB,stepTime,rate,angle,state"},
                                           HeaderCase{"2", "1", "run,step,commandA,commandB,stepTime,rate,angle,state"},
                                           HeaderCase{"1", "2", "instance,step,commandA,commandB,stepTime,rate,angle,state"},
                                           HeaderCase{"3", "2",
                                                      "run,instance,step,commandA,commandB,stepTime,rate,angle,state"}),
                         [](const ::testing::TestParamInfo<HeaderCase> &info) {
                             return std::string("Runs") + info.param.runs + "Instances" + info.param.instances;
                         });
// clang-format on

// Each run starts the link again: the port is opened and the device greeted
// anew, and the first reading of the run is the new zero, while the device
// itself goes on turning.
TEST(SimRuns, EachRunOpensThePortAgainAndTakesANewOffset)
{
    TempDir dir;
    const long steps = 6;
    SimResult result = runSim({fastArgs({"--a", "90", "--steps", std::to_string(steps), "--runs",
                                         "2", "--trace", "trace.csv"}),
                               dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    long greetings = 0;
    for (const std::string &note : readTraceNotes(dir.file("trace.csv"))) {
        greetings += note.find("greeting answered") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(greetings, 2);

    std::vector<TraceRow> trace = readTraceRows(dir.file("trace.csv"));
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(trace.size(), static_cast<std::size_t>(2 * steps));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * steps + 1));
    for (long run = 0; run < 2; ++run) {
        double offset = wrapAngle(angleOf(trace[static_cast<std::size_t>(run * steps)].angleCount));
        for (long k = 0; k < steps; ++k) {
            const TraceRow &reply = trace[static_cast<std::size_t>(run * steps + k)];
            const CsvRow &row = rows[static_cast<std::size_t>(run * steps + k + 1)];
            SCOPED_TRACE("run " + std::to_string(run + 1) + " step " + std::to_string(k));
            EXPECT_EQ(row[0], std::to_string(run + 1));
            EXPECT_EQ(row[1], std::to_string(k));
            EXPECT_EQ(number(row[5]), rateOf(reply.rateCount));
            EXPECT_EQ(number(row[6]), wrapAngle(wrapAngle(angleOf(reply.angleCount)) - offset));
        }
    }
    // The second run starts at zero although the table has turned since.
    EXPECT_EQ(rows[steps + 1][6], "0");
    EXPECT_NE(trace[steps].angleCount, 0);

    // The second setup emptied the log: it holds one setup and run 2's
    // exchanges, the first of them after a clock reset to -1.
    std::vector<std::string> log =
        test_support::withoutWindowNotes(readLines(dir.file("debug.txt")));
    ASSERT_EQ(log.size(), static_cast<std::size_t>(5 + steps));
    EXPECT_EQ(log[0], "fopen; COM5, 115200 baud");
    EXPECT_EQ(log[5].rfind("0.000000(-1.000000)\t", 0), 0u) << log[5];
    // The summary counts the rows it printed, over both runs.
    EXPECT_NE(result.err.find("6 steps, 2 runs, 1 instance: 12 rows, 12 readings, 0 NaN"),
              std::string::npos)
        << result.err;
}

// Two blocks share the module's one link: at each step the first makes the
// exchange and the second, at the same step time, holds its outputs.
TEST(SimInstances, OneRequestAStepAndBothOutputTheSame)
{
    TempDir dir;
    const long steps = 8;
    SimResult result = runSim({fastArgs({"--a", "40", "--b", "2", "--steps", std::to_string(steps),
                                         "--instances", "2", "--trace", "trace.csv"}),
                               dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<TraceRow> trace = readTraceRows(dir.file("trace.csv"));
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(trace.size(), static_cast<std::size_t>(steps));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * steps + 1));
    double offset = wrapAngle(angleOf(trace[0].angleCount));
    for (long k = 0; k < steps; ++k) {
        const CsvRow &first = rows[static_cast<std::size_t>(2 * k + 1)];
        const CsvRow &second = rows[static_cast<std::size_t>(2 * k + 2)];
        SCOPED_TRACE("step " + std::to_string(k));
        EXPECT_EQ(trace[static_cast<std::size_t>(k)].command, 42);
        EXPECT_EQ(first[0], "1");
        EXPECT_EQ(second[0], "2");
        EXPECT_EQ(first[1], std::to_string(k));
        EXPECT_EQ(second[1], std::to_string(k));
        EXPECT_EQ(number(first[5]), rateOf(trace[static_cast<std::size_t>(k)].rateCount));
        EXPECT_EQ(
            number(first[6]),
            wrapAngle(wrapAngle(angleOf(trace[static_cast<std::size_t>(k)].angleCount)) - offset));
        // Rate, angle and state alike, as text.
        EXPECT_EQ(std::vector<std::string>(first.begin() + 2, first.end()),
                  std::vector<std::string>(second.begin() + 2, second.end()));
    }
    // Only the first instance's start opened the port.
    long setups = 0;
    for (const std::string &line : readLines(dir.file("debug.txt"))) {
        setups += line.rfind("fopen;", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(setups, 1);
}

struct PortListCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<int> ports;  // each instance's, in order
};

void PrintTo(const PortListCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimPortList : public ::testing::TestWithParam<PortListCase> {};

// Each instance's handover record carries its own port parameter: the
// module with the recording link answers with the port each block was
// given, and records each start and terminate with it.
TEST_P(SimPortList, EachInstanceIsGivenItsPort)
{
    const PortListCase &c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"--module", recordingModulePath(), "--steps", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimResult result = runSim({args, dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::size_t instances = c.ports.size();
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(rows.size(), 1 + 3 * instances) << result.out;
    bool instanceColumn = instances > 1;
    EXPECT_EQ(rows[0][0], instanceColumn ? "instance" : "step");
    for (std::size_t k = 1; k < rows.size(); ++k) {
        std::size_t instance = (k - 1) % instances;
        const CsvRow &row = rows[k];
        if (instanceColumn) {
            EXPECT_EQ(row[0], std::to_string(instance + 1));
        }
        EXPECT_EQ(row[instanceColumn ? 5 : 4], std::to_string(c.ports[instance])) << "row " << k;
    }
    std::vector<std::string> calls;
    for (int port : c.ports) {
        calls.push_back("start " + std::to_string(port));
    }
    for (int port : c.ports) {
        calls.push_back("terminate " + std::to_string(port));
    }
    EXPECT_EQ(readLines(dir.file("calls.txt")), calls);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SimPortList,
    ::testing::Values(PortListCase{"One", {"--port", "9"}, {9}},
                      PortListCase{"OneForEveryInstance", {"--port", "6", "--instances", "3"}, {6, 6, 6}},
                      PortListCase{"OneForEach", {"--port", "3,4"}, {3, 4}},
                      PortListCase{"OneForEachWithInstancesToo", {"--port", "-1,0,127", "--instances", "3"}, {-1, 0, 127}}),
    [](const ::testing::TestParamInfo<PortListCase> &info) { return std::string(info.param.name); });
// clang-format on

struct SummaryCase {
    const char *name;
    std::vector<std::string> args;   // after --module with the fast module
    std::vector<std::string> lines;  // each on stderr, after "gyrotap-sim: "
    int exitCode = 0;
    std::string lastLine = "";  // the last line on stderr, after "gyrotap-sim: "; "" for any
    std::function<void(const std::string &dir)> arrange = {};
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimSummary : public ::testing::TestWithParam<SummaryCase> {};

// The summary says what the program saw itself: rows, those with a reading
// and those with NaN; never what a log it did not write claims.
TEST_P(SimSummary, CountsWhatItSaw)
{
    const SummaryCase &c = GetParam();
    TempDir dir;
    if (c.arrange) {
        c.arrange(dir.path());
    }
    SimResult result = runSim({fastArgs(c.args), dir.path()});
    ASSERT_EQ(result.exitCode, c.exitCode) << result.err;
    if (!c.lastLine.empty()) {
        std::string err = result.err;
        if (!err.empty() && err.back() == '\n') {
            err.pop_back();
        }
        EXPECT_EQ(err.substr(err.rfind('\n') + 1), "gyrotap-sim: " + c.lastLine) << result.err;
    }
    EXPECT_NE(result.err.find("gyrotap-sim: module " + std::string(fastModulePath()) +
                              ", built for the host's MEX interface 7.0\n"),
              std::string::npos)
        << result.err;
    for (const std::string &line : c.lines) {
        EXPECT_NE(result.err.find("gyrotap-sim: " + line), std::string::npos) << line << "\n"
                                                                              << result.err;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSummary,
    ::testing::Values(
        SummaryCase{"OneOfEach", {"--steps", "1"}, {"1 step, 1 run, 1 instance: 1 row, 1 reading, 0 NaN, "}},
        SummaryCase{"RunsAndInstances",
                    {"--steps", "4", "--runs", "2", "--instances", "2"},
                    {"4 steps, 2 runs, 2 instances: 16 rows, 16 readings, 0 NaN, "}},
        // No device: no exchange happened, whatever else is in the folder.
        // The run failed, with the reason and what to run next.
        SummaryCase{"NoDevice",
                    {"--steps", "3", "--port", "99"},
                    {"port COM99 (COM99, which names nothing here), as it is\n", "3 steps, 1 run, 1 instance: 3 rows, 0 readings, 3 NaN, ",
                     "the block could not set up COM99: debug.txt says \"fopen failure 1\": no such device\n"},
                    1,
                    "for more: gyrotap-check probe 99"},
        SummaryCase{"PortForEveryInstance",
                    {"--steps", "2", "--port", "99", "--instances", "2"},
                    {"port COM99 (COM99, which names nothing here) for every instance, as it is\n"},
                    1},
        SummaryCase{"PortForEach",
                    {"--steps", "2", "--port", "98,98"},
                    {"ports COM98 (instance 1: COM98, which names nothing here), COM98 (instance 2: COM98, "
                     "which names nothing here), as they are\n",
                     "2 steps, 1 run, 2 instances: 4 rows, 0 readings, 4 NaN, "},
                    1,
                    "for more: gyrotap-check probe 98"},
        SummaryCase{"GarbageReplies",
                    {"--steps", "3", "--fault", "garbage"},
                    {"3 steps, 1 run, 1 instance: 3 rows, 0 readings, 3 NaN, "},
                    0,
                    "3 of 3 rows NaN; gyrotap-check log debug.txt tells from which step time and why"},
        // NaN from the middle of a run on: the run ran, its last line
        // counts them and points to the log's reader.
        SummaryCase{"NanMidRun",
                    {"--steps", "5", "--fault", "silent", "--fault-after", "3"},
                    {"5 steps, 1 run, 1 instance: 5 rows, 3 readings, 2 NaN, "},
                    0,
                    "2 of 5 rows NaN; gyrotap-check log debug.txt tells from which step time and why"},
        // The causes the log gives, counted as a sentence says them.
        SummaryCase{"PortLostMidRun",
                    {"--steps", "6", "--fault", "disconnect", "--fault-after", "3"},
                    {"6 steps, 1 run, 1 instance: 6 rows, 3 readings, 3 NaN, "},
                    0,
                    "3 of 6 rows NaN (1 exchange at which the port was lost); gyrotap-check log "
                    "debug.txt tells from which step time and why"},
        // A log the block cannot write: said, and the run runs without it.
        SummaryCase{"LogIsAFolder",
                    {"--steps", "2"},
                    {"2 steps, 1 run, 1 instance: 2 rows, 2 readings, 0 NaN, "},
                    0,
                    "the block wrote no debug.txt here: it is a folder",
                    [](const std::string &dir) { ASSERT_EQ(mkdir((dir + "/debug.txt").c_str(), 0755), 0); }},
        // With no log and no port, the reason is the port's as it is now.
        SummaryCase{"LogIsAFolderAndNoDevice",
                    {"--steps", "2", "--port", "99"},
                    {"the block wrote no debug.txt here: it is a folder\n"},
                    1,
                    "2 of 2 rows NaN; with no log to tell why: COM99: no such device; for more: "
                    "gyrotap-check probe 99",
                    [](const std::string &dir) { ASSERT_EQ(mkdir((dir + "/debug.txt").c_str(), 0755), 0); }}),
    [](const ::testing::TestParamInfo<SummaryCase> &info) { return std::string(info.param.name); });
// clang-format on

// Blocks that name two ports in one process: they would share one link, so
// the second block's start is refused, as the host shows it, and the run
// stops there with its blocks terminated.
TEST(SimPorts, TwoPortsInOneProcessAreRefusedAtTheSecondStart)
{
    TempDir dir;
    SimResult result = runSim({fastArgs({"--steps", "2", "--port", "98,99"}), dir.path()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("gyrotap-sim: Error in 'gyrotap': All gyrotap blocks in one host "
                              "process share one sensor link and must name the same port: the link "
                              "is open on COM98, and this block names COM99.\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("reported by request 117 (mdlStart), run 1, instance 2"),
              std::string::npos)
        << result.err;
}

// A log that is a device without end (it took gyrotap-sim to gigabytes when
// it read the log): the program reads nothing of it, on a terminal too,
// and the run and its summary are as without it.
TEST(SimSummary, ALogWithoutEndCostsNothing)
{
    TempDir dir;
    ASSERT_EQ(symlink("/dev/zero", dir.file("debug.txt").c_str()), 0);
    SimRun run{fastArgs({"--steps", "50"}), dir.path()};
    run.stderrOnTerminal = true;
    run.terminalColumns = 200;
    SimResult result = runSim(run);
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("50 steps, 1 run, 1 instance: 50 rows, 50 readings, 0 NaN, "),
              std::string::npos)
        << result.err;
    // The start's phase could not be read: the first one is shown.
    EXPECT_NE(result.err.find("starting the block on COM5: opening the port"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace sim_test
