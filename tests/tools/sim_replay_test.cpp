// Replaying a block's log: gyrotap-sim --replay against the virtual gyro
// answering as the log says. A run recorded from the turntable and from each
// fault mode replays to the same outputs and the same log, a log written by
// hand replays as written, and what cannot be replayed is refused at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "hand_log.h"
#include "log_expect.h"
#include "log_lines.h"
#include "sim_harness.h"

namespace sim_test {
namespace {

// A log line with its clock stamps left out, and the round trip it logs.
struct LoggedLine {
    // For a line of a kind that logged() does not take apart, this is the whole line, so such
    // lines have to match to the letter.
    std::string text;  // stamps and a late reply's milliseconds blanked
    // -1 marks a line without a round trip; the round trip test compares the milliseconds only
    // where the recorded value is 0 or more.
    long tripMs = -1;  // exchanges only
    long lateMs = -1;
};

// Splits a line into what must match exactly (text) and what may vary with the machine's load (the
// milliseconds). An exchange of step 0.100000 after 0.200000, sent at 10:00:00.100 and received at
// 10:00:00.102 with -0.030534 dps and 90.000000 deg, becomes "0.100000(0.200000) -0.030534 dps,
// 90.000000 deg" with tripMs 2.
LoggedLine logged(const std::string &line)
{
    LogLine parsed{};
    LoggedLine result;
    result.text = line;
    LogLineKind kind = parseLogLine(line.data(), line.size(), &parsed);
    if (kind == LOG_LINE_EXCHANGE) {
        // Rebuilt from the texts as logged, not from parsed numbers, so a reading printed with one
        // digit changed still shows as a difference.
        result.text = std::string(parsed.stepTimeText.at, parsed.stepTimeText.size) + "(" +
                      std::string(parsed.previousText.at, parsed.previousText.size) + ") " +
                      std::string(parsed.rateText.at, parsed.rateText.size) + " dps, " +
                      std::string(parsed.angleText.at, parsed.angleText.size) + " deg";
        result.tripMs = logRoundTripMs(parsed.sent, parsed.received);
    } else if (kind == LOG_LINE_SETUP_SUCCESS) {
        // The number after "success" may differ from run to run, so the line is cut down to its
        // fixed part.
        result.text = "fopen success";  // the port's own number
    } else if (kind == LOG_LINE_INPUT_DROPPED_LATE_REPLY) {
        // The byte count stays in the text and must match exactly; the milliseconds go to lateMs,
        // to be compared with a tolerance.
        result.text = "late reply of " + std::to_string(parsed.bytes) + " bytes";
        result.lateMs = parsed.lateMs;
    }
    return result;
}

// The log's lines, less the link's notes on its reply window, which it
// writes of its own first replies whatever the device sent.
std::vector<LoggedLine> loggedLines(const std::string &path)
{
    // Both logs of a comparison go through the same filter, so that line k of one stands against
    // line k of the other even if the link wrote its notes at other places.
    std::vector<LoggedLine> lines;
    for (const std::string &line : test_support::withoutWindowNotes(readLines(path))) {
        lines.push_back(logged(line));
    }
    return lines;
}

// Compares two CSV fields as numbers. NaN matches only NaN: against a number the difference is NaN
// and the comparison is false. The tolerance covers six-decimal texts: each is off by up to
// 0.5e-6, so an angle taken as the difference of two is off by up to 1e-6, which is under 1.5e-6.
bool sameOutput(const std::string &replayed, const std::string &recorded)
{
    double a = number(replayed);
    double b = number(recorded);
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1.5e-6;
}

// ---- a run recorded through gyrotap-sim, replayed -------------------------

struct RecordCase {
    // Also the test's name suffix, where GoogleTest takes only letters, digits and underscores;
    // hence "junk_before" for the fault "junk-before".
    const char *name;
    std::vector<std::string> gyroArgs;  // the recorded run's device
};

// GoogleTest prints a parameter through this operator, so a failure names the case instead of
// dumping its bytes.
std::ostream &operator<<(std::ostream &out, const RecordCase &c)
{
    return out << c.name;
}

class ReplayRoundTrip : public ::testing::TestWithParam<RecordCase> {};

// Records six steps with the case's device, sets the log aside, replays it, and compares the two
// runs twice: by the CSV each printed and by the log each wrote.
TEST_P(ReplayRoundTrip, GivesTheRecordedOutputsAndLog)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> record = {"--steps", "6", "--a", "3", "--b", "-2"};
    // The device's options join the recording only. The replay gets none of them, so the fault has
    // to come back out of the log alone.
    record.insert(record.end(), GetParam().gyroArgs.begin(), GetParam().gyroArgs.end());
    SimResult recorded = runSim(SimRun(fastArgs(record), dir.path()));
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    // The replay runs in the same folder and writes its own debug.txt there, so the recording
    // needs another name first. The rename also fails if the recorded run left no log.
    ASSERT_EQ(std::rename(dir.file("debug.txt").c_str(), dir.file("recorded.txt").c_str()), 0);

