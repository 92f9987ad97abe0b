// gyrotap-check log against logs the block itself wrote (through
// gyrotap-sim, with the virtual gyro and its faults), the same logs with
// Windows line ends, and a few written by hand for what a run cannot be
// made to leave: a line cut short, a reply read after midnight.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "check_harness.h"

namespace check_test {
namespace {

// Holds no character that a regular expression treats specially, so the same text serves as a
// pattern in the BlockLog table and as an exact string in the HandLog table and in longLogReport.
// A change that adds a bracket, a dot or a question mark would have to be escaped for the first
// use and not for the others.
const std::string STEPS_NOTE =
    "; steps whose time did not grow made no exchange and are not in the log";
// A run's first replies, each watched for quiet before the link knows when
// the device answers.
const std::string WINDOW_NOT_KNOWN =
    "reply window not known yet at [0-9]+ exchanges? \\(a run's first replies, each watched "
    "until the line was quiet\\), the first at step time 0\\.000000";
// Only the form of this line can be expected of a real run, since its times depend on the machine.
// The exact median, percentile and maximum are checked by the hand-written logs, whose stamps are
// fixed.
const std::string ROUND_TRIP =
    "round trip: [0-9]+ ms median, [0-9]+ ms 99th percentile, [0-9]+ ms max \\(from the log's "
    "stamps, to the millisecond\\)";

using test_support::withCrLf;

// ---- logs the block wrote -------------------------------------------------------------

struct BlockLogCase {
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores and
    // wants each name once in the suite.
    const char *name;
    // With "--fault-after 3" the first three exchanges, at step times 0.00 to 0.02, are readings
    // and the fault shows from 0.03 on. So portLost with 8 steps gives 3 readings and 5 NaN: the
    // exchange that lost the port, which is the fourth, and the 4 after it.
    std::vector<std::string> sim;     // gyrotap-sim's options
    // The first line is left out because it depends on the line count and on the line ends, which
    // the test works out itself. Brackets meant literally have to be escaped here.
    std::vector<std::string> report;  // the report after its first line, patterns
    // A gap in the step times or a dropped extra reply still expects 0. A start that failed, a
    // reply that was no reading and a lost port expect 1.
    int exitCode;
};

// The bool says whether the log is rewritten with CR LF before it is read. Combine pairs every
// case with both values, so each report has to come out the same for either kind of line end,
// apart from its first line.
class BlockLog : public ::testing::TestWithParam<std::tuple<BlockLogCase, bool>> {};

// Runs the simulator in a fresh folder, then gyrotap-check on the debug.txt it left there, and
// matches the report line by line against the case's patterns.
TEST_P(BlockLog, ReportSaysWhatHappened)
{
    const BlockLogCase &c = std::get<0>(GetParam());
    bool crLf = std::get<1>(GetParam());
    TempDir dir;
    // Written for every case, though only gapInTheStepTimes names it. Of its seven rows the second
    // 0.01 does not grow and makes no exchange, which leaves 6. The jump from 0.02 to 0.5 is the
    // gap of 0.48 that the report names.
    test_support::writeFile(dir.file("inputs.csv"),
                            "commandA,commandB,stepTime\n5,0,0\n5,0,0.01\n5,0,0.01\n5,0,0.02\n"
                            "5,0,0.5\n5,0,0.51\n5,0,0.52\n");
    Outcome block = runBlock(dir.path(), c.sim);
    // Only the time limit is checked of the simulator's run, not its exit code, because some cases
    // make the start or the device fail on purpose. What counts is the log it leaves.
    ASSERT_FALSE(block.timedOut) << block.err;
    std::string log = test_support::readFile(dir.file("debug.txt"));
    ASSERT_FALSE(log.empty()) << block.err;
    // The simulator's own log is converted afterwards, so both variants hold the same kind of
    // content and differ only in their line ends.
    if (crLf) {
        test_support::writeFile(dir.file("debug.txt"), withCrLf(log));
    }
    // Counted from the text as it was before the conversion. The expected number is therefore the
    // same for both kinds of line end, and a reader that counted CR and LF separately would fail.
    long lines = (long)linesOf(log).size();

    Outcome outcome = runCheck({"log", "debug.txt"}, dir.path());

    std::vector<std::string> report = linesOf(outcome.out);
    // Has to stop the test on a mismatch, because the loop below indexes report[k + 1] for each
    // pattern. The one extra line is the first, compared on its own.
    ASSERT_EQ(report.size(), c.report.size() + 1) << outcome.out << "\n" << log;
    // Compared exactly, not as a pattern: the count is known, and the note on Windows line ends
    // must appear for a converted log and be absent for the other.
    EXPECT_EQ(report[0], "debug.txt: " + std::to_string(lines) + " lines" +
                             (crLf ? ", CR LF line ends (written on Windows)" : ""));
    for (size_t k = 0; k < c.report.size(); ++k) {
        EXPECT_TRUE(matches(report[k + 1], c.report[k])) << report[k + 1] << "\n"
                                                         << c.report[k] << "\n"
                                                         << log;
    }
    // The exit code is part of what is tested: a script can tell a log with trouble in it from a
    // good one without reading the report.
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.err, "");
}

// The number after "fopen success" is whatever the run got, so the pattern takes any digits. The
// hand-written logs fix it at 3 and compare the whole line exactly.
const std::string OPENED_COM5 = "start: COM5 opened \\(fopen success [0-9]+\\), the device greeted "
                                "and let settle \\(end init\\)";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, BlockLog,
    ::testing::Combine(
        ::testing::Values(
            BlockLogCase{"healthy",
                         {"--a", "20", "--steps", "50"},
                         {OPENED_COM5, "exchanges: 50, all readings",
                          WINDOW_NOT_KNOWN,
                          "step times: 0.000000 to 0.490000, 0.010000 apart \\(median\\)" + STEPS_NOTE,
                          ROUND_TRIP},
                         0},
            BlockLogCase{"failedStart",
                         {"--port", "0", "--steps", "5"},
                         {"start: COM0: fopen failure 1: the port could not be opened: no such "
                          "device, no permission, held by another program, or not a serial device",
                          "  to learn why: gyrotap-check probe 0",
                          "exchanges: 5, all NaN; 5 with no port open",
                          "step times: 0.000000 to 0.040000, 0.010000 apart \\(median\\)" + STEPS_NOTE},
                         1},
            BlockLogCase{"greetingUnanswered",
                         {"--fault", "silent", "--steps", "2"},
                         {"start: COM5: fopen failure 4: no answer to the greeting within 10 s: "
                          "the device may not be the sensor, not be powered or booted yet, or not "
                          "talk at 115200 baud",
                          "  to learn why: gyrotap-check probe 5",
                          "exchanges: 2, all NaN; 2 with no port open",
                          "step times: 0.000000 to 0.010000, 0.010000 apart \\(median\\)" + STEPS_NOTE},
                         1},
            BlockLogCase{"notReadings",
                         {"--fault", "garbage", "--fault-after", "3", "--steps", "6"},
                         {OPENED_COM5,
                          "exchanges: 6: 3 readings, 3 NaN; a reply that was no reading first at "
                          "step time 0.030000",
                          WINDOW_NOT_KNOWN,
                          "step times: 0.000000 to 0.050000, 0.010000 apart \\(median\\)" + STEPS_NOTE,
                          ROUND_TRIP},
                         1},
            BlockLogCase{"portLost",
                         {"--fault", "disconnect", "--fault-after", "3", "--steps", "8"},
                         {OPENED_COM5,
                          "exchanges: 8: 3 readings, 5 NaN; a reply that was no reading first at "
                          "step time 0.030000",
                          "port lost at step time 0.030000 \\(exchange 4\\): the device went away, "
                          "and the link closed the port; the 4 exchanges after it had no port",
                          WINDOW_NOT_KNOWN,
                          "step times: 0.000000 to 0.070000, 0.010000 apart \\(median\\)" + STEPS_NOTE,
                          ROUND_TRIP},
                         1},
            BlockLogCase{"doubledReplies",
                         {"--fault", "two-lines", "--steps", "5"},
                         {OPENED_COM5, "exchanges: 5, all readings",
                          "input dropped: [0-9]+ bytes at [0-9]+ exchanges? as lines nobody asked "
                          "for, the first at step time 0\\.0[0-4]0000",
                          WINDOW_NOT_KNOWN,
                          "step times: 0.000000 to 0.040000, 0.010000 apart \\(median\\)" + STEPS_NOTE,
                          ROUND_TRIP},
                         0},
            // Steps whose time does not grow make no exchange; a jump in
            // the step time is a gap.
            BlockLogCase{"gapInTheStepTimes",
                         {"--inputs", "inputs.csv"},
                         {OPENED_COM5, "exchanges: 6, all readings",
                          WINDOW_NOT_KNOWN,
                          "step times: 0.000000 to 0.520000, 0.010000 apart \\(median\\), the "
                          "largest gap 0.480000 before step time 0.500000" + STEPS_NOTE,
                          ROUND_TRIP},
                         0}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<BlockLogCase, bool>> &info) {
        // Gives names such as portLostLf and portLostCrLf. The suffix keeps them distinct, since
        // each case appears twice in the suite.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "CrLf" : "Lf");
    });
// clang-format on

// --csv: one row an exchange, each field as the log line has it and the
// round trip from its two stamps.
TEST(LogCsv, HoldsEveryExchangeAsTheLogShowsIt)
{
    TempDir dir;
    // A run without a fault, so that each of the 30 steps leaves one complete exchange line and
    // the rows can be paired with the lines by position.
    Outcome block = runBlock(dir.path(), {"--a", "-20", "--steps", "30"});
    ASSERT_EQ(block.exitCode, 0) << block.err;
    Outcome outcome = runCheck({"log", "debug.txt", "--csv"}, dir.path());
    EXPECT_EQ(outcome.exitCode, 0);

    std::vector<std::string> rows = linesOf(outcome.out);
    // rows[0] is read next, so an empty output has to end the test here.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "stepTime,previousStepTime,sent,received,roundTripMs,rate,angle");
    // Groups 1 and 2 are the step time and the previous one, 3 is the sent stamp with its hour,
    // minute, second and millisecond in 4 to 7, 8 is the received stamp with its parts in 9 to 12,
    // and 13 and 14 are the rate and the angle. The code below uses these numbers, so a bracket
    // added to the pattern shifts them.
    static const std::regex line(
        "([^(]+)\\(([^)]+)\\)\t(([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3}))\t\t:"
        "(([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{3}))\t\t:===> (.*) dps, (.*) deg");
    std::vector<std::string> log;
    // The arrow stands only in the lines that carry a reading, so this leaves out the lines of the
    // start and any others between the exchanges. The order is kept, and row 1 + k belongs to
    // log[k].
    for (const std::string &text : test_support::readLines(dir.file("debug.txt"))) {
        if (text.find("===>") != std::string::npos) {
            log.push_back(text);
        }
    }
    // Both counts are asserted before the loop because it indexes the two vectors up to 29 and 30
    // without looking at their sizes.
    ASSERT_EQ(log.size(), 30u);
    ASSERT_EQ(rows.size(), 1u + 30u);
    for (size_t k = 0; k < 30; ++k) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(log[k], m, line)) << log[k];
        // Turns a stamp into milliseconds since midnight; the argument is the group of its hour,
        // and the minute, second and millisecond follow it. 10:00:00.020 gives ((10 * 60 + 0) * 60
        // + 0) * 1000 + 20 = 36000020.
        auto ms = [&m](int first) {
            return ((std::stol(m[first]) * 60 + std::stol(m[first + 1])) * 60 +
                    std::stol(m[first + 2])) *
                       1000 +
                   std::stol(m[first + 3]);
        };
        // The stamps carry no date, so a reply read after midnight has a smaller value than its
        // request. Sent at 23:59:59.998 (86399998) and received at 00:00:00.003 (3), the
        // difference plus a day is 5 ms. For a pair within one day the remainder takes the added
        // day away again.
        long trip = (ms(9) - ms(4) + 86400000) % 86400000;
        // The fields are pasted as text from the log, not parsed and printed again, so a row that
        // rounds or reformats a number does not match. The round trip alone is calculated.
        std::string expected = m[1].str() + "," + m[2].str() + "," + m[3].str() + "," + m[8].str() +
                               "," + std::to_string(trip) + "," + m[13].str() + "," + m[14].str();
        EXPECT_EQ(rows[1 + k], expected);
    }
}

