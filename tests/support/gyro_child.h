// The virtual gyro started by a test: a child in the background that has
// said it is ready ("ready COM<n> <slave path>"), stopped when the object
// goes.
#pragma once

#include <sys/types.h>

#include <string>

#include "child_process.h"

namespace test_support {

class GyroChild {
public:
    // Starts `child` (the virtual gyro and its options) and waits up to
    // `readyMs` for its ready line. False when it did not come.
    bool start(const Child &child, int readyMs = 10000);
    const std::string &slavePath() const { return slave_; }
    pid_t pid() const { return process_.pid(); }

private:
    Background process_;
    std::string slave_;
};

}  // namespace test_support
