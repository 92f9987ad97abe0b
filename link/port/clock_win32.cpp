// Clock half of the port operations on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "port/port.h"

void portSleep(int ms)
{
    Sleep(ms > 0 ? (DWORD)ms : 0);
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

// The performance counter keeps counting through Sleep and never goes back
// with the wall clock; unlike GetTickCount64 it has no 10-16 ms grain, so a
// measured wait is what was waited. The frequency is fixed at boot and
// cheap to ask, so it is asked each time rather than kept.
static int64_t steadyCount(int64_t unitsPerSecond)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    // Whole seconds and the remainder apart, so that the product cannot
    // overflow however long the machine has been up.
    int64_t perSecond = frequency.QuadPart;
    int64_t seconds = count.QuadPart / perSecond;
    int64_t rest = count.QuadPart % perSecond;
    return seconds * unitsPerSecond + rest * unitsPerSecond / perSecond;
}

int64_t portSteadyMs(void)
{
    return steadyCount(1000);
}

int64_t portSteadyUs(void)
{
    return steadyCount(1000000);
}
