// What gyrotap-sim takes from the block's log, over logs of known content:
// which of a start's lines are its own, and the NaN exchanges counted by
// the lines that follow them.

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "block_log.h"
#include "pty_pair.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

using gsim::NanCauses;
using test_support::TempDir;
using test_support::writeFile;

const std::string START =
    "fopen; COM5, 115200 baud\nfopen success 3\nstart sleep\nend sleep\nend init\n";

std::string exchange(double step, const char *rate)
{
    char line[160];
    std::snprintf(line, sizeof line,
                  "%f(%f)\t10:00:00.000\t\t:10:00:00.002\t\t:===> %s dps, %s deg\n", step,
                  step - 0.01, rate, rate);
    return line;
}

struct CauseCase {
    const char *name;
    std::string log;
    NanCauses want;
};

void PrintTo(const CauseCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimNanCauses : public ::testing::TestWithParam<CauseCase> {};

TEST_P(SimNanCauses, CountsTheLastStartsNanExchangesByKind)
{
    const CauseCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.enter());
    writeFile("debug.txt", c.log);
    NanCauses got;
    ASSERT_TRUE(gsim::countNanCauses(&got));
    EXPECT_EQ(got.nanExchanges, c.want.nanExchanges);
    EXPECT_EQ(got.lateReply, c.want.lateReply);
    EXPECT_EQ(got.unasked, c.want.unasked);
    EXPECT_EQ(got.echo, c.want.echo);
    EXPECT_EQ(got.resync, c.want.resync);
    EXPECT_EQ(got.notTaken, c.want.notTaken);
    EXPECT_EQ(got.streams, c.want.streams);
    EXPECT_EQ(got.portLost, c.want.portLost);
    EXPECT_EQ(got.unexplained, c.want.unexplained);
}

NanCauses causes(long nan, long late, long unasked, long echo, long resync, long notTaken,
                 long streams, long lost, long unexplained)
{
    NanCauses c;
    c.nanExchanges = nan;
    c.lateReply = late;
    c.unasked = unasked;
    c.echo = echo;
    c.resync = resync;
    c.notTaken = notTaken;
    c.streams = streams;
    c.portLost = lost;
    c.unexplained = unexplained;
    return c;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, SimNanCauses,
    ::testing::Values(
        CauseCase{"noNan", START + exchange(0.01, "1.000000"), causes(0, 0, 0, 0, 0, 0, 0, 0, 0)},
        CauseCase{"nanWithoutAWord", START + exchange(0.01, "nan") + exchange(0.02, "-nan"),
                  causes(2, 0, 0, 0, 0, 0, 0, 0, 2)},
        // Each kind the link writes after an exchange's line.
        CauseCase{"eachKind",
                  START + exchange(0.01, "nan") + "input dropped; 14 bytes: a late reply, 1203 ms after its request\n" +
                      exchange(0.02, "nan") + "input dropped; 6 bytes: unasked lines\n" +
                      exchange(0.03, "nan") + "input dropped; 3 bytes: an echo of the request\n" +
                      exchange(0.04, "nan") + "input dropped; 28 bytes: while resynchronising\n" +
                      exchange(0.05, "nan") + "reading not taken: another line came with it\n" +
                      exchange(0.06, "nan") + "reading not taken: it came sooner than any reply of this run\n" +
                      exchange(0.07, "nan") + "no request sent: the device sends unasked lines without pause\n" +
                      exchange(0.08, "nan") + "port lost; closed\n",
                  causes(8, 1, 1, 1, 1, 2, 1, 1, 0)},
        // One exchange can count under two kinds; a reading with dropped
        // input counts under none.
        CauseCase{"twoKindsOneExchange",
                  START + exchange(0.01, "nan") + "input dropped; 6 bytes: unasked lines\n" +
                      "reading not taken: another line came with it\n" + exchange(0.02, "2.000000") +
                      "input dropped; 6 bytes: unasked lines\n",
                  causes(1, 0, 1, 0, 0, 1, 0, 0, 0)},
        // The plain form, older logs' only one, explains nothing by kind.
        CauseCase{"plainDroppedInput", START + exchange(0.01, "nan") + "input dropped; 9 bytes\n",
                  causes(1, 0, 0, 0, 0, 0, 0, 0, 1)},
        // Only the last start's exchanges: an earlier run's are another's.
        CauseCase{"onlyTheLastStart",
                  START + exchange(0.01, "nan") + "port lost; closed\n" + START + exchange(0.01, "nan"),
                  causes(1, 0, 0, 0, 0, 0, 0, 0, 1)},
        // Another host refused the port in the same folder adds its lines,
        // and its NaN exchanges without a port, to this run's: no start of
        // this log's.
        CauseCase{"anotherHostsRefusedStart",
                  START + exchange(0.01, "nan") + "input dropped; 6 bytes: unasked lines\n" +
                      "fopen; COM5, 115200 baud\n" + exchange(0.02, "nan") + "fopen failure 1\n" +
                      exchange(0.03, "nan") + "input dropped; 3 bytes: an echo of the request\n",
                  causes(3, 0, 1, 1, 0, 0, 0, 0, 1)},
        // A last line still being written counts as nothing.
        CauseCase{"cutLastLine", START + exchange(0.01, "nan") + "input dropped; 6 bytes: unask",
                  causes(1, 0, 0, 0, 0, 0, 0, 0, 1)}),
    [](const ::testing::TestParamInfo<CauseCase> &info) { return info.param.name; });
