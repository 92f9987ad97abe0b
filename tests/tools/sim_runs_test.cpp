// gyrotap-sim end to end over several runs in one process and several
// blocks of one loaded module: the link's state is the module's, shared by
// every instance and kept from run to run.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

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
    SimResult result = runSim({fastArgs({"--steps", "2", "--runs", c.runs, "--instances", c.instances}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.header);
}

INSTANTIATE_TEST_SUITE_P(Columns, SimHeader,
                         ::testing::Values(HeaderCase{"1", "1", "step,commandA,commandB,stepTime,rate,angle,state"},
                                           HeaderCase{"2", "1", "run,step,commandA,commandB,stepTime,rate,angle,state"},
                                           HeaderCase{"1", "2", "instance,step,commandA,commandB,stepTime,rate,angle,state"},
                                           HeaderCase{"3", "2",
                                                      "run,instance,step,commandA,commandB,stepTime,rate,angle,state"}),
                         [](const ::testing::TestParamInfo<HeaderCase> &info) {
                             return std::string("Runs") + info.param.runs + "Instances" + info.param.instances;
                         });

// Each run starts the link again: the port is opened and the device greeted
// anew, and the first reading of the run is the new zero, while the device
// itself goes on turning.
TEST(SimRuns, EachRunOpensThePortAgainAndTakesANewOffset)
{
    TempDir dir;
    const long steps = 6;
    SimResult result =
        runSim({fastArgs({"--a", "90", "--steps", std::to_string(steps), "--runs", "2", "--trace", "trace.csv"}), dir.path()});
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
    std::vector<std::string> log = readLines(dir.file("debug.txt"));
    ASSERT_EQ(log.size(), static_cast<std::size_t>(5 + steps));
    EXPECT_EQ(log[0], "fopen; COM5, 115200 baud");
    EXPECT_EQ(log[5].rfind("0.000000(-1.000000)\t", 0), 0u) << log[5];
    EXPECT_NE(result.err.find(std::to_string(2 * steps) + " exchanges logged"), std::string::npos) << result.err;
}

// Two blocks share the module's one link: at each step the first makes the
// exchange and the second, at the same step time, holds its outputs.
TEST(SimInstances, OneRequestAStepAndBothOutputTheSame)
{
    TempDir dir;
    const long steps = 8;
    SimResult result = runSim(
        {fastArgs({"--a", "40", "--b", "2", "--steps", std::to_string(steps), "--instances", "2", "--trace", "trace.csv"}),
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
        EXPECT_EQ(number(first[6]), wrapAngle(wrapAngle(angleOf(trace[static_cast<std::size_t>(k)].angleCount)) - offset));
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

}  // namespace
}  // namespace sim_test
