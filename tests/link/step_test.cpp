// The step logic through the four entry points, with a scripted device on
// a real pseudo-terminal answering each request from a queue of replies.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "clock_fast.h"
#include "device_fixture.h"
#include "gyro_counts.h"
#include "log_expect.h"
#include "test_files.h"

namespace {

// NaN compares unequal to everything, itself included, so the tests check NaN outputs with isnan
// instead of EXPECT_EQ.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
using test_support::angleOf;
using test_support::rateOf;
using test_support::replyLine;

class Steps : public DeviceOnCom5 {
protected:
    void SetUp() override
    {
        DeviceOnCom5::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        // The greeting is answered without touching the queue, so a test queues replies for its
        // exchanges only, however often it starts the link.
        device.startResponder([this](const std::string &line) {
            if (line == "***\r\n") {
                return std::string("OK\r\n");
            }
            // The responder runs on the device's thread while the test queues from its own, so
            // both sides take this lock before using replies.
            std::lock_guard<std::mutex> lock(mutex);
            if (replies.empty()) {
                return std::string();  // silent: the exchange would wait
            }
            std::string reply = replies.front();
            replies.pop_front();
            return reply;
        });
    }

    void queue(const std::string &reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(reply);
    }

    // The list becomes the block's parameter bytes, the first of which is the port number.
    // discState is not reset here; a test that wants a fresh one for another run sets it itself.
    void start(std::initializer_list<int8_t> param = {5})
    {
        std::basic_string<int8_t> bytes(param);
        linkStart(&discState, bytes.data(), (int32_t)bytes.size());
    }

    // One step of one instance: outputs, then update.
    std::pair<double, double> step(double t, double a = 0.0, double b = 0.0)
    {
        // Neither output is expected to be 12345.0 in these tests, so an entry point that left an
        // output unwritten would be noticed.
        double rate = 12345.0;
        double angle = 12345.0;
        const int8_t param[1] = {5};
        // Outputs go first and update second, with the same inputs, time and state. The returned
        // pair is read after both calls, so it would also show a change made by update.
        linkOutputs(&a, &b, &t, &rate, &angle, &discState, param, 1);
        linkUpdate(&a, &b, &t, &rate, &angle, &discState, param, 1);
        return {rate, angle};
    }

    void terminate()
    {
        const int8_t param[1] = {5};
        linkTerminate(&discState, param, 1);
    }

    // Bytes received by the device so far, excluding greetings.
    std::string requests()
    {
        std::string all = device.received();
        std::vector<std::string> lines = test_support::linesOf(all);
        bool lastEnded = !all.empty() && all.back() == '\n';
        std::string out;
        for (size_t k = 0; k < lines.size(); ++k) {
            if (lines[k] != "***\r") {
                out += lines[k] + (k + 1 < lines.size() || lastEnded ? "\n" : "");
            }
        }
        return out;
    }

    int greetings() const
    {
        std::string all = device.received();
        int n = 0;
        // Counts one greeting for each setup that reached the device, which is how the tests tell
        // a real opening of the port from a start that did nothing.
        for (size_t at = all.find("***\r\n"); at != std::string::npos;
             at = all.find("***\r\n", at + 1)) {
            n++;
        }
        return n;
    }

    // The request bytes take a moment to reach the device's thread.
    void awaitReceived(size_t bytes) { device.waitReceived(bytes, 1000); }

