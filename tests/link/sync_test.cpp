// Which reply is whose, as tables of arrival times: a device that answers
// each request with one line, in order, within the time it has shown or
// never, with whatever it sends unasked, timed on the fast clock through
// the in-memory port. Steps are made back to back, as a host makes them
// when it is not paced.
//
// Hostile devices: every step must show its own request's reading or NaN,
// as each row says, and no step may take longer than the row's bound.
// Honest devices: every step shows its own reading, and no step waits past
// the device's reply window: its own reply, or the slowest of the replies
// of the steps before it (the last sixteen, one far slower than all the
// others left out), whichever is later; while the run has fewer than three
// replies, its reply and the line's quiet after it (50 ms).

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "clock_fast.h"
#include "fake_port.h"
#include "gyro_counts.h"
#include "link_fixture.h"

namespace {

const int EITHER = -1;  // the step may show its own reading or NaN
const int NAN_STEP = 0;
const int OWN = 1;  // the step shows its own request's reading

// Request k's reading: rate count 100 k, so that each tells its request.
std::string reading(int k, const char *end = "\r\n")
{
    std::string line = test_support::replyLine(100LL * k, 1000LL * k);
    return line.substr(0, line.size() - 2) + end;
}

// Request k answered `ms` after it went out.
FakeArrival answer(int k, int ms, const char *end = "\r\n")
{
    return FakeArrival{k, ms, reading(k, end)};
}

// Requests first..last each answered `ms` after it went out.
std::vector<FakeArrival> answered(int first, int last, std::vector<FakeArrival> more = {},
                                  int ms = 3)
{
    for (int k = first; k <= last; ++k) {
        more.push_back(answer(k, ms));
    }
    return more;
}

// A round trip of 1 to 30 ms that changes from request to request, the
// same in every run, its slowest first and again once in every 15 replies:
// a device that answers within the time it has shown.
int jitteryMs(int k)
{
    return k % 15 == 1 ? 30 : 1 + (k * 37 + 11) % 30;
}

std::vector<FakeArrival> jittery(int last, std::vector<FakeArrival> more = {})
{
    for (int k = 1; k <= last; ++k) {
        more.push_back(answer(k, jitteryMs(k)));
    }
    return more;
}

std::vector<int> own(int steps, std::vector<std::pair<int, int>> except = {})
{
    std::vector<int> shows((size_t)steps, OWN);
    for (const auto &step : except) {
        shows[(size_t)step.first - 1] = step.second;
    }
    return shows;
}

struct SyncCase {
    const char *name;
    std::vector<FakeArrival> arrivals;
    std::vector<int> shows;              // per step: OWN, NAN_STEP or EITHER
    const char *logSays;                 // a text the log must hold ("" for none)
    int boundMs;                         // no exchange takes longer
    int mayTakeOthers = 0;               // steps that may show another request's reading (a copy)
    std::vector<int> stepBoundsMs = {};  // where given, each step's own bound
    int minOwn = 0;                      // at least this many steps show their own
    const char *logNeverSays = "";       // a text the log must not hold
    int gapMs = 0;                       // the host's own time between two steps
};

std::vector<SyncCase> syncCases()
{
    std::vector<FakeArrival> stream;
    for (int ms = 0; ms < 3500; ms += 2) {
        stream.push_back(FakeArrival{0, ms, reading(77)});
    }
    // A stream that stops: a line every 10 ms for 1.3 s, then requests
    // answered after 3 ms. The device answers whichever request comes, so
    // request k (the kth to go out) is answered with reading k.
    std::vector<FakeArrival> streamThatStops = answered(1, 70);
    for (int ms = 0; ms < 1300; ms += 10) {
        streamThatStops.push_back(FakeArrival{0, ms, reading(77)});
    }
    // The first step waits out its second for quiet; each later one the
    // quiet span (50 ms) at most, its reply and the watch after it.
    std::vector<int> streamBounds(70, 110);
    streamBounds[0] = 1100;
    std::vector<FakeArrival> slowDevice;
    for (int k = 1; k <= 12; ++k) {
        slowDevice.push_back(answer(k, 30));
    }
    slowDevice.push_back(FakeArrival{10, 2, reading(77)});
    std::vector<FakeArrival> trickle = answered(1, 1, answered(3, 4));
    std::string second = reading(2);
    for (size_t k = 0; k < second.size(); ++k) {
        trickle.push_back(FakeArrival{2, 100 * (int)(k + 1), second.substr(k, 1)});
    }
    std::vector<FakeArrival> echoes;
    std::vector<FakeArrival> echoesAfter;
    for (int k = 1; k <= 6; ++k) {
        echoes.push_back(FakeArrival{k, 1, std::to_string(k) + "\r\n"});
        echoes.push_back(answer(k, 3));
        echoesAfter.push_back(answer(k, 3));
        echoesAfter.push_back(FakeArrival{k, 5, std::to_string(k) + "\r\n"});
    }
    std::vector<FakeArrival> crAlone;
    for (int k = 1; k <= 4; ++k) {
        crAlone.push_back(answer(k, 3, "\r"));
    }
    // Each reply sent twice, the copy 20 ms after it, by a device whose
    // replies take 55 ms.
    std::vector<FakeArrival> copies;
    for (int k = 1; k <= 10; ++k) {
        copies.push_back(answer(k, 55));
        copies.push_back(FakeArrival{k, 75, reading(k)});
    }
    // A device whose replies take 100 ms sends one of them twice.
    std::vector<FakeArrival> slowCopy = answered(1, 10, {FakeArrival{5, 130, reading(5)}}, 100);
    // Steady replies, then each one 2.1 s late.
    std::vector<FakeArrival> lateInARow = answered(1, 3);
    for (int k = 4; k <= 7; ++k) {
        lateInARow.push_back(answer(k, 2100));
    }
    // A stream beside a jittery device: a line every 200 ms.
    std::vector<FakeArrival> jitteryStream = jittery(40);
    for (int ms = 5; ms < 3000; ms += 200) {
        jitteryStream.push_back(FakeArrival{0, ms, reading(77)});
    }
    // Garbled replies to requests 5 and 7 of a steady device.
    std::vector<FakeArrival> garbled = answered(1, 4, answered(8, 10, answered(6, 6)));
    garbled.push_back(FakeArrival{5, 3, "0830001FFB8\r\n"});
    garbled.push_back(FakeArrival{7, 3, "+1+1+1+1+1+1\r\n"});
    // A garbled reply to request 5 of a steady device, then unasked lines
    // 40 ms apart: the next request waits until the line has been quiet
    // for 50 ms, past the last of them.
    std::vector<FakeArrival> burstAfterGarble = answered(1, 4, answered(6, 8));
    burstAfterGarble.push_back(FakeArrival{5, 3, "????????????\r\n"});
    for (int k = 1; k <= 3; ++k) {
        burstAfterGarble.push_back(FakeArrival{5, 3 + 40 * k, reading(70 + k)});
    }
    // The same for a device whose replies take 100 ms, the unasked lines
    // 150 ms apart: its quiet is twice its slowest reply.
    std::vector<FakeArrival> slowBurst = answered(1, 4, answered(6, 8), 100);
    slowBurst.push_back(FakeArrival{5, 100, "????????????\r\n"});
    for (int k = 1; k <= 2; ++k) {
        slowBurst.push_back(FakeArrival{5, 100 + 150 * k, reading(70 + k)});
    }
    // A device that showed its slowest reply, 30 ms, fifteen replies
    // before request 16, which it answers in 28 ms, an unasked reading
    // coming at 24 ms: the window still holds the 30 ms, three times its
    // other replies and no outlier.
    std::vector<FakeArrival> slowestLongAgo = {answer(1, 30)};
    for (int k = 2; k <= 18; ++k) {
        if (k != 16) {
            slowestLongAgo.push_back(answer(k, 10));
        }
    }
    slowestLongAgo.push_back(answer(16, 28));
    slowestLongAgo.push_back(FakeArrival{16, 24, reading(77)});
    // A jittery device, a stream line 1 ms after request 20, and request
    // 20's reply begun at 29 ms but ended only at 31 ms, after the window:
    // the line begun within the window is read to its end, and two readings
    // came for the request.
    std::vector<FakeArrival> replyBegunInTheWindow;
    for (int k = 1; k <= 25; ++k) {
        if (k != 20) {
            replyBegunInTheWindow.push_back(answer(k, jitteryMs(k)));
        }
    }
    replyBegunInTheWindow.push_back(FakeArrival{20, 1, reading(77)});
    replyBegunInTheWindow.push_back(FakeArrival{20, 29, reading(20).substr(0, 1)});
    replyBegunInTheWindow.push_back(FakeArrival{20, 31, reading(20).substr(1)});
    // A device that answers at once, sends each reply again 20 ms later,
    // and takes the next request only then: the copy of the last reading,
    // after the window, is no reply; the reply right after it is.
    std::vector<FakeArrival> copiedLate = answered(1, 3, {}, 0);
    for (int k = 4; k <= 10; ++k) {
        copiedLate.push_back(FakeArrival{k, 20, reading(k - 1)});
        copiedLate.push_back(FakeArrival{k, 21, reading(k)});
    }
    std::vector<FakeArrival> copiedBefore;
    for (int k = 1; k <= 8; ++k) {
        copiedBefore.push_back(answer(k, 3));
        copiedBefore.push_back(FakeArrival{k, 8, reading(k)});
    }
    // Replies of 16 or 19 ms in turn: a spread of 3 ms, more than the blur
    // of an eighth of 16 ms, so the window is watched to its end; request
    // 9's reply at 19 ms comes after an unasked reading at 17 ms.
    std::vector<FakeArrival> narrowJitter;
    for (int k = 1; k <= 12; ++k) {
        narrowJitter.push_back(answer(k, k % 2 == 0 ? 16 : 19));
    }
    narrowJitter.push_back(FakeArrival{9, 17, reading(77)});
    // clang-format off
    return {
        // Each reply sent again 5 ms later by a host that takes 10 ms between
        // its steps: the copy comes before the next request, alone, and
        // changes nothing, so the request goes at once.
        {"copy_of_the_reply_before_the_next_request", copiedBefore, own(8), "unasked lines", 60, 0,
         {60, 60, 60, 10, 10, 10, 10, 10}, 0, "", 10},
        {"a_reply_begun_within_the_window", replyBegunInTheWindow, own(25, {{20, NAN_STEP}}),
         "reading not taken: another line came with it", 1100},
        {"each_reply_copied_20_ms_later_by_a_device_that_answers_at_once", copiedLate, own(10),
         "unasked lines", 100},
        {"a_spread_wider_than_the_blur_is_watched", narrowJitter, own(12, {{9, NAN_STEP}}),
         "reading not taken: another line came with it", 1100},
        {"quiet_outlasts_a_burst_with_gaps", burstAfterGarble, own(8, {{5, NAN_STEP}}), "", 1100, 0,
         {60, 60, 60, 10, 10, 200, 10, 10}},
        {"quiet_is_twice_the_slowest_reply", slowBurst, own(8, {{5, NAN_STEP}}), "", 1100},
        {"window_holds_the_slowest_of_its_last_16", slowestLongAgo, own(18, {{16, NAN_STEP}}),
         "reading not taken: another line came with it", 1100},
        {"answered_after_3ms", answered(1, 6), own(6), "", 60},
        // One late reply costs its own step: the next request waits for it,
        // drops it, and gets its own reply.
        // The step after waits only until the late reply comes, and the
        // one after that not at all.
        {"late_by_1300ms", answered(1, 1, answered(3, 5, {answer(2, 1300)})), own(5, {{2, NAN_STEP}}),
         ": a late reply, 13", 1100, 0, {60, 1010, 420, 60, 10}},
        // A request never answered: the next one waits until it can no
        // longer be, then gets its own.
        {"never_answered", answered(1, 1, answered(3, 5)), own(5, {{2, NAN_STEP}}), "", 1100, 0,
         {60, 1010, 1070, 60, 10}},
        {"late_replies_in_a_row", answered(1, 1, answered(4, 6, {answer(2, 1200), answer(3, 1200)})),
         own(6, {{2, NAN_STEP}, {3, NAN_STEP}}), ": a late reply, 12", 1300},
        // A reply that comes in the last milliseconds before it can no
        // longer come is a late reply, not a stream: the request after it
        // goes at once.
        {"late_reply_at_the_horizon", answered(1, 3, answered(5, 6, {answer(4, 1990)})),
         own(6, {{4, NAN_STEP}}), ": a late reply, 19", 1100, 0, {60, 60, 60, 1010, 1010, 10}, 0,
         "no request sent"},
        // A device stopped for 2.5 s, which then answers both requests it
        // got meanwhile at once: neither is taken for the other.
        {"stopped_for_2_5_s",
         answered(1, 1, answered(4, 6, {FakeArrival{2, 2500, reading(2)}, FakeArrival{2, 2502, reading(3)}})),
         own(6, {{2, NAN_STEP}, {3, NAN_STEP}}), "reading not taken: it came later than any reply", 2100},
        // The same, 50 ms between the two answers, once the run knows the
        // device answers in 3 ms.
        {"stopped_for_2_5_s_then_answers_50_ms_apart",
         answered(1, 3, answered(6, 8, {FakeArrival{4, 2500, reading(4)}, FakeArrival{4, 2550, reading(5)}})),
         own(8, {{4, NAN_STEP}, {5, NAN_STEP}}), "reading not taken: it came later than any reply", 2100},
        // Steady replies, then every one 2.1 s late, beyond the 2 s a reply
        // may take: each such step is NaN, never the reading of the request
        // before, and the lag does not grow.
        {"replies_2_1_s_late_in_a_row", lateInARow,
         own(7, {{4, NAN_STEP}, {5, NAN_STEP}, {6, NAN_STEP}, {7, NAN_STEP}}),
         "reading not taken: it came later than any reply of this run", 2100},
        {"junk_line_just_before_a_reply", answered(1, 1, answered(3, 4, {FakeArrival{2, 1, "WARN\r\n"}, answer(2, 3)})),
         own(4), "unasked lines", 1100},
        // A copy a few ms later may cost the step that takes it, no more.
        {"copy_a_few_ms_later", answered(1, 7, {FakeArrival{2, 8, reading(2)}}),
         own(7, {{4, EITHER}, {5, EITHER}}), "", 1100, 1},
        // Every reply sent again 20 ms later: the copy comes sooner after
        // the next request than the device answers, so it is no reply.
        {"each_reply_copied_20_ms_later", copies, own(10), "unasked lines", 200},
        {"slow_device_copies_one_reply", slowCopy, own(10, {{6, EITHER}}), "", 400},
        {"lines_waiting_before_the_first_request",
         answered(1, 4, {FakeArrival{0, 0, "BOOT v1.2\r\n" + reading(50) + reading(51)}}), own(4),
         "input dropped; 39 bytes: unasked lines", 120},
        {"echo_of_each_request", echoes, own(6), "an echo of the request", 60},
        // The echo comes after the reply, during the next step: skipped too,
        // with no wait for quiet.
        {"echo_after_each_reply", echoesAfter, own(6), "an echo of the request", 60, 0,
         {60, 60, 60, 10, 10, 10}},
        // A line ended by CR alone is whole: nothing waits for an LF.
        {"replies_end_with_cr_alone", crAlone, own(4), "", 60},
        // A reading that the deadline ends is taken, and owes nothing.
        {"reply_without_its_line_end", answered(1, 1, answered(3, 4, {answer(2, 3, "")})), own(4), "",
         1010},
        {"reply_whose_line_end_comes_late",
         answered(1, 1, answered(3, 4, {answer(2, 3, ""), FakeArrival{2, 1200, "\r\n"}})), own(4), "",
         1010},
        // What trickles in after the deadline is dropped as it comes.
        {"reply_trickling_past_its_deadline", trickle, own(4, {{2, NAN_STEP}}), "unasked lines", 1100},
        // A reading much sooner than a slow device answers is one already
        // on its way: not taken, when the device's own reply comes too.
        {"reading_much_sooner_than_the_runs", slowDevice, own(12, {{10, NAN_STEP}}),
         "reading not taken: another line came with it", 1100},
        // A garbled reply is its request's: NaN, and the next request waits
        // only for the line's quiet, not for a reply that may still come.
        {"garbled_replies_cost_the_quiet", garbled, own(10, {{5, NAN_STEP}, {7, NAN_STEP}}), "", 1100, 0,
         {60, 60, 60, 10, 10, 60, 10, 60, 10, 10}},
        // A jittery device and one unasked reading 12 ms after request 6:
        // two readings came for that request, and no later step is shifted.
        {"jittery_with_one_unasked_reading", jittery(12, {FakeArrival{6, 12, reading(77)}}),
         own(12, {{6, NAN_STEP}}), "reading not taken: another line came with it", 100},
        {"jittery_beside_a_stream_every_200_ms", jitteryStream,
         std::vector<int>(40, EITHER), "", 1100, 0, {}, 20},
        // A device that never stops sending gets no request.
        {"stream_of_valid_lines", stream, {NAN_STEP, NAN_STEP, NAN_STEP},
         "no request sent: the device sends unasked lines without pause", 1100},
        // Once a step found the line never quiet, each later step costs at
        // most the quiet span while the device still sends; the first step
        // after it stops reads again.
        {"stream_that_stops", streamThatStops, std::vector<int>(70, EITHER),
         "no request sent: the device sends unasked lines without pause", 1100, 0, streamBounds, 20},
    };
    // clang-format on
}

// A fresh in-memory port, given up again at the end.
class OnTheFakePort : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        fakePort = FakePort{};
    }
    void TearDown() override
    {
        adoptLinkPort(PORT_NOT_OPEN);
        InTempFolder::TearDown();
    }
};

