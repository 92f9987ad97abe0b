#include "virtual_gyro.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os.h"
#include "virtual_gyro_options.h"

namespace gsim {

namespace {

using Clock = std::chrono::steady_clock;

// How long the device may take to end after SIGTERM before it is killed:
// it only has to close its pseudo-terminal and remove its link.
const int STOP_WAIT_MS = 3000;

// How long the device may take to report ready.
const int READY_WAIT_MS = 5000;

std::string describeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "status " + std::to_string(status);
}

// Polls for the child's end for up to `ms`; true and its status when it ended.
bool waitForExit(pid_t pid, int ms, int *status)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            *status = 0;
            return true;  // not our child any more: nothing left to wait for
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

bool virtualGyroAvailable()
{
    return true;
}

bool checkGyroArgs(const std::vector<std::string> &args, std::string *error)
{
    std::vector<std::string> words = {"virtual-gyro"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    vgyro::Options ignored;
    return vgyro::parseOptions(static_cast<int>(words.size()), argv.data(), &ignored, error) ==
           vgyro::ParseResult::run;
}

VirtualGyro::~VirtualGyro()
{
    stop();
}

bool VirtualGyro::start(const std::string &program, int port,
                        const std::vector<std::string> &gyroArgs, std::string *error)
{
    if (access(program.c_str(), X_OK) != 0) {
        *error = "cannot run the virtual gyro " + program + ": " + std::strerror(errno) +
                 " (give its path with --gyro)";
        return false;
    }
    std::vector<std::string> args = {program, "--dir", ".", "--port", std::to_string(port)};
    args.insert(args.end(), gyroArgs.begin(), gyroArgs.end());

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Only the child's stdout may hold the write end, or the read below
    // would never see the end of a device that failed.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
    // The device must not outlive a gyrotap-sim that dies without stopping
    // it: its link would point at a pseudo-terminal nobody serves. A group
    // of its own: the Ctrl-C that a terminal sends to our group must not
    // stop the device before the step it came in is done; this program
    // stops it itself.
    os::ChildSetup setup;
    setup.output = pipeFds[1];
    setup.ownGroup = true;
    setup.endWithParent = true;
    setup.execFailed = "gyrotap-sim: cannot run the virtual gyro\n";
    pid_t pid = os::startChild(args, setup);
    if (pid < 0) {
        *error = std::string("cannot start the virtual gyro: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    close(pipeFds[1]);
    pid_ = pid;
    out_ = pipeFds[0];
    auto fail = [&](const std::string &message) {
        stop();
        *error = message;
        return false;
    };

    std::string line;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(READY_WAIT_MS);
    while (line.find('\n') == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) {
            return fail("the virtual gyro did not report ready within " +
                        std::to_string(READY_WAIT_MS / 1000) + " s");
        }
        pollfd fd = {out_, POLLIN, 0};
        int ready = poll(&fd, 1, left);
        if (ready < 0 && errno != EINTR) {
            return fail(std::string("cannot wait for the virtual gyro: ") + std::strerror(errno));
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[256];
        ssize_t got = read(out_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Once reaped here, stop() finds no child left to end; one that
            // closed its stdout and lives on is ended there.
            int status = 0;
            std::string how =
                waitForExit(pid, STOP_WAIT_MS, &status) ? describeStatus(status) : "no exit";
            return fail("the virtual gyro ended before it was ready (" + how + ")");
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    line.resize(line.find('\n'));
    // "ready COMn SLAVE"
    if (line.rfind("ready ", 0) != 0) {
        return fail("the virtual gyro said \"" + line + "\" instead of its ready line");
    }
    device_ = line.substr(line.rfind(' ') + 1);
    return true;
}

std::string VirtualGyro::stop()
{
    if (pid_ < 0) {
        return {};
    }
    pid_t pid = static_cast<pid_t>(pid_);
    pid_ = -1;
    std::string problem;
    int status = 0;
    // It may have ended by itself already (a disconnect fault does).
    if (!waitForExit(pid, 0, &status)) {
        kill(pid, SIGTERM);
        if (!waitForExit(pid, STOP_WAIT_MS, &status)) {
            kill(pid, SIGKILL);
            waitForExit(pid, STOP_WAIT_MS, &status);
            problem = "the virtual gyro did not end on SIGTERM and was killed";
        }
    }
    if (problem.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        problem = "the virtual gyro ended with " + describeStatus(status);
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    return problem;
}

}  // namespace gsim