    // No --steps here: the step count comes from the log, and giving it is refused. The commands
    // are given again because the log does not hold them.
    SimResult replayed =
        runSim(SimRun(fastArgs({"--replay", "recorded.txt", "--a", "3", "--b", "-2"}), dir.path()));
    EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_NE(replayed.err.find("the log holds no commands"), std::string::npos) << replayed.err;
    // The program's own verdict; the comparisons below check it independently, from the files and
    // the output.
    EXPECT_EQ(lastLine(replayed.err),
              "gyrotap-sim: replay of recorded.txt: the same readings at every step (6 steps)");

    std::vector<CsvRow> before = parseCsv(recorded.out);
    std::vector<CsvRow> after = parseCsv(replayed.out);
    ASSERT_EQ(after.size(), before.size());
    // Row 0 is the header. With one run and one instance the columns are step, commandA, commandB,
    // stepTime, rate, angle, state, so 3, 4 and 5 are the ones compared.
    for (std::size_t row = 1; row < before.size(); ++row) {
        ASSERT_EQ(after[row].size(), 7u);
        // The step time is compared as text, without the tolerance that rate and angle get.
        EXPECT_EQ(after[row][3], before[row][3]) << "step time, row " << row;
        EXPECT_TRUE(sameOutput(after[row][4], before[row][4]))
            << "rate, row " << row << ": " << after[row][4] << " for " << before[row][4];
        EXPECT_TRUE(sameOutput(after[row][5], before[row][5]))
            << "angle, row " << row << ": " << after[row][5] << " for " << before[row][5];
    }

