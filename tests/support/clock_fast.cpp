#include "clock_fast.h"

#include <time.h>

#include <atomic>

#include "port/port.h"

// Added to the monotonic clock by portSteadyMs. Atomic: a test's device
// thread may read the clock while the link sleeps.
static std::atomic<int64_t> sleptMs{0};

int64_t clockFastSleptMs()
{
    return sleptMs.load();
}

void portSleep(int ms)
{
    if (ms > 0) {
        sleptMs += ms;
    }
}

void portLocalTime(PortTimeOfDay *now)
{
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    struct tm local;
    localtime_r(&wall.tv_sec, &local);
    now->hour = local.tm_hour;
    now->minute = local.tm_min;
    now->second = local.tm_sec;
    now->millisecond = (int)(wall.tv_nsec / 1000000L);
}

int64_t portSteadyMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000L + sleptMs.load();
}
