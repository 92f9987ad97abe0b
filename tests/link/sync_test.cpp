// Which reply is whose, as a table of arrival times: a device that answers
// each request with one line, in order, within 2 s or never, with whatever
// it sends unasked, timed on the fast clock through the in-memory port.
// Steps are made back to back, as a host makes them when it is not paced.
// Every step must show its own reading or NaN, as each row says, and no
// exchange may take longer than the row's bound.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "clock_fast.h"
#include "fake_port.h"
#include "gyro_counts.h"
#include "link_fixture.h"

namespace {

const int EITHER = -1;  // the step may show its own reading or NaN
const int NAN_STEP = 0;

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

// Requests first..last each answered 3 ms after it went out.
std::vector<FakeArrival> answered(int first, int last, std::vector<FakeArrival> more = {})
{
    for (int k = first; k <= last; ++k) {
        more.push_back(answer(k, 3));
    }
    return more;
}

struct SyncCase {
    const char *name;
    std::vector<FakeArrival> arrivals;
    std::vector<int> shows;  // per step: the request whose reading it shows, NAN_STEP or EITHER
    const char *logSays;     // a text the log must hold ("" for none)
    int boundMs;             // no exchange takes longer: its wait for quiet before the
                             // request (1 s at most), then its wait for the reply (1 s)
    int mayTakeOthers = 0;   // steps that may show another request's reading (a copy)
    std::vector<int> stepBoundsMs = {};  // where given, each step's own bound
};

std::vector<SyncCase> syncCases()
{
    std::vector<FakeArrival> stream;
    for (int ms = 0; ms < 3500; ms += 2) {
        stream.push_back(FakeArrival{0, ms, reading(77)});
    }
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
    for (int k = 1; k <= 4; ++k) {
        echoes.push_back(FakeArrival{k, 1, std::to_string(k) + "\r\n"});
        echoes.push_back(answer(k, 3));
    }
    // Steady 6 ms replies, one slow one, then one faster than all before.
    std::vector<FakeArrival> oneSlow;
    for (int k = 1; k <= 8; ++k) {
        oneSlow.push_back(answer(k, k == 5 ? 40 : k == 6 ? 1 : 6));
    }
    std::vector<FakeArrival> crAlone;
    for (int k = 1; k <= 4; ++k) {
        crAlone.push_back(answer(k, 3, "\r"));
    }
    // clang-format off
    return {
        {"answered_after_3ms", answered(1, 6), {1, 2, 3, 4, 5, 6}, "", 10},
        // One late reply costs its own step: the next request waits for it,
        // drops it, and gets its own reply.
        // The step after waits only until the late reply comes, and the
        // one after that not at all.
        {"late_by_1300ms", answered(1, 1, answered(3, 5, {answer(2, 1300)})), {1, NAN_STEP, 3, 4, 5},
         ": a late reply, 1300 ms after its request", 1100, 0, {10, 1010, 420, 10, 10}},
        // A request never answered: the next one waits until it can no
        // longer be, then gets its own.
        {"never_answered", answered(1, 1, answered(3, 5)), {1, NAN_STEP, 3, 4, 5}, "", 1100, 0,
         {10, 1010, 1070, 10, 10}},
        {"late_replies_in_a_row", answered(1, 1, answered(4, 6, {answer(2, 1200), answer(3, 1200)})),
         {1, NAN_STEP, NAN_STEP, 4, 5, 6}, ": a late reply, 1200 ms after its request", 1300},
        // A device stopped for 2.5 s, which then answers both requests it
        // got meanwhile at once: neither is taken for the other.
        {"stopped_for_2_5_s",
         answered(1, 1, answered(4, 6, {FakeArrival{2, 2500, reading(2)}, FakeArrival{2, 2502, reading(3)}})),
         {1, NAN_STEP, NAN_STEP, 4, 5, 6}, "reading not taken: another line came with it", 2100},
        {"junk_line_just_before_a_reply", answered(1, 1, answered(3, 4, {FakeArrival{2, 1, "WARN\r\n"}, answer(2, 3)})),
         {1, NAN_STEP, 3, 4}, "unasked lines", 1100},
        // A copy a few ms later may cost the step that takes it, no more.
        {"copy_a_few_ms_later", answered(1, 7, {FakeArrival{2, 8, reading(2)}}),
         {1, 2, 3, EITHER, EITHER, 6, 7}, "", 1100, 1},
        {"lines_waiting_before_the_first_request",
         answered(1, 4, {FakeArrival{0, 0, "BOOT v1.2\r\n" + reading(50) + reading(51)}}), {1, 2, 3, 4},
         "input dropped; 39 bytes: unasked lines", 120},
        {"echo_of_each_request", echoes, {1, 2, 3, 4}, "an echo of the request", 10},
        // A line ended by CR alone is whole: nothing waits for an LF.
        {"replies_end_with_cr_alone", crAlone, {1, 2, 3, 4}, "", 10},
        // A reading that the deadline ends is taken, and owes nothing.
        {"reply_without_its_line_end", answered(1, 1, answered(3, 4, {answer(2, 3, "")})), {1, 2, 3, 4}, "",
         1010},
        {"reply_whose_line_end_comes_late",
         answered(1, 1, answered(3, 4, {answer(2, 3, ""), FakeArrival{2, 1200, "\r\n"}})), {1, 2, 3, 4}, "",
         1010},
        {"reply_trickling_past_its_deadline", trickle, {1, NAN_STEP, 3, 4}, "while resynchronising", 1100},
        // A reading much sooner than every reply of a slow device's run is
        // one already on its way: not taken.
        {"reading_much_sooner_than_the_runs",
         slowDevice,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, NAN_STEP, 11, 12},
         "reading not taken: it came sooner than any reply of this run", 1100},
        // A reply faster than all before is watched for a glance of twice
        // the run's fastest round trip and 5 ms (17 ms), not twice the
        // slowest: the slow reply before it leaves the fastest as it was.
        {"faster_reply_after_a_slow_one", oneSlow, {1, 2, 3, 4, 5, 6, 7, 8}, "", 60, 0,
         {10, 10, 10, 10, 50, 35, 10, 10}},
        // A device that never stops sending gets no request.
        {"stream_of_valid_lines", stream, {NAN_STEP, NAN_STEP, NAN_STEP},
         "no request sent: the device sends unasked lines without pause", 1100},
    };
    // clang-format on
}

