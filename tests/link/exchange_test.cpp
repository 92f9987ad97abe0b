// The sample exchange against a scripted device on a real pseudo-terminal:
// what the device receives, what the link makes of the replies, the log
// line, and the bounds on a device that stops answering or goes away.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "clock_fast.h"
#include "device_fixture.h"
#include "log_expect.h"
#include "periodic_signal.h"
#include "test_files.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const double ONE = 1.000000003259629;  // rate and angle of "00830001FFB8"

using test_support::droppedLine;
using test_support::exactLine;
using test_support::exchangeLine;
using test_support::lineMismatch;
using test_support::logEndMismatch;
using test_support::logMismatch;
using test_support::sentPiece;
using test_support::windowNotKnownLine;

class Exchange : public DeviceOnCom5 {
protected:
    void SetUp() override
    {
        DeviceOnCom5::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        device.startResponder([](const std::string &) { return std::string("OK\r\n"); });
        openSensorPort(5);
        device.stopResponder();
        ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
        setupLog = readLog();
        setupBytes = device.received().size();
    }

    // The device answers every request with `reply`.
    void answerWith(const std::string &reply)
    {
        device.startResponder([reply](const std::string &) { return reply; });
    }

    // What the link sent after the greeting.
    std::string requests() const { return device.received().substr(setupBytes); }

    // The log after the setup's lines.
    std::string exchangeLog() const
    {
        std::string log = readLog();
        return log.compare(0, setupLog.size(), setupLog) == 0 ? log.substr(setupLog.size())
                                                              : "setup lines lost: " + log;
    }

    std::string setupLog;
    size_t setupBytes = 0;
    double rate = 12345.0;
    double angle = 12345.0;
};

struct RequestCase {
    double a;
    double b;
    const char *request;
};