// ---- logs written by hand -----------------------------------------------------------

const std::string SETUP =
    "fopen; COM5, 115200 baud\nfopen success 3\nstart sleep\nend sleep\nend init\n";

// One log given as text with the exact report it must produce. Because the stamps are chosen by
// hand, figures that vary from run to run can be checked to the millisecond here.
struct HandLogCase {
    // Used unchanged as the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // Written to debug.txt byte for byte, so a missing newline at the end is part of the case: it
    // is what makes a line cut short.
    std::string log;
    // The round trips show how the figures are formed. Two of 3 and 5 ms have the median 4,
    // halfway between them; three of 20, 3 and 7 ms have the middle one, 7. In
    // whatExchangesDropped the trips 12, 12, 1, 1000 and 10 give the median 12 and the maximum
    // 1000, while the 10000 ms of the exchange after the lost port stays out.
    std::vector<std::string> report;  // after its first line, exactly
    // Only the two logs whose exchanges are complete readings and whose start finished expect 0. A
    // log cut short, one with a line that is not the block's, one written by two hosts and an
    // empty one all expect 1.
    int exitCode;
    std::string csv;  // the rows of --csv, when not empty
};

// There is no variant with converted line ends here. A case that needs CR LF, such as
// windowsStartThatFailed, has it in its own text.
class HandLog : public ::testing::TestWithParam<HandLogCase> {};