    std::mutex mutex;
    std::deque<std::string> replies;
    double discState = 0.0;
};

TEST_F(Steps, StateTableThroughTwoRuns)
{
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(linkState.opened, 0);
    EXPECT_EQ(linkState.lastStepTime, -1.0);

    // Run 1.
    start();
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
    PortHandle port = linkState.portHandle;
    EXPECT_EQ(linkState.opened, 1);
    EXPECT_EQ(linkState.lastStepTime, -1.0);
    EXPECT_EQ(linkState.heldRate, 0.0);
    EXPECT_EQ(linkState.heldAngle, 0.0);
    EXPECT_EQ(linkState.zeroOffset, 0.0);

    queue(replyLine(200, 450000));
    queue(replyLine(-100, 449000));
    auto first = step(0.0, 3.0, 4.0);
    EXPECT_EQ(first.first, rateOf(200));
    EXPECT_EQ(first.second, 0.0);
    EXPECT_EQ(discState, 1.0);
    EXPECT_EQ(linkState.lastStepTime, 0.0);
    EXPECT_EQ(linkState.zeroOffset, angleOf(450000));
    EXPECT_EQ(linkState.heldRate, rateOf(200));
    EXPECT_EQ(linkState.heldAngle, 0.0);

    auto second = step(0.01, 1.0, 1.0);
    EXPECT_EQ(second.first, rateOf(-100));
    EXPECT_EQ(second.second, angleOf(449000) - angleOf(450000));
    EXPECT_EQ(linkState.heldAngle, angleOf(449000) - angleOf(450000));
    EXPECT_EQ(linkState.zeroOffset, angleOf(450000));

    // A hold repeats the outputs and touches neither device nor log.
    std::string log = readLog();
    auto held = step(0.01, 9.0, 9.0);
    EXPECT_EQ(held, second);
    EXPECT_EQ(readLog(), log);
    awaitReceived(5 + 3 + 3);
    EXPECT_EQ(requests(), "7\r\n2\r\n");

    using test_support::exactLine;
    using test_support::exchangeLine;
    EXPECT_EQ(
        test_support::logMismatch(
            log,
            {exactLine("fopen; COM5, 115200 baud"),
             exactLine("fopen success " + std::to_string((int)port)), exactLine("start sleep"),
             exactLine("end sleep"), exactLine("end init"),
             exchangeLine(0.0, -1.0, "1.526718", "3.435115"), test_support::windowNotKnownLine(),
             exchangeLine(0.01, 0.0, "-0.763359", "3.427481"), test_support::windowNotKnownLine()}),
        "")
        << log;

    terminate();
    EXPECT_EQ(linkState.portHandle, port) << "the end of a run keeps the port";
    EXPECT_EQ(linkState.opened, 0);
    EXPECT_EQ(linkState.lastStepTime, -1.0);
    EXPECT_EQ(linkState.heldRate, 0.0);
    EXPECT_EQ(linkState.heldAngle, 0.0);
    EXPECT_EQ(linkState.zeroOffset, angleOf(450000));

    // Run 2: the port is opened again, and the first exchange takes a new zero.
    discState = 0.0;
    start();
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(greetings(), 2);
    EXPECT_EQ(linkState.opened, 1);
    EXPECT_EQ(linkState.lastStepTime, -1.0);
    EXPECT_EQ(linkState.zeroOffset, angleOf(450000));
    std::string newLog = readLog();
    EXPECT_EQ(std::count(newLog.begin(), newLog.end(), '\n'), 5) << "the setup empties the log";

    queue(replyLine(5, -20000));
    auto again = step(0.0);
    EXPECT_EQ(again.first, rateOf(5));
    EXPECT_EQ(again.second, 0.0);
    EXPECT_EQ(linkState.zeroOffset, angleOf(-20000));
}

// ---- step times: what exchanges, what holds -------------------------------------

// What a step gives: zeros (no exchange yet), the outputs held from the
// step before, or a reading: reply `reply`'s rate, and its angle less the
// zero of reply `zero`.
struct StepOut {
    enum Kind { zeros, held, reading } kind;
    int reply = 0;
    int zero = 0;
};
const StepOut ZEROS = {StepOut::zeros};
const StepOut HELD = {StepOut::held};
StepOut reading(int reply, int zero)
{
    return {StepOut::reading, reply, zero};
}

struct TimedStep {
    double t;
    StepOut out;
    bool clockNaN = false;  // the step clock made NaN before the step
    double clock = NaN;     // the step clock after it (NaN: not looked at)
    int opened = -1;        // linkState.opened after it (-1: not looked at)
};

struct StepTimeCase {
    const char *name;
    std::vector<std::pair<int, int>> replies;  // rate and angle counts, in order
    std::vector<TimedStep> steps;
    int requests;       // "0\r\n" sent this many times
    double clockAfter;  // the step clock at the end (NaN: not looked at)
    int openedAfter;
    int zeroAfter;  // the reply whose angle is the zero at the end, -1: not looked at
};

class StepTimes : public Steps, public ::testing::WithParamInterface<StepTimeCase> {};

TEST_P(StepTimes, ExchangeOnlyWhenTheyPassTheClock)
{
    const StepTimeCase &c = GetParam();
    start();
    for (const auto &reply : c.replies) {
        queue(replyLine(reply.first, reply.second));
    }
    std::pair<double, double> before = {0.0, 0.0};
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const TimedStep &timed = c.steps[k];
        if (timed.clockNaN) {
            linkState.lastStepTime = NaN;
        }
        std::pair<double, double> out = step(timed.t);
        std::pair<double, double> expected = before;
        if (timed.out.kind == StepOut::zeros) {
            expected = {0.0, 0.0};
        } else if (timed.out.kind == StepOut::reading) {
            const auto &reply = c.replies[(size_t)timed.out.reply];
            expected = {rateOf(reply.first),
                        angleOf(reply.second) - angleOf(c.replies[(size_t)timed.out.zero].second)};
        }
        EXPECT_EQ(out, expected) << "step " << k << " at " << timed.t;
        if (!std::isnan(timed.clock)) {
            EXPECT_EQ(linkState.lastStepTime, timed.clock) << "step " << k;
        }
        if (timed.opened >= 0) {
            EXPECT_EQ(linkState.opened, timed.opened) << "step " << k;
        }
        before = out;
    }
    std::string requested;
    for (int k = 0; k < c.requests; ++k) {
        requested += "0\r\n";
    }
    awaitReceived(5 + requested.size());
    EXPECT_EQ(requests(), requested);
    if (!std::isnan(c.clockAfter)) {
        EXPECT_EQ(linkState.lastStepTime, c.clockAfter);
    }
    EXPECT_EQ(linkState.opened, c.openedAfter);
    if (c.zeroAfter >= 0) {
        EXPECT_EQ(linkState.zeroOffset, angleOf(c.replies[(size_t)c.zeroAfter].second));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, StepTimes,
    ::testing::Values(
        // A step time that falls back holds until it passes the clock again.
        StepTimeCase{"fallingBack", {{1, 1000}, {2, 2000}},
                     {{2.0, reading(0, 0)}, {1.5, HELD}, {2.0, HELD}, {2.5, reading(1, 0)}},
                     2, 2.5, 0, 0},
        // A run that starts at -1 or below holds its zeros: -1 is the clock's own start.
        StepTimeCase{"fromMinusOneOrBelow", {},
                     {{-3.0, ZEROS}, {-1.0, ZEROS}, {-1.0, ZEROS}},
                     0, -1.0, 1, -1},
        // While the clock is negative, each exchange takes the zero again.
        StepTimeCase{"negative", {{1, 1000}, {1, 2000}, {1, 3000}, {1, 5000}},
                     {{-0.5, reading(0, 0)}, {-0.25, reading(1, 1)}, {0.0, reading(2, 2)},
                      {0.5, reading(3, 2)}},
                     4, 0.5, 1, 2},
        // NaN fails every comparison: a NaN step time holds, and so does a
        // NaN clock (3.0 clears opened on the hold path).
        StepTimeCase{"notANumber", {{131, 131000}},
                     {{0.5, reading(0, 0)}, {NaN, HELD, false, 0.5, 1}, {3.0, HELD, true}},
                     1, NaN, 0, 0},
        // -Inf never passes the clock; +Inf passes it once, and nothing after it.
        StepTimeCase{"infinite", {{131, 131000}, {262, 262000}},
                     {{-Inf, ZEROS, false, -1.0, 1}, {Inf, reading(0, 0), false, Inf, 0}, {Inf, HELD},
                      {1e308, HELD}},
                     1, Inf, 0, 0}),
    [](const ::testing::TestParamInfo<StepTimeCase> &info) { return info.param.name; });
// clang-format on

struct WrapCase {
    const char *name;
    double zeroOffset;
    int32_t angleCount;
    double angleOut;   // after the offset and the wrap
    double heldAngle;  // after the offset, before the wrap
};

class ExchangeWrap : public Steps, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ExchangeWrap, OffsetIsRemovedThenTheAngleIsWrapped)
{
    const WrapCase &c = GetParam();
    start();
    // With the clock at 0.0 the step at 0.5 is not the run's first exchange, so the zero set by
    // hand on the next line is used and not replaced by the reading.
    linkState.lastStepTime = 0.0;  // a later exchange of the run
    linkState.zeroOffset = c.zeroOffset;
    queue(replyLine(131, c.angleCount));
    auto out = step(0.5);
    EXPECT_EQ(out.second, c.angleOut);
    EXPECT_EQ(linkState.heldAngle, c.heldAngle);
    EXPECT_EQ(out.first, rateOf(131)) << "the rate is neither offset nor wrapped";
    // A hold gives the same, wrapped again from the held value.
    EXPECT_EQ(step(0.5).second, c.angleOut);
}