    std::vector<LoggedLine> original = loggedLines(dir.file("recorded.txt"));
    std::vector<LoggedLine> again = loggedLines(dir.file("debug.txt"));
    // Stops here when the counts differ, since the loop indexes both logs by one k; both logs are
    // printed in full because a single extra line would shift all those after it.
    ASSERT_EQ(again.size(), original.size())
        << "recorded:\n"
        << test_support::readFile(dir.file("recorded.txt")) << "replayed:\n"
        << test_support::readFile(dir.file("debug.txt"));
    for (std::size_t k = 0; k < original.size(); ++k) {
        EXPECT_EQ(again[k].text, original[k].text) << "line " << k + 1;
        // The round trips as logged, within what a loaded machine adds.
        if (original[k].tripMs >= 0) {
            EXPECT_NEAR((double)again[k].tripMs, (double)original[k].tripMs, 30.0)
                << "round trip, line " << k + 1;
        }
        if (original[k].lateMs >= 0) {
            // A late reply has its own milliseconds in its own line, apart from the round trip of
            // the exchange, so it is held to the same 30 ms separately.
            EXPECT_NEAR((double)again[k].lateMs, (double)original[k].lateMs, 30.0)
                << "late reply, line " << k + 1;
        }
    }
}

// Two good replies first, so that the zero and the first readings come
// from the turntable before the fault engages.
INSTANTIATE_TEST_SUITE_P(
    Recorded, ReplayRoundTrip,
    ::testing::Values(RecordCase{"turntable", {"--noise", "0.5"}},
                      RecordCase{"garbage", {"--fault", "garbage", "--fault-after", "2"}},
                      RecordCase{"late", {"--fault", "late", "--fault-after", "2"}},
                      RecordCase{"silent", {"--fault", "silence-after", "--fault-after", "2"}},
                      RecordCase{"disconnect", {"--fault", "disconnect", "--fault-after", "2"}},
                      RecordCase{"echo", {"--fault", "echo", "--fault-after", "2"}},
                      RecordCase{"junk_before", {"--fault", "junk-before", "--fault-after", "2"}},
                      RecordCase{"two_lines", {"--fault", "two-lines", "--fault-after", "2"}},
                      RecordCase{"long_line", {"--fault", "long-line", "--fault-after", "2"}},
                      RecordCase{"no_linefeed", {"--fault", "no-linefeed", "--fault-after", "2"}},
                      RecordCase{"slow", {"--fault", "slow", "--fault-after", "2"}}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

// ---- a log written by hand -------------------------------------------------

TEST(ReplayHandWritten, ReplaysAsWritten)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeFile(dir.file("field.txt"), HAND_LOG);
    SimResult replayed = runSim(SimRun(fastArgs({"--replay", "field.txt"}), dir.path()));
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_EQ(lastLine(replayed.err),
              "gyrotap-sim: replay of field.txt: the same readings at every step (6 steps)");
    EXPECT_NE(replayed.err.find(", virtual gyro on /dev/"), std::string::npos) << replayed.err;
    EXPECT_NE(replayed.err.find(" replaying field.txt\n"), std::string::npos) << replayed.err;

    // The outputs: the angle relative to the first, wrapped.
    std::vector<CsvRow> rows = parseCsv(replayed.out);
    // The header and one row for each of the log's six exchanges.
    ASSERT_EQ(rows.size(), 7u);
    const char *const expected[][3] = {
        {"0", "0.068702", "0"},
        {"0.1", "-0.030534", "89.99929"},
        {"0.2", "0.068702", "179.999297"},
        {"0.3", "nan", "nan"},
        {"0.4", "nan", "nan"},
        {"0.5", "nan", "nan"},
    };
    // Table row k belongs to CSV row k + 1, after the header. The last three steps have no
    // reading, and sameOutput takes "nan" there only if the replay also gave NaN.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(rows[k + 1][3], expected[k][0]) << "row " << k + 1;
        EXPECT_TRUE(sameOutput(rows[k + 1][4], expected[k][1])) << "rate, row " << k + 1;
        EXPECT_TRUE(sameOutput(rows[k + 1][5], expected[k][2]))
            << "angle, row " << k + 1 << ": " << rows[k + 1][5];
    }

    // The replayed run's own log says the same, but in this platform's line
    // ends, and takes the midnight reply's 250 ms again.
    std::vector<std::string> written = test_support::linesOf(HAND_LOG);
    std::vector<std::string> again =
        test_support::withoutWindowNotes(readLines(dir.file("debug.txt")));
    // The window notes are already taken out of the replay's log, so it must have exactly as many
    // lines as the hand-written one.
    ASSERT_EQ(again.size(), written.size());
    for (std::size_t k = 0; k < written.size(); ++k) {
        std::string line = written[k].substr(0, written[k].size() - 1);  // less the CR
        EXPECT_EQ(logged(again[k]).text, logged(line).text) << "line " << k + 1;
    }
    EXPECT_NEAR((double)logged(again[6]).tripMs, 250.0, 30.0);
}

TEST(ReplayHandWritten, SpeedZeroAnswersAtOnce)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeFile(dir.file("field.txt"), HAND_LOG);
    // Speed 0 leaves out the waits that the log records, where the default speed takes them again,
    // as the test above checks with the 250 ms reply.
    SimResult replayed =
        runSim(SimRun(fastArgs({"--replay", "field.txt", "--replay-speed", "0"}), dir.path()));
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    std::vector<std::string> again = readLines(dir.file("debug.txt"));
    ASSERT_GT(again.size(), 6u);
    EXPECT_LT(logged(again[6]).tripMs, 100) << again[6];
}