// Reads each log once for the report and, where the case gives rows, a second time with --csv.
// Everything after the report's first line is compared as a whole, so a missing, extra or
// reordered line fails as surely as a wrong word.
TEST_P(HandLog, ReportSaysWhatHappened)
{
    const HandLogCase &c = GetParam();
    TempDir dir;
    test_support::writeFile(dir.file("debug.txt"), c.log);
    Outcome outcome = runCheck({"log", "debug.txt"}, dir.path());
    std::vector<std::string> report = linesOf(outcome.out);
    // Without this, report.begin() + 1 on an empty vector would be undefined behaviour in the
    // comparison below.
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(std::vector<std::string>(report.begin() + 1, report.end()), c.report) << outcome.out;
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    // An empty string means that the case does not look at --csv, not that it expects no rows. The
    // header is added here, so the case lists its rows alone.
    if (!c.csv.empty()) {
        Outcome csv = runCheck({"log", "debug.txt", "--csv"}, dir.path());
        EXPECT_EQ(csv.out,
                  "stepTime,previousStepTime,sent,received,roundTripMs,rate,angle\n" + c.csv);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, HandLog,
    ::testing::Values(
        // The reply to the second request was read just after midnight.
        HandLogCase{"replyAfterMidnight",
                    SETUP + "0.000000(-1.000000)\t23:59:59.990\t\t:23:59:59.993\t\t:===> 1.000000 dps, 2.000000 deg\n"
                            "0.010000(0.000000)\t23:59:59.998\t\t:00:00:00.003\t\t:===> 1.000000 dps, 2.000000 deg\n",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 2, all readings",
                     "step times: 0.000000 to 0.010000, 0.010000 apart (median)" + STEPS_NOTE,
                     "round trip: 4 ms median, 5 ms 99th percentile, 5 ms max (from the log's "
                     "stamps, to the millisecond)"},
                    0,
                    "0.000000,-1.000000,23:59:59.990,23:59:59.993,3,1.000000,2.000000\n"
                    "0.010000,0.000000,23:59:59.998,00:00:00.003,5,1.000000,2.000000\n"},
        // Three different round trips, not in order: the middle one.
        HandLogCase{"middleOfAnOddCountOfRoundTrips",
                    SETUP + "0.000000(-1.000000)\t10:00:00.000\t\t:10:00:00.020\t\t:===> 1.000000 dps, 2.000000 deg\n"
                            "0.010000(0.000000)\t10:00:00.030\t\t:10:00:00.033\t\t:===> 1.000000 dps, 2.000000 deg\n"
                            "0.020000(0.010000)\t10:00:00.040\t\t:10:00:00.047\t\t:===> 1.000000 dps, 2.000000 deg\n",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 3, all readings",
                     "step times: 0.000000 to 0.020000, 0.010000 apart (median)" + STEPS_NOTE,
                     "round trip: 7 ms median, 20 ms 99th percentile, 20 ms max (from the log's "
                     "stamps, to the millisecond)"},
                    0, ""},
        // The process ended while an exchange waited for its reply: the
        // log keeps the line's first piece, flushed before the wait.
        HandLogCase{"cutInsideAnExchange",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> 1.526718 dps, 3.435115 deg\n"
                            "0.010000(0.000000)\t14:03:07.263\t\t:",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 1, all readings",
                     "step times: 0.000000 to 0.000000" + STEPS_NOTE,
                     "round trip: 12 ms median, 12 ms 99th percentile, 12 ms max (from the log's "
                     "stamps, to the millisecond)",
                     "the log ends inside the exchange at step time 0.010000: its request went out "
                     "at 14:03:07.263 and the process ended (or is still waiting) before the reply "
                     "was read"},
                    1, ""},
        HandLogCase{"cutInsideTheStart",
                    "fopen; COM5, 115200 baud\nfopen succ",
                    {"start: COM5: the start did not finish: the log ends while the port was being "
                     "opened (the process ended there, or is still in its start)",
                     "exchanges: none", "the last line is cut short: \"fopen succ\""},
                    1, ""},
        HandLogCase{"startThatStoppedInItsWaits",
                    "fopen; COM5, 115200 baud\nfopen success 3\nstart sleep\nend sleep\n",
                    {"start: COM5: the start did not finish: the log ends while it waited for the "
                     "greeting's answer or let the device settle (8 s) (the process ended there, or "
                     "is still in its start)",
                     "exchanges: none"},
                    1, ""},
        HandLogCase{"windowsStartThatFailed",
                    "fopen; \\\\.\\COM3, 115200 baud\r\nfopen failure 1\r\n",
                    {"start: \\\\.\\COM3: fopen failure 1: the port could not be opened: no such "
                     "device, no permission, held by another program, or not a serial device",
                     "  to learn why: gyrotap-check probe 3", "exchanges: none"},
                    1, ""},
        HandLogCase{"lineThatIsNotTheBlocks",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> nan dps, nan deg\n"
                            "hello\n",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 1, all NaN; a reply that was no reading first at step time 0.000000",
                     "step times: 0.000000 to 0.000000" + STEPS_NOTE,
                     "round trip: 12 ms median, 12 ms 99th percentile, 12 ms max (from the log's "
                     "stamps, to the millisecond)",
                     "1 line is not the block's, the first line 7: \"hello\""},
                    1, ""},
        // Lines shaped like the block's with fields it never writes: a
        // stamp out of range or without its zeros, a negative or huge count.
        HandLogCase{"impossibleLines",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> 1.526718 dps, 3.435115 deg\n"
                            "0.010000(0.000000)\t99:99:99.999\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg\n"
                            "input dropped; -5 bytes\n"
                            "input dropped; 12345678901234567890 bytes\n"
                            "0.020000(0.010000)\t1:2:3.4\t\t:1:2:3.5\t\t:===> 1.000000 dps, 1.000000 deg\n",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 1, all readings",
                     "step times: 0.000000 to 0.000000" + STEPS_NOTE,
                     "round trip: 12 ms median, 12 ms 99th percentile, 12 ms max (from the log's "
                     "stamps, to the millisecond)",
                     "4 lines are not the block's, the first line 7: \"0.010000(0.000000)\\t99:99:99.999"
                     "\\t\\t:14:03:07.275\\t\\t:===> 1.000000 d\"... (80 bytes)"},
                    1, ""},
        // Each kind of dropped input, each reason a reading was not taken
        // and a device that streams, counted and the first named; the
        // exchange after a lost port is not a round trip.
        HandLogCase{"whatExchangesDropped",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> 1.526718 dps, 3.435115 deg\n"
                            "input dropped; 14 bytes: a late reply, 1203 ms after its request\n"
                            "input dropped; 6 bytes: unasked lines\n"
                            "0.010000(0.000000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> nan dps, nan deg\n"
                            "reading not taken: another line came with it\n"
                            "input dropped; 3 bytes: an echo of the request\n"
                            "0.020000(0.010000)\t14:03:07.280\t\t:14:03:07.281\t\t:===> nan dps, nan deg\n"
                            "reading not taken: it came sooner than any reply of this run\n"
                            "input dropped; 40 bytes: while resynchronising\n"
                            "input dropped; 300 bytes\n"
                            "0.030000(0.020000)\t14:03:08.290\t\t:14:03:09.290\t\t:===> nan dps, nan deg\n"
                            "no request sent: the device sends unasked lines without pause\n"
                            "input dropped; 16 bytes: a late reply, 2000 ms after its request\n"
                            "0.040000(0.030000)\t14:03:09.300\t\t:14:03:09.310\t\t:===> 2.000000 dps, 3.000000 deg\n"
                            "port lost; closed\n"
                            "0.050000(0.040000)\t14:03:09.310\t\t:14:03:19.310\t\t:===> nan dps, nan deg\n",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 6: 2 readings, 4 NaN; a reply that was no reading first at step time 0.010000",
                     "port lost at step time 0.040000 (exchange 5): the device went away, and the link "
                     "closed the port; the 1 exchanges after it had no port",
                     "input dropped: 30 bytes at 2 exchanges as late replies to earlier requests, the "
                     "first at step time 0.000000 (1203 ms after its request)",
                     "input dropped: 6 bytes at 1 exchange as lines nobody asked for, the first at step "
                     "time 0.000000",
                     "input dropped: 3 bytes at 1 exchange as echoes of the request, the first at step "
                     "time 0.010000",
                     "input dropped: 40 bytes at 1 exchange while the link resynchronised, the first at "
                     "step time 0.020000",
                     "input dropped: 300 bytes at 1 exchange that answered no request (a late or doubled "
                     "reply, junk), the first at step time 0.020000",
                     "readings not taken: 1 (another line came with it), the first at step time 0.010000",
                     "readings not taken: 1 (it came sooner than any reply of its run), the first at step "
                     "time 0.020000",
                     "no request sent: 1 exchange (the device sends unasked lines without pause), the "
                     "first at step time 0.030000",
                     "step times: 0.000000 to 0.050000, 0.010000 apart (median)" + STEPS_NOTE,
                     "round trip: 12 ms median, 1000 ms 99th percentile, 1000 ms max (from the log's "
                     "stamps, to the millisecond)"},
                    1, ""},
        // The process ended after the reply was read, before its reading
        // was written.
        HandLogCase{"cutAfterTheReply",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: none",
                     "the log ends inside the exchange at step time 0.000000: its request went out at "
                     "14:03:07.250, its reply was read at 14:03:07.262, and the process ended before it "
                     "wrote the reading"},
                    1, ""},
        // A line longer than any the block writes is named by its head.
        HandLogCase{"aHugeLine",
                    SETUP + std::string(100000, 'x') + "\n",
                    {"start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: none",
                     "1 line is not the block's, the first line 6: \"" + std::string(64, 'x') +
                         "\"... (100000 bytes)"},
                    1, ""},
        // Another host in the same folder was refused the port while this
        // one let the device settle: its lines, and its exchanges with no
        // port, came between this start's.
        HandLogCase{"twoHostsOneRefusedDuringTheStart",
                    "fopen; COM5, 115200 baud\nfopen success 3\nstart sleep\nend sleep\n"
                    "fopen; COM5, 115200 baud\nfopen failure 1\n"
                    "0.000000(-1.000000)\t14:03:00.100\t\t:14:03:00.100\t\t:===> nan dps, nan deg\n"
                    "0.010000(0.000000)\t14:03:00.101\t\t:14:03:00.101\t\t:===> nan dps, nan deg\n"
                    "end init\n"
                    "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> 1.526718 dps, 3.435115 deg\n"
                    "0.010000(0.000000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg\n",
                    {"hosts: 2 wrote this log at once (they ran in one folder): the start at line 5 was "
                     "refused the port (fopen failure 1) while the start at line 1 held it; the other "
                     "host's 2 exchanges had no port open; what follows is of the start at line 1",
                     "start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 2, all readings",
                     "step times: 0.000000 to 0.010000, 0.010000 apart (median)" + STEPS_NOTE,
                     "round trip: 12 ms median, 12 ms 99th percentile, 12 ms max (from the log's "
                     "stamps, to the millisecond)"},
                    1, ""},
        // The refused host's lines came while an exchange waited for its
        // reply: its first piece ends a line of its own, the rest of it
        // comes after the other host's lines, and the two make one
        // exchange.
        HandLogCase{"twoHostsOneRefusedInsideAnExchange",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> 1.526718 dps, 3.435115 deg\n"
                            "0.010000(0.000000)\t14:03:07.263\t\t:\n"
                            "fopen; COM5, 115200 baud\nfopen failure 1\n"
                            "0.000000(-1.000000)\t14:03:07.268\t\t:14:03:07.268\t\t:===> nan dps, nan deg\n"
                            "14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg\n"
                            "input dropped; 6 bytes: unasked lines\n"
                            "0.020000(0.010000)\t14:03:07.280\t\t:14:03:07.290\t\t:===> 1.000000 dps, 1.000000 deg\n",
                    {"hosts: 2 wrote this log at once (they ran in one folder): the start at line 8 was "
                     "refused the port (fopen failure 1) while the start at line 1 held it; the other "
                     "host's 1 exchange had no port open; what follows is of the start at line 1",
                     "start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
                     "exchanges: 3, all readings",
                     "input dropped: 6 bytes at 1 exchange as lines nobody asked for, the first at step "
                     "time 0.010000",
                     "step times: 0.000000 to 0.020000, 0.010000 apart (median)" + STEPS_NOTE,
                     "round trip: 12 ms median, 12 ms 99th percentile, 12 ms max (from the log's "
                     "stamps, to the millisecond)"},
                    1,
                    "0.000000,-1.000000,14:03:07.250,14:03:07.262,12,1.526718,3.435115\n"
                    "0.000000,-1.000000,14:03:07.268,14:03:07.268,0,nan,nan\n"
                    "0.010000,0.000000,14:03:07.263,14:03:07.275,12,1.000000,1.000000\n"
                    "0.020000,0.010000,14:03:07.280,14:03:07.290,10,1.000000,1.000000\n"},
        // One host after another: the second start was refused and added
        // its lines after the first run's, which had its port throughout.
        HandLogCase{"aRefusedStartAfterARun",
                    SETUP + "0.000000(-1.000000)\t14:03:07.250\t\t:14:03:07.262\t\t:===> 1.526718 dps, 3.435115 deg\n"
                            "fopen; COM5, 115200 baud\nfopen failure 1\n"
                            "0.000000(-1.000000)\t14:05:00.000\t\t:14:05:00.000\t\t:===> nan dps, nan deg\n",
                    {"starts: 2 (a start that cannot open the port adds its lines to the log, one that "
                     "opens it empties the log first); the last:",
                     "start: COM5: fopen failure 1: the port could not be opened: no such device, no "
                     "permission, held by another program, or not a serial device",
                     "  to learn why: gyrotap-check probe 5",
                     "exchanges: 2: 1 readings, 1 NaN; 1 with no port open",
                     "step times: 0.000000 to 0.000000" + STEPS_NOTE,
                     "round trip: 12 ms median, 12 ms 99th percentile, 12 ms max (from the log's "
                     "stamps, to the millisecond)"},
                    1, ""},
        // A first piece whose line a later start's ended, and no rest: the
        // process ended while its exchange waited.
        HandLogCase{"aFirstPieceWithoutItsRest",
                    SETUP + "0.000000(-1.000000)\t14:03:07.263\t\t:\n"
                            "fopen; COM5, 115200 baud\nfopen failure 1\n",
                    {"starts: 2 (a start that cannot open the port adds its lines to the log, one that "
                     "opens it empties the log first); the last:",
                     "start: COM5: fopen failure 1: the port could not be opened: no such device, no "
                     "permission, held by another program, or not a serial device",
                     "  to learn why: gyrotap-check probe 5",
                     "exchanges: none",
                     "the exchange at step time 0.000000 (line 6) has only its first piece: its request "
                     "went out at 14:03:07.263 and its process ended (or is still waiting) before the "
                     "reply was read"},
                    1, ""},
        HandLogCase{"empty", "", {"start: none in this log", "exchanges: none"}, 1, ""}),
    [](const ::testing::TestParamInfo<HandLogCase> &info) { return info.param.name; });
