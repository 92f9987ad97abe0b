// gyrotap-check log --diff: two logs of the same step times, exchange by
// exchange, whatever their line ends and clock stamps.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "check_harness.h"

namespace check_test {
namespace {

using test_support::writeFile;

// Builds one exchange row as the log holds it: step time, the previous step time in brackets, the
// stamp twice, then the reading after the arrow. For example, `exchange("0.010000", "0.000000", s,
// r)` starts with `0.010000(0.000000)`. All the fields are text, so a case fixes the exact digits,
// and the program's messages are expected to repeat them.
std::string exchange(const char *stepTime, const char *previous, const char *stamp,
                     const char *reading)
{
    return std::string(stepTime) + "(" + previous + ")\t" + stamp + "\t\t:" + stamp + "\t\t:===> " +
           reading + "\n";
}

// The start's lines, which hold no exchange: the no_exchanges case uses them alone as a whole log
// and expects status 2.
const char START[] =
    "fopen; COM5, 115200 baud\nfopen success 4\nstart sleep\nend sleep\nend init\n";

// Three exchanges; `second` the middle one's reading.
std::string log(const char *stamp, const char *second, bool fourth = false)
{
    std::string text = START;
    // Each row's bracketed time is the step time of the row before it; the first row has none
    // before it and carries -1.
    text += exchange("0.000000", "-1.000000", stamp, "0.068702 dps, 0.000710 deg");
    text += exchange("0.010000", "0.000000", stamp, second);
    // A line between two exchanges that is not one itself: the expected messages still count 3
    // exchanges in this log.
    text += "input dropped; 14 bytes: unasked lines\n";
    // NaN never equals itself as a number, so this row makes even the equal logs depend on NaN
    // being matched with NaN.
    text += exchange("0.020000", "0.010000", stamp, "nan dps, nan deg");
    if (fourth) {
        text += exchange("0.030000", "0.020000", stamp, "nan dps, nan deg");
    }
    return text;
}

// `status` is the exit code: 0 for the same readings, 1 for a difference, 2 when the logs cannot
// be compared. `says` is the whole message without its line end.
struct DiffCase {
    const char *name;
    std::string a;
    std::string b;
    int status;
    const char *says;
};

// Lets GoogleTest show a failing case by its name; it must stay in the namespace of DiffCase to be
// found.
std::ostream &operator<<(std::ostream &out, const DiffCase &c)
{
    return out << c.name;
}

class LogDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(LogDiff, NamesTheFirstStepThatDiffers)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeFile(dir.file("a.txt"), GetParam().a);
    writeFile(dir.file("b.txt"), GetParam().b);
    // Run inside the folder with bare file names, so that the messages say a.txt and b.txt and not
    // a temporary path.
    Outcome outcome = runCheck({"log", "--diff", "a.txt", "b.txt"}, dir.path());
    EXPECT_EQ(outcome.exitCode, GetParam().status) << outcome.out << outcome.err;
    // Both streams are joined and compared whole, so a case need not say which one carries its
    // message, and an extra line on either fails it.
    EXPECT_EQ(outcome.out + outcome.err, std::string(GetParam().says) + "\n");
}

// In b_longer the second readings are nan and -nan, yet the 3 before must count as the same. In
// other_step_times the first reading and the length differ too, so the step time must be reported
// ahead of both. The names become test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Logs, LogDiff,
    ::testing::Values(
        // Clock stamps, line ends and NaN's spelling are not readings.
        DiffCase{"equal", log("10:00:00.000", "-0.030534 dps, 0.000405 deg"),
                 test_support::withCrLf(log("23:59:59.999", "-0.030534 dps, 0.000405 deg")), 0,
                 "the same readings at every one of the 3 exchanges of a.txt and b.txt"},
        DiffCase{"differ_at_one_step", log("10:00:00.000", "-0.030534 dps, 0.000405 deg"),
                 log("10:00:00.000", "-0.030534 dps, 0.000406 deg"), 1,
                 "exchange 2, step time 0.010000, differs: -0.030534 dps, 0.000405 deg in a.txt, "
                 "-0.030534 dps, 0.000406 deg in b.txt"},
        DiffCase{"nan_against_a_reading", log("10:00:00.000", "-0.030534 dps, 0.000405 deg"),
                 log("10:00:00.000", "-nan dps, -nan deg"), 1,
                 "exchange 2, step time 0.010000, differs: -0.030534 dps, 0.000405 deg in a.txt, "
                 "-nan dps, -nan deg in b.txt"},
        DiffCase{"b_longer", log("10:00:00.000", "nan dps, nan deg"),
                 log("10:00:00.000", "-nan dps, -nan deg", true), 1,
                 "b.txt has more exchanges than a.txt, which ends after 3; the 3 before are the "
                 "same; the first beyond is at step time 0.030000"},
        DiffCase{"a_longer", log("10:00:00.000", "nan dps, nan deg", true),
                 log("10:00:00.000", "nan dps, nan deg"), 1,
                 "a.txt has more exchanges than b.txt, which ends after 3; the 3 before are the "
                 "same; the first beyond is at step time 0.030000"},
        DiffCase{"other_step_times", log("10:00:00.000", "nan dps, nan deg"),
                 std::string(START) +
                     exchange("0.500000", "-1.000000", "10:00:00.000", "nan dps, nan deg"),
                 1,
                 "exchange 1: step time 0.000000 in a.txt, 0.500000 in b.txt: the logs are not "
                 "of the same step times"},
        DiffCase{"no_exchanges", log("10:00:00.000", "nan dps, nan deg"), START, 2,
                 "gyrotap-check: b.txt holds no exchange of the block's to compare"},
        DiffCase{"not_a_log", "hello\n", log("10:00:00.000", "nan dps, nan deg"), 2,
                 "gyrotap-check: a.txt holds no exchange of the block's to compare"}),
    [](const ::testing::TestParamInfo<DiffCase> &info) { return std::string(info.param.name); });

TEST(LogDiffFiles, AFifoOrAMissingLogIsRefusedAtOnce)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    writeFile(dir.file("a.txt"), log("10:00:00.000", "nan dps, nan deg"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; the
    // bound is therefore 5 s, not the default 30 s. The user is the default one, spelled out only
    // to reach the bound.
    Outcome fifo = runCheck({"log", "--diff", "a.txt", "fifo.txt"}, dir.path(), (uid_t)-1, 5000);
    EXPECT_EQ(fifo.exitCode, 2);
    EXPECT_EQ(fifo.err,
              "gyrotap-check: cannot read fifo.txt: it is a FIFO, not a log the block wrote\n");
    // The unreadable log is the first operand here and the second above, so both positions are
    // covered.
    Outcome missing = runCheck({"log", "--diff", "missing.txt", "a.txt"}, dir.path());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot read missing.txt"), std::string::npos) << missing.err;
    Outcome one = runCheck({"log", "--diff", "a.txt"}, dir.path());
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_NE(one.err.find("log --diff needs the two logs to compare"), std::string::npos);
}

}  // namespace
}  // namespace check_test