TEST(ReplayHandWritten, AStepThatDiffersIsNamedWithStatusOne)
{
    // A step time that did not grow: the block holds its outputs there
    // and asks the device nothing, where the log has a reading.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The second line goes back from step time 0.2 to 0.1. There are no setup lines in this log:
    // an exchange is enough for a replay to start.
    writeFile(dir.file("field.txt"),
              "0.200000(-1.000000)\t10:00:00.000\t\t:10:00:00.002\t\t:===> 0.068702 dps, "
              "0.000710 deg\n"
              "0.100000(0.200000)\t10:00:00.100\t\t:10:00:00.102\t\t:===> -0.030534 dps, "
              "90.000000 deg\n");
    SimResult replayed = runSim(SimRun(fastArgs({"--replay", "field.txt"}), dir.path()));
    // Status 1 means that the replay ran and differed; 0 is for the same readings and 2 for a
    // replay that was refused.
    EXPECT_EQ(replayed.exitCode, 1) << replayed.err;
    // Steps count from 0, so step 1 is the second line. The replayed values are the held outputs
    // of step 0. The logged angle is given relative to the run's first: 90.000000 - 0.000710 =
    // 89.999290.
    EXPECT_EQ(lastLine(replayed.err),
              "gyrotap-sim: replay of field.txt: step 1 (step time 0.100000) differs: replayed "
              "0.068702 dps, 0.000000 deg; logged -0.030534 dps, 89.999290 deg");
}

// Logs of a reading the link did not take: the replay makes it refuse the
// same reading again, and its log says so in the same lines.
std::string exchangeLine(int k, int sentMs, int tripMs, const char *reading)
{
    // Step k has step time k / 100, and the first has -1 as its previous one. exchangeLine(1, 100,
    // 2, ...) starts "0.010000(0.000000)", is sent at 10:00:00.100 and received at 10:00:00.102.
    // Nothing carries into the minutes, so sentMs + tripMs must stay below 60000.
    char text[160];
    std::snprintf(text, sizeof text, "%f(%f)\t10:00:%02d.%03d\t\t:10:00:%02d.%03d\t\t:===> %s\n",
                  k / 100.0, k == 0 ? -1.0 : (k - 1) / 100.0, sentMs / 1000, sentMs % 1000,
                  (sentMs + tripMs) / 1000, (sentMs + tripMs) % 1000, reading);
    return text;
}

// The five setup lines that a run writes before its first exchange. ReplayNotTaken compares whole
// logs, and the replayed run writes these lines itself, so the written log needs them too.
const char START_LINES[] =
    "fopen; COM5, 115200 baud\nfopen success 4\nstart sleep\nend sleep\nend init\n";
const char READING[] = "0.068702 dps, 0.000710 deg";

std::string anotherLineLog()
{
    // The notes on a reading not taken follow the exchange they explain, which itself logs NaN.
    // The third exchange is good again, so the replay must also show the link recovering after the
    // refusal.
    return std::string(START_LINES) + exchangeLine(0, 0, 2, READING) +
           exchangeLine(1, 100, 2, "nan dps, nan deg") +
           "input dropped; 14 bytes: unasked lines\n"
           "reading not taken: another line came with it\n" +
           exchangeLine(2, 200, 2, "-0.030534 dps, 0.000405 deg");
}

// Steady replies of 2 ms, a request never answered, and then a reply long
// after the device answers: maybe that request's, so not taken.
std::string laterThanAnyLog()
{
    // The requests go out at 0, 100, 200 and 300 ms, each answered in 2 ms, which sets what a
    // usual reply of this run is.
    std::string log = START_LINES;
    for (int k = 0; k < 4; ++k) {
        log += exchangeLine(k, 100 * k, 2, READING);
        // Only the first three replies carry the note; after the fourth the window counts as
        // known.
        if (k < 3) {
            log += "reply window not known yet: the line was watched until quiet after the reply\n";
        }
    }
    // Sent at 400 ms and given up after 1000 ms. The next request goes out at 2400 ms and its
    // reply takes 300 ms, far beyond the 2 ms of all the earlier replies, so it is logged as NaN
    // with the reason below it.
    log += exchangeLine(4, 400, 1000, "nan dps, nan deg");
    log += exchangeLine(5, 2400, 300, "nan dps, nan deg");
    log += "reading not taken: it came later than any reply of this run\n";
    return log;
}