// Computed with the same conversion as the link's readings, because the outputs are compared for
// exact equality and a plain 170.0 might differ in the last bits.
const double A170 = angleOf(22270000);  // about 170 degrees

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeWrap,
    ::testing::Values(WrapCase{"plus170minus170", -170.0, 22270000, (A170 + 170.0) - 360.0,
                               A170 + 170.0},
                      WrapCase{"minus170plus170", 170.0, -22270000, (-A170 - 170.0) + 360.0,
                               -A170 - 170.0},
                      WrapCase{"zeroMinus180", 180.0, 0, 180.0, -180.0},
                      WrapCase{"noWrap", 10.0, 22270000, A170 - 10.0, A170 - 10.0}),
    [](const ::testing::TestParamInfo<WrapCase> &info) { return info.param.name; });
// clang-format on

TEST_F(Steps, HoldWrapsTheHeldAngle)
{
    start();
    // Puts the clock beyond the step time used below, so each step is a hold and needs no queued
    // reply.
    linkState.lastStepTime = 5.0;
    // Each pair is the held angle and the output expected from it. The output range includes 180
    // but not -180, so -180 comes out as 180.
    for (auto held :
         {std::pair<double, double>{340.0, -20.0}, {-340.0, 20.0}, {-180.0, 180.0}, {90.0, 90.0}}) {
        linkState.heldRate = 1.25;
        linkState.heldAngle = held.first;
        auto out = step(0.5);
        EXPECT_EQ(out.first, 1.25);
        EXPECT_EQ(out.second, held.second) << held.first;
        EXPECT_EQ(linkState.heldAngle, held.first) << "a hold does not change what is held";
    }
}

