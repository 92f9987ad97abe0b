/*
 * Arms a repeating SIGALRM for the object's lifetime and counts the signals in one process-wide
 * counter that is not reset, so a test compares caught() before and after.
 */
#include "periodic_signal.h"

#include <atomic>

namespace test_support {

static std::atomic<int> signalsCaught{0};

static void countSignal(int)
{
    signalsCaught++;
}

PeriodicSignal::PeriodicSignal(long intervalUs)
{
    struct sigaction action = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
    sigaction(SIGALRM, &action, &previousAction_);
    struct itimerval timer = {};
    timer.it_interval.tv_sec = intervalUs / 1000000;
    timer.it_interval.tv_usec = intervalUs % 1000000;
    timer.it_value = timer.it_interval;
    setitimer(ITIMER_REAL, &timer, &previousTimer_);
}

PeriodicSignal::~PeriodicSignal()
{
    // The timer goes back first: a tick arriving once the handler is gone could meet SIGALRM's
    // default action, which ends the process.
    setitimer(ITIMER_REAL, &previousTimer_, nullptr);
    sigaction(SIGALRM, &previousAction_, nullptr);
}

int PeriodicSignal::caught()
{
    return signalsCaught.load();
}

}  // namespace test_support
