#include "interruptions.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace gsim {

struct InterruptionWatch::State {
    std::atomic<bool> stopping{false};
    std::thread watcher;
};

namespace {

std::atomic<int> firstInterruption{0};
std::atomic<const char *> interruptionEnd{"after this step"};

sigset_t interruptionSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Waits for the held-back signals. The first is recorded and said; the
// second ends the program as the signal itself would.
void watchSignals(InterruptionWatch::State *state)
{
    sigset_t signals = interruptionSignals();
    for (;;) {
        int number = 0;
        if (sigwait(&signals, &number) != 0) {
            continue;
        }
        if (state->stopping.load()) {
            return;
        }
        int none = 0;
        if (firstInterruption.compare_exchange_strong(none, number)) {
            std::string said = std::string(isatty(STDERR_FILENO) == 1 ? "\n" : "") +
                               "gyrotap-sim: " + interruptionName(number) + ": the run ends " +
                               interruptionEnd.load() + " (once more ends it at once)\n";
            ssize_t ignored = write(STDERR_FILENO, said.data(), said.size());
            (void)ignored;
            continue;
        }
        std::signal(number, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, number);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(number);
        _exit(interruptionStatus(number));
    }
}

}  // namespace

InterruptionWatch::InterruptionWatch() : state_(new State)
{
    // Held back in this thread and so in every thread started after it;
    // only the watcher takes them.
    sigset_t signals = interruptionSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    state_->watcher = std::thread(watchSignals, state_.get());
}

InterruptionWatch::~InterruptionWatch()
{
    // Woken by a signal of its own: a thread in sigwait has no other way
    // out. The signals stay held back: the program is ending anyway.
    state_->stopping.store(true);
    pthread_kill(state_->watcher.native_handle(), SIGINT);
    state_->watcher.join();
}

void setInterruptionEnd(const char *whenTheRunEnds)
{
    interruptionEnd.store(whenTheRunEnds);
}

int interruption()
{
    return firstInterruption.load();
}

std::string interruptionName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal " + std::to_string(signal);
    }
}

}  // namespace gsim
