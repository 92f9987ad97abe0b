#include "interruptions.h"

#include <csignal>
#include <cstdio>
#include <windows.h>

#include <atomic>

namespace gsim {

namespace {

volatile LONG firstInterruption = 0;
std::atomic<const char *> interruptionEnd{"after this step"};

// Runs on a thread the system starts for the event. The first Ctrl-C is
// recorded and said; the second ends the program at once.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        // Other events, such as closing the console, go on to the next handler.
        return FALSE;
    }
    // Gives the old value: 0 for the first event, SIGINT after that, so two events at once cannot
    // both be first.
    if (InterlockedCompareExchange(&firstInterruption, SIGINT, 0) == 0) {
        std::fprintf(stderr, "\ngyrotap-sim: Ctrl-C: the run ends %s (once more ends it at once)\n",
                     interruptionEnd.load());
        std::fflush(stderr);
        return TRUE;
    }
    ExitProcess(static_cast<UINT>(interruptionStatus(SIGINT)));
    return TRUE;
}

}  // namespace

struct InterruptionWatch::State {};

InterruptionWatch::InterruptionWatch() : state_(new State)
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptionWatch::~InterruptionWatch()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

void setInterruptionEnd(const char *whenTheRunEnds)
{
    interruptionEnd.store(whenTheRunEnds);
}

int interruption()
{
    // Swapping 0 for 0 changes nothing, which makes this an atomic read.
    return static_cast<int>(InterlockedCompareExchange(&firstInterruption, 0, 0));
}

std::string interruptionName(int signal)
{
    return signal == SIGINT ? "Ctrl-C" : "signal " + std::to_string(signal);
}

}  // namespace gsim