// clang-format on

// ---- logs far larger than the reader's memory ------------------------------------------

// A log of `exchanges` exchange lines written as the block writes them,
// 10 ms of step time apart, each reply 12 ms after its request but every
// hundredth, which takes 20 ms. Its bytes are made and written a block at
// a time.
void writeLongLog(const std::string &path, long exchanges)
{
    // Binary mode keeps each newline a single byte, as it is in the text built here.
    FILE *file = std::fopen(path.c_str(), "wb");
    // An ASSERT in a helper leaves only the helper and needs it to return void. The failure is
    // recorded, but the test that called goes on to its next statement.
    ASSERT_NE(file, nullptr);
    // The start's five lines go out with the first block of exchanges. They are the 5 that
    // longLogReport adds to its line count.
    std::string block = SETUP;
    for (long k = 0; k < exchanges; ++k) {
        // Request k goes out k * 10 ms after midnight. The remainder keeps the hour below 24 for
        // logs longer than a day, which takes 8640000 exchanges; the longest one used here,
        // 1600000, ends before 04:27.
        long sent = (k * 10) % 86400000;
        // One reply in a hundred is slow: of 1000 exchanges 990 take 12 ms and 10 take 20. Sorted,
        // the 990th is still 12, so the expected 99th percentile is 12 and only the maximum shows
        // the 20.
        long received = (sent + (k % 100 == 0 ? 20 : 12)) % 86400000;
        char line[160];
        // Step times are put together from whole hundredths, so no rounding can creep in however
        // long the log is. For k = 123 the line begins 1.230000(1.220000), sent at 00:00:01.230
        // and received at 00:00:01.242. For k = 106 the previous step is 1.05, which needs the
        // extra "0" before its 5. The temporary string behind c_str() lives until the call has
        // returned.
        std::snprintf(line, sizeof line,
                      "%ld.%02ld0000(%s)\t%02ld:%02ld:%02ld.%03ld\t\t:%02ld:%02ld:%02ld.%03ld\t\t:"
                      "===> 1.526718 dps, -3.435115 deg\n",
                      k / 100, k % 100,
                      k == 0 ? "-1.000000"
                             : (std::to_string((k - 1) / 100) + "." +
                                std::string((k - 1) % 100 < 10 ? "0" : "") +
                                std::to_string((k - 1) % 100) + "0000")
                                   .c_str(),
                      sent / 3600000, sent / 60000 % 60, sent / 1000 % 60, sent % 1000,
                      received / 3600000, received / 60000 % 60, received / 1000 % 60,
                      received % 1000);
        block += line;
        // Collects about a megabyte before each write, so the test's own memory stays small and
        // the number of writes low. The check runs after a whole line was added, so a line is
        // never split between two blocks.
        if (block.size() > (1 << 20)) {
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
            block.clear();
        }
    }
    // Writes what is left since the last full block. If nothing is left, both sides of the
    // comparison are 0 and it still holds.
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
    // The stream may hold bytes it has not passed on until it is closed, so a full disk can show
    // only here.
    ASSERT_EQ(std::fclose(file), 0);
}

