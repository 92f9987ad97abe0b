// The virtual gyro's fault modes: each misbehaves as its name says, from
// the request that --fault-after names, and never hangs the peer's test.
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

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
