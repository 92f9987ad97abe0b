// Reading the debug log back: each line the block writes is known for what
// it is, with its fields, and a line that only looks like one (a field out
// of range, a count that does not fit, a text not quite the block's) is
// not the block's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>

#include "log_lines.h"

namespace {

// Turns a field into a string that can be compared. A LogText is a start and a size inside the
// parsed line, so the copy is bounded by the size and not by a terminating zero.
std::string textOf(LogText text)
{
    // A field the line does not have shows as a null start. It must not reach the pointer-and-size
    // constructor, so it becomes an empty string; a test that has to tell an absent field from an
    // empty one looks at the pointer itself.
    return text.at == nullptr ? std::string() : std::string(text.at, text.size);
}

// The parsed line's texts point into the line, so the lines parsed are
// kept for the test's whole run.
LogLine parsed(const std::string &line)
{
    // A list, because adding to it never moves the strings already there. In a vector that grows,
    // a short string kept inside its own object would move, and the texts of lines parsed earlier
    // would dangle.
    static std::list<std::string> kept;
    kept.push_back(line);
    LogLine result;
    // Parses the kept copy, not the argument: callers mostly pass a temporary, which is gone by
    // the time they look at the fields. The size goes along, so the parser gets the whole of the
    // line, and a CR at its end counts as part of it.
    parseLogLine(kept.back().data(), kept.back().size(), &result);
    return result;
}

// One row of the table: a line without its line ending, and the kind it must be read as. The name
// becomes the last part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest demands.
struct KindCase {
    const char *name;
    std::string line;
    LogLineKind kind;
};

// Needs no folder of its own, since the lines are parsed from memory. The rows run under the suite
// name Table/LogLineKinds, so the plain TEST further down that also says LogLineKinds is in a
// different suite and does not use this class.
class LogLineKinds : public ::testing::TestWithParam<KindCase> {};

// Runs once for each row and parses its line bare and with a CR added, so a new row covers both
// line endings without being written twice.
TEST_P(LogLineKinds, AreToldApart)
{
    const KindCase &c = GetParam();
    EXPECT_EQ(parsed(c.line).kind, c.kind) << c.line;
    // One CR at the very end belongs to the line ending and must not change the kind: "end init"
    // and "end init" plus CR are both the end of the setup. A CR anywhere else spoils the line, as
    // the row crInside has it.
    EXPECT_EQ(parsed(c.line + "\r").kind, c.kind) << "with CR: " << c.line;
    // The CR is reported for lines that are not the block's too, even for the empty one, because
    // the junk rows pass through here as well.
    EXPECT_EQ(parsed(c.line + "\r").crLf, true);
}

// The first two pieces of an exchange line: step time and previous value, the request's stamp,
// then the reply's stamp 12 ms later. Rows add the third piece, the reading; without it the text
// is a kind of its own, LOG_LINE_EXCHANGE_RECEIVED. It is a std::string so that a literal can be
// joined to it with a plus.
const std::string EXCHANGE = "0.010000(0.000000)\t14:03:07.263\t\t:14:03:07.275\t\t:";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, LogLineKinds,
    ::testing::Values(
        KindCase{"opening", "fopen; /dev/ttyS4, 115200 baud", LOG_LINE_SETUP_OPENING},
        KindCase{"openingOfAPathWithCommas", "fopen; a, b, 115200 baud", LOG_LINE_SETUP_OPENING},
        KindCase{"openFailed", "fopen failure 1", LOG_LINE_SETUP_OPEN_FAILED},
        KindCase{"settingsRefused", "fopen failure 2", LOG_LINE_SETUP_LINE_SETTINGS_REFUSED},
        KindCase{"timeoutsRefused", "fopen failure 3", LOG_LINE_SETUP_TIMEOUTS_REFUSED},
        KindCase{"deviceSilent", "fopen failure 4", LOG_LINE_SETUP_DEVICE_SILENT},
        KindCase{"success", "fopen success 3", LOG_LINE_SETUP_SUCCESS},
        KindCase{"startSleep", "start sleep", LOG_LINE_SETUP_START_SLEEP},
        KindCase{"endSleep", "end sleep", LOG_LINE_SETUP_END_SLEEP},
        KindCase{"endInit", "end init", LOG_LINE_SETUP_END_INIT},
        KindCase{"exchange", EXCHANGE + "===> 1.526718 dps, -3.435115 deg", LOG_LINE_EXCHANGE},
        KindCase{"exchangeNaN", EXCHANGE + "===> nan dps, -nan deg", LOG_LINE_EXCHANGE},
        KindCase{"exchangeOldWindowsNaN", EXCHANGE + "===> 1.#QNAN0 dps, -1.#IND00 deg", LOG_LINE_EXCHANGE},
        KindCase{"exchangeAtAnInfiniteStepTime",
                 "inf(0.500000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_EXCHANGE},
        KindCase{"exchangeSent", "0.010000(0.000000)\t14:03:07.263\t\t:", LOG_LINE_EXCHANGE_SENT},
        KindCase{"exchangeReceived", EXCHANGE, LOG_LINE_EXCHANGE_RECEIVED},
        // pieces 2 and 3 on a line of their own, after another host's lines
        KindCase{"exchangeRest", "14:03:07.275\t\t:===> 1.000000 dps, -1.000000 deg", LOG_LINE_EXCHANGE_REST},
        KindCase{"exchangeRestNaN", "14:03:07.275\t\t:===> nan dps, nan deg", LOG_LINE_EXCHANGE_REST},
        KindCase{"dropped", "input dropped; 300 bytes", LOG_LINE_INPUT_DROPPED},
        KindCase{"droppedLateReply", "input dropped; 14 bytes: a late reply, 1203 ms after its request",
                 LOG_LINE_INPUT_DROPPED_LATE_REPLY},
        KindCase{"droppedUnasked", "input dropped; 6 bytes: unasked lines", LOG_LINE_INPUT_DROPPED_UNASKED},
        KindCase{"droppedEcho", "input dropped; 3 bytes: an echo of the request", LOG_LINE_INPUT_DROPPED_ECHO},
        KindCase{"droppedResync", "input dropped; 0 bytes: while resynchronising", LOG_LINE_INPUT_DROPPED_RESYNC},
        KindCase{"notTakenAnotherLine", "reading not taken: another line came with it",
                 LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE},
        KindCase{"notTakenTooSoon", "reading not taken: it came sooner than any reply of this run",
                 LOG_LINE_READING_NOT_TAKEN_TOO_SOON},
        KindCase{"deviceStreams", "no request sent: the device sends unasked lines without pause",
                 LOG_LINE_DEVICE_STREAMS},
        KindCase{"portLost", "port lost; closed", LOG_LINE_PORT_LOST},

        // lines that only look like the block's
        KindCase{"empty", "", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"stampOutOfRange", "0.010000(0.000000)\t99:99:99.999\t\t:14:03:07.275\t\t:===> 1.0 dps, 1.0 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"replyStampOutOfRange", "0.010000(0.000000)\t14:03:07.263\t\t:24:00:00.000\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"minutesOutOfRange", "0.010000(0.000000)\t14:60:07.263\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        // whole exchange lines of ordinary numbers, which are read in one pass
        KindCase{"hoursOutOfRangeInAWholeLine", "0.010000(0.000000)\t24:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"minutesOutOfRangeInAWholeLine", "0.010000(0.000000)\t14:03:07.263\t\t:14:60:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"secondsOutOfRangeInAWholeLine", "0.010000(0.000000)\t14:03:60.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"stampWithoutItsZeros", "0.010000(0.000000)\t1:2:3.4\t\t:1:2:3.5\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"stampWithTooManyDigits", "0.010000(0.000000)\t14:03:07.2630\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        // numbers %f never prints, in each field of a whole line and of a cut one
        KindCase{"stepTimeWithALeadingZero", "01.500000(0.000000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"stepTimeWithoutItsLeadingZero", "1.500000(0.000000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_EXCHANGE},
        KindCase{"previousWithALeadingZero", "1.500000(00.000000)\t14:03:07.263\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"rateWithALeadingZero", EXCHANGE + "===> 01.526718 dps, 1.000000 deg", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"angleWithALeadingZero", EXCHANGE + "===> 1.526718 dps, -03.435115 deg", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"stepTimeWithNoDigitBeforeThePoint", ".500000(0.000000)\t14:03:07.263\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"previousWithNoDigitBeforeThePoint", "0.010000(-.500000)\t14:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"rateWithNoDigitBeforeThePoint", EXCHANGE + "===> .526718 dps, 1.000000 deg", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"rateWithFiveDecimals", EXCHANGE + "===> 1.52671 dps, 1.000000 deg", LOG_LINE_NOT_THE_BLOCKS},
        // stamps whose fields are not as wide as %02d and %03d print them,
        // though their values are in range
        KindCase{"hoursOfThreeDigits", "0.010000(0.000000)\t001:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"hoursOfOneDigit", "0.010000(0.000000)\t4:03:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"minutesOfOneDigit", "0.010000(0.000000)\t14:3:07.263\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"secondsOfThreeDigits", "0.010000(0.000000)\t14:03:007.263\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"millisecondsOfTwoDigits", "0.010000(0.000000)\t14:03:07.26\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"hoursOfOneDigitMinutesOfThree", "0.010000(0.000000)\t4:003:07.263\t\t:14:03:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"secondsOfOneDigitMillisecondsOfFour", "0.010000(0.000000)\t14:03:07.263\t\t:14:03:7.0275\t\t:",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"replyStampOfOneDigitSeconds", "0.010000(0.000000)\t14:03:07.263\t\t:14:03:7.275\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"restWithoutItsReading", "14:03:07.275\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"restWithAStampOutOfRange", "14:63:07.275\t\t:===> 1.000000 dps, 1.000000 deg",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"restWithItsReadingCut", "14:03:07.275\t\t:===> 1.000000 dps, 1.0", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"negativeBytes", "input dropped; -5 bytes", LOG_LINE_NOT_THE_BLOCKS},
        // 2^64 + 5 and 2^64 + 100: summed in 64 bits, they wrap to small counts
        KindCase{"twentyDigitBytesThatWrapIntoRange", "input dropped; 18446744073709551621 bytes",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"twentyDigitLatenessThatWrapsIntoRange",
                 "input dropped; 14 bytes: a late reply, 18446744073709551716 ms after its request",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"elevenDigitBytes", "input dropped; 10000000005 bytes", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"twentyDigitBytes", "input dropped; 12345678901234567890 bytes", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"bytesBeyondAnInt", "input dropped; 2147483648 bytes", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"bytesWithALeadingZero", "input dropped; 030 bytes", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"negativeLateness", "input dropped; 14 bytes: a late reply, -3 ms after its request",
                 LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"droppedOfAnotherKind", "input dropped; 14 bytes: a ghost", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"rateNotAsPrinted", EXCHANGE + "===> 1.5 dps, 1.000000 deg", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"rateNotANumber", EXCHANGE + "===> x dps, 1.000000 deg", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"stepTimeNotANumber", "abc(0.000000)\t14:03:07.263\t\t:", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"somethingAfterTheAngle", EXCHANGE + "===> 1.000000 dps, 1.000000 deg!", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"anotherBaudRate", "fopen; COM5, 9600 baud", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"noPath", "fopen; , 115200 baud", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"failureOfAnotherNumber", "fopen failure 5", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"successWithoutNumber", "fopen success ", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"successBeyondAnInt", "fopen success 99999999999", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"aSpaceTooMany", "end init ", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"crInside", "end\rinit", LOG_LINE_NOT_THE_BLOCKS},
        KindCase{"junk", "hello", LOG_LINE_NOT_THE_BLOCKS}),
    [](const ::testing::TestParamInfo<KindCase> &info) { return info.param.name; });
// clang-format on

// A setup's failure line gives the number it prints; no other line does.
TEST(LogLineKinds, OfTheSetupAreToldAndItsFailuresNumbered)
{
    // The four numbers are all there are: the table has "fopen failure 5" as a line that is not
    // the block's.
    for (int n = 1; n <= 4; ++n) {
        LogLineKind kind = parsed("fopen failure " + std::to_string(n)).kind;
        EXPECT_TRUE(logLineIsSetup(kind)) << n;
        EXPECT_EQ(logLineSetupFailure(kind), n);
    }
    // Zero stands for "no failure", which works because the failures count from 1. In "fopen
    // success 3" the 3 is a handle, and must not come out as failure 3.
    for (const char *line :
         {"fopen; COM5, 115200 baud", "fopen success 3", "start sleep", "end sleep", "end init"}) {
        EXPECT_TRUE(logLineIsSetup(parsed(line).kind)) << line;
        EXPECT_EQ(logLineSetupFailure(parsed(line).kind), 0) << line;
    }
    // The failure number may be asked of a kind outside the setup, even of a line that is not the
    // block's, and is 0 there too.
    for (const char *line : {"input dropped; 3 bytes", "port lost; closed", "hello"}) {
        EXPECT_FALSE(logLineIsSetup(parsed(line).kind)) << line;
        EXPECT_EQ(logLineSetupFailure(parsed(line).kind), 0) << line;
    }
}

TEST(LogLineFields, OfAnExchangeAreAsPrinted)
{
    LogLine line = parsed(EXCHANGE + "===> 1.526718 dps, -3.435115 deg");
    // ASSERT and not EXPECT: on a line of another kind the checks below would look at fields that
    // were never filled from it, and only add noise.
    ASSERT_EQ(line.kind, LOG_LINE_EXCHANGE);
    EXPECT_EQ(textOf(line.stepTimeText), "0.010000");
    EXPECT_EQ(textOf(line.previousText), "0.000000");
    // Exact comparison is right here. "0.010000" and the literal 0.01 are the same decimal number,
    // so correct rounding gives the same double for both.
    EXPECT_EQ(line.stepTime, 0.01);
    EXPECT_EQ(line.previous, 0.0);
    EXPECT_EQ(textOf(line.rateText), "1.526718");
    EXPECT_EQ(textOf(line.angleText), "-3.435115");
    EXPECT_EQ(line.rate, 1.526718);
    EXPECT_EQ(line.angle, -3.435115);
    EXPECT_TRUE(line.reading);
    // A stamp counts milliseconds from midnight: 14:03:07 is 50587 seconds, so the result is
    // 50587263.
    EXPECT_EQ(logStampMs(line.sent), ((14 * 60 + 3) * 60 + 7) * 1000L + 263);
    EXPECT_EQ(logRoundTripMs(line.sent, line.received), 12);
    // The call below passes the array without a size, so the array has to be of the length the
    // header gives for a stamp's text.
    char stamp[LOG_STAMP_TEXT_BYTES];
    formatLogStamp(line.received, stamp);
    EXPECT_STREQ(stamp, "14:03:07.275");
}

// The rest of a line whose first piece is on a line before: its stamp and
// reading, and nothing of the first piece's.
TEST(LogLineFields, OfAnExchangesRestAreItsOwn)
{
    LogLine line = parsed("14:03:07.275\t\t:===> 1.526718 dps, -3.435115 deg");
    ASSERT_EQ(line.kind, LOG_LINE_EXCHANGE_REST);
    // The line begins with the reply's stamp, so it lands in received, although it is the first
    // stamp on this line.
    char stamp[LOG_STAMP_TEXT_BYTES];
    formatLogStamp(line.received, stamp);
    EXPECT_STREQ(stamp, "14:03:07.275");
    EXPECT_EQ(textOf(line.rateText), "1.526718");
    EXPECT_EQ(line.angle, -3.435115);
    EXPECT_TRUE(line.reading);
    // Looks at the pointer, because textOf would give an empty string for a missing text and for
    // an empty one alike.
    EXPECT_EQ(line.stepTimeText.at, nullptr);
    // A missing step time reads as 0.0, which is also a value that can be printed. The kind or the
    // null text tells the two apart, the number does not.
    EXPECT_EQ(line.stepTime, 0.0);
    EXPECT_FALSE(parsed("14:03:07.275\t\t:===> nan dps, 1.000000 deg").reading);
}

TEST(LogLineFields, OfANaNExchangeAreNoReading)
{
    // The line is still an exchange and its numbers are still filled in; only the reading flag
    // says that they are not to be used as a measurement.
    LogLine line = parsed(EXCHANGE + "===> nan dps, 2.000000 deg");
    // NaN is not equal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(line.rate));
    EXPECT_EQ(line.angle, 2.0);
    EXPECT_FALSE(line.reading);
    // An infinite rate is no reading either, so testing for NaN alone would not be enough to set
    // the flag.
    EXPECT_FALSE(parsed(EXCHANGE + "===> inf dps, 2.000000 deg").reading);
}

TEST(LogLineFields, RoundTripAcrossMidnightIsOneDayLater)
{
    LogLine line =
        parsed("0.0(0.0)\t23:59:59.998\t\t:00:00:00.003\t\t:===> 1.000000 dps, 2.000000 deg");
    EXPECT_EQ(line.kind, LOG_LINE_NOT_THE_BLOCKS);  // "0.0" is not what %f prints
    line = parsed(
        "0.000000(0.000000)\t23:59:59.998\t\t:00:00:00.003\t\t:===> 1.000000 dps, 2.000000 deg");
    ASSERT_EQ(line.kind, LOG_LINE_EXCHANGE);
    // The stamps carry no date. The plain difference is 3 - 86399998 = -86399995 ms; being
    // negative, it is taken as past midnight, and a day of 86400000 ms is added, which leaves 5.
    EXPECT_EQ(logRoundTripMs(line.sent, line.received), 5);
    line = parsed(
        "0.000000(0.000000)\t00:00:00.000\t\t:23:59:59.999\t\t:===> 1.000000 dps, 2.000000 deg");
    // The other end of the range: a difference that is not negative stays as it is, up to one
    // millisecond short of a day. It must not be taken for a reply 1 ms before its request.
    EXPECT_EQ(logRoundTripMs(line.sent, line.received), 24L * 3600 * 1000 - 1);
}

TEST(LogLineFields, OfTheOtherLines)
{
    // With the C++ escapes undone, the path is two backslashes, a dot, a backslash and COM3, and
    // it must come back with each of them.
    LogLine line = parsed("fopen; \\\\.\\COM3, 115200 baud");
    EXPECT_EQ(textOf(line.devicePath), "\\\\.\\COM3");
    // The path ends at the closing ", 115200 baud" and not at the first comma, so a path may hold
    // commas itself.
    EXPECT_EQ(textOf(parsed("fopen; a, b, 115200 baud").devicePath), "a, b");
    // A handle may be negative, unlike a count of bytes or a lateness, for which the table refuses
    // a minus sign.
    EXPECT_EQ(parsed("fopen success -1").handle, -1);
    // The largest count taken. One more, 2147483648, is in the table as not the block's.
    EXPECT_EQ(parsed("input dropped; 2147483647 bytes").bytes, 2147483647L);
    line = parsed("input dropped; 14 bytes: a late reply, 1203 ms after its request");
    EXPECT_EQ(line.bytes, 14);
    EXPECT_EQ(line.lateMs, 1203);
    EXPECT_TRUE(logLineDropsInput(line.kind));
    EXPECT_FALSE(logLineDropsInput(LOG_LINE_PORT_LOST));
}

TEST(LogLineFields, HugeStepTimesAreReadAsPrinted)
{
    // %f writes 1e300 with 301 digits before the point, so the two numbers take 617 characters and
    // the whole line about 635. In a smaller buffer snprintf would cut the line, and the test
    // would fail for that reason alone.
    char text[1024];
    std::snprintf(text, sizeof text, "%f(%f)\t00:00:00.000\t\t:", 1e300, -1e300);
    LogLine line = parsed(text);
    ASSERT_EQ(line.kind, LOG_LINE_EXCHANGE_SENT);
    // The printed digits are far more than the 17 that pin down a double, so the very same value
    // must come back, with no tolerance.
    EXPECT_EQ(line.stepTime, 1e300);
    EXPECT_EQ(line.previous, -1e300);
}

}  // namespace

namespace {

// Exchange lines as %f prints them, over numbers of every size from none
// to more digits than a quick reading takes, with stamps across the day:
// each read back is the value strtod makes of its printed text, and the
// stamps and texts are as printed.
TEST(LogLineFields, EveryPrintedExchangeIsReadAsPrinted)
{
    // clang-format off
    const double numbers[] = {0.0, -0.0, 1e-7, -1e-7, 0.5, -0.5, 1.000000003259629, -250.1374053955078,
                              12345678.9, -12345678.9, 99999999.999999, 123456789.0, -987654321.25,
                              1e15, -3.5e20, 1e300};
    // clang-format on
    const int stamps[][4] = {{0, 0, 0, 0}, {9, 5, 3, 7}, {23, 59, 59, 999}, {12, 30, 0, 500}};
    // Counts the pairs, 16 times 16, and picks the stamps. As 16 is a multiple of 4, a given rate
    // meets the same two stamps at every step time.
    int k = 0;
    for (double stepTime : numbers) {
        for (double rate : numbers) {
            const int *sent = stamps[k % 4];
            // The next entry of the table, wrapping round, so the reply's stamp is at times
            // earlier in the day than the request's (12:30:00.500, then 00:00:00.000). That must
            // not matter for the kind.
            const int *received = stamps[(k + 1) % 4];
            // The opposite sign and other digits than the rate, so that a mix-up of the two fields
            // shows. A rate of 0.0 gives -0.0, which prints with its minus sign.
            double angle = -rate / 3.0;
            // Just below the step time, which makes it negative for a step time of 0.0. At 1e300
            // the 0.01 is lost in rounding and the two are equal.
            double previous = stepTime - 0.01;
            ++k;
            // Room for four numbers of about 308 characters each, which together with stamps and
            // words stay under 1300.
            char text[2048];
            std::snprintf(
                text, sizeof text,
                "%f(%f)\t%02d:%02d:%02d.%03d\t\t:%02d:%02d:%02d.%03d\t\t:===> %f dps, %f deg",
                stepTime, previous, sent[0], sent[1], sent[2], sent[3], received[0], received[1],
                received[2], received[3], rate, angle);
            std::string printed = text;
            for (const std::string &line : {printed, printed + "\r"}) {
                LogLine read = parsed(line);
                // Ends the whole test at the first line not recognised, not just this pass of the
                // loop.
                ASSERT_EQ(read.kind, LOG_LINE_EXCHANGE) << line;
                // Also covers the case without a CR, where the flag must be false.
                EXPECT_EQ(read.crLf, line.back() == '\r');
                char number[512];
                std::snprintf(number, sizeof number, "%f", stepTime);
                EXPECT_EQ(textOf(read.stepTimeText), number);
                // The expected value comes from the printed text and not from the original number,
                // since %f keeps only six decimals: 1e-7 prints as "0.000000" and must read as 0.
                // The comparison takes 0.0 and -0.0 as equal, so the sign of a zero is checked by
                // the text alone.
                EXPECT_EQ(read.stepTime, std::strtod(number, nullptr)) << line;
                std::snprintf(number, sizeof number, "%f", previous);
                EXPECT_EQ(read.previous, std::strtod(number, nullptr)) << line;
                std::snprintf(number, sizeof number, "%f", rate);
                EXPECT_EQ(textOf(read.rateText), number);
                EXPECT_EQ(read.rate, std::strtod(number, nullptr)) << line;
                std::snprintf(number, sizeof number, "%f", angle);
                EXPECT_EQ(read.angle, std::strtod(number, nullptr)) << line;
                // Every number in the table is finite, so size alone, even 1e300, must not cost a
                // line its reading.
                EXPECT_TRUE(read.reading);
                // Two fields from each stamp, chosen so that hours, minutes, seconds and
                // milliseconds are each checked once.
                EXPECT_EQ(read.sent.hours, sent[0]);
                EXPECT_EQ(read.sent.milliseconds, sent[3]);
                EXPECT_EQ(read.received.minutes, received[1]);
                EXPECT_EQ(read.received.seconds, received[2]);
            }
            // One byte off in a stamp's punctuation, or a digit made a letter,
            // and the line is not the block's.
            std::string broken = printed;
            // The numbers before the stamps hold no colon, so the first one found is between the
            // hours and minutes of the request's stamp.
            broken[broken.find(':')] = ';';
            EXPECT_EQ(parsed(broken).kind, LOG_LINE_NOT_THE_BLOCKS) << broken;
            // Starts again from the good line, so that the letter is the only thing wrong with it.
            broken = printed;
            // The first point is the step time's, and three places on is its third decimal:
            // "0.500000" becomes "0.50x000". With six decimals always printed, the place is there
            // for every number in the table.
            broken[broken.find('.') + 3] = 'x';
            EXPECT_EQ(parsed(broken).kind, LOG_LINE_NOT_THE_BLOCKS) << broken;
        }
    }
}

}  // namespace