struct WrittenCase {
    const char *name;
    // A function rather than a text, so that the log is put together when the test runs and not
    // when the cases are registered.
    std::string (*log)();
};

std::ostream &operator<<(std::ostream &out, const WrittenCase &c)
{
    return out << c.name;
}

class ReplayNotTaken : public ::testing::TestWithParam<WrittenCase> {};

// Status 0 is expected although readings are NaN: a reading refused in both runs counts as the
// same. The reasons are compared too, so a NaN that came about in another way fails.
TEST_P(ReplayNotTaken, LogsTheSameLines)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeFile(dir.file("field.txt"), GetParam().log());
    SimResult replayed = runSim(SimRun(fastArgs({"--replay", "field.txt"}), dir.path()));
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    std::vector<LoggedLine> written = loggedLines(dir.file("field.txt"));
    std::vector<LoggedLine> again = loggedLines(dir.file("debug.txt"));
    ASSERT_EQ(again.size(), written.size());
    for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(again[k].text, written[k].text) << "line " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Written, ReplayNotTaken,
                         ::testing::Values(WrittenCase{"another_line", anotherLineLog},
                                           WrittenCase{"later_than_any", laterThanAnyLog}),
                         [](const ::testing::TestParamInfo<WrittenCase> &info) {
                             return std::string(info.param.name);
                         });

// A log of two runs, the second begun where the setup did not run again
// (its lines follow the first's): each is replayed as a run of its own, and
// each run's first reading is its zero, in the block and in the log.
TEST(ReplayHandWritten, TwoRunsEachTakeTheirZero)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A previous step time of -1 opens a run, so the third exchange starts the second one. The
    // setup lines stand only once, at the top.
    writeFile(dir.file("field.txt"), std::string(START_LINES) + exchangeLine(0, 0, 2, READING) +
                                         exchangeLine(1, 100, 2, "-0.030534 dps, 90.000000 deg") +
                                         exchangeLine(0, 200, 2, "-0.030534 dps, 90.000000 deg") +
                                         exchangeLine(1, 300, 2, "0.068702 dps, -179.999993 deg"));
    SimResult replayed = runSim(SimRun(fastArgs({"--replay", "field.txt"}), dir.path()));
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    // The verdict counts the steps of both runs together.
    EXPECT_EQ(lastLine(replayed.err),
              "gyrotap-sim: replay of field.txt: the same readings at every step (4 steps)");
    std::vector<CsvRow> rows = parseCsv(replayed.out);
    ASSERT_EQ(rows.size(), 5u) << replayed.out;
    // run, step, ..., stepTime, rate, angle
    const char *const expected[][4] = {
        {"1", "0", "0.068702", "0"},
        {"1", "0.01", "-0.030534", "89.99929"},
        {"2", "0", "-0.030534", "0"},
        {"2", "0.01", "0.068702", "90.000007"},
    };
    // Each run's angles are relative to its own first one. In run 1, 90.000000 - 0.000710 =
    // 89.99929. In run 2, -179.999993 - 90.000000 = -269.999993, which wraps by 360 to 90.000007.
    for (std::size_t k = 0; k < 4; ++k) {
        // More than one run puts a run column in front, so the step time, rate and angle move to
        // 4, 5 and 6.
        ASSERT_EQ(rows[k + 1].size(), 8u);
        EXPECT_EQ(rows[k + 1][0], expected[k][0]) << "row " << k + 1;
        EXPECT_EQ(rows[k + 1][4], expected[k][1]) << "row " << k + 1;
        EXPECT_TRUE(sameOutput(rows[k + 1][5], expected[k][2])) << "rate, row " << k + 1;
        EXPECT_TRUE(sameOutput(rows[k + 1][6], expected[k][3]))
            << "angle, row " << k + 1 << ": " << rows[k + 1][6];
    }
}

