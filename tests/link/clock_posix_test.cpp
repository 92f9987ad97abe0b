// The POSIX clock backend: the steady time, the local time of day and the
// sleeps the link measures and waits with, against the system's own clocks.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>

#include "periodic_signal.h"
#include "port/port.h"

namespace {

// ---- the real clock -------------------------------------------------------

int64_t monotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000L;
}

// The deadline clock is the monotonic one: a wall clock set back or on
// would stretch or cut every wait measured on it.
TEST(RealClock, SteadyTimeIsTheMonotonicClock)
{
    for (int k = 0; k < 3; k++) {
        int64_t before = monotonicMs();
        int64_t steady = portSteadyMs();
        int64_t after = monotonicMs();
        EXPECT_GE(steady, before);
        EXPECT_LE(steady, after);
        usleep(3000);
    }
}

// The stamps in debug.txt are the local time of day: they agree with
// localtime of time() within a couple of seconds for a loaded machine. A zone
// half an hour off whole hours and far from UTC shows that the stamp is local
// and not the universal time, nor a count from some other origin.
TEST(RealClock, LocalTimeIsTheWallClock)
{
    const char *savedZone = getenv("TZ");
    std::string saved = savedZone ? savedZone : "";
    setenv("TZ", "GYR-05:30", 1);
    tzset();
    time_t wall = time(nullptr);
    PortTimeOfDay now{};
    portLocalTime(&now);
    struct tm local;
    localtime_r(&wall, &local);
    if (savedZone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    EXPECT_GE(now.hour, 0);
    EXPECT_LT(now.hour, 24);
    EXPECT_GE(now.minute, 0);
    EXPECT_LT(now.minute, 60);
    EXPECT_GE(now.second, 0);
    EXPECT_LT(now.second, 61);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
    int theirs = now.hour * 3600 + now.minute * 60 + now.second;
    int ours = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    int skew = std::min(((theirs - ours) % 86400 + 86400) % 86400,
                        ((ours - theirs) % 86400 + 86400) % 86400);
    EXPECT_LE(skew, 2) << "stamp " << now.hour << ":" << now.minute << ":" << now.second
                       << ", local time " << local.tm_hour << ":" << local.tm_min << ":"
                       << local.tm_sec;
}

struct SleepCase {
    const char *name;
    int ms;
    bool signalled;
};

class RealSleep : public ::testing::TestWithParam<SleepCase> {};

// A sleep lasts what it was asked, measured on the monotonic clock, within
// a generous bound for a loaded machine; signals that cut it short do not
// end it early.
TEST_P(RealSleep, LastsWhatItWasAsked)
{
    const SleepCase &c = GetParam();
    std::unique_ptr<test_support::PeriodicSignal> signals;
    if (c.signalled) {
        signals = std::make_unique<test_support::PeriodicSignal>(3000);
    }
    int64_t steadyBefore = portSteadyMs();
    int64_t before = monotonicMs();
    portSleep(c.ms);
    int64_t took = monotonicMs() - before;
    int64_t steadyTook = portSteadyMs() - steadyBefore;
    signals.reset();
    EXPECT_GE(took, c.ms);
    EXPECT_LT(took, c.ms + 500);
    EXPECT_GE(steadyTook, c.ms) << "the time slept does not count on the steady clock";
}

INSTANTIATE_TEST_SUITE_P(Table, RealSleep,
                         ::testing::Values(SleepCase{"retryPause", 10, false},
                                           SleepCase{"quarterSecond", 250, false},
                                           SleepCase{"overASecond", 1010, false},
                                           SleepCase{"retryPauseSignalled", 10, true},
                                           SleepCase{"overASecondSignalled", 1010, true}),
                         [](const ::testing::TestParamInfo<SleepCase> &info) {
                             return info.param.name;
                         });

}  // namespace
