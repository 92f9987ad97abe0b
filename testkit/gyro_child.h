// The virtual gyro started by a test: a child in the background that has
// said it is ready ("ready COM<n> <slave path>"), stopped when the object
// goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace test_support {

class GyroChild {
public:
    // Starts `child` (the virtual gyro and its options) and waits up to
    // `readyMs` for its ready line. False when it did not come.
    bool start(const Child &child, int readyMs = 10000);
    // The built virtual gyro (programs.h) with `args`, in folder `cwd`.
    bool start(const std::vector<std::string> &args, const std::string &cwd, int readyMs = 5000);

    // The ready line as it came, with its line feed.
    const std::string &readyLine() const { return ready_; }
    const std::string &slavePath() const { return slave_; }
    pid_t pid() const { return process_.pid(); }

    // Sends `signal` and waits (bounded) for the end: the wait status, or -1
    // when it did not end in time.
    int stop(int signal) { return process_.stop(signal, 5000); }
    // Waits up to `ms` for the device to end by itself; as stop().
    int waitExit(int ms) { return process_.waitExit(ms); }
    // Everything the device wrote to stdout after its ready line, once it
    // has ended.
    std::string restOfStdout() { return process_.restOfStdout(2000); }

private:
    Background process_;
    std::string ready_;
    std::string slave_;
};

}  // namespace test_support
