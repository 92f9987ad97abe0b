// Clock backend for POSIX systems.

#include <errno.h>
#include <time.h>

#include "port/port.h"

void portSleep(int ms)
{
    if (ms <= 0) {
        return;
    }
    // Split because nanosleep rejects a nanosecond field of a full second: 1500 ms becomes 1 s and
    // 500000000 ns.
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep on for what is left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void portLocalTime(PortTimeOfDay *now)
{
    // One clock reading supplies both the seconds and the milliseconds, so the two cannot straddle
    // a second's turn.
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
    // Widened before multiplying, in case time_t is 32 bits; 2 s and 345678901 ns give 2345.
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000L;
}

int64_t portSteadyUs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000L;
}
