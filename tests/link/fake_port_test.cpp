// Faults a pseudo-terminal cannot produce on demand, through a fake serial
// backend: refused settings, short writes, failing writes and reads.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "clock_fast.h"
#include "fake_port.h"
#include "link_fixture.h"
#include "log_expect.h"

namespace {

const char OPENING[] = "fopen; FAKE5, 115200 baud\n";
const char SUCCESS[] =
    "fopen; FAKE5, 115200 baud\nfopen success 7\nstart sleep\nend sleep\nend init\n";
const char REPLY[] = "00830001FFB8\r\n";
const double ONE = 1.000000003259629;  // the rate and angle of REPLY

using test_support::exactLine;
using test_support::logMismatch;

// The whole exchange line of a first step that had no reading.
const test_support::LogExpect NO_READING = test_support::exchangeLine(0.0, -1.0, "nan", "nan");

class FakePortTest : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        fakePort = FakePort{};
    }

    void TearDown() override
    {
        linkState.portHandle = PORT_NOT_OPEN;  // nothing real to close
        InTempFolder::TearDown();
    }

    // The state a successful setup leaves, without running one.
    void portIsOpen()
    {
        linkState.portHandle = fakePort.handle;
        writeLog("");
    }

    void exchange(double commandA, double *rate, double *angle)
    {
        exchangeSample(0.0, 0.0, commandA, rate, angle);
    }
};

struct RefusalCase {
    const char *name;
    bool openFails;
    bool lineSettingsRefused;
    bool timeoutsRefused;
    const char *failureLine;
    bool newPortClosed;
};

class SetupRefused : public FakePortTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SetupRefused, LogsTheFailureClosesEverythingAndReturnsAtOnce)
{
    const RefusalCase &c = GetParam();
    fakePort.openFails = c.openFails;
    fakePort.lineSettingsRefused = c.lineSettingsRefused;
    fakePort.timeoutsRefused = c.timeoutsRefused;
    linkState.portHandle = 3;  // left open by an earlier setup
    writeLog("left from an earlier run\n");
    int64_t slept = clockFastSleptMs();

    openSensorPort(5);