// ---- what cannot be replayed -----------------------------------------------

struct RefusalCase {
    const char *name;
    // Puts the case's file, or nothing, at the given path before the programs start.
    void (*make)(const std::string &path);
    const char *says;
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c)
{
    return out << c.name;
}

class ReplayRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Both the simulator and the virtual gyro take --replay, and each must refuse the file with the
// same words and status.
TEST_P(ReplayRefusal, SaysWhyWithStatusTwo)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    GetParam().make(dir.file("field.txt"));
    for (const std::string &program : {std::string(simPath()), std::string(gyroPath())}) {
        test_support::Child child{{program, "--replay", "field.txt"}, dir.path(), 10000};
        // Each program gets the other options it needs, so that the log is the only thing left to
        // refuse.
        if (program == simPath()) {
            child.args.push_back("--module");
            child.args.push_back(fastModulePath());
        } else {
            child.args.push_back("--dir");
            child.args.push_back(dir.path());
        }
        test_support::Outcome outcome = test_support::run(child);
        // Opening a FIFO for reading blocks while nobody writes to it, so a program that opened
        // the "fifo" case before looking at its kind would hang and end here.
        ASSERT_FALSE(outcome.timedOut) << program;
        EXPECT_EQ(outcome.exitCode, 2) << program << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(GetParam().says), std::string::npos)
            << program << ": " << outcome.err;
        EXPECT_EQ(outcome.out.find("ready"), std::string::npos) << program;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReplayRefusal,
    ::testing::Values(
        RefusalCase{"not_a_log",
                    [](const std::string &path) { writeFile(path, "time,rate\n0.1,2.5\n"); },
                    "field.txt is not a block's log to replay: line 1 is not a line of the "
                    "block's log: \"time,rate\""},
        RefusalCase{"no_exchanges",
                    [](const std::string &path) {
                        // Valid lines of a log, but the setup alone: there is no reading to answer
                        // with.
                        writeFile(path, "fopen; COM5, 115200 baud\nfopen success 4\nstart sleep\n"
                                        "end sleep\nend init\n");
                    },
                    "field.txt holds no exchange to replay"},
        RefusalCase{"empty", [](const std::string &path) { writeFile(path, ""); },
                    "field.txt holds no exchange to replay"},
        RefusalCase{"fifo", [](const std::string &path) { mkfifo(path.c_str(), 0600); },
                    "field.txt is not a regular file"},
        RefusalCase{"missing", [](const std::string &) {}, "cannot read the log field.txt"},
        RefusalCase{"no_such_reading",
                    [](const std::string &path) {
                        // The line is well formed and is refused for its values: the replay has to
                        // find the sensor counts that print as these texts, and no count gives
                        // this rate.
                        writeFile(path, "0.000000(-1.000000)\t10:00:00.000\t\t:10:00:00.001\t\t:"
                                        "===> 1.234567 dps, 0.000000 deg\n");
                    },
                    "line 1: rate 1.234567 and angle 0.000000 are no reading the sensor can "
                    "send"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// A run empties debug.txt at its setup, so replaying that very file would destroy the log. The
// last check makes sure that the refusal came before anything was written to it.
TEST(ReplayRefusal, TheLogTheReplayWritesIsNotReplayedInPlace)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeFile(dir.file("debug.txt"), HAND_LOG);
    SimResult replayed = runSim(SimRun(fastArgs({"--replay", "debug.txt"}), dir.path()));
    EXPECT_EQ(replayed.exitCode, 2) << replayed.err;
    EXPECT_NE(replayed.err.find("copy it elsewhere first"), std::string::npos) << replayed.err;
    EXPECT_EQ(test_support::readFile(dir.file("debug.txt")), HAND_LOG);
}

// Options that do not fit a replay: refused before anything starts.
struct ReplayOptionCase {
    const char *name;
    std::vector<std::string> args;
    const char *says;
};

std::ostream &operator<<(std::ostream &out, const ReplayOptionCase &c)
{
    return out << c.name;
}

class ReplayOptions : public ::testing::TestWithParam<ReplayOptionCase> {};

TEST_P(ReplayOptions, AreRefusedWithStatusTwo)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Every case finds a good log and a command file in the folder, so the refusal comes from the
    // options and not from a file that is absent.
    writeFile(dir.file("field.txt"), HAND_LOG);
    // One row of commands under the header, against the six steps of the log, for the
    // "too_few_commands" case.
    writeFile(dir.file("commands.csv"), "commandA,commandB,stepTime\n1,2,0\n");
    SimResult result = runSim(SimRun(fastArgs(GetParam().args), dir.path()));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    // A run that had started would have written its setup lines here.
    EXPECT_FALSE(test_support::readFile(dir.file("debug.txt")).size() > 0) << "a run was made";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ReplayOptions,
    ::testing::Values(
        ReplayOptionCase{"steps", {"--replay", "field.txt", "--steps", "5"}, "no --dt or --steps"},
        ReplayOptionCase{"dt", {"--replay", "field.txt", "--dt", "0.1"}, "no --dt or --steps"},
        ReplayOptionCase{
            "runs", {"--replay", "field.txt", "--runs", "2"}, "no --runs or --instances"},
        ReplayOptionCase{
            "port", {"--replay", "field.txt", "--port", "5"}, "not started with --port"},
        ReplayOptionCase{"fault",
                         {"--replay", "field.txt", "--fault", "late"},
                         "--fault does not go with --replay"},
        ReplayOptionCase{
            "speed_alone", {"--replay-speed", "2"}, "--replay-speed is for --replay LOG"},
        ReplayOptionCase{"speed_too_high",
                         {"--replay", "field.txt", "--replay-speed", "11"},
                         "bad value for --replay-speed: \"11\""},
        ReplayOptionCase{"too_few_commands",
                         {"--replay", "field.txt", "--inputs", "commands.csv"},
                         "commands.csv has 1 rows for the commands of the 6 steps of field.txt"}),
    [](const ::testing::TestParamInfo<ReplayOptionCase> &info) {
        return std::string(info.param.name);
    });