class Request : public Exchange, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Request, DeviceReceivesTheCommandValueAsDecimalLine)
{
    const RequestCase &c = GetParam();
    answerWith("00830001FFB8\r\n");
    exchangeSample(0.0, c.b, c.a, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(requests(), c.request);
    EXPECT_EQ(rate, ONE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Request,
    ::testing::Values(RequestCase{3.7, 0.2, "3\r\n"}, RequestCase{-0.9, 0, "0\r\n"},
                      RequestCase{-1.5, 0, "255\r\n"}, RequestCase{255.9, 0, "255\r\n"},
                      RequestCase{300, 0, "44\r\n"}, RequestCase{256, 0, "0\r\n"},
                      RequestCase{2147483647, 0, "255\r\n"}, RequestCase{4294967301.0, 0, "0\r\n"},
                      RequestCase{NaN, 0, "0\r\n"}, RequestCase{Inf, 0, "0\r\n"},
                      RequestCase{0, -Inf, "0\r\n"},
                      // commandA and commandB are both summed; B comes first in the call.
                      RequestCase{100, 7, "107\r\n"}));

struct ReplyCase {
    const char *reply;
    double rate;
    double angle;  // wrapped
    const char *loggedRate;
    const char *loggedAngle;
};

class Reply : public Exchange, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Reply, DecodesExactlyAndLogsOneLine)
{
    const ReplyCase &c = GetParam();
    answerWith(c.reply);
    exchangeSample(0.0, 0.0, 7.0, &rate, &angle);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(angle, c.angle);
    EXPECT_EQ(logMismatch(exchangeLog(), {exchangeLine(0.0, -1.0, c.loggedRate, c.loggedAngle),
                                          windowNotKnownLine()}),
              "")
        << exchangeLog();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Reply,
    ::testing::Values(
        ReplyCase{"00830001FFB8\r\n", ONE, ONE, "1.000000", "1.000000"},
        ReplyCase{"FF7DFFFE0048\r\n", -ONE, -ONE, "-1.000000", "-1.000000"},
        ReplyCase{"000000000009\r\n", 0, 6.870229030027985e-05, "0.000000", "0.000069"},
        ReplyCase{"7FFF018FC7C0\r\n", 250.12977180769667, -159.9999993480742,
                  "250.129772", "-159.999999"},
        ReplyCase{"800080000000\r\n", -250.1374053955078, 166.99499999999898,
                  "-250.137405", "166.995000"},
        ReplyCase{"0000FFFFFFFF\r\n", 0, -7.633587811142207e-06, "0.000000", "-0.000008"},
        ReplyCase{"00830001ffb8\r\n", ONE, ONE, "1.000000", "1.000000"}));
// clang-format on

// Each exchange reads the answer to its own request: a second line that
// came with the reply, or the rest of an over-long one, answers none and is
// dropped, with one log line that says how much and why.
struct ExtraCase {
    const char *name;
    std::string firstReply;  // the device's answer to the first request
    double firstRate;
    std::string said;  // the log's line on what was dropped
};

class ExtraInput : public Exchange, public ::testing::WithParamInterface<ExtraCase> {};

TEST_P(ExtraInput, IsDroppedAndTheNextReplyIsTheNextRequestsOwn)
{
    const ExtraCase &c = GetParam();
    int answered = 0;
    std::string first = c.firstReply;
    device.startResponder([&answered, first](const std::string &) {
        return ++answered == 1 ? first : std::string("FF7DFFFE0048\r\n");
    });
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    if (isnan(c.firstRate)) {
        EXPECT_TRUE(isnan(rate) && isnan(angle));
    } else {
        EXPECT_EQ(rate, c.firstRate);
    }
    linkState.lastStepTime = 0.0;
    exchangeSample(0.01, 0.0, 2.0, &rate, &angle);
    EXPECT_EQ(rate, -ONE);
    EXPECT_EQ(angle, -ONE);
    device.stopResponder();
    EXPECT_EQ(requests(), "1\r\n2\r\n");

    std::string log = exchangeLog();
    std::string said = c.said + "\n";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find("input dropped", log.find(said) + 1), std::string::npos) << log;
    log.erase(log.find(said), said.size());
    std::string firstValue = isnan(c.firstRate) ? "nan" : "1.000000";
    EXPECT_EQ(
        logMismatch(log, {exchangeLine(0.0, -1.0, firstValue, firstValue), windowNotKnownLine(),
                          exchangeLine(0.01, 0.0, "-1.000000", "-1.000000"), windowNotKnownLine()}),
        "")
        << log;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ExtraInput,
    ::testing::Values(
        ExtraCase{"twoLinesAtOnce", "00830001FFB8\r\n00830001FFB8\r\n", ONE,
                  "input dropped; 14 bytes: unasked lines"},
        // 300 bytes without a line feed: no reading; 256 are kept of the line.
        ExtraCase{"lineOf300Bytes", "00830001FFB8" + std::string(288, 'x'), NaN,
                  "input dropped; 44 bytes"},
        ExtraCase{"echoThenReply", "1\r\n00830001FFB8\r\n", ONE,
                  "input dropped; 3 bytes: an echo of the request"}),
    [](const ::testing::TestParamInfo<ExtraCase> &info) { return info.param.name; });
// clang-format on

// Bytes the device sent before the request, unasked, answer nothing: after
// the greeting, the first request waits for the line to be quiet.
TEST_F(Exchange, InputWaitingBeforeTheRequestIsDropped)
{
    ASSERT_TRUE(device.send("BOOT v1.2\r\nFF7DFFFE0048\r\n"));
    answerWith("00830001FFB8\r\n");
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
    EXPECT_EQ(
        logMismatch(exchangeLog(), {exchangeLine(0.0, -1.0, "1.000000", "1.000000"),
                                    exactLine("input dropped; 25 bytes: while resynchronising"),
                                    windowNotKnownLine()}),
        "")
        << exchangeLog();
}

