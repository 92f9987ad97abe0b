#include "clock_fast.h"

#include <atomic>

#include "port/port.h"

// The real clock backend (link/port/clock_posix.cpp) is built beside this
// file with its sleep and its steady clock renamed to these; its time of
// day is used as it is.
void realClockSleep(int ms);
int64_t realClockSteadyMs(void);
int64_t realClockSteadyUs(void);

// Added to the real steady clock. Atomic: a test's device thread may read
// the clock while the link sleeps.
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

int64_t portSteadyMs(void)
{
    return realClockSteadyMs() + sleptMs.load();
}

int64_t portSteadyUs(void)
{
    return realClockSteadyUs() + sleptMs.load() * 1000;
}
