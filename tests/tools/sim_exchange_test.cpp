// gyrotap-sim end to end: the block's outputs in the CSV against what the
// virtual gyro sent (its trace), decoded as the block decodes them, through
// the step gate, the zero offset, the hold and the wrap; and the block's log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "log_expect.h"
#include "sim_harness.h"

namespace sim_test {
namespace {

const char HEADER[] = "step,commandA,commandB,stepTime,rate,angle,state";

struct StepCase {
    double a;
    double b;
    double t;
    bool exchanges;  // the step time has grown past every earlier exchange's
    int command;     // what the device receives when it does
};

std::string shortest(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string inputsCsv(const std::vector<StepCase> &steps)
{
    std::string text = "commandA,commandB,stepTime\n";
    for (const StepCase &step : steps) {
        text += shortest(step.a) + "," + shortest(step.b) + "," + shortest(step.t) + "\n";
    }
    return text;
}

bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// What the block must output at each step, given the device's replies in
// order: the offset is the angle of the run's exchanges while the clock is
// still negative (the first, and again at every exchange before step time
// 0), the angle is relative to it and wrapped, holds repeat the last.
struct Expected {
    double rate;
    double angle;
};

std::vector<Expected> expectedOutputs(const std::vector<StepCase> &steps,
                                      const std::vector<TraceRow> &trace)
{
    std::vector<Expected> outputs;
    double clock = -1.0;
    double offset = 0.0;
    double heldRate = 0.0;
    double heldAngle = 0.0;
    std::size_t next = 0;
    for (const StepCase &step : steps) {
        if (step.exchanges && next < trace.size()) {
            const TraceRow &reply = trace[next++];
            double angle = wrapAngle(angleOf(reply.angleCount));
            if (clock < 0.0) {
                offset = angle;
            }
            clock = step.t;
            heldRate = rateOf(reply.rateCount);
            heldAngle = angle - offset;
        }
        outputs.push_back({heldRate, wrapAngle(heldAngle)});
    }
    return outputs;
}

// Runs the steps through gyrotap-sim and checks every row against the
// device's trace: commands sent, rates, angles, state.
void checkAgainstTrace(const std::vector<StepCase> &steps,
                       const std::vector<std::string> &extraArgs, const TempDir &dir,
                       const std::string &tracePath)
{
    writeFile(dir.file("inputs.csv"), inputsCsv(steps));
    std::vector<std::string> args = fastArgs({"--inputs", "inputs.csv"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    SimResult result = runSim({args, dir.path()});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(rows.size(), steps.size() + 1) << result.out;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), HEADER);

    std::vector<TraceRow> trace = readTraceRows(tracePath);
    std::vector<const StepCase *> sent;
    for (const StepCase &step : steps) {
        if (step.exchanges) {
            sent.push_back(&step);
        }
    }
    // One reply for every step that exchanges, none for a step that holds.
    ASSERT_EQ(trace.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(trace[i].command, sent[i]->command)
            << "exchange " << i << " at step time " << sent[i]->t;
    }

    std::vector<Expected> expected = expectedOutputs(steps, trace);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const CsvRow &row = rows[k + 1];
        ASSERT_EQ(row.size(), 7u) << "row " << k;
        SCOPED_TRACE("step " + std::to_string(k) + ": " + row[3]);
        EXPECT_EQ(row[0], std::to_string(k));
        EXPECT_TRUE(sameNumber(number(row[1]), steps[k].a));
        EXPECT_TRUE(sameNumber(number(row[2]), steps[k].b));
        EXPECT_TRUE(sameNumber(number(row[3]), steps[k].t));
        EXPECT_EQ(number(row[4]), expected[k].rate);
        EXPECT_EQ(number(row[5]), expected[k].angle);
        EXPECT_EQ(row[6], "1");
    }
}

// The command value the block forms from a and b, in a table of the cases
// that matter, then a long full drive each way, so the angle wraps.
std::vector<StepCase> commandAndWrapSteps()
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    // clang-format off
    std::vector<StepCase> steps = {
        {3.7, 0.2, 0, true, 3},        {-0.9, 0, 0, true, 0},          {-1.5, 0, 0, true, 255},
        {255.9, 0, 0, true, 255},      {300, 0, 0, true, 44},          {256, 0, 0, true, 0},
        {2147483647, 0, 0, true, 255}, {4294967301.0, 0, 0, true, 0},  {nan, 0, 0, true, 0},
        {inf, 0, 0, true, 0},          {-inf, 5, 0, true, 0},          {100, 27, 0, true, 127},
    };
    // clang-format on
    for (int k = 0; k < 260; ++k) {
        steps.push_back({120, 7, 0, true, 127});
    }
    for (int k = 0; k < 200; ++k) {
        steps.push_back({-128, 0, 0, true, 128});
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        steps[k].t = static_cast<double>(k) * 0.01;
    }
    return steps;
}

class SimAgainstTrace : public ::testing::TestWithParam<bool> {};

// The device the sim starts itself, and one it is pointed at with --port.
TEST_P(SimAgainstTrace, OutputsAreTheDecodedRepliesRelativeToTheFirst)
{
    bool ownDevice = GetParam();
    TempDir dir;
    std::vector<StepCase> steps = commandAndWrapSteps();
    Device device;
    std::vector<std::string> extra;
    if (ownDevice) {
        ASSERT_TRUE(device.start(
            dir.path(), {"--port", "7", "--seed", "11", "--trace", dir.file("trace.csv")}));
        extra = {"--port", "7"};
    } else {
        extra = {"--seed", "11", "--trace", "trace.csv"};
    }
    checkAgainstTrace(steps, extra, dir, dir.file("trace.csv"));

    // The run went through a wrap: the device's angle went beyond 180.
    std::vector<TraceRow> trace = readTraceRows(dir.file("trace.csv"));
    double first = wrapAngle(angleOf(trace.front().angleCount));
    bool wrapped = false;
    for (const TraceRow &row : trace) {
        wrapped = wrapped || std::fabs(angleOf(row.angleCount) - first) > 180.0;
    }
    EXPECT_TRUE(wrapped);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Device, SimAgainstTrace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("GivenWithPort") : std::string("StartedBySim");
                         });