// A row prints as its name in gtest's messages.
void PrintTo(const SyncCase &row, std::ostream *out)
{
    *out << row.name;
}

class Sync : public OnTheFakePort, public ::testing::WithParamInterface<SyncCase> {
protected:
    // Step k (from 1) sends command k; what it showed, how long it waited
    // and which request it sent (0 when none went out). The waits are the
    // fast clock's, which the link's waits move on and nothing else: a
    // busy machine makes them shorter, never longer.
    struct Step {
        double rate;
        double angle;
        int64_t tookMs;
        int request;
    };
    Step step(int k)
    {
        Step made{0.0, 0.0, 0, 0};
        size_t linesBefore = fakePort.linesOutAtMs.size();
        int64_t start = clockFastSleptMs();
        exchangeSample(0.01 * k, 0.0, k, &made.rate, &made.angle);
        made.tookMs = clockFastSleptMs() - start;
        linkState.lastStepTime = 0.01 * k;
        if (fakePort.linesOutAtMs.size() > linesBefore) {
            made.request = (int)fakePort.linesOutAtMs.size();
        }
        return made;
    }
};

bool showsReadingOf(const double rate, const double angle, int request)
{
    return rate == test_support::rateOf(100LL * request) &&
           angle == test_support::wrapAngle(test_support::angleOf(1000LL * request));
}