// A table that turned on and on: the device's angle count is turns away
// from the wrapped angle the log holds, and each turn's counts print other
// texts; the replay finds the count of each and gives the same readings.
TEST(ReplayTurns, OfATableThatTurnedOverAndOverGivesTheSameReadings)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A thousand steps at a high rate take the table through many turns, while the logged angle
    // stays wrapped.
    SimResult recorded = runSim(SimRun(fastArgs({"--a", "127", "--steps", "1000"}), dir.path()));
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    ASSERT_EQ(std::rename(dir.file("debug.txt").c_str(), dir.file("recorded.txt").c_str()), 0);
    SimResult replayed =
        runSim(SimRun(fastArgs({"--replay", "recorded.txt", "--a", "127"}), dir.path()));
    EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
    // The program compares all 1000 steps itself, so its verdict and status 0 are enough here; a
    // count taken from the wrong turn could print another text and show up as a differing step.
    EXPECT_EQ(lastLine(replayed.err),
              "gyrotap-sim: replay of recorded.txt: the same readings at every step (1000 steps)");
}

// The picture holds both series, named.
TEST(ReplayPlot, DrawsReplayedAndLogged)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeFile(dir.file("field.txt"), HAND_LOG);
    SimResult result =
        runSim(SimRun(fastArgs({"--replay", "field.txt", "--plot", "both.svg"}), dir.path()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The verdict is the last line, after the plot's.
    EXPECT_EQ(lastLine(result.err),
              "gyrotap-sim: replay of field.txt: the same readings at every step (6 steps)")
        << result.err;
    EXPECT_NE(result.err.find("gyrotap-sim: plot both.svg, drawn in "), std::string::npos);
    std::string svg = test_support::readFile(dir.file("both.svg"));
    // The angle brackets make the name match only as the whole text of an element, not as part of
    // a longer text such as a title or a file name.
    EXPECT_NE(svg.find(">replayed<"), std::string::npos);
    EXPECT_NE(svg.find(">logged<"), std::string::npos);
}

}  // namespace
}  // namespace sim_test
