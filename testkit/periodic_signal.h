// A timer signal that keeps arriving while a test runs, as a host's own
// timers, SIGCHLD or a debugger deliver them: SIGALRM every `intervalUs`,
// caught by a handler that does nothing, without SA_RESTART, so that every
// wait it lands in (poll, nanosleep) ends early with EINTR. The process's
// previous handler and timer come back when the object goes.
//
// The signal goes to whichever thread does not block it; a test that wants
// it in its own thread starts no other thread meanwhile.
#pragma once

#include <signal.h>
#include <sys/time.h>

namespace test_support {

class PeriodicSignal {
public:
    explicit PeriodicSignal(long intervalUs);
    ~PeriodicSignal();
    PeriodicSignal(const PeriodicSignal &) = delete;
    PeriodicSignal &operator=(const PeriodicSignal &) = delete;

    // Signals caught so far.
    static int caught();

private:
    struct sigaction previousAction_ = {};
    struct itimerval previousTimer_ = {};
};

}  // namespace test_support