// clang-format on

struct GateScenario {
    const char *name;
    std::vector<StepCase> steps;
};

void PrintTo(const GateScenario &scenario, std::ostream *os)
{
    *os << scenario.name;
}

class SimStepGate : public ::testing::TestWithParam<GateScenario> {};

// Only a step time above the last exchange's talks to the device; the
// others hold the last outputs, and send and log nothing.
TEST_P(SimStepGate, HoldsSendNothingAndRepeatTheLastOutputs)
{
    TempDir dir;
    const std::vector<StepCase> &steps = GetParam().steps;
    checkAgainstTrace(steps, {"--trace", "trace.csv"}, dir, dir.file("trace.csv"));

    long exchanges = 0;
    for (const StepCase &step : steps) {
        exchanges += step.exchanges ? 1 : 0;
    }
    long logged = 0;
    for (const std::string &line : readLines(dir.file("debug.txt"))) {
        LogLine parsed;
        logged += parseLogLine(line.data(), line.size(), &parsed) == LOG_LINE_EXCHANGE ? 1 : 0;
    }
    EXPECT_EQ(logged, exchanges);
}

const double NAN_READING = std::nan("");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SimStepGate,
    ::testing::Values(
        GateScenario{"RepeatedStepTimes",
                     {{10, 0, 0.0, true, 10},
                      {11, 0, 0.01, true, 11},
                      {12, 0, 0.01, false, 0},
                      {13, 0, 0.01, false, 0},
                      {14, 0, 0.02, true, 14},
                      {15, 0, 0.02, false, 0}}},
        GateScenario{"FallingNaNAndInfiniteStepTimes",
                     {{20, 0, 0.0, true, 20},
                      {21, 0, 0.05, true, 21},
                      {22, 0, 0.03, false, 0},
                      {23, 0, NAN_READING, false, 0},
                      {24, 0, 0.04, false, 0},
                      {25, 0, 0.06, true, 25},
                      {26, 0, -INFINITY, false, 0},
                      {27, 0, 0.5, true, 27},
                      {28, 0, INFINITY, true, 28},
                      {29, 0, 7.0, false, 0},
                      {30, 0, NAN_READING, false, 0}}},
        // Before any exchange the outputs are 0; every exchange at a
        // negative step time takes the offset again, the one at 0 last.
        GateScenario{"NegativeStepTimesTakeTheOffsetAgain",
                     {{40, 0, -2.0, false, 0},
                      {41, 0, -1.0, false, 0},
                      {42, 0, -0.5, true, 42},
                      {43, 0, -0.25, true, 43},
                      {44, 0, 0.0, true, 44},
                      {45, 0, 0.01, true, 45},
                      {46, 0, 0.02, true, 46}}},
        GateScenario{"NaNCommandsSendZero",
                     {{NAN_READING, 1, 0.0, true, 0},
                      {1, NAN_READING, 0.01, true, 0},
                      {NAN_READING, NAN_READING, 0.02, true, 0},
                      {5, 6, 0.03, true, 11}}}),
    [](const ::testing::TestParamInfo<GateScenario> &info) { return std::string(info.param.name); });
// clang-format on

// The block's log: the five lines of a setup that succeeded, then one line
// an exchange, each naming the step time before it, with the rate and the
// angle before the offset as the block decoded them.
TEST(SimDebugLog, SetupLinesThenOneLineForEveryExchange)
{
    TempDir dir;
    SimResult result = runSim(
        {fastArgs({"--a", "60", "--b", "3", "--steps", "25", "--trace", "trace.csv"}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<std::string> log =
        test_support::withoutWindowNotes(readLines(dir.file("debug.txt")));
    ASSERT_EQ(log.size(), 5u + 25u);
    EXPECT_EQ(log[0], "fopen; COM5, 115200 baud");
    EXPECT_EQ(test_support::lineMismatch(log[1], test_support::lineOfKind(LOG_LINE_SETUP_SUCCESS)),
              "");
    EXPECT_EQ(log[2], "start sleep");
    EXPECT_EQ(log[3], "end sleep");
    EXPECT_EQ(log[4], "end init");

    std::vector<TraceRow> trace = readTraceRows(dir.file("trace.csv"));
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(trace.size(), 25u);
    std::string previous = "-1.000000";
    for (std::size_t k = 0; k < 25; ++k) {
        std::string stepTime = test_support::logNumber(number(rows[k + 1][3]));
        EXPECT_EQ(test_support::lineMismatch(
                      log[5 + k],
                      test_support::exchangeLine(
                          stepTime, previous, test_support::logNumber(rateOf(trace[k].rateCount)),
                          test_support::logNumber(wrapAngle(angleOf(trace[k].angleCount))))),
                  "");
        previous = stepTime;
    }
    EXPECT_NE(result.err.find("25 steps, 1 run, 1 instance: 25 rows, 25 readings, 0 NaN"),
              std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace sim_test