struct OpenedCase {
    const char *name;
    double clock;
    double t;
    int openedAfter;
};

class OpenedClearing : public Steps, public ::testing::WithParamInterface<OpenedCase> {};

TEST_P(OpenedClearing, StepTimeOfOneOrMoreClearsOpenedOnEitherPath)
{
    const OpenedCase &c = GetParam();
    start();
    linkState.lastStepTime = c.clock;
    // Only the two exchange cases use this reply; in the hold cases it stays queued.
    queue(replyLine(131, 131000));
    step(c.t);
    EXPECT_EQ(linkState.opened, c.openedAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenedClearing,
                         ::testing::Values(OpenedCase{"exchangeAt0999", 0.5, 0.999, 1},
                                           OpenedCase{"exchangeAt1", 0.5, 1.0, 0},
                                           OpenedCase{"holdAt0999", 2.0, 0.999, 1},
                                           OpenedCase{"holdAt1", 2.0, 1.0, 0}),
                         [](const ::testing::TestParamInfo<OpenedCase> &info) {
                             return info.param.name;
                         });

TEST_F(Steps, SecondStartInARunDoesNothing)
{
    start();
    PortHandle port = linkState.portHandle;
    queue(replyLine(131, 131000));
    auto out = step(0.5);
    // Names another port on purpose. A start that took effect would set the held rate back to 0.0,
    // so the unchanged rate shows that it was ignored.
    start({9});
    EXPECT_EQ(linkState.portHandle, port);
    EXPECT_EQ(linkState.heldRate, out.first);
    EXPECT_EQ(greetings(), 1);
}

TEST_F(Steps, StartAfterAStepAtOneOpensThePortAgain)
{
    start();
    queue(replyLine(131, 131000));
    // A step at 1.0 clears the opened mark, so the next start is a full one even though terminate
    // was not called.
    step(1.0);
    double offset = linkState.zeroOffset;
    start();
    EXPECT_EQ(greetings(), 2);
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(linkState.heldRate, 0.0);
    EXPECT_EQ(linkState.heldAngle, 0.0);
    // Unlike terminate, a start leaves the clock as it is, so after this one a step must be later
    // than 1.0 to be an exchange.
    EXPECT_EQ(linkState.lastStepTime, 1.0);
    EXPECT_EQ(linkState.zeroOffset, offset);
}

TEST_F(Steps, TerminateTwiceChangesNothingMore)
{
    start();
    queue(replyLine(131, 131000));
    step(0.5);
    terminate();
    LinkState once = linkState;
    terminate();
    // Compares the whole structure byte by byte, so every field is covered without being named
    // here.
    EXPECT_EQ(memcmp(&once, &linkState, sizeof once), 0);
}

TEST_F(Steps, PortNumberIsTheParametersFirstElement)
{
    start({5, 7});
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN);
    // rfind with position 0 can match only at the beginning of the text, so this checks the log's
    // first line.
    EXPECT_EQ(readLog().rfind("fopen; COM5, 115200 baud\n", 0), 0u) << readLog();
}