// The exact report for a log from writeLongLog. It depends on that function's figures: five start
// lines, steps 0.01 apart, replies of 12 ms and every hundredth of 20 ms. A change to one needs
// the same change in the other.
std::vector<std::string> longLogReport(long exchanges)
{
    char last[64];
    // Steps count from 0, so the last one is exchanges - 1: 1000 exchanges end at 9.990000 and
    // 1600000 at 15999.990000.
    std::snprintf(last, sizeof last, "%ld.%02ld0000", (exchanges - 1) / 100, (exchanges - 1) % 100);
    return {"debug.txt: " + std::to_string(exchanges + 5) + " lines",
            "start: COM5 opened (fopen success 3), the device greeted and let settle (end init)",
            "exchanges: " + std::to_string(exchanges) + ", all readings",
            "step times: 0.000000 to " + std::string(last) + ", 0.010000 apart (median)" +
                STEPS_NOTE,
            "round trip: 12 ms median, 12 ms 99th percentile, 20 ms max (from the log's stamps, to "
            "the millisecond)"};
}

// gyrotap-check as a shell runs it with an address-space limit.
Outcome runCheckLimited(const std::string &cwd, long limitKb, int boundMs)
{
    // The word after the command string becomes the shell's $0, so the program's path reaches exec
    // quoted and needs no escaping. The && keeps the program from running without its limit if
    // ulimit fails, and exec replaces the shell, so the process being timed is gyrotap-check
    // itself. ulimit -v counts in units of 1024 bytes.
    Child child{{"/bin/sh", "-c",
                 "ulimit -v " + std::to_string(limitKb) + " && exec \"$0\" log debug.txt",
                 checkPath()},
                cwd,
                boundMs};
    return test_support::run(child);
}