// A device that has just booted prints a banner with a stray reading a
// moment after its greeting's answer: the first request waits for the line
// to go quiet, so neither is taken for its reply. (The greeting is made
// here right before the exchange, as a probe with no pauses makes it.)
TEST_F(Exchange, BannerSoonAfterTheGreetingIsNoReply)
{
    std::thread banner;
    device.startResponder([this, &banner](const std::string &line) {
        if (line == "***\r\n") {
            banner = std::thread([this] {
                usleep(20000);
                device.send("*** READY ***\r\nFF7DFFFE0048\r\n");
            });
            return std::string("OK\r\n");
        }
        usleep(30000);
        return std::string("00830001FFB8\r\n");
    });
    char answer[GREETING_REPLY_MAX_BYTES + 1];
    int length = 0;
    ASSERT_EQ(greetDevice(answer, &length), TRANSFER_DONE);
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    banner.join();
    device.stopResponder();
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
    EXPECT_EQ(
        logMismatch(exchangeLog(), {exchangeLine(0.0, -1.0, "1.000000", "1.000000"),
                                    exactLine("input dropped; 29 bytes: while resynchronising"),
                                    windowNotKnownLine()}),
        "")
        << exchangeLog();
}

// One request and its reply through the exchange's two steps, as a tool
// runs them: the bytes that went and came, and what was dropped, with no
// log line.
TEST_F(Exchange, StepsGiveTheRequestTheReplyAndWhatWasDropped)
{
    ASSERT_TRUE(device.send("BOOT\r\n"));
    answerWith("00830001FFB8\r\nAGAIN\r\n");
    SampleTransfer transfer;
    sendRequest(255, &transfer);
    EXPECT_EQ(transfer.requestSent, 1);
    EXPECT_STREQ(transfer.request, "255\r\n");
    receiveReply(&transfer);
    EXPECT_EQ(transfer.outcome, TRANSFER_DONE);
    EXPECT_EQ(std::string(transfer.reply, (size_t)transfer.replyLength), "00830001FFB8");
    EXPECT_EQ(transfer.replyIsReading, 1);
    EXPECT_EQ(transfer.dropped[DROP_RESYNC], 6) << "the banner, before the line was quiet";
    EXPECT_EQ(transfer.dropped[DROP_UNASKED], 7) << "the second line after the reply";
    EXPECT_EQ(droppedBytes(&transfer), 6 + 7);
    // The second line leaves a doubt for the next request; nothing is owed.
    EXPECT_EQ(linkState.sync.state, SYNC_IN_DOUBT);
    EXPECT_EQ(exchangeLog(), "");
    device.stopResponder();
    EXPECT_EQ(requests(), "255\r\n");
}

TEST_F(Exchange, StepsOnAPortThatIsNotOpenSendAndAwaitNothing)
{
    releaseLinkPort();
    SampleTransfer transfer;
    sendRequest(7, &transfer);
    receiveReply(&transfer);
    EXPECT_EQ(transfer.requestSent, 0);
    EXPECT_EQ(transfer.replyLength, 0);
    EXPECT_EQ(transfer.outcome, TRANSFER_DONE);
    EXPECT_EQ(linkState.sync.state, SYNC_CLEAR);
    EXPECT_EQ(device.drain(), "");
}

TEST_F(Exchange, FirstPieceOfTheLineIsInTheFileWhileTheReplyIsAwaited)
{
    std::string seen;
    device.startResponder([&seen](const std::string &) {
        // The request goes out just before the piece is written: give it a
        // moment, well within the link's wait for the reply.
        for (int i = 0; i < 50; i++) {
            seen = InTempFolder::readLog();
            if (!seen.empty() && seen.back() == ':') {
                break;
            }
            usleep(10000);
        }
        return std::string("00830001FFB8\r\n");
    });
    linkState.lastStepTime = 2.5;
    exchangeSample(3.0, 0.0, 1.0, &rate, &angle);
    device.stopResponder();
    ASSERT_EQ(seen.compare(0, setupLog.size(), setupLog), 0);
    EXPECT_EQ(lineMismatch(seen.substr(setupLog.size()), sentPiece(3.0, 2.5)), "") << seen;
}

TEST_F(Exchange, StepTimesOfAnyMagnitudePrintInFull)
{
    answerWith("00830001FFB8\r\n");
    linkState.lastStepTime = -1.7976931348623157e308;
    exchangeSample(1.7976931348623157e308, 0.0, 1.0, &rate, &angle);
    std::string log = exchangeLog();
    EXPECT_EQ(logMismatch(log, {exchangeLine(1.7976931348623157e308, -1.7976931348623157e308,
                                             "1.000000", "1.000000"),
                                windowNotKnownLine()}),
              "")
        << log;
    EXPECT_GT(log.size(), 2u * 316u);
}

