// virtual-gyro --replay: the bytes it answers a log's exchanges with, at the
// logged times, and a log of any size replayed in flat memory.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hand_log.h"
#include "programs.h"
#include "virtual_gyro_harness.h"

namespace vgyro_test {
namespace {

using test_support::writeFile;

class Replay : public VirtualGyroTest {
protected:
    void startReplay(const std::string &speed)
    {
        writeFile(dir.file("field.txt"), HAND_LOG);
        startGyro({"--replay", dir.file("field.txt"), "--replay-speed", speed});
    }
};

TEST_F(Replay, AnswersEachRequestAsItsExchangeWasLogged)
{
    startReplay("0");
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n");
    EXPECT_EQ(exchange("7"), replyLine("00090000005D"));
    EXPECT_EQ(exchange("7"), replyLine("FFFC00B3E6B0"));
    // The echo comes back before the reply, as the link dropped it.
    ASSERT_TRUE(port.send("7\r\n"));
    EXPECT_EQ(port.readLine(), "7\r\n");
    EXPECT_EQ(port.readLine(), replyLine("0009FE9832A1"));
    // No reading, and after it the unasked line of the logged size.
    ASSERT_TRUE(port.send("7\r\n"));
    EXPECT_EQ(port.readLine(), "????????????\r\n");
    EXPECT_EQ(port.readLine().size(), 14u);
    // Where the port was lost, the device goes.
    ASSERT_TRUE(port.send("7\r\n"));
    EXPECT_TRUE(port.hangsUpWithin(3000));
}

TEST_F(VirtualGyroTest, ReplayOfAStartWhoseGreetingWentUnansweredAnswersNoGreeting)
{
    writeFile(dir.file("field.txt"),
              "fopen; COM5, 115200 baud\nfopen success 4\nstart sleep\nend sleep\n"
              "fopen failure 4\n"
              "0.000000(-1.000000)\t10:00:00.000\t\t:10:00:00.000\t\t:===> nan dps, nan deg\n");
    startGyro({"--replay", dir.file("field.txt")});
    ASSERT_TRUE(port.send("***\r\n"));
    EXPECT_TRUE(port.quietFor(500));
}

// A host that asks more than the log holds is told once, on stderr, that
// the log has run out; the requests after it go unanswered.
TEST_F(VirtualGyroTest, ReplayOfALogThatRunsOutSaysSoOnce)
{
    writeFile(dir.file("field.txt"),
              "0.000000(-1.000000)\t10:00:00.000\t\t:10:00:00.002\t\t:===> 0.068702 dps, "
              "0.000710 deg\n");
    std::string errors = dir.file("errors.txt");
    test_support::Child child{{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + errors + "\"",
                               test_support::gyroPath(), "--dir", dir.path(), "--replay",
                               dir.file("field.txt"), "--replay-speed", "0"},
                              dir.path()};
    ASSERT_TRUE(gyro.start(child));
    ASSERT_TRUE(port.open(dir.file("COM5")));
    EXPECT_EQ(exchange("0"), replyLine("00090000005D"));
    ASSERT_TRUE(port.send("0\r\n"));
    EXPECT_TRUE(port.quietFor(300));
    ASSERT_TRUE(port.send("9\r\n"));
    EXPECT_TRUE(port.quietFor(300));
    EXPECT_EQ(test_support::readFile(errors),
              "virtual-gyro: the replayed log has run out: request 2 (command 0) came after its 1 "
              "exchanges and gets no reply, nor does any request after it\n");
}

// 0.000001 deg is no count's decoding, but count 47160000's, a turn on
// (360.000001 deg), wrapped as the link wraps it.
TEST_F(VirtualGyroTest, ReplayOfAnAngleWrappedFromATurnOnSendsItsCount)
{
    writeFile(dir.file("field.txt"),
              "0.000000(-1.000000)\t10:00:00.000\t\t:10:00:00.000\t\t:===> 0.068702 dps, "
              "0.000001 deg\n");
    startGyro({"--replay", dir.file("field.txt")});
    EXPECT_EQ(exchange("0"), replyLine("000902CF9AC0"));
}

// A line that never ended keeps the link reading to its deadline, which the
// stamps, each cut to the millisecond, can log as 999 ms: the line is sent
// at once, as it came, not at the deadline, where it would race the link's
// end of the step and be dropped at the next one.
TEST_F(VirtualGyroTest, ReplayOfALineThatNeverEndedSendsItAtOnce)
{
    writeFile(dir.file("field.txt"),
              "0.000000(-1.000000)\t10:00:00.400\t\t:10:00:01.399\t\t:===> nan dps, nan deg\n"
              "input dropped; 44 bytes\n");
    startGyro({"--replay", dir.file("field.txt")});
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.send("0\r\n"));
    EXPECT_EQ(port.readBytes(300, 3000), std::string(300, '0'));
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(ms, 500.0);
}

class ReplaySpeed : public Replay, public ::testing::WithParamInterface<const char *> {};

// The second exchange's reply came 250 ms after its request, over midnight.
TEST_P(ReplaySpeed, TakesTheLoggedRoundTripTimesTheSpeed)
{
    startReplay(GetParam());
    EXPECT_EQ(exchange("0"), replyLine("00090000005D"));
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("0"), replyLine("FFFC00B3E6B0"));
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    double logged = 250.0 * std::stod(GetParam());
    EXPECT_GE(ms, logged - 5.0);
    EXPECT_LE(ms, logged + 100.0);
}

INSTANTIATE_TEST_SUITE_P(VirtualGyro, ReplaySpeed, ::testing::Values("1", "0.5", "0"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             return name == "0.5" ? std::string("half") : "speed_" + name;
                         });

// A log far larger than the address space it is replayed in: it is read as
// the requests come, never held.
TEST(ReplayLog, OfAnySizeIsReplayedInFlatMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own address space is far beyond any limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's own address space is far beyond any limit";
#endif
#endif
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    {
        std::FILE *file = std::fopen(dir.file("long.txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("fopen; COM5, 115200 baud\nfopen success 3\nstart sleep\nend sleep\nend init\n",
                   file);
        // About 100 MB.
        for (long k = 0; k < 1200000; ++k) {
            std::fprintf(file,
                         "%f(%f)\t10:00:00.000\t\t:10:00:00.012\t\t:===> 0.068702 dps, "
                         "0.000710 deg\n",
                         (double)k / 100.0, k == 0 ? -1.0 : (double)(k - 1) / 100.0);
        }
        ASSERT_EQ(std::fclose(file), 0);
    }
    test_support::Child child{{"/bin/sh", "-c",
                               "ulimit -v 65536 && exec \"$0\" --dir . --replay long.txt "
                               "--exit-after-idle 0.2",
                               test_support::gyroPath()},
                              dir.path(),
                              60000};
    test_support::Outcome outcome = test_support::run(child);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind("ready COM5 ", 0), 0u) << outcome.out;
    std::remove(dir.file("long.txt").c_str());
}

}  // namespace
}  // namespace vgyro_test
