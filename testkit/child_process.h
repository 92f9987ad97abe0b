// Programs run by the tests as child processes: one run to its end within
// a bound with its output collected, or one left running in the background
// while the test works with it. Every wait has a bound, so a program that
// hangs fails its test instead of hanging the suite.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until `end`, 0 once it has passed: a poll() time-out.
int msLeft(Clock::time_point end);

// What to run and how. Members left out of a brace list keep these values.
struct Child {
    std::vector<std::string> args{};  // args[0] is the program
    std::string cwd{};                // empty: the test's own folder
    int boundMs = 30000;              // killed, with its process group, after this
    uid_t user = (uid_t)-1;           // run as this user (-1: as the test)
    std::string path{};               // PATH for it; empty: the test's own
    std::vector<std::string> env{};   // "NAME=value" entries set on top of the test's
    bool stderrOnTerminal = false;    // stderr on a raw pseudo-terminal, else a pipe
    int terminalColumns = 0;          // the width that terminal reports (0: it reports none)
};

struct Outcome {
    bool timedOut = false;
    int status = -1;    // as waitpid reports it; -1 when no child ran
    int exitCode = -1;  // -1 unless it exited normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
    double seconds = 0.0;
};

// Runs the child to its end: stdin on /dev/null, stdout and stderr
// collected, in a process group of its own that is killed once it has
// ended (whatever it left running goes with it). `whileRunning`, when
// given, is called every 10 ms while the child runs (a test acts on a run
// in progress there).
Outcome run(const Child &child, const std::function<void()> &whileRunning = {});

// A run in progress as a watcher sees it: the child, what it has printed so
// far and for how long it has run.
struct Running {
    pid_t pid;
    const std::string &out;
    const std::string &err;
    double seconds;
};

// As run(), with `watch` called every 10 ms while the child runs (a test
// signals the child there once its output shows it has come far enough).
Outcome runWatched(const Child &child, const std::function<void(const Running &)> &watch);

// Polls for the end of the child `pid` for up to `ms`: its wait status, or
// -1 when it has not ended by then.
int waitForExit(pid_t pid, int ms);

// A child left running while the test works with it, in a process group of
// its own: stdin on /dev/null, stdout on a pipe read line by line, stderr
// the test's. Not copyable; one object a child.
class Background {
public:
    Background() = default;
    ~Background();  // stop(SIGTERM), then SIGKILL if that did not end it
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // Starts child.args in child.cwd as child.user (its bound is not used).
    bool start(const Child &child);
    // The next line of stdout with its "\n"; "" when no whole line came
    // within `ms` or stdout ended first.
    std::string readLine(int ms);
    // Sends `signal` and waits up to `ms` for the end: the wait status, or
    // -1 when it did not end in time (or is not running).
    int stop(int signal = SIGTERM, int ms = 5000);
    // Waits up to `ms` for the child to end by itself; as stop().
    int waitExit(int ms);
    // Everything on stdout not read by readLine, up to its end or `ms`.
    std::string restOfStdout(int ms);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;  // read from stdout, not yet taken
};

}  // namespace test_support
