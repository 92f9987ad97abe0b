// A clock for Windows test builds of the module: portSleep does not sleep
// but moves the steady clock on, so a setup's 2 s + 8 s pauses cost nothing
// under Wine, while waits measured against real I/O still take their real
// time. The real clock backend (link/port/clock_win32.cpp) is built beside
// this file with its sleep and steady clock renamed to these; its time of
// day is used as it is.

#include "clock_fast_win32.h"
#include "port/port.h"

void realClockSleep(int ms);
int64_t realClockSteadyMs(void);
int64_t realClockSteadyUs(void);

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

int64_t portSteadyMs(void)
{
    return realClockSteadyMs() + sleptMs;
}

int64_t portSteadyUs(void)
{
    return realClockSteadyUs() + sleptMs * 1000;
}
