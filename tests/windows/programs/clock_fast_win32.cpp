// A clock for Windows test builds of the module: portSleep does not sleep
// but moves the steady clock on, so a setup's 2 s + 8 s pauses cost nothing
// under Wine, while waits measured against real I/O still take their real
// time. The local time of day is the system's, through GetLocalTime, as in
// the real clock.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "clock_fast_win32.h"
#include "port/port.h"

// The module is called from the host's one simulation thread only.
static int64_t sleptMs = 0;

void portSleep(int ms)
{
    if (ms > 0) {
        sleptMs += ms;
    }
}

int64_t clockFastSleptMs(void)
{
    return sleptMs;
}

void portLocalTime(PortTimeOfDay *now)
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    now->hour = local.wHour;
    now->minute = local.wMinute;
    now->second = local.wSecond;
    now->millisecond = local.wMilliseconds;
}

int64_t portSteadyMs(void)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    int64_t perSecond = frequency.QuadPart;
    int64_t seconds = count.QuadPart / perSecond;
    int64_t rest = count.QuadPart % perSecond;
    return seconds * 1000 + rest * 1000 / perSecond + sleptMs;
}