// Tells the long-log tests whether a limit on the address space makes sense in this build. GCC
// announces the sanitizer with a macro and Clang through __has_feature. The second test is nested
// because a preprocessor without __has_feature could not parse it on the same line as the
// defined() check.
bool underAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// A log just past 128 MB, read in 128 MB of address space, with the same
// figures as the same log of a thousand exchanges: the log is read as it
// goes, not held.
TEST(LongLog, IsReadInFlatMemory)
{
    if (underAddressSanitizer()) {
        GTEST_SKIP() << "the sanitizer's own address space is far beyond any limit";
    }
    // 128 * 1024 units of 1024 bytes are 134217728 bytes, for the program's code, libraries, stack
    // and heap together.
    const long LIMIT_KB = 128 * 1024;
    // The small log shows that the program runs at all under the limit, so a failure of the large
    // one alone points to memory that grows with the log. At 82 to 90 bytes a line, 1600000
    // exchanges come to about 142 million bytes, more than the whole limit.
    for (long exchanges : {1000L, 1600000L}) {
        // Adds the number of exchanges to each failure message, which would otherwise not tell the
        // two passes apart.
        SCOPED_TRACE(exchanges);
        TempDir dir;
        writeLongLog(dir.file("debug.txt"), exchanges);
        Outcome outcome = runCheckLimited(dir.path(), LIMIT_KB, 80000);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitCode, 0);
        // The figures must be exact for both sizes: flat memory may not be bought with an
        // estimated median or percentile.
        EXPECT_EQ(linesOf(outcome.out), longLogReport(exchanges));
        // The large log is no longer needed once its report is compared, so its disk space is
        // given back at once.
        std::remove(dir.file("debug.txt").c_str());
    }
}

