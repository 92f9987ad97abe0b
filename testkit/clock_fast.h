// A clock for test builds: portSleep does not sleep but moves the clock on,
// so a setup's 2 s + 8 s pauses cost nothing, while waits that are measured
// with portSteadyMs against real I/O (the link's bounds on a silent device)
// still take their real time. Link gyrotap_testkit_clock_fast in place of
// gyrotap_clock_posix; portLocalTime is the real backend's own.
#pragma once

#include <stdint.h>

// Milliseconds portSleep has been asked for so far in this process.
// Tests compare it before and after a call to see how long that call slept.
int64_t clockFastSleptMs();
