// What the tests of gyrotap-check share: the built programs (and copies of
// them that another user can run), the virtual gyro and other holders of a
// port started by a test, and gyrotap-sim runs that leave a block's log.
#pragma once

#include <sys/types.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "gyro_child.h"
#include "gyro_trace.h"
#include "other_user.h"
#include "programs.h"
#include "temp_dir.h"
#include "test_files.h"

namespace check_test {

using test_support::Child;
using test_support::Outcome;
using test_support::TempDir;

// The programs built in this tree (programs.h).
using test_support::checkPath;
using test_support::fastModulePath;
using test_support::gyroPath;
using test_support::holderPath;
using test_support::simPath;

using test_support::unprivilegedUser;

// gyrotap-check and port_holder where `user` can run them
// (test_support::ProgramsFor).
class ProgramsFor : public test_support::ProgramsFor {
public:
    explicit ProgramsFor(uid_t user);
    std::string check() const;
    std::string holder() const;
};

// gyrotap-check with `args` in `cwd`, as `user`, to its end within a bound.
Outcome runCheck(const std::vector<std::string> &args, const std::string &cwd,
                 uid_t user = (uid_t)-1, int boundMs = 30000);

using test_support::lastLine;
using test_support::linesOf;
bool matches(const std::string &text, const std::string &pattern);

// The virtual gyro started by the test, publishing COM<port> in `dir`.
class Gyro {
public:
    bool start(const std::string &dir, int port, const std::vector<std::string> &more = {});
    const std::string &slavePath() const { return gyro_.slavePath(); }
    pid_t pid() const { return gyro_.pid(); }

private:
    test_support::GyroChild gyro_;
};

// Another program holding a device: port_holder, or gyrotap-sim in the
// real module's start, which holds the port for its 10 s.
class Holder {
public:
    // port_holder lock|exclusive|open `path`, as `user`; waits for it to hold.
    bool start(const std::string &how, const std::string &path, uid_t user,
               const ProgramsFor &programs);
    // gyrotap-sim with the module as delivered on COM<port> in `dir`; waits
    // until the block's start has opened the port.
    bool startBlock(const std::string &dir, int port);
    pid_t pid() const { return process_.pid(); }

private:
    test_support::Background process_;
};

// Closes the device at `path` to the tests' unprivileged user, as a serial
// device usually is: as root, to all but the group dialout, which that user
// is not in; otherwise (the test's own user owns the pty) by a mode of 0000.
// Returns the reason the check must give in the second case, a pattern, and
// "" in the first, whose reason the caller knows (the dialout advice).
std::string closeDeviceToTheUser(const std::string &path);

// A run of gyrotap-sim with the fast module in `dir` (its own virtual gyro
// unless `args` has --port); the block's debug.txt is left there.
Outcome runBlock(const std::string &dir, const std::vector<std::string> &args);

using test_support::readTraceRows;
using test_support::TraceRow;

}  // namespace check_test
