/*
 * Runs the programs under test as child processes and brings a device into the state a test needs.
 * runCheck and runBlock wait for their program and hand back its outcome, while Gyro and Holder
 * keep a child in the background and tell by a bool whether it came up. A Holder returns true only
 * once the port is held, so a test can run the check against it at once.
 */
#include "check_harness.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace check_test {

ProgramsFor::ProgramsFor(uid_t user) : test_support::ProgramsFor(user, {checkPath(), holderPath()})
{
}

std::string ProgramsFor::check() const
{
    return path(checkPath());
}

std::string ProgramsFor::holder() const
{
    return path(holderPath());
}

Outcome runCheck(const std::vector<std::string> &args, const std::string &cwd, uid_t user,
                 int boundMs)
{
    ProgramsFor programs(user);
    if (!programs.ok()) {
        // Without usable copies nothing is run, and the caller gets a default Outcome.
        return Outcome{};
    }
    Child child{{programs.check()}, cwd, boundMs, user};
    child.args.insert(child.args.end(), args.begin(), args.end());
    return test_support::run(child);
}

bool matches(const std::string &text, const std::string &pattern)
{
    // The pattern must cover the whole text, not just a part of it.
    return std::regex_match(text, std::regex(pattern));
}

bool Gyro::start(const std::string &dir, int port, const std::vector<std::string> &more)
{
    Child child{{gyroPath(), "--dir", dir, "--port", std::to_string(port)}};
    child.args.insert(child.args.end(), more.begin(), more.end());
    return gyro_.start(child, 5000);
}

bool Holder::start(const std::string &how, const std::string &path, uid_t user,
                   const ProgramsFor &programs)
{
    Child child{{programs.holder(), how, path}};
    child.user = user;
    return process_.start(child) && process_.readLine(5000) == "held\n";
}

bool Holder::startBlock(const std::string &dir, int port)
{
    Child child{{simPath(), "--module", test_support::realModulePath(), "--port",
                 std::to_string(port), "--steps", "1"},
                dir};
    if (!process_.start(child)) {
        return false;
    }
    // The start logs its success once the port is open and locked, and then
    // pauses 10 s before the first step.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls the log, since the block gives no other sign here; after 5 s the start counts as
    // failed.
    while (std::chrono::steady_clock::now() < end) {
        if (test_support::readFile(dir + "/debug.txt").find("fopen success") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Outcome runBlock(const std::string &dir, const std::vector<std::string> &args)
{
    Child child{{simPath(), "--module", fastModulePath()}, dir, 60000};
    // A caller that names a port brings its own device.
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
        child.args.insert(child.args.end(), {"--gyro", gyroPath()});
    }
    child.args.insert(child.args.end(), args.begin(), args.end());
    return test_support::run(child);
}

std::string closeDeviceToTheUser(const std::string &path)
{
    if (geteuid() == 0) {
        struct group *dialout = getgrnam("dialout");
        EXPECT_NE(dialout, nullptr);
        // An owner of -1 leaves the owner unchanged, so only the group is set.
        EXPECT_EQ(chown(path.c_str(), (uid_t)-1, dialout != nullptr ? dialout->gr_gid : 0), 0);
        EXPECT_EQ(chmod(path.c_str(), 0660), 0);
        return "";
    }
    // Mode 0 would not stop root, hence the separate branch above.
    EXPECT_EQ(chmod(path.c_str(), 0), 0);
    // The plus is escaped because the result is used as a regular expression.
    return "permission denied: the device's mode 0000 keeps out even its owner, this user; "
           "chmod u\\+rw " +
           path;
}

}  // namespace check_test
