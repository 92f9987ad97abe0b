/*
 * Answers the questions about terminal, folder and program with direct POSIX calls, and runs the
 * Ticker on a std::thread. The thread and its owner share one State: start() launches the thread,
 * which calls the function and then sleeps on a condition variable, and stop() sets a flag, wakes
 * the thread and joins it. The owner joins before State is destroyed, so the thread can use a bare
 * pointer to it.
 */
#include "platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include <climits>
#endif

namespace gsim {

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

void useBinaryStdout()
{
    // POSIX streams make no difference between text and binary.
}

std::string executableFolder()
{
#if defined(__linux__)
    char path[PATH_MAX];
    // readlink adds no terminating zero, so one byte is kept back for it.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    path[length] = '\0';
    std::string full(path);
    std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
#else
    return {};
#endif
}

std::string findProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        std::size_t colon = folders.find(':', from);
        std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // An empty entry in PATH, as in "/bin::/usr/bin", means the current folder.
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            return {};
        }
        from = colon + 1;
    }
}

struct Ticker::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

Ticker::Ticker() : state_(new State) {}

Ticker::~Ticker()
{
    stop();
}

void Ticker::start(int periodMs, std::function<void()> tick)
{
    // Assigning to a std::thread that is still joinable would end the program, so an earlier one
    // is joined first.
    stop();
    state_->stopping = false;
    State *state = state_.get();
    state_->thread = std::thread([state, periodMs, tick]() {
        // The first call comes at once, even if stop() follows right away.
        tick();
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->wake.wait_for(lock, std::chrono::milliseconds(periodMs),
                                     [state]() { return state->stopping; })) {
            // Unlocked during the call, so that stop() can set the flag meanwhile; the wait tests
            // the flag before it sleeps.
            lock.unlock();
            tick();
            lock.lock();
        }
    });
}

void Ticker::stop()
{
    // Makes stop() harmless before start() and when repeated.
    if (!state_->thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->thread.join();
}

}  // namespace gsim