TEST_P(Sync, EachStepShowsItsOwnReadingOrNaN)
{
    const SyncCase &c = GetParam();
    fakePort.arrivals = c.arrivals;
    fakePort.openedAtMs = portSteadyMs();
    adoptLinkPort(fakePort.handle);
    writeLog("");
    int others = 0;
    int owns = 0;
    for (size_t k = 0; k < c.shows.size(); ++k) {
        int command = (int)k + 1;
        if (k > 0) {
            portSleep(c.gapMs);
        }
        Step made = step(command);
        EXPECT_LE(made.tookMs, c.boundMs) << "step " << command;
        if (k < c.stepBoundsMs.size()) {
            EXPECT_LE(made.tookMs, c.stepBoundsMs[k]) << "step " << command;
        }
        int want = c.shows[k];
        if (isnan(made.rate) || isnan(made.angle)) {
            EXPECT_TRUE(isnan(made.rate) && isnan(made.angle)) << "step " << command;
            EXPECT_NE(want, OWN) << "step " << command << " is NaN";
            continue;
        }
        EXPECT_NE(want, NAN_STEP) << "step " << command << " shows " << made.rate;
        if (made.request != 0 && showsReadingOf(made.rate, made.angle, made.request)) {
            ++owns;
        } else {
            ++others;
            EXPECT_LE(others, c.mayTakeOthers)
                << "step " << command << " (request " << made.request << ") shows " << made.rate;
        }
    }
    EXPECT_GE(owns, c.minOwn);
    std::string log = readLog();
    EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
    if (c.logNeverSays[0] != '\0') {
        EXPECT_EQ(log.find(c.logNeverSays), std::string::npos) << log;
    }
    if (HasFailure()) {
        ADD_FAILURE() << "the log:\n" << log;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Sync, ::testing::ValuesIn(syncCases()),
                         [](const ::testing::TestParamInfo<SyncCase> &info) { return info.param.name; });
// clang-format on

// ---- honest devices ------------------------------------------------------------

struct HonestCase {
    const char *name;
    std::vector<int> replyMs;    // how long each request's reply takes
    std::vector<int> readingOf;  // the reading each request gets (request k: reading k if empty)
                                 // one for each of replyMs
};

// The waits a step may make: its own reply, or the slowest of the run's
// last sixteen replies before it, whichever is later, leaving out one that
// is more than four times slower than all the others; its reply and the
// quiet after it while the run has had fewer than three.
int windowEndMs(const std::vector<int> &replyMs, size_t k)
{
    if (k < 3) {
        return replyMs[k] + 50;
    }
    std::vector<int> window(replyMs.begin() + (long)(k >= 16 ? k - 16 : 0),
                            replyMs.begin() + (long)k);
    std::sort(window.begin(), window.end());
    int slowest = window.back();
    if (window.size() >= 2 && slowest > 4 * window[window.size() - 2]) {
        slowest = window[window.size() - 2];
    }
    return std::max(slowest, replyMs[k]);
}

std::vector<HonestCase> honestCases()
{
    std::vector<int> steady(30, 3);
    std::vector<int> atRest(30, 7);
    std::vector<int> threeValues;
    for (int k = 0; k < 30; ++k) {
        threeValues.push_back(1 + k % 3);
    }
    std::vector<int> jitter;
    for (int k = 1; k <= 40; ++k) {
        jitter.push_back(jitteryMs(k));
    }
    std::vector<int> warmUp;
    for (int k = 0; k < 40; ++k) {
        warmUp.push_back(std::max(2, 60 - 3 * k));
    }
    std::vector<int> bimodal;
    for (int k = 1; k <= 40; ++k) {
        bimodal.push_back(k % 5 == 0 ? 2 : 40);
    }
    std::vector<int> slowFirst(20, 3);
    slowFirst[0] = 400;
    // clang-format off
    return {
        {"changing_readings", steady, {}},
        {"at_rest", steady, atRest},
        {"three_values_in_turn", steady, threeValues},
        // 14 bytes at 9600 baud take 14.6 ms on the wire.
        {"at_9600_baud", std::vector<int>(30, 15), atRest},
        {"jitter_1_to_30_ms", jitter, {}},
        {"warming_up_from_60_to_2_ms", warmUp, {}},
        {"bimodal_40_or_2_ms", bimodal, std::vector<int>(bimodal.size(), 7)},
        {"slow_first_reply", slowFirst, {}},
        {"one_slow_reply_then_one_faster_than_all", {6, 6, 6, 6, 40, 1, 6, 6, 6, 6}, {}},
        // A turning gyro that holds still for one step: the same reading
        // twice, at the device's usual time, is the reply.
        {"one_reading_repeated_among_changing_ones", std::vector<int>(12, 9),
         {1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11}},
    };
    // clang-format on
}

// A row prints as its name in gtest's messages.
void PrintTo(const HonestCase &row, std::ostream *out)
{
    *out << row.name;
}

class Honest : public OnTheFakePort, public ::testing::WithParamInterface<HonestCase> {};

TEST_P(Honest, EachStepShowsItsReadingAndWaitsNoLongerThanTheWindow)
{
    const HonestCase &c = GetParam();
    ASSERT_TRUE(c.readingOf.empty() || c.readingOf.size() == c.replyMs.size());
    for (size_t k = 0; k < c.replyMs.size(); ++k) {
        int request = (int)k + 1;
        int value = c.readingOf.empty() ? request : c.readingOf[k];
        fakePort.arrivals.push_back(FakeArrival{request, c.replyMs[k], reading(value)});
    }
    fakePort.openedAtMs = portSteadyMs();
    adoptLinkPort(fakePort.handle);
    writeLog("");
    for (size_t k = 0; k < c.replyMs.size(); ++k) {
        int command = (int)k + 1;
        int value = c.readingOf.empty() ? command : c.readingOf[k];
        double rate = NAN;
        double angle = NAN;
        int64_t start = clockFastSleptMs();
        exchangeSample(0.01 * command, 0.0, command, &rate, &angle);
        int64_t waited = clockFastSleptMs() - start;
        linkState.lastStepTime = 0.01 * command;
        EXPECT_TRUE(showsReadingOf(rate, angle, value)) << "step " << command << ": " << rate;
        // The waits the link made, on the fast clock, which a busy machine
        // can only shorten; a millisecond each for its rounding of a reply's time
        // and of a wait's end.
        EXPECT_LE(waited, windowEndMs(c.replyMs, k) + 2) << "step " << command;
    }
    if (HasFailure()) {
        ADD_FAILURE() << "the log:\n" << readLog();
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Honest, ::testing::ValuesIn(honestCases()),
                         [](const ::testing::TestParamInfo<HonestCase> &info) { return info.param.name; });
// clang-format on

}  // namespace