    // A start that opened the port begins the log afresh; one refused at the
    // open may be beside a host that holds the port and logs here, so it
    // adds its lines to the log it finds.
    std::string kept = c.openFails ? "left from an earlier run\n" : "";
    EXPECT_EQ(readLog(), kept + OPENING + c.failureLine);
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    std::vector<PortHandle> closed = {3};
    if (c.newPortClosed) {
        closed.push_back(7);
    }
    EXPECT_EQ(fakePort.closed, closed);
    EXPECT_EQ(clockFastSleptMs(), slept) << "a failed setup must not sleep";
    EXPECT_EQ(fakePort.writeCalls, 0);
    EXPECT_EQ(fakePort.readCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupRefused,
    ::testing::Values(RefusalCase{"open", true, false, false, "fopen failure 1\n", false},
                      RefusalCase{"lineSettings", false, true, false, "fopen failure 2\n", true},
                      RefusalCase{"timeouts", false, false, true, "fopen failure 3\n", true}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// The same refusals through the setup's first step alone, as a tool runs
// it: the failure's number, the system's error as the backend reported it,
// and no port left open.
class OpenStepRefused : public FakePortTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenStepRefused, SaysWhichStepAndTheSystemsError)
{
    const RefusalCase &c = GetParam();
    fakePort.openFails = c.openFails;
    fakePort.lineSettingsRefused = c.lineSettingsRefused;
    fakePort.timeoutsRefused = c.timeoutsRefused;
    fakePort.systemError = 22;
    PortHandle port = 3;
    int error = 0;
    int expected = c.failureLine[strlen("fopen failure ")] - '0';

    EXPECT_EQ(openConfiguredPort("FAKE5", &port, &error), expected);
    EXPECT_EQ(error, 22);
    EXPECT_EQ(port, PORT_NOT_OPEN);
    EXPECT_EQ(fakePort.closed,
              c.newPortClosed ? std::vector<PortHandle>{7} : std::vector<PortHandle>{});
    EXPECT_EQ(readLog(), "") << "the step alone writes no log";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenStepRefused,
    ::testing::Values(RefusalCase{"open", true, false, false, "fopen failure 1\n", false},
                      RefusalCase{"lineSettings", false, true, false, "fopen failure 2\n", true},
                      RefusalCase{"timeouts", false, false, true, "fopen failure 3\n", true}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// A device that sends faster than the link can read, and never a line end
// (nothing a serial line can do, but a pseudo-terminal's other side can):
// there is always more waiting to be dropped, and the exchange still ends
// within its own bound, with NaN, and not when the device stops, 5 s later.
TEST_F(FakePortTest, DeviceSendingFasterThanTheLinkReadsCostsOnlyTheExchangesBound)
{
    portIsOpen();
    fakePort.openedAtMs = portSteadyMs();
    fakePort.streams = "U";
    fakePort.streamsForMs = 5000;
    double rate = 0.0;
    double angle = 0.0;
    int64_t start = portSteadyMs();
    exchange(7.0, &rate, &angle);
    int64_t took = portSteadyMs() - start;
    EXPECT_LT(took, 2500) << "the exchange waited for the device to stop";
    EXPECT_TRUE(isnan(rate) && isnan(angle));
}

// What a case runs: the setup's greeting, or one exchange's request (command
// 255, or 7) on a port already open, the device answering with `answer`.
// Either way the port stays open.
enum class Transfer { Greeting, Request };

class TransferCase : public FakePortTest {
protected:
    // Runs the transfer; an exchange's outputs must be REPLY's, a setup
    // must log its success.
    void run(Transfer transfer, int command, const char *answer)
    {
        fakePort.input = answer;
        if (transfer == Transfer::Greeting) {
            openSensorPort(5);
            EXPECT_EQ(readLog(), SUCCESS);
        } else {
            portIsOpen();
            double rate = 0;
            double angle = 0;
            exchange(command, &rate, &angle);
            EXPECT_EQ(rate, ONE);
            EXPECT_EQ(angle, ONE);
        }
        EXPECT_EQ(linkState.portHandle, fakePort.handle);
        EXPECT_TRUE(fakePort.closed.empty());
    }
};

struct ShortWriteCase {
    const char *name;
    Transfer transfer;
    const char *answer;
    int maxBytesPerWrite;
    const char *sent;
    std::vector<FakeWrite> writes;  // offset and count of each write call
};

class ShortWrites : public TransferCase, public ::testing::WithParamInterface<ShortWriteCase> {};

TEST_P(ShortWrites, ResumeAtTheFirstUnsentByte)
{
    const ShortWriteCase &c = GetParam();
    fakePort.maxBytesPerWrite = c.maxBytesPerWrite;
    run(c.transfer, 255, c.answer);

    EXPECT_EQ(fakePort.output, c.sent);
    ASSERT_EQ(fakePort.writes.size(), c.writes.size());
    for (size_t i = 0; i < c.writes.size(); i++) {
        EXPECT_EQ(fakePort.writes[i].offset, c.writes[i].offset) << "write " << i;
        EXPECT_EQ(fakePort.writes[i].count, c.writes[i].count) << "write " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortWrites,
    ::testing::Values(
        ShortWriteCase{"greeting",
                       Transfer::Greeting,
                       "OK\r\n",
                       1,
                       "***\r\n",
                       {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}}},
        ShortWriteCase{
            "request", Transfer::Request, REPLY, 2, "255\r\n", {{0, 5}, {2, 3}, {4, 1}}}),
    [](const ::testing::TestParamInfo<ShortWriteCase> &info) { return info.param.name; });

struct RetryCase {
    const char *name;
    Transfer transfer;
    const char *answer;
    int failingWrites;
    int failingReads;
    const char *sent;
};

class FailedTransfers : public TransferCase, public ::testing::WithParamInterface<RetryCase> {};

// Each failed write is tried again until the line has gone out once,
// whole, and each failed read until the answer has come.
TEST_P(FailedTransfers, AreRetried)
{
    const RetryCase &c = GetParam();
    fakePort.failingWrites = c.failingWrites;
    fakePort.failingReads = c.failingReads;
    run(c.transfer, 7, c.answer);

    EXPECT_EQ(fakePort.output, c.sent) << "the line must go out once, whole";
    EXPECT_EQ(fakePort.writeCalls, c.failingWrites + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedTransfers,
    ::testing::Values(RetryCase{"greeting", Transfer::Greeting, "\n", 2, 3, "***\r\n"},
                      RetryCase{"request", Transfer::Request, REPLY, 3, 4, "7\r\n"}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return info.param.name; });

struct LostCase {
    const char *name;
    int failingWrites;
    const char *input;
    bool readsFailWhenEmpty;
};

class PortLost : public FakePortTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(PortLost, ClosesThePortAfterAWholeLineAndLaterExchangesReturnAtOnce)
{
    const LostCase &c = GetParam();
    portIsOpen();
    fakePort.failingWrites = c.failingWrites;
    fakePort.input = c.input;
    fakePort.readsFailWhenEmpty = c.readsFailWhenEmpty;
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);

    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(fakePort.closed, std::vector<PortHandle>{fakePort.handle});
    EXPECT_TRUE(isnan(rate));
    EXPECT_TRUE(isnan(angle));
    EXPECT_EQ(logMismatch(readLog(), {NO_READING, exactLine("port lost; closed")}), "")
        << readLog();

    int writeCalls = fakePort.writeCalls;
    int readCalls = fakePort.readCalls;
    exchange(7, &rate, &angle);
    EXPECT_EQ(fakePort.writeCalls, writeCalls);
    EXPECT_EQ(fakePort.readCalls, readCalls);
    EXPECT_TRUE(isnan(rate));
    EXPECT_TRUE(isnan(angle));
    EXPECT_EQ(logMismatch(readLog(), {NO_READING, exactLine("port lost; closed"), NO_READING}), "")
        << readLog();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PortLost,
    ::testing::Values(LostCase{"writesFail", -1, "", false},
                      LostCase{"readsFailBeforeReply", 0, "", true},
                      LostCase{"readsFailMidReply", 0, "0083", true}),
    [](const ::testing::TestParamInfo<LostCase> &info) { return info.param.name; });
// clang-format on

TEST_F(FakePortTest, RequestThatCannotGoOutIsNotAnsweredButKeepsThePort)
{
    // Output held back (flow control) rather than failing: the device is
    // still there, so the port stays; no reply is awaited for no request.
    portIsOpen();
    fakePort.writesTakeNothing = true;
    fakePort.input = REPLY;
    int64_t slept = clockFastSleptMs();
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);

    EXPECT_TRUE(isnan(rate));
    EXPECT_TRUE(isnan(angle));
    ASSERT_EQ(fakePort.reads.size(), 1u) << "only the look for input left before the request";
    EXPECT_EQ(fakePort.reads[0].waitMs, 0);
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
    EXPECT_TRUE(fakePort.closed.empty());
    EXPECT_GE(clockFastSleptMs() - slept, 900) << "gave up before the exchange's wait";
    EXPECT_LE(clockFastSleptMs() - slept, 1000);
    EXPECT_EQ(logMismatch(readLog(), {NO_READING}), "") << readLog();
}

// Part of a request may be with the device when the rest could not go
// out: the next request waits for the line to be quiet first, rather than
// going at once after the part.
TEST_F(FakePortTest, RequestCutShortLeavesADoubtForTheNext)
{
    portIsOpen();
    fakePort.msPerWrittenByte = 600;  // "7\r\n": the LF would go after the deadline
    fakePort.input = REPLY;
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);
    EXPECT_TRUE(isnan(rate));
    EXPECT_EQ(fakePort.output, "7\r");

    fakePort.msPerWrittenByte = 0;
    SampleTransfer transfer;
    sendRequest(8, &transfer);
    EXPECT_EQ(transfer.requestSent, 1);
    EXPECT_EQ(transfer.resynchronised, 1) << "the request after a cut one went at once";
}

struct GreetingFailureCase {
    const char *name;
    int failingWrites;
    bool writesTakeNothing;
    const char *input;
    bool readsFailWhenEmpty;
    int msPerWrittenByte;
};

class GreetingUnanswered : public FakePortTest,
                           public ::testing::WithParamInterface<GreetingFailureCase> {};

TEST_P(GreetingUnanswered, GivesUpWithFailure4AndClosesThePort)
{
    const GreetingFailureCase &c = GetParam();
    fakePort.failingWrites = c.failingWrites;
    fakePort.writesTakeNothing = c.writesTakeNothing;
    fakePort.input = c.input;
    fakePort.readsFailWhenEmpty = c.readsFailWhenEmpty;
    fakePort.msPerWrittenByte = c.msPerWrittenByte;
    int64_t slept = clockFastSleptMs();
    openSensorPort(5);

    EXPECT_EQ(readLog(), "fopen; FAKE5, 115200 baud\nfopen success 7\nstart sleep\nend sleep\n"
                         "fopen failure 4\n");
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(fakePort.closed, std::vector<PortHandle>{fakePort.handle});
    // The 2 s pause, then the 10 s wait for the device in all (spent in the
    // port's waits and retry pauses), and no 8 s pause after it.
    int64_t took = clockFastSleptMs() - slept;
    // Real time spent in the test counts toward the wait too, hence the slack.
    EXPECT_GE(took, 2000 + 9000);
    EXPECT_LE(took, 2000 + 10000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GreetingUnanswered,
    ::testing::Values(GreetingFailureCase{"writesFail", -1, false, "", false, 0},
                      GreetingFailureCase{"writesTakeNothing", 0, true, "", false, 0},
                      GreetingFailureCase{"silentDevice", 0, false, "", false, 0},
                      GreetingFailureCase{"replyWithoutLineEnd", 0, false, "OK", false, 0},
                      GreetingFailureCase{"readsFail", 0, false, "", true, 0},
                      // The greeting drains a byte every 1.5 s and then
                      // nothing answers: its send spends most of the one
                      // wait, which must not start again after it.
                      GreetingFailureCase{"slowSendThenSilent", 0, false, "", false, 1500}),
    [](const ::testing::TestParamInfo<GreetingFailureCase> &info) { return info.param.name; });

// The exchange's second runs from the request, in all: a reply that comes
// a byte at a time is waited for while its last byte comes within it, and
// is no reading once it does not. So is a request the port drains a byte at
// a time: whole within the second, or no reading.
struct PaceCase {
    const char *name;
    double command;
    int msPerWrittenByte;
    int msPerInputByte;
    bool reading;
};

class Pace : public FakePortTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(Pace, TheSecondRunsFromTheRequestInAll)
{
    const PaceCase &c = GetParam();
    portIsOpen();
    fakePort.input = REPLY;
    fakePort.msPerWrittenByte = c.msPerWrittenByte;
    fakePort.msPerInputByte = c.msPerInputByte;
    int64_t slept = clockFastSleptMs();
    double rate = 0;
    double angle = 0;
    exchange(c.command, &rate, &angle);
    if (c.reading) {
        EXPECT_EQ(rate, ONE);
        EXPECT_EQ(angle, ONE);
    } else {
        EXPECT_TRUE(isnan(rate) && isnan(angle));
    }
    EXPECT_LE(clockFastSleptMs() - slept, 1000) << "waited past the exchange's second";
    EXPECT_EQ(linkState.portHandle, fakePort.handle) << "a slow device is no lost one";
    EXPECT_TRUE(fakePort.closed.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Pace,
    ::testing::Values(PaceCase{"replyByteEvery50ms", 7, 0, 50, true},
                      PaceCase{"replyByteEvery100ms", 7, 0, 100, false},
                      PaceCase{"requestByteEvery400ms", 7, 400, 0, true},
                      PaceCase{"requestByteEvery500ms", 255, 500, 0, false},
                      // The request takes 600 ms to drain, the reply 700 ms
                      // to come: each alone fits the second, both do not.
                      PaceCase{"slowRequestThenSlowReply", 7, 300, 50, false}),
    [](const ::testing::TestParamInfo<PaceCase> &info) { return info.param.name; });
// clang-format on

// A read that fails once, on a port that then works but stays quiet, is a
// silent device and no lost one: NaN, and the port stays open.
TEST_F(FakePortTest, OneFailedReadOnAQuietPortKeepsThePort)
{
    portIsOpen();
    fakePort.failingReads = 2;  // the look for stale input, and the first wait for the reply
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);
    EXPECT_TRUE(isnan(rate) && isnan(angle));
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
    EXPECT_TRUE(fakePort.closed.empty());
    EXPECT_EQ(logMismatch(readLog(), {NO_READING}), "") << readLog();

    // The device answers the next request: the port was rightly kept.
    fakePort.input = REPLY;
    fakePort.answerAfter = fakePort.output.size();
    linkState.lastStepTime = 0.0;
    exchange(7, &rate, &angle);
    EXPECT_EQ(rate, ONE);
}

// The reply's reads take what has come in blocks: a whole line that has
// arrived costs one read, and a line too long for any reply is read to its
// end (here: the deadline), its first 256 bytes kept and the rest counted.
TEST_F(FakePortTest, ReplyIsReadInBlocksWithinItsRoom)
{
    portIsOpen();
    fakePort.input = REPLY;
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);
    EXPECT_EQ(rate, ONE);
    // The look for stale input, then one read for the line, which takes it
    // whole; then, the run's first reply, the watch for quiet after it.
    ASSERT_EQ(fakePort.reads.size(), 3u);
    EXPECT_EQ(fakePort.reads[1].count, 256);
    EXPECT_GT(fakePort.reads[2].waitMs, 0);

    fakePort = FakePort{};
    adoptLinkPort(fakePort.handle);
    fakePort.input = std::string(300, '0');
    fakePort.maxBytesPerRead = 100;
    exchange(7, &rate, &angle);
    EXPECT_TRUE(isnan(rate));
    EXPECT_EQ(fakePort.inputRead, 300u);
    for (const FakeRead &read : fakePort.reads) {
        EXPECT_EQ(read.count, 256);
    }
    EXPECT_NE(readLog().find("\ninput dropped; 44 bytes\n"), std::string::npos) << readLog();
}

}  // namespace