// A log that another process keeps writing is read to the size it had
// when the command began: the command ends, in flat memory, though the
// writer does not. The writer begins once the command has read the log's
// first block, and it appends lines and then a terabyte of holes, which a
// reader that followed the file would take minutes to get through.
TEST(LongLog, BeingWrittenIsReadToItsSizeAtTheStart)
{
    TempDir dir;
    writeLongLog(dir.file("debug.txt"), 500000);
    // The close-on-exec flag keeps the watch out of the programs this test starts.
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_ACCESS reports reads, not writes. The watch is set after the log is complete and before
    // the command starts, so the first event is the command's own first read.
    ASSERT_GE(inotify_add_watch(watch, dir.file("debug.txt").c_str(), IN_ACCESS), 0);
    // Set by the writer's thread and read by the test's, and false unless every step of the growth
    // worked. A writer that gave up early therefore fails the test instead of letting it pass with
    // a log that never grew.
    std::atomic<bool> grown{false};
    // The thread has to exist before the command starts, since runCheck comes back only when the
    // command has ended. Nothing between here and join() may leave the test: destroying a thread
    // that has not been joined ends the whole process.
    std::thread writer([&]() {
        pollfd ready = {watch, POLLIN, 0};
        // The limit of 30 s lets the thread end, and join() return, even if the command never
        // reads the log.
        if (poll(&ready, 1, 30000) != 1) {
            return;
        }
        // Append mode puts the new lines behind the bytes the command is already reading, which
        // stay as they were.
        FILE *file = std::fopen(dir.file("debug.txt").c_str(), "ab");
        if (file == nullptr) {
            return;
        }
        std::string lines;
        // A thousand complete lines in the block's own form. If the reader took in even one, the
        // number of exchanges and of lines would no longer be that of 500000.
        for (int k = 0; k < 1000; ++k) {
            lines += "9.990000(9.980000)\t10:00:00.000\t\t:10:00:00.012\t\t:===> 1.000000 dps, "
                     "2.000000 deg\n";
        }
        std::fwrite(lines.data(), 1, lines.size(), file);
        // The lines have to reach the file before it is extended. What was still in the stream's
        // buffer would otherwise be appended behind the hole, at the far end of the file.
        std::fflush(file);
        // Makes the file 2^40 bytes long without writing them, so it takes up hardly any disk
        // space. The cast comes before the shift because an int is too narrow for a shift by 40. A
        // file system that refuses this size leaves grown false.
        grown = ftruncate(fileno(file), (off_t)1 << 40) == 0;
        std::fclose(file);
    });
    // Under the sanitizer the limit is dropped but the rest still holds: the command must end
    // within 60 s with the figures of the log at its start.
    Outcome outcome = underAddressSanitizer()
                          ? runCheck({"log", "debug.txt"}, dir.path(), (uid_t)-1, 60000)
                          : runCheckLimited(dir.path(), 128 * 1024, 60000);
    // Comes before the close, since the thread may still be polling the descriptor, and before
    // grown is read, so that its value is final.
    writer.join();
    close(watch);
    EXPECT_TRUE(grown) << "the log did not grow while it was read";
    // Checked before the output, because a command that was stopped has no complete report to
    // compare.
    ASSERT_FALSE(outcome.timedOut) << "the log was followed past its size at the start";
    EXPECT_EQ(outcome.err, "");
    // The 1000 appended lines and the hole must leave no trace: the report is that of the 500000
    // exchanges written first.
    EXPECT_EQ(linesOf(outcome.out), longLogReport(500000));
}

// ---- what is not a log, and the plot -----------------------------------------------------

TEST(LogFile, ThatIsAFifoIsRefusedAtOnce)
{
    // Opening a FIFO to read normally blocks until some process opens it to write, and here none
    // does. A command that opened the file before looking at its kind would hang, which the 5 s
    // limit turns into a failure.
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("debug.txt").c_str(), 0644), 0);
    Outcome outcome = runCheck({"log", "debug.txt"}, dir.path(), (uid_t)-1, 5000);
    EXPECT_FALSE(outcome.timedOut);
    // The code 2 stands for a log that could not be read at all, as distinct from the 1 of a log
    // that was read and shows trouble.
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "gyrotap-check: cannot read debug.txt: it is a FIFO, not a log the block wrote\n");
}

TEST(LogFile, ThatIsMissingIsSaid)
{
    // The folder is new and empty, so debug.txt does not exist. The end of the expected message is
    // the system's own text for that error.
    TempDir dir;
    Outcome outcome = runCheck({"log", "debug.txt"}, dir.path());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, "gyrotap-check: cannot read debug.txt: No such file or directory\n");
}

// Gives each plot test a log from a run without a fault and the report that the plain command
// prints for it. Tests that draw compare with this report, so asking for a plot may change nothing
// on stdout.
class LogPlot : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test's body, so the tests can rely on a
    // log and a report that is not empty.
    void SetUp() override
    {
        Outcome block = runBlock(dir.path(), {"--a", "30", "--steps", "40"});
        ASSERT_EQ(block.exitCode, 0) << block.err;
        report = runCheck({"log", "debug.txt"}, dir.path()).out;
        ASSERT_FALSE(report.empty());
    }

    // Looks in two fixed places rather than along PATH. Both are on the PATH that LogPlotRefused
    // sets for its cases with gnuplot, so the answer here fits what the command will find there.
    static bool gnuplotInstalled()
    {
        return access("/usr/bin/gnuplot", X_OK) == 0 || access("/usr/local/bin/gnuplot", X_OK) == 0;
    }

    TempDir dir{true};
    // Stdout of the command without --plot, taken before the test's body runs.
    std::string report;
};