TEST_F(Exchange, InfiniteStepTimeIsLogged)
{
    answerWith("00830001FFB8\r\n");
    exchangeSample(Inf, 0.0, 1.0, &rate, &angle);
    EXPECT_EQ(logMismatch(exchangeLog(),
                          {exchangeLine(Inf, -1.0, "1.000000", "1.000000"), windowNotKnownLine()}),
              "")
        << exchangeLog();
}

TEST_F(Exchange, PortNotOpenGivesNaNAndAWholeLineAtOnce)
{
    portClose(linkState.portHandle);
    linkState.portHandle = PORT_NOT_OPEN;
    ASSERT_TRUE(device.send("00830001FFB8\r\n"));
    auto start = std::chrono::steady_clock::now();
    exchangeSample(0.0, 0.0, 7.0, &rate, &angle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(isnan(rate));
    EXPECT_TRUE(isnan(angle));
    EXPECT_EQ(logMismatch(exchangeLog(), {exchangeLine(0.0, -1.0, "nan", "nan")}), "")
        << exchangeLog();
    EXPECT_EQ(device.drain(), "") << "a request went out on a closed port";
}

TEST_F(Exchange, LogThatCannotBeOpenedLeavesTheExchangeUnchanged)
{
    ASSERT_EQ(remove("debug.txt"), 0);
    ASSERT_EQ(mkdir("debug.txt", 0755), 0);
    answerWith("7FFF018FC7C0\r\n");
    exchangeSample(0.0, 0.0, 9.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, 250.12977180769667);
    EXPECT_EQ(angle, -159.9999993480742);
    EXPECT_EQ(requests(), "9\r\n");
}

// A device that stops answering mid-run: the exchange waits 1 s of real
// time in all from its request, gives NaN for a half line and keeps the
// port; a device that trickles its reply a byte at a time within the
// second is waited for.
TEST_F(Exchange, DeviceThatStopsMidRunIsWaitedForOneSecondInAll)
{
    int answered = 0;
    device.startResponder([this, &answered](const std::string &) {
        answered++;
        if (answered == 2) {
            return std::string("0083");  // half a line, then nothing
        }
        if (answered == 3) {
            // The whole reply, one byte every 50 ms: 0.7 s in all.
            for (char byte : std::string("FF7DFFFE0048\r\n")) {
                usleep(50000);
                device.send(std::string(1, byte));
            }
            return std::string();
        }
        return std::string("00830001FFB8\r\n");
    });
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    EXPECT_EQ(rate, ONE);

    auto start = std::chrono::steady_clock::now();
    linkState.lastStepTime = 0.0;
    exchangeSample(0.5, 0.0, 2.0, &rate, &angle);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    EXPECT_TRUE(isnan(rate)) << "half a line is no reading";
    EXPECT_TRUE(isnan(angle));
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN) << "a silent device is not a lost one";

    linkState.lastStepTime = 0.5;
    exchangeSample(1.0, 0.0, 3.0, &rate, &angle);
    EXPECT_EQ(rate, -ONE);
    EXPECT_EQ(angle, -ONE);

    // The device answers at once again: so does the link.
    linkState.lastStepTime = 1.0;
    exchangeSample(1.5, 0.0, 4.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
    EXPECT_EQ(requests(), "1\r\n2\r\n3\r\n4\r\n");
    // Half a line is no reading, so the window rests on three replies only
    // after the fourth.
    EXPECT_EQ(logMismatch(exchangeLog(),
                          {exchangeLine(0.0, -1.0, "1.000000", "1.000000"), windowNotKnownLine(),
                           exchangeLine(0.5, 0.0, "nan", "nan"), windowNotKnownLine(),
                           exchangeLine(1.0, 0.5, "-1.000000", "-1.000000"), windowNotKnownLine(),
                           exchangeLine(1.5, 1.0, "1.000000", "1.000000"), windowNotKnownLine()}),
              "")
        << exchangeLog();
}

// A host's timer signal keeps interrupting the waits of an exchange with a
// quiet device: no wait that a signal cuts short is a failure of the port,
// so the step ends at its second with NaN and the port stays open for the
// next one.
TEST_F(Exchange, QuietStepUnderAPeriodicSignalKeepsThePort)
{
    auto start = std::chrono::steady_clock::now();
    int64_t sleptBefore = clockFastSleptMs();
    {
        test_support::PeriodicSignal signals(1000);
        exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    }
    auto took = std::chrono::steady_clock::now() - start +
                std::chrono::milliseconds(clockFastSleptMs() - sleptBefore);
    EXPECT_GE(test_support::PeriodicSignal::caught(), 10) << "the signals did not come";
    EXPECT_TRUE(isnan(rate) && isnan(angle));
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN) << "interrupted waits made the port lost";
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(1300));

    answerWith("00830001FFB8\r\n");
    linkState.lastStepTime = 0.0;
    exchangeSample(0.5, 0.0, 2.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, ONE) << "the next step's reply";
    EXPECT_EQ(requests(), "1\r\n2\r\n");
}