// clang-format on

// A start's own lines: only when the log changed since the mark; a start
// that set the port up holds it in this process (the test holds a pty's
// slave, linked as COM5, as the block would), one that did not failed, by
// its own failure line after the mark, and another host's lines in the
// same log are not its.
TEST(SimStartRecord, TakesOnlyWhatTheStartWrote)
{
    TempDir dir;
    ASSERT_TRUE(dir.enter());
    test_support::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(symlink(pty.slavePath().c_str(), "COM5"), 0);
    ASSERT_EQ(symlink("/nonexistent", "COM6"), 0);
    std::string old = "fopen; COM5, 115200 baud\nfopen failure 4\n";
    writeFile("debug.txt", old);
    gsim::LogMark before = gsim::markBlockLog();

    gsim::StartRecord unchanged = gsim::whatTheStartWrote(before, 6);
    EXPECT_FALSE(unchanged.written);
    EXPECT_EQ(unchanged.failure, "");

    // A refused start appends its two lines to another run's log.
    writeFile("debug.txt",
              old + exchange(0.01, "1.000000") + "fopen; COM6, 115200 baud\nfopen failure 1\n");
    gsim::StartRecord appended = gsim::whatTheStartWrote(before, 6);
    EXPECT_TRUE(appended.written);
    EXPECT_FALSE(appended.held);
    EXPECT_EQ(appended.failure, "fopen failure 1");
    EXPECT_EQ(appended.failureNumber, 1);

    // A start that holds the port emptied the log; another host's refusal
    // after its lines is not its own.
    before = gsim::markBlockLog();
    writeFile("debug.txt", START + "fopen; COM5, 115200 baud\nfopen failure 1\n");
    gsim::StartRecord held = gsim::whatTheStartWrote(before, 5);
    EXPECT_TRUE(held.written);
    EXPECT_TRUE(held.held);
    EXPECT_EQ(held.failure, "");

    // A start that could not set the port up, whose lines another host's
    // start emptied away: that host's success is not its own.
    before = gsim::markBlockLog();
    writeFile("debug.txt", START);
    gsim::StartRecord gone = gsim::whatTheStartWrote(before, 6);
    EXPECT_TRUE(gone.written);
    EXPECT_FALSE(gone.held);
    EXPECT_EQ(gone.failure, "");
    EXPECT_TRUE(gone.linesGone);

    // A start whose setup failed after the open empties the log: its
    // failure is found from the log's beginning, though the log grew past
    // where it stood.
    writeFile("debug.txt", std::string(4000, '#') + "\n");
    before = gsim::markBlockLog();
    writeFile("debug.txt",
              "fopen; COM6, 115200 baud\nfopen failure 3\n" + std::string(5000, '#') + "\n");
    gsim::StartRecord refusedSettings = gsim::whatTheStartWrote(before, 6);
    EXPECT_EQ(refusedSettings.failure, "fopen failure 3");
    EXPECT_FALSE(refusedSettings.linesGone);
}

}  // namespace