TEST_F(Steps, FailedSetupStillMarksOpenedAndExchangesGiveNaN)
{
    start({-3});
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    // The opened mark means that a start was made, not that it succeeded. That is why the start on
    // port 5 below is ignored, and why the device receives nothing although it is there to answer.
    EXPECT_EQ(linkState.opened, 1);
    EXPECT_EQ(readLog(), "fopen; COM-3, 115200 baud\nfopen failure 1\n");
    auto out = step(0.0);
    EXPECT_TRUE(isnan(out.first));
    EXPECT_TRUE(isnan(out.second));
    start({5});
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN) << "not retried within the run";
    EXPECT_EQ(device.received(), "");
}

// With no parameter bytes the port number is taken as 0, and the setup then fails as it would for
// any absent port.
TEST_F(Steps, MissingParameterNamesNoDevice)
{
    linkStart(&discState, nullptr, 0);
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(linkState.opened, 1);
    EXPECT_EQ(readLog(), "fopen; COM0, 115200 baud\nfopen failure 1\n");
}

TEST_F(Steps, TwoInstancesShareOneExchangePerStep)
{
    start();
    start({6});  // the second instance's start finds the link opened
    queue(replyLine(131, 131000));
    queue(replyLine(262, 262000));
    auto firstInstance = step(0.0, 3.0, 0.0);
    // Same time as the first instance, so this is a hold: it gets the first one's reading, and its
    // own input 9.0 is never sent.
    auto secondInstance = step(0.0, 9.0, 0.0);
    EXPECT_EQ(firstInstance, secondInstance);
    auto later = step(0.1, 4.0, 0.0);
    EXPECT_EQ(step(0.1, 8.0, 0.0), later);
    awaitReceived(5 + 6);
    EXPECT_EQ(requests(), "3\r\n4\r\n") << "only the first instance of a step reaches the device";
    EXPECT_EQ(greetings(), 1);
}