// A trickle that keeps coming past the deadline: the exchange ends at its
// second whatever the device does, with NaN.
TEST_F(Exchange, TrickleWithoutLineFeedEndsAtTheDeadline)
{
    std::atomic<bool> stop{false};
    device.startResponder([this, &stop](const std::string &) {
        for (int k = 0; k < 40 && !stop; k++) {
            usleep(50000);
            device.send("0");
        }
        return std::string();
    });
    auto start = std::chrono::steady_clock::now();
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    device.stopResponder();
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    EXPECT_TRUE(isnan(rate) && isnan(angle));
}

// A device that sends without pause and never ends a line (noise from a
// device at another speed, a stuck transmitter): there is always more
// waiting to be dropped, and the exchange still ends within its own bound
// with NaN, not when the device stops. The device here sends for 10 s;
// the exchange's bound is about 1 s, given room to spare on a busy machine.
TEST_F(Exchange, DeviceSendingWithoutPauseOrLineEndCostsOnlyTheExchangesBound)
{
    std::atomic<bool> stop{false};
    std::thread noise([this, &stop] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string chunk(4096, 'U');
        while (!stop && std::chrono::steady_clock::now() < until && device.send(chunk, 200)) {
        }
    });
    usleep(50000);  // the tty's input is full before the exchange begins
    auto start = std::chrono::steady_clock::now();
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    noise.join();
    EXPECT_LT(took, std::chrono::seconds(5)) << "the exchange waited for the device to stop";
    EXPECT_TRUE(isnan(rate) && isnan(angle));
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN) << "a device that sends is not a lost one";
}

// A reply that comes only after its exchange stopped waiting must not be
// taken for the answer to the next request: every later step would then
// show the reading meant for the step before.
TEST_F(Exchange, ReplyThatComesTooLateIsNotTakenForTheNextOne)
{
    int answered = 0;
    device.startResponder([&answered](const std::string &) {
        answered++;
        if (answered == 2) {
            return std::string("0083");  // the rest of this line comes too late
        }
        return answered == 1 ? std::string("00830001FFB8\r\n") : std::string("FF7DFFFE0048\r\n");
    });
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    EXPECT_EQ(rate, ONE);
    linkState.lastStepTime = 0.0;
    exchangeSample(0.5, 0.0, 2.0, &rate, &angle);
    EXPECT_TRUE(isnan(angle));

    // The late part, and a whole late copy, arrive between the steps; the
    // next exchange's reply is its own.
    ASSERT_TRUE(device.send("0001FFB8\r\n00830001FFB8\r\n"));
    linkState.lastStepTime = 0.5;
    exchangeSample(1.0, 0.0, 3.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, -ONE);
    EXPECT_EQ(angle, -ONE);
    EXPECT_EQ(requests(), "1\r\n2\r\n3\r\n");
    // The half line that came by the deadline was that request's reply, a
    // garbled one: its rest and the whole copy after it answer nothing, and
    // go while the link waits for quiet.
    EXPECT_EQ(
        logEndMismatch(exchangeLog(), {exchangeLine(1.0, 0.5, "-1.000000", "-1.000000"),
                                       exactLine("input dropped; 24 bytes: while resynchronising"),
                                       windowNotKnownLine()}),
        "")
        << exchangeLog();
}

