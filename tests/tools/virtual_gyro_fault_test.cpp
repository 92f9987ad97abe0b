// The virtual gyro's fault modes: each misbehaves as its name says, from
// the request that --fault-after names, and never hangs the peer's test.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "gyro_trace.h"
#include "virtual_gyro_harness.h"

namespace vgyro_test {
namespace {

// The replies of a fresh table with --noise 0 to "127", "127", "127".
const char FIRST[] = "027D000018E3";
const char SECOND[] = "04EE00004A2D";
const char THIRD[] = "075200009363";

// How long a test listens to prove that nothing comes; the device answers
// within microseconds, so this is ample and still fast.
const int QUIET_MS = 200;

// Modes that leave some requests unanswered. The trace note of each
// unanswered request is written when the device has dealt with it, so
// waiting for the note and then listening proves the silence.
struct SilenceCase {
    const char *mode;
    const char *after;
    bool greetingAnswered;
    int commandsAnswered;
};

const SilenceCase SILENCE_CASES[] = {
    {"silent", "0", false, 0},
    {"silent", "2", true, 2},
    {"silence-after", "0", true, 0},
    {"silence-after", "1", true, 1},
};

void PrintTo(const SilenceCase &c, std::ostream *out)
{
    *out << c.mode << " after " << c.after;
}

class Silence : public VirtualGyroTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(Silence, AnswersOnlyWhatTheModeAllows)
{
    const SilenceCase &c = GetParam();
    startGyro({"--fault", c.mode, "--fault-after", c.after});
    ASSERT_TRUE(port.send("***\r\n"));
    if (c.greetingAnswered) {
        EXPECT_EQ(port.readLine(), "GYRO VIRTUAL 1\r\n");
    } else {
        EXPECT_TRUE(
            waitForLine(tracePath(), std::string("# greeting not answered (") + c.mode + ")"));
        EXPECT_TRUE(port.quietFor(QUIET_MS));
    }
    const char *replies[] = {FIRST, SECOND, THIRD};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(port.send("127\r\n"));
        if (i < c.commandsAnswered) {
            EXPECT_EQ(port.readLine(), replyLine(replies[i]));
            continue;
        }
        EXPECT_TRUE(waitForLine(tracePath(), "# request " + std::to_string(i + 1) +
                                                 " (command 127) not answered (" + c.mode + ")"));
        EXPECT_TRUE(port.quietFor(QUIET_MS));
    }
    int status = gyro.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(VirtualGyro, Silence, ::testing::ValuesIn(SILENCE_CASES),
                         [](const ::testing::TestParamInfo<SilenceCase> &info) {
                             std::string name =
                                 std::string(info.param.mode) + "_" + info.param.after;
                             for (char &c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

TEST_F(VirtualGyroTest, NoGreetingReplyStillAnswersCommands)
{
    startGyro({"--fault", "no-greeting-reply"});
    ASSERT_TRUE(port.send("***\r\n"));
    // Output keeps its order, so the first line after an unanswered
    // greeting is the command's reply.
    EXPECT_EQ(exchange("127"), replyLine(FIRST));
    EXPECT_TRUE(waitForLine(tracePath(), "# greeting not answered (no-greeting-reply)"));
}

TEST_F(VirtualGyroTest, NoGreetingReplyAfterOneReplyServesTheFirstRunOnly)
{
    startGyro({"--fault", "no-greeting-reply", "--fault-after", "1"});
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n");
    EXPECT_EQ(exchange("127"), replyLine(FIRST));
    ASSERT_TRUE(port.send("***\r\n"));
    EXPECT_EQ(exchange("127"), replyLine(SECOND));
}

// Modes that change the bytes of each command reply once engaged, with
// --fault-after 1: the first reply is normal, the second is the case's.
struct ShapeCase {
    const char *mode;
    std::string second;  // exact bytes on the wire for the second request
    std::string traced;  // the trace row of the second request
};

std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// clang-format off
const ShapeCase SHAPE_CASES[] = {
    {"garbage", "????????????\r\n", "2,127,,,????????????"},
    {"no-linefeed", std::string(SECOND) + "\r",
     std::string("2,127,1262,18989,") + SECOND + "\\r"},
    {"two-lines", replyLine(SECOND) + replyLine(SECOND),
     std::string("2,127,1262,18989,") + SECOND + "\\r\\n" + SECOND},
    {"long-line", repeated(SECOND, 25), std::string("2,127,1262,18989,") + repeated(SECOND, 25)},
    {"echo", "127\r\n" + replyLine(SECOND), std::string("2,127,1262,18989,") + SECOND},
    {"junk-before", "WARN\r\n" + replyLine(SECOND), std::string("2,127,1262,18989,") + SECOND},
    {"echo-after", replyLine(SECOND) + "127\r\n", std::string("2,127,1262,18989,") + SECOND},
};
// clang-format on

void PrintTo(const ShapeCase &c, std::ostream *out)
{
    *out << c.mode;
}

class Shape : public VirtualGyroTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shape, ChangesTheRepliesFromTheEngagingRequestOn)
{
    const ShapeCase &c = GetParam();
    startGyro({"--fault", c.mode, "--fault-after", "1"});
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n") << "the greeting is not affected";
    EXPECT_EQ(exchange("127"), replyLine(FIRST));

    ASSERT_TRUE(port.send("127\r\n"));
    EXPECT_EQ(port.readBytes(c.second.size()), c.second);
    // Nothing more belongs to this request: the next bytes are the third
    // request's, shaped the same way.
    EXPECT_TRUE(port.quietFor(50));
    ASSERT_TRUE(port.send("127\r\n"));
    std::string third = port.readBytes(c.second.size());
    EXPECT_EQ(third.size(), c.second.size());
    EXPECT_EQ(c.second.find('\n') == std::string::npos, third.find('\n') == std::string::npos);

    EXPECT_TRUE(waitForLine(tracePath(), c.traced));
    EXPECT_TRUE(
        waitForLine(tracePath(), std::string("# fault ") + c.mode + " engaged after 1 replies"));
}

INSTANTIATE_TEST_SUITE_P(VirtualGyro, Shape, ::testing::ValuesIn(SHAPE_CASES),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) {
                             std::string name = info.param.mode;
                             for (char &c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

// Modes that time their lines: the peer sends its requests as a case's
// script says, and reads every line back with the time it came. Each line
// must come in its place and no sooner than its time after the request it
// is timed from; the device never sends early, so a lower bound holds on any
// machine, and the upper bound only says that it came at all.
struct Send {
    int afterLines;  // sent once this many lines have come (0: at the start)...
    int delayMs;     // ...and this much after the last of them came
    const char *bytes;
};

enum class Heard {
    greeting,
    reply,    // the trace's row `seq`, as it sent it
    garbage,  // "????????????\r\n", the trace's row `seq` without counts
    unasked,  // the next reading the trace notes as unasked
};

struct Expected {
    Heard kind;
    long seq;      // the reply's request
    int fromSend;  // timed from this send...
    int minMs;     // ...no sooner than this after it
    int maxMs;
    // An unasked line of a stream may come before the lines listed ahead
    // of it, as the stream's times and the peer's fall.
    bool floating = false;
};

struct TimedCase {
    const char *mode;
    const char *after;  // --fault-after
    std::vector<Send> sends;
    std::vector<Expected> lines;
    bool quietAfter = true;  // nothing more comes once the last line has
};

void PrintTo(const TimedCase &c, std::ostream *out)
{
    *out << c.mode;
}

// Ample for a busy machine, and far below the times that tell the modes
// from each other.
const int SLACK_MS = 900;

std::vector<TimedCase> timedCases()
{
    const Heard reply = Heard::reply;
    const Heard garbage = Heard::garbage;
    const Heard unasked = Heard::unasked;
    // The round trips of jitter, its 1st to 20th request: 1 to 30 ms, the
    // slowest first and again at the 16th.
    const int jitter[] = {30, 26, 3,  10, 17, 24, 1,  8,  15, 22,
                          29, 6,  13, 20, 27, 30, 11, 18, 25, 2};
    std::vector<Send> oneByOne;
    std::vector<Expected> jitterReplies;
    for (int k = 0; k < 20; ++k) {
        oneByOne.push_back(Send{k, 0, "127\r\n"});
        jitterReplies.push_back(Expected{reply, k + 1, k, jitter[k], jitter[k] + SLACK_MS});
    }
    std::vector<Expected> stray = jitterReplies;
    // The 10th request's reply comes after 22 ms, the 20th's after 2: the
    // reading 12 ms after the request comes before the one and after the
    // other.
    stray.insert(stray.begin() + 9, Expected{unasked, 0, 9, 12, 12 + SLACK_MS});
    stray.push_back(Expected{unasked, 0, 19, 12, 12 + SLACK_MS});
    // clang-format off
    return {
        // The reply at once and again 20 ms later; of two requests sent at
        // once, the second is taken only after the first's copy.
        {"copied", "1", {{0, 0, "127\r\n"}, {1, 0, "127\r\n127\r\n"}},
         {{reply, 1, 0, 0, SLACK_MS}, {reply, 2, 1, 0, SLACK_MS}, {reply, 2, 1, 20, 20 + SLACK_MS},
          {reply, 3, 1, 20, 20 + SLACK_MS}, {reply, 3, 1, 40, 40 + SLACK_MS}}},
        {"jitter", "0", oneByOne, jitterReplies},
        {"stray-reading", "0", oneByOne, stray},
        // From the greeting on, a reading every 200 ms, beside the replies.
        {"stream", "0", {{0, 0, "***\r\n"}, {1, 0, "127\r\n"}, {2, 0, "127\r\n"}},
         {{Heard::greeting, 0, 0, 0, SLACK_MS}, {reply, 1, 1, 30, 30 + SLACK_MS},
          {reply, 2, 2, 26, 26 + SLACK_MS}, {unasked, 0, 0, 200, 200 + SLACK_MS, true},
          {unasked, 0, 0, 400, 400 + SLACK_MS, true}, {unasked, 0, 0, 600, 600 + SLACK_MS, true}},
         false},
        // Each reply 2.1 s after its own request, one that came a second
        // after the other too: not 2.1 s after the reply before it.
        {"too-late", "1", {{0, 0, "127\r\n"}, {1, 0, "127\r\n"}, {1, 1000, "127\r\n"}},
         {{reply, 1, 0, 0, SLACK_MS}, {reply, 2, 1, 2100, 2100 + SLACK_MS},
          {reply, 3, 2, 2100, 2100 + SLACK_MS}}},
        // The first request once engaged waits 2.5 s; the one sent a second
        // later is answered 50 ms after it, and the next at once.
        {"stall", "1", {{0, 0, "127\r\n"}, {1, 0, "127\r\n"}, {1, 1000, "127\r\n"}, {3, 0, "127\r\n"}},
         {{reply, 1, 0, 0, SLACK_MS}, {reply, 2, 1, 2500, 2500 + SLACK_MS},
          {reply, 3, 1, 2550, 2550 + SLACK_MS}, {reply, 4, 3, 0, SLACK_MS}}},
        {"garbage-alternate", "1",
         {{0, 0, "127\r\n"}, {1, 0, "127\r\n"}, {2, 0, "127\r\n"}, {3, 0, "127\r\n"}, {4, 0, "127\r\n"}},
         {{reply, 1, 0, 0, SLACK_MS}, {garbage, 2, 1, 0, SLACK_MS}, {reply, 3, 2, 0, SLACK_MS},
          {garbage, 4, 3, 0, SLACK_MS}, {reply, 5, 4, 0, SLACK_MS}}},
    };
    // clang-format on
}

using test_support::Clock;
using test_support::TraceRow;

std::string escaped(const std::string &bytes)
{
    std::string text;
    for (char c : bytes) {
        text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return text;
}

struct Arrival {
    std::string line;
    Clock::time_point at;
};

class Timed : public VirtualGyroTest, public ::testing::WithParamInterface<TimedCase> {
protected:
    // Runs the script: each send when it is due, every line read with the
    // time it came, until the case's lines have come or the bound passed.
    std::vector<Arrival> play(const TimedCase &c, std::vector<Clock::time_point> *sentAt)
    {
        std::vector<Arrival> heard;
        std::string partial;
        Clock::time_point start = Clock::now();
        Clock::time_point lastLine = start;
        int longest = 0;
        for (const Expected &line : c.lines) {
            longest = std::max(longest, line.maxMs);
        }
        Clock::time_point end = start + std::chrono::milliseconds(longest + 2 * SLACK_MS);
        std::size_t next = 0;
        while (heard.size() < c.lines.size() && Clock::now() < end) {
            int waitMs = 50;
            while (next < c.sends.size() &&
                   heard.size() >= static_cast<std::size_t>(c.sends[next].afterLines)) {
                Clock::time_point due = (c.sends[next].afterLines == 0 ? start : lastLine) +
                                        std::chrono::milliseconds(c.sends[next].delayMs);
                if (Clock::now() < due) {
                    waitMs = std::min(waitMs, std::max(1, test_support::msLeft(due)));
                    break;
                }
                sentAt->push_back(Clock::now());
                EXPECT_TRUE(port.send(c.sends[next].bytes));
                ++next;
            }
            std::string piece = port.readSome(256, waitMs);
            Clock::time_point at = Clock::now();
            for (char byte : piece) {
                partial += byte;
                if (byte == '\n') {
                    heard.push_back(Arrival{partial, at});
                    partial.clear();
                    lastLine = at;
                }
            }
        }
        EXPECT_EQ(partial, "") << "a line without its end";
        return heard;
    }
};

TEST_P(Timed, SendsEachLineInItsPlaceAndNotBeforeItsTime)
{
    const TimedCase &c = GetParam();
    // With noise, an unasked reading (the table without it) is no reply.
    startGyro({"--fault", c.mode, "--fault-after", c.after, "--noise", "0.05"});
    std::vector<Clock::time_point> sentAt;
    std::vector<Arrival> heard = play(c, &sentAt);
    ASSERT_EQ(heard.size(), c.lines.size()) << "lines that did not come";
    if (c.quietAfter) {
        EXPECT_TRUE(port.quietFor(QUIET_MS)) << "more than the mode sends";
    }

    std::vector<TraceRow> rows = test_support::readTraceRows(tracePath());
    std::vector<std::string> unaskedDigits;
    const std::string unaskedNote = "# unasked reading ";
    for (const std::string &note : test_support::readTraceNotes(tracePath())) {
        if (note.rfind(unaskedNote, 0) == 0) {
            unaskedDigits.push_back(note.substr(unaskedNote.size()));
        }
    }
    // What the line the case lists at `at` is, byte for byte.
    std::size_t unaskedSeen = 0;
    auto bytesOf = [&](const Expected &want) -> std::string {
        switch (want.kind) {
        case Heard::greeting:
            return "GYRO VIRTUAL 1\r\n";
        case Heard::reply:
        case Heard::garbage:
            if (rows.size() < static_cast<std::size_t>(want.seq) ||
                rows[want.seq - 1].seq != want.seq ||
                rows[want.seq - 1].hasCounts != (want.kind == Heard::reply)) {
                return "(no such row in the trace)";
            }
            return want.kind == Heard::garbage ? std::string("????????????\r\n")
                                               : rows[want.seq - 1].reply + "\r\n";
        case Heard::unasked:
            return unaskedSeen < unaskedDigits.size() ? replyLine(unaskedDigits[unaskedSeen])
                                                      : "(no unasked reading in the trace)";
        }
        return "";
    };
    std::vector<bool> matched(c.lines.size(), false);
    std::size_t inOrder = 0;
    for (std::size_t k = 0; k < heard.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k + 1) + ": " + escaped(heard[k].line));
        while (inOrder < c.lines.size() && matched[inOrder]) {
            ++inOrder;
        }
        ASSERT_LT(inOrder, c.lines.size());
        // The next line in order, or else an unasked one that may come
        // sooner.
        std::size_t at = inOrder;
        if (heard[k].line != bytesOf(c.lines[at])) {
            for (std::size_t later = at + 1; later < c.lines.size(); ++later) {
                if (!matched[later] && c.lines[later].floating &&
                    heard[k].line == bytesOf(c.lines[later])) {
                    at = later;
                    break;
                }
            }
        }
        const Expected &want = c.lines[at];
        EXPECT_EQ(heard[k].line, bytesOf(want));
        matched[at] = true;
        if (want.kind == Heard::unasked) {
            ++unaskedSeen;
        }
        ASSERT_LT(static_cast<std::size_t>(want.fromSend), sentAt.size());
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(heard[k].at -
                                                                          sentAt[want.fromSend]);
        EXPECT_GE(took.count(), want.minMs * 1000L) << "came early";
        EXPECT_LE(took.count(), want.maxMs * 1000L) << "came late";
    }
    EXPECT_TRUE(
        waitForLine(tracePath(), std::string("# fault ") + c.mode +
                                     (std::string(c.after) == "0" ? " engaged from the start"
                                                                  : " engaged after 1 replies")));
}

INSTANTIATE_TEST_SUITE_P(VirtualGyro, Timed, ::testing::ValuesIn(timedCases()),
                         [](const ::testing::TestParamInfo<TimedCase> &info) {
                             std::string name = info.param.mode;
                             for (char &c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

TEST_F(VirtualGyroTest, LateSendsEachReply1300msAfterItsRequest)
{
    startGyro({"--fault", "late", "--fault-after", "1"});
    EXPECT_EQ(exchange("127"), replyLine(FIRST)) << "not yet engaged";
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.send("127\r\n"));
    EXPECT_TRUE(port.quietFor(1000)) << "the reply came early";
    EXPECT_EQ(port.readBytes(14), replyLine(SECOND));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1250));
    EXPECT_LE(took, std::chrono::milliseconds(2000));
}

TEST_F(VirtualGyroTest, SlowSendsOneByteAtATimeWithTheDelayBetween)
{
    const int delayMs = 30;
    startGyro(
        {"--fault", "slow", "--fault-after", "1", "--byte-delay-ms", std::to_string(delayMs)});
    ASSERT_TRUE(port.send("127\r\n"));
    EXPECT_EQ(port.readBytes(14), replyLine(FIRST)) << "not yet engaged";

    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.send("127\r\n"));
    std::string reply;
    int reads = 0;
    while (reply.size() < 14) {
        std::string piece = port.readSome(64);
        ASSERT_FALSE(piece.empty()) << "stalled after " << reply.size() << " bytes";
        reply += piece;
        ++reads;
    }
    auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(reply, replyLine(SECOND));
    // Thirteen gaps between fourteen bytes. Each read takes what has come;
    // a busy machine may let two bytes gather, so only most reads need to
    // find a single byte.
    EXPECT_GE(elapsed, std::chrono::milliseconds(13 * delayMs));
    EXPECT_GE(reads, 7);
}

TEST_F(VirtualGyroTest, SlowAlsoPacesTheGreeting)
{
    const int delayMs = 20;
    startGyro({"--fault", "slow", "--byte-delay-ms", std::to_string(delayMs)});
    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.send("***\r\n"));
    std::string reply;
    int reads = 0;
    while (reply.size() < 16) {
        std::string piece = port.readSome(64);
        ASSERT_FALSE(piece.empty()) << "stalled after " << reply.size() << " bytes";
        reply += piece;
        ++reads;
    }
    auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(reply, "GYRO VIRTUAL 1\r\n");
    // Fifteen gaps between sixteen bytes; as above, a busy machine may let
    // two bytes gather, so only most reads need to find a single byte.
    EXPECT_GE(elapsed, std::chrono::milliseconds(15 * delayMs));
    EXPECT_GE(reads, 8);
}

TEST_F(VirtualGyroTest, DisconnectClosesTheDeviceAtTheEngagingRequest)
{
    startGyro({"--fault", "disconnect", "--fault-after", "1"});
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n");
    EXPECT_EQ(exchange("127"), replyLine(FIRST));
    ASSERT_TRUE(port.send("127\r\n"));
    EXPECT_TRUE(port.hangsUpWithin(3000));
    int status = gyro.waitExit(3000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat info {};
    EXPECT_NE(lstat(dir.file("COM5").c_str(), &info), 0) << "the link is gone with the device";
    EXPECT_TRUE(waitForLine(tracePath(), "# request 2 (command 127) not answered: disconnecting"));
}

}  // namespace
}  // namespace vgyro_test
