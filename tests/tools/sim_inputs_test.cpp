// gyrotap-sim's inputs: the forms of an inputs file it takes, and the
// virtual gyro's time per request, which must follow the steps' time so
// that the table turns as fast as the step times say.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "sim_harness.h"

namespace sim_test {
namespace {

// A header with a byte order mark, blanks around names and values, CR LF
// line ends, comments, blank lines and a last line without its line feed.
TEST(SimInputs, TakesAByteOrderMarkBlanksAndCrLf)
{
    TempDir dir;
    writeFile(dir.file("in.csv"), "\xEF\xBB\xBF commandA , commandB,\tstepTime \r\n"
                                  "# a comment\r\n"
                                  "\r\n"
                                  " 1 , 2 ,0\r\n"
                                  "3,\t4, 0.01\n"
                                  "nan,-inf,0.02");
    SimResult result = runSim({fastArgs({"--inputs", "in.csv"}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(rows.size(), 4u) << result.out;
    const std::vector<std::vector<std::string>> inputs = {
        {"1", "2", "0"}, {"3", "4", "0.01"}, {"nan", "-inf", "0.02"}};
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(std::vector<std::string>(rows[k + 1].begin() + 1, rows[k + 1].begin() + 4),
                  inputs[k]);
    }
}

struct TimingCase {
    const char *name;
    std::vector<double> stepTimes;  // of an inputs file; none: constant inputs
    std::vector<std::string> args;
    double dt;           // the virtual gyro's time per request
    std::string source;  // as the summary says it
};

void PrintTo(const TimingCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<double> every(double step, int count)
{
    std::vector<double> times;
    for (int k = 0; k < count; ++k) {
        times.push_back(k * step);
    }
    return times;
}

// The device's first reply from rest to command 127 with --noise 0: its
// motor lag over one time per request dt, as virtual-gyro --help says.
long firstRateCount(double dt)
{
    double rate = dt / (0.5 + dt) * (127 * 250.0 / 128.0);
    return std::lround(rate / test_support::COUNT_SCALE);
}

class SimGyroTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(SimGyroTiming, TheDeviceTurnsByTheStepsTime)
{
    const TimingCase &c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"--noise", "0", "--trace", "trace.csv"};
    if (c.stepTimes.empty()) {
        args.insert(args.end(), {"--a", "127", "--steps", "5"});
    } else {
        std::string text = "commandA,commandB,stepTime\n";
        for (double t : c.stepTimes) {
            text += "127,0," + std::to_string(t) + "\n";
        }
        writeFile(dir.file("in.csv"), text);
        args.insert(args.end(), {"--inputs", "in.csv"});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimResult result = runSim({fastArgs(args), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    char dt[32];
    std::snprintf(dt, sizeof dt, "%.15g", c.dt);
    EXPECT_NE(result.err.find(std::string(", ") + dt + " s of simulated time per request (" +
                              c.source + ")"),
              std::string::npos)
        << result.err;
    std::vector<TraceRow> trace = readTraceRows(dir.file("trace.csv"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].rateCount, firstRateCount(c.dt));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SimGyroTiming,
    ::testing::Values(
        TimingCase{"InputsStep", every(0.1, 20), {}, 0.1, "the step of in.csv"},
        // Repeats, a fall and a NaN do not count; the step is the median.
        TimingCase{"InputsStepWithHoldsAndAFall",
                   {0, 0.05, 0.05, 0.1, 0.15, 0.1, 0.2, NAN, 0.25},
                   {},
                   0.05,
                   "the step of in.csv"},
        TimingCase{"DtGivenWithInputs", every(0.1, 20), {"--dt", "0.02"}, 0.02, "--dt"},
        TimingCase{"InputsTimeNeverGrows", {0, 0, 0}, {}, 0.01, "its default: the step times of in.csv do not grow"},
        TimingCase{"ConstantDt", {}, {"--dt", "0.2"}, 0.2, "--dt"},
        TimingCase{"ConstantDefault", {}, {}, 0.01, "default"}),
    [](const ::testing::TestParamInfo<TimingCase> &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace sim_test