// A reply more than a second late, or never: the step it was late for is
// NaN, and the next step shows its own reading, whether the late reply
// comes during that step's wait, ahead of its own, or never comes.
struct LateCase {
    const char *name;
    int lateMs;  // the second reply comes this late; -1: never
};

class LateReply : public Exchange, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateReply, CostsOnlyTheStepItWasLateFor)
{
    const LateCase &c = GetParam();
    int answered = 0;
    int lateMs = c.lateMs;
    device.startResponder([&answered, lateMs](const std::string &) {
        answered++;
        if (answered == 2) {
            if (lateMs < 0) {
                return std::string();
            }
            usleep((useconds_t)lateMs * 1000);
            return std::string("00830001FFB8\r\n");
        }
        return answered == 3 ? std::string("FF7DFFFE0048\r\n") : std::string("000000000009\r\n");
    });
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    EXPECT_EQ(rate, 0.0);
    linkState.lastStepTime = 0.0;
    exchangeSample(0.5, 0.0, 2.0, &rate, &angle);
    EXPECT_TRUE(isnan(rate) && isnan(angle)) << "no reply within the second";
    linkState.lastStepTime = 0.5;
    exchangeSample(1.0, 0.0, 3.0, &rate, &angle);
    EXPECT_EQ(rate, -ONE) << "the step after shows another request's reading";
    EXPECT_EQ(angle, -ONE);
    // And the one after that is as any other.
    linkState.lastStepTime = 1.0;
    auto start = std::chrono::steady_clock::now();
    exchangeSample(1.5, 0.0, 4.0, &rate, &angle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    device.stopResponder();
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(requests(), "1\r\n2\r\n3\r\n4\r\n");
    if (c.lateMs >= 0) {
        // The late reply's line says it came 1.3 s or 1.8 s (and some
        // milliseconds) after its request.
        bool named = false;
        for (const std::string &line : test_support::linesOf(exchangeLog())) {
            LogLine parsed;
            if (parseLogLine(line.data(), line.size(), &parsed) ==
                    LOG_LINE_INPUT_DROPPED_LATE_REPLY &&
                parsed.bytes == 14) {
                named = named || parsed.lateMs / 100 == 13 || parsed.lateMs / 100 == 18;
            }
        }
        EXPECT_TRUE(named) << exchangeLog();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LateReply,
                         ::testing::Values(LateCase{"by1300ms", 1300}, LateCase{"by1800ms", 1800},
                                           LateCase{"never", -1}),
                         [](const ::testing::TestParamInfo<LateCase> &info) {
                             return info.param.name;
                         });

// A device that goes away (its side of the pty closes), before the request
// or while the link waits for the reply: the port is closed with one log
// line after the exchange's own, and later exchanges return at once.
class DeviceGoesAway : public Exchange, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceGoesAway, PortIsClosedAndLaterExchangesReturnAtOnce)
{
    bool whileAwaitingReply = GetParam();
    if (whileAwaitingReply) {
        device.startResponder([this](const std::string &) {
            device.hangUp();
            return std::string();
        });
    } else {
        device.hangUp();
    }
    auto start = std::chrono::steady_clock::now();
    exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(isnan(rate));
    EXPECT_TRUE(isnan(angle));
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);

    start = std::chrono::steady_clock::now();
    exchangeSample(0.5, 0.0, 1.0, &rate, &angle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(isnan(rate));
    EXPECT_EQ(logMismatch(exchangeLog(),
                          {exchangeLine(0.0, -1.0, "nan", "nan"), exactLine("port lost; closed"),
                           exchangeLine(0.5, -1.0, "nan", "nan")}),
              "")
        << exchangeLog();
}

INSTANTIATE_TEST_SUITE_P(When, DeviceGoesAway, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "whileAwaitingReply" : "beforeTheRequest";
                         });

}  // namespace
