// The fast clock of the Windows test builds (clock_fast_win32.cpp), whose
// portSleep moves the steady clock on instead of sleeping.
#pragma once

#include <stdint.h>

// Milliseconds portSleep has been asked for so far in this process: a test
// compares it before and after a call to see how long that call slept.
int64_t clockFastSleptMs(void);
