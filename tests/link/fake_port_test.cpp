// Faults a pseudo-terminal cannot produce on demand, through a fake serial
// backend: refused settings, short writes, failing writes and reads.

#include <gtest/gtest.h>
#include <math.h>

#include <regex>
#include <string>
#include <vector>

#include "clock_fast.h"
#include "fake_port.h"
#include "link_fixture.h"

namespace {

const char OPENING[] = "fopen; FAKE5, 115200 baud\n";
const char SUCCESS[] = "fopen; FAKE5, 115200 baud\nfopen success 7\nstart sleep\nend sleep\nend init\n";
const char REPLY[] = "00830001FFB8\r\n";
const double ONE = 1.000000003259629;  // the rate and angle of REPLY

// Matches one whole exchange line of the log.
std::string exchangeLinePattern(const std::string &times, const std::string &values)
{
    const std::string stamp = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    return times + "\t" + stamp + "\t\t:" + stamp + "\t\t:===> " + values + "\n";
}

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
    int64_t slept = clockFastSleptMs();

    openSensorPort(5);

    EXPECT_EQ(readLog(), std::string(OPENING) + c.failureLine);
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

TEST_F(FakePortTest, ShortWritesOfTheGreetingResumeAtTheFirstUnsentByte)
{
    fakePort.maxBytesPerWrite = 1;
    fakePort.input = "OK\r\n";
    openSensorPort(5);

    EXPECT_EQ(fakePort.output, "***\r\n");
    ASSERT_EQ(fakePort.writes.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(fakePort.writes[i].offset, i);
        EXPECT_EQ(fakePort.writes[i].count, 5 - i);
    }
    EXPECT_EQ(readLog(), SUCCESS);
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
}

TEST_F(FakePortTest, ShortWritesOfTheRequestResumeAtTheFirstUnsentByte)
{
    portIsOpen();
    fakePort.maxBytesPerWrite = 2;
    fakePort.input = REPLY;
    double rate = 0;
    double angle = 0;
    exchange(255, &rate, &angle);

    EXPECT_EQ(fakePort.output, "255\r\n");
    ASSERT_EQ(fakePort.writes.size(), 3u);
    EXPECT_EQ(fakePort.writes[0].offset, 0);
    EXPECT_EQ(fakePort.writes[0].count, 5);
    EXPECT_EQ(fakePort.writes[1].offset, 2);
    EXPECT_EQ(fakePort.writes[1].count, 3);
    EXPECT_EQ(fakePort.writes[2].offset, 4);
    EXPECT_EQ(fakePort.writes[2].count, 1);
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
}

TEST_F(FakePortTest, FailedWritesAndReadsAreRetried)
{
    portIsOpen();
    fakePort.failingWrites = 3;
    fakePort.failingReads = 4;
    fakePort.input = REPLY;
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);

    EXPECT_EQ(fakePort.output, "7\r\n") << "the request must go out once, whole";
    EXPECT_EQ(fakePort.writeCalls, 4);
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
    EXPECT_TRUE(fakePort.closed.empty());
}

TEST_F(FakePortTest, FailedGreetingWritesAndReadsAreRetried)
{
    fakePort.failingWrites = 2;
    fakePort.failingReads = 3;
    fakePort.input = "\n";
    openSensorPort(5);
    EXPECT_EQ(fakePort.output, "***\r\n");
    EXPECT_EQ(readLog(), SUCCESS);
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
}

struct LostCase {
    const char *name;
    int failingWrites;
    const char *input;
    bool readsFailWhenEmpty;
    bool rateParsed;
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
    if (c.rateParsed) {
        EXPECT_EQ(rate, ONE);
    } else {
        EXPECT_TRUE(isnan(rate));
    }
    EXPECT_TRUE(isnan(angle));
    std::string values = c.rateParsed ? "1\\.000000 dps, nan deg" : "nan dps, nan deg";
    std::string first = exchangeLinePattern("0\\.000000\\(-1\\.000000\\)", values);
    EXPECT_TRUE(std::regex_match(readLog(), std::regex(first + "port lost; closed\n"))) << readLog();