class Sync : public InTempFolder, public ::testing::WithParamInterface<SyncCase> {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        fakePort = FakePort{};
    }
    void TearDown() override
    {
        linkState.portHandle = PORT_NOT_OPEN;
        InTempFolder::TearDown();
    }
};

TEST_P(Sync, EachStepShowsItsOwnReadingOrNaN)
{
    const SyncCase &c = GetParam();
    fakePort.arrivals = c.arrivals;
    fakePort.openedAtMs = portSteadyMs();
    linkState.portHandle = fakePort.handle;
    writeLog("");
    int others = 0;
    for (size_t k = 0; k < c.shows.size(); ++k) {
        int command = (int)k + 1;
        double rate = 0.0;
        double angle = 0.0;
        int64_t start = portSteadyMs();
        exchangeSample(0.01 * command, 0.0, command, &rate, &angle);
        int64_t took = portSteadyMs() - start;
        EXPECT_LE(took, c.boundMs) << "step " << command;
        if (k < c.stepBoundsMs.size()) {
            EXPECT_LE(took, c.stepBoundsMs[k]) << "step " << command;
        }
        linkState.lastStepTime = 0.01 * command;
        int want = c.shows[k];
        if (want == NAN_STEP) {
            EXPECT_TRUE(isnan(rate) && isnan(angle)) << "step " << command << ": " << rate;
        } else if (!isnan(rate)) {
            // The reading of the request the row names (its own, for EITHER).
            long long request = want == EITHER ? command : want;
            if (rate != test_support::rateOf(100LL * request)) {
                ++others;
                EXPECT_LE(others, c.mayTakeOthers) << "step " << command << " shows " << rate;
            } else {
                EXPECT_EQ(angle, test_support::wrapAngle(test_support::angleOf(1000LL * request)))
                    << "step " << command;
            }
        } else {
            EXPECT_EQ(want, EITHER) << "step " << command << " is NaN";
        }
    }
    std::string log = readLog();
    EXPECT_NE(log.find(c.logSays), std::string::npos) << log;
    if (HasFailure()) {
        ADD_FAILURE() << "the log:\n" << log;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Sync, ::testing::ValuesIn(syncCases()),
                         [](const ::testing::TestParamInfo<SyncCase> &info) { return info.param.name; });
// clang-format on

}  // namespace