// The link tells a block whose start found it open on another port, so that
// the block can refuse: its own port would never be opened, and it would
// show the other block's readings.
TEST_F(Steps, StartOnAnotherPortIsToldApart)
{
    // Returns 1 when the given parameter names a port other than the link's, and then fills in the
    // link's port and the named one.
    auto namesAnother = [](std::initializer_list<int8_t> param, int *linked, int *named) {
        std::basic_string<int8_t> bytes(param);
        return linkNamesAnotherPort(bytes.data(), (int32_t)bytes.size(), linked, named);
    };
    int linked = 0;
    int named = 0;
    EXPECT_EQ(namesAnother({6}, &linked, &named), 0) << "nothing is open before a start";
    start({5});
    EXPECT_EQ(namesAnother({5}, &linked, &named), 0);
    EXPECT_EQ(namesAnother({5, 7}, &linked, &named), 0) << "only the first element names the port";
    // This start is ignored because the link is already open, which is the situation the block has
    // to detect: it asked for 6 and the link stays on 5.
    start({6});
    ASSERT_EQ(namesAnother({6}, &linked, &named), 1);
    EXPECT_EQ(linked, 5);
    EXPECT_EQ(named, 6);
    EXPECT_EQ(greetings(), 1) << "the other port is never opened";

    // After the run, the next run's start opens the port it names.
    terminate();
    EXPECT_EQ(namesAnother({6}, &linked, &named), 0);
    // The setup on port 0 fails, yet the link counts as started on it. A block naming port 5 is
    // therefore told that it differs, with 0 as the linked port.
    start({0});
    EXPECT_EQ(namesAnother({0}, &linked, &named), 0)
        << "a port that failed to open is still the link's";
    ASSERT_EQ(namesAnother({5}, &linked, &named), 1);
    EXPECT_EQ(linked, 0);
}

// Calls update alone, with no start before it and no parameter. It sets the state to 1.0 even for
// NaN and does not move the clock, not even for 7.0.
TEST_F(Steps, UpdateStoresOneWhateverTheStepTime)
{
    for (double t : {-5.0, 0.0, NaN, 7.0}) {
        double state = 0.0;
        double a = 0.0;
        double out = 0.0;
        linkUpdate(&a, &a, &t, &out, &out, &state, nullptr, 0);
        EXPECT_EQ(state, 1.0) << t;
    }
    EXPECT_EQ(linkState.lastStepTime, -1.0);
}

TEST_F(Steps, ReplyWithoutAngleDoesNotBecomeTheZero)
{
    start();
    // Not a valid reading, so both outputs become NaN. The exchange still counts: the clock moves,
    // and a second step at 0.0 holds without using up the next reply.
    queue("zz\r\n");
    queue(replyLine(131, 131000));
    queue(replyLine(131, 262000));
    auto garbled = step(0.0);
    EXPECT_TRUE(isnan(garbled.first));
    EXPECT_TRUE(isnan(garbled.second));
    EXPECT_TRUE(isnan(step(0.0).second)) << "a hold repeats the NaN";

    auto next = step(0.1);
    EXPECT_EQ(next.first, rateOf(131));
    EXPECT_EQ(next.second, 0.0) << "the first good angle becomes the zero";
    // Measured from the 131000 counts taken as the zero at 0.1, which leaves an angle of about 1.
    EXPECT_EQ(step(0.2).second, angleOf(262000) - angleOf(131000));
}

}  // namespace

namespace {

class RunAfterRun : public Steps {};

// A run that ended on a step whose reply never came leaves nothing owed to
// the next run: its start opens the port afresh, and its first step is as
// quick as any, with its own reading.
TEST_F(RunAfterRun, EndingOnASilentStepCostsTheNextRunNothing)
{
    start();
    queue(replyLine(131, 0));
    EXPECT_EQ(step(0.0).first, rateOf(131));
    std::pair<double, double> silent = step(0.01);  // no reply queued
    EXPECT_TRUE(std::isnan(silent.first));
    terminate();

    start();
    queue(replyLine(262, 0));
    auto begun = std::chrono::steady_clock::now();
    std::pair<double, double> first = step(0.0);
    auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(first.first, rateOf(262));
    // The last run's unanswered request would hold the step up to 2 s; its
    // own reply, and the watch for quiet after the run's first replies
    // (50 ms), take far less.
    EXPECT_LT(took, std::chrono::milliseconds(600)) << "the first step waited on the last run";
    terminate();
}

}  // namespace