    int writeCalls = fakePort.writeCalls;
    int readCalls = fakePort.readCalls;
    exchange(7, &rate, &angle);
    EXPECT_EQ(fakePort.writeCalls, writeCalls);
    EXPECT_EQ(fakePort.readCalls, readCalls);
    EXPECT_TRUE(isnan(rate));
    EXPECT_TRUE(isnan(angle));
    std::string second = exchangeLinePattern("0\\.000000\\(-1\\.000000\\)", "nan dps, nan deg");
    EXPECT_TRUE(std::regex_match(readLog(), std::regex(first + "port lost; closed\n" + second)))
        << readLog();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortLost,
    ::testing::Values(LostCase{"writesFail", -1, "", false, false},
                      LostCase{"readsFailBeforeReply", 0, "", true, false},
                      LostCase{"readsFailMidReply", 0, "0083", true, true}),
    [](const ::testing::TestParamInfo<LostCase> &info) { return info.param.name; });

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
    EXPECT_EQ(fakePort.readCalls, 0);
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
    EXPECT_TRUE(fakePort.closed.empty());
    EXPECT_GE(clockFastSleptMs() - slept, 900) << "gave up before the exchange's wait";
    EXPECT_LT(clockFastSleptMs() - slept, 1000 + 2 * PORT_IO_WAIT_MS);
    EXPECT_TRUE(std::regex_match(
        readLog(), std::regex(exchangeLinePattern("0\\.000000\\(-1\\.000000\\)", "nan dps, nan deg"))));
}

struct GreetingFailureCase {
    const char *name;
    int failingWrites;
    bool writesTakeNothing;
    const char *input;
    bool readsFailWhenEmpty;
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
    int64_t slept = clockFastSleptMs();
    openSensorPort(5);

    EXPECT_EQ(readLog(), "fopen; FAKE5, 115200 baud\nfopen success 7\nstart sleep\nend sleep\n"
                         "fopen failure 4\n");
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(fakePort.closed, std::vector<PortHandle>{fakePort.handle});
    // The 2 s pause, then the 10 s wait for the device (spent in the port's
    // bounded waits and retry pauses), and no 8 s pause after it.
    int64_t took = clockFastSleptMs() - slept;
    // Real time spent in the test counts toward the wait too, hence the slack.
    EXPECT_GE(took, 2000 + 9000);
    EXPECT_LT(took, 2000 + 10000 + 2 * PORT_IO_WAIT_MS);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GreetingUnanswered,
    ::testing::Values(GreetingFailureCase{"writesFail", -1, false, "", false},
                      GreetingFailureCase{"writesTakeNothing", 0, true, "", false},
                      GreetingFailureCase{"silentDevice", 0, false, "", false},
                      GreetingFailureCase{"replyWithoutLineEnd", 0, false, "OK", false},
                      GreetingFailureCase{"readsFail", 0, false, "", true}),
    [](const ::testing::TestParamInfo<GreetingFailureCase> &info) { return info.param.name; });

TEST_F(FakePortTest, SlowDeviceWithinTheWaitIsWaitedFor)
{
    // Each byte of the reply comes just inside the wait of the one before:
    // the bound runs from the last byte, not from the request.
    portIsOpen();
    fakePort.input = REPLY;
    fakePort.silentReadsPerByte = 1000 / PORT_IO_WAIT_MS - 1;
    int64_t slept = clockFastSleptMs();
    double rate = 0;
    double angle = 0;
    exchange(7, &rate, &angle);
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
    EXPECT_GT(clockFastSleptMs() - slept, 10 * 1000) << "the whole reply took far longer than one wait";
    EXPECT_EQ(linkState.portHandle, fakePort.handle);
}

}  // namespace