TEST_F(LogPlot, IsDrawnAndStdoutHoldsTheReportAlone)
{
    if (!gnuplotInstalled()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    Outcome outcome = runCheck({"log", "debug.txt", "--plot", "log.png"}, dir.path());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, report);
    // These eight bytes open every PNG file. They show that a picture was written, and not an
    // empty file or an error text; what it shows is not looked at.
    EXPECT_EQ(test_support::readFile(dir.file("log.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The format follows the file's extension, in either case, as gyrotap-sim's.
TEST_F(LogPlot, IsAnSvgForDotSvg)
{
    if (!gnuplotInstalled()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    // The upper-case extension tests both halves of the rule at once: SVG is chosen, and the name
    // is kept as given, since the file is read back as log.SVG.
    Outcome outcome = runCheck({"log", "debug.txt", "--plot", "log.SVG"}, dir.path());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, report);
    // Searched for anywhere in the text, because an XML declaration or a comment may stand before
    // the element.
    EXPECT_NE(test_support::readFile(dir.file("log.SVG")).find("<svg"), std::string::npos);
}

// The angle's line is broken where it wraps from near +180 to near -180,
// as gyrotap-sim's is, not drawn across the panel: what gnuplot is fed,
// read by a gnuplot of the test's own on PATH that keeps its script.
TEST(LogPlotData, BreaksTheAngleWhereItWraps)
{
    TempDir dir;
    std::string log = SETUP;
    // Four steps that turn steadily through the half circle. Between the second and the third the
    // number falls by 359 although the sensor moved by 1 degree, and only there may the line
    // break.
    const char *angles[] = {"170.000000", "179.500000", "-179.500000", "-170.000000"};
    for (int k = 0; k < 4; ++k) {
        char line[160];
        // The step and the stamps use k as a single digit, so this form holds for at most ten
        // lines. For k = 2 it gives step 0.020000 after 0.010000, sent at 10:00:00.020 and
        // received at 10:00:00.022.
        std::snprintf(
            line, sizeof line,
            "0.0%d0000(%s)\t10:00:00.0%d0\t\t:10:00:00.0%d2\t\t:===> 1.000000 dps, %s deg\n", k,
            k == 0 ? "-1.000000" : ("0.0" + std::to_string(k - 1) + "0000").c_str(), k, k,
            angles[k]);
        log += line;
    }
    test_support::writeFile(dir.file("debug.txt"), log);
    std::string bin = dir.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // A script in gnuplot's place that copies its stdin to a file beside itself. Its $0 is the
    // path it was started by, so the copy lands in bin/gnuplot.script. It draws nothing, and the
    // command must still end with 0.
    test_support::writeFile(bin + "/gnuplot", "#!/bin/sh\ncat > \"$0.script\"\n");
    // A file without the execute permission would be passed over in the search along PATH, and an
    // installed gnuplot might run instead.
    ASSERT_EQ(chmod((bin + "/gnuplot").c_str(), 0755), 0);
    Child child{{checkPath(), "log", "debug.txt", "--plot", "log.png"}, dir.path()};
    // The test's folder comes first so that its script wins over an installed gnuplot. The system
    // folders stay on the path because the script needs cat.
    child.path = bin + ":/usr/bin:/bin";
    Outcome outcome = test_support::run(child);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::string script = test_support::readFile(bin + "/gnuplot.script");
    size_t from = script.find("$angle << EOD\n");
    ASSERT_NE(from, std::string::npos) << script;
    // The opening line is 14 characters long and itself ends in "EOD\n". The search for the end
    // starts behind it, or it would find that one and cut the block before its data.
    std::string block = script.substr(from, script.find("EOD\n", from + 14) - from);
    // A blank line in the data is what makes gnuplot lift the pen. Exactly one is expected,
    // between 179.5 and -179.5, and none at the ordinary steps of 9.5 degrees on either side.
    EXPECT_EQ(block,
              "$angle << EOD\n0.000000 170.000000\n0.010000 179.500000\n\n0.020000 -179.500000\n"
              "0.030000 -170.000000\n")
        << script;
}

// What would keep the plot from being drawn is said before anything else
// is done: nothing on stdout, no file left.
struct PlotRefusalCase {
    // Used unchanged as the test's name, so it follows gtest's rule of letters, digits and
    // underscores.
    const char *name;
    // The argument after --plot. A relative name is taken from the test's folder, where the
    // command runs.
    std::string plot;
    bool noGnuplot;       // PATH without gnuplot
    bool readOnlyFolder;  // the folder is not writable, run as an unprivileged user
    // What stderr must hold between the "gyrotap-check: " in front and the newline behind, both
    // added by the test. It is compared exactly, so a second message would fail too.
    std::string message;
};

// Takes its parameter through WithParamInterface because LogPlot is already a gtest fixture.
// TestWithParam would bring in a second Test base.
class LogPlotRefused : public LogPlot, public ::testing::WithParamInterface<PlotRefusalCase> {};

// Runs the command with one thing in the way of the plot and expects exit code 2, a single message
// and no report, although the log itself is good and could have been reported.
TEST_P(LogPlotRefused, BeforeAnyWork)
{
    const PlotRefusalCase &c = GetParam();
    // The case about a missing gnuplot hides it through PATH and so runs on any machine. The
    // others need it installed, or they could be refused for its absence and not for the reason
    // they test.
    if (!c.noGnuplot && !gnuplotInstalled()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    // Permission bits do not hold back root, so the case with the folder that cannot be written
    // needs a user they apply to. The other cases pass (uid_t)-1, which names no user.
    uid_t user = c.readOnlyFolder ? unprivilegedUser() : (uid_t)-1;
    ProgramsFor programs(user);
    ASSERT_TRUE(programs.ok());
    if (c.readOnlyFolder) {
        // The other user must still be able to read the log and enter the folder. With 0644 and
        // 0555 only the creation of a new file is denied, so the refusal can come from nothing but
        // the plot. The log's mode is set first, while the folder is as it was made.
        ASSERT_EQ(chmod(dir.file("debug.txt").c_str(), 0644), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    }
    Child child{{programs.check(), "log", "debug.txt", "--plot", c.plot}, dir.path(), 30000, user};
    if (c.noGnuplot) {
        // PATH is this folder alone, which holds the run's files and no program of that name.
        child.path = dir.path();  // a folder without gnuplot
    } else {
        child.path = "/usr/local/bin:/usr/bin:/bin";
    }
    Outcome outcome = test_support::run(child);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "gyrotap-check: " + c.message + "\n");
    // stat() has to fail, which shows that trying whether the plot can be written leaves no empty
    // log.png behind.
    struct stat left;
    EXPECT_NE(stat(dir.file("log.png").c_str(), &left), 0) << "a file was left behind";
    // Deleting the files in a folder needs write permission on the folder, so it is given back
    // before the folder is cleaned up. The checks above are EXPECTs, which let the test reach this
    // line even when they fail.
    chmod(dir.path().c_str(), 0755);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, LogPlotRefused,
    ::testing::Values(
        PlotRefusalCase{"gnuplotMissing", "log.png", true, false,
                        "--plot needs gnuplot, which is not installed (Debian: apt-get install "
                        "gnuplot-nox)"},
        PlotRefusalCase{"folderMissing", "/nonexistent/log.png", false, false,
                        "cannot write the plot /nonexistent/log.png: No such file or directory"},
        PlotRefusalCase{"folderNotWritable", "log.png", false, true,
                        "cannot write the plot log.png: Permission denied"},
        PlotRefusalCase{"otherFormat", "log.jpg", false, false,
                        "--plot draws PNG or SVG: its file must end in .png or .svg, not \"log.jpg\""}),
    [](const ::testing::TestParamInfo<PlotRefusalCase> &info) { return info.param.name; });
// clang-format on

}  // namespace
}  // namespace check_test
