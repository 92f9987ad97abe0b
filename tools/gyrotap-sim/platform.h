// The few things gyrotap-sim needs from the operating system beyond the
// standard library, one backend a file: platform_posix.cpp and
// platform_win32.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace gsim {

// Whether stderr is a terminal that a person watches.
bool stderrIsTerminal();

// Makes stdout write "\n" as it is, so the CSV is the same bytes on every
// platform.
void useBinaryStdout();

// The folder of the running executable, or "" when it cannot be told.
std::string executableFolder();

// The full path of a program found on PATH, or "" when there is none.
std::string findProgram(const std::string &name);

// Calls a function on a thread of its own, at once and then every period,
// until stop() (or the destructor). The function must not throw.
class Ticker {
public:
    Ticker();
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

    void start(int periodMs, std::function<void()> tick);
    // Returns once the thread has ended; the function is not called again.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace gsim
