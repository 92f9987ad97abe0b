#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "pty_pair.h"

extern char **environ;

namespace test_support {

namespace {

const int TICK_MS = 10;
// After the child has ended: how long the rest of its output may take to
// arrive, for a process outside its group that still holds a pipe.
const int LAST_OUTPUT_MS = 2000;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void closeIfOpen(int *fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// The child's argument and environment arrays, made before fork so that
// the child only makes async-signal-safe calls before exec.
class ExecArrays {
public:
    explicit ExecArrays(const Child &child)
    {
        for (const std::string &arg : child.args) {
            argv_.push_back(const_cast<char *>(arg.c_str()));
        }
        argv_.push_back(nullptr);
        if (!child.path.empty()) {
            extra_.push_back("PATH=" + child.path);
        }
        extra_.insert(extra_.end(), child.env.begin(), child.env.end());
        for (char **entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry)) {
                envp_.push_back(*entry);
            }
        }
        for (std::string &entry : extra_) {
            envp_.push_back(&entry[0]);
        }
        envp_.push_back(nullptr);
    }
    char **argv() { return argv_.data(); }
    char **envp() { return envp_.data(); }

private:
    // True when one of the child's own entries sets the same name.
    bool overridden(const char *entry) const
    {
        const char *equals = std::strchr(entry, '=');
        size_t nameLength = equals != nullptr ? (size_t)(equals - entry) + 1 : std::strlen(entry);
        for (const std::string &own : extra_) {
            if (own.compare(0, nameLength, entry, nameLength) == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<char *> argv_;
    std::vector<char *> envp_;
    std::vector<std::string> extra_;
};

// In the child, before exec: its own process group (so that a bound kills
// whatever it started too), the three descriptors (errFd -1: the test's
// stderr), the folder and the user.
[[noreturn]] void becomeChild(const Child &child, ExecArrays &exec, int outFd, int errFd)
{
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(in, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    if (errFd >= 0) {
        dup2(errFd, STDERR_FILENO);
    }
    if (!child.cwd.empty() && chdir(child.cwd.c_str()) != 0) {
        _exit(126);
    }
    if (child.user != (uid_t)-1 && (setgid(child.user) != 0 || setuid(child.user) != 0)) {
        _exit(126);
    }
    execve(exec.argv()[0], exec.argv(), exec.envp());
    _exit(127);
}

// The master side of a raw pseudo-terminal and its slave's descriptor; the
// terminal reports `columns` as its width when that is not 0. Raw, so that
// no "\n" becomes "\r\n" on the way out: a test looks for the "\r"s that
// the program itself writes.
bool openRawPty(int *master, int *slave, int columns)
{
    PtyPair pty;
    if (!pty.ok()) {
        return false;
    }
    if (columns > 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(pty.master(), TIOCSWINSZ, &size);
    }
    *master = pty.takeMaster();
    *slave = pty.takeSlave();
    return true;
}

bool openPipe(int *readEnd, int *writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    *readEnd = fds[0];
    *writeEnd = fds[1];
    return true;
}

// One of the child's outputs, read while it runs so that nothing it
// prints can block it, however much it is.
struct Output {
    int fd;
    std::string *text;
};

bool anyOpen(const Output (&outputs)[2])
{
    return outputs[0].fd >= 0 || outputs[1].fd >= 0;
}

// Waits up to `ms` for output and takes what has come. An output is done
// at its end: EOF, or EIO on a pseudo-terminal's master once every slave
// is closed (after what was written before has been read).
void readOutputs(Output (&outputs)[2], int ms)
{
    pollfd watch[2] = {{outputs[0].fd, POLLIN, 0}, {outputs[1].fd, POLLIN, 0}};
    if (poll(watch, 2, ms) <= 0) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (outputs[i].fd < 0 || watch[i].revents == 0) {
            continue;
        }
        char chunk[4096];
        ssize_t got = read(outputs[i].fd, chunk, sizeof chunk);
        if (got > 0) {
            outputs[i].text->append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeIfOpen(&outputs[i].fd);
        }
    }
}

}  // namespace

int msLeft(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int waitForExit(pid_t pid, int ms)
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        if (Clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Outcome run(const Child &child, const std::function<void()> &whileRunning)
{
    if (!whileRunning) {
        return runWatched(child, {});
    }
    return runWatched(child, [&whileRunning](const Running &) { whileRunning(); });
}

Outcome runWatched(const Child &child, const std::function<void(const Running &)> &watch)
{
    Outcome outcome;
    ExecArrays exec(child);
    int outRead = -1;
    int outWrite = -1;
    int errRead = -1;
    int errWrite = -1;
    bool opened = openPipe(&outRead, &outWrite) &&
                  (child.stderrOnTerminal ? openRawPty(&errRead, &errWrite, child.terminalColumns)
                                          : openPipe(&errRead, &errWrite));
    if (!opened) {
        for (int *fd : {&outRead, &outWrite, &errRead, &errWrite}) {
            closeIfOpen(fd);
        }
        return outcome;
    }
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        becomeChild(child, exec, outWrite, errWrite);
    }
    closeIfOpen(&outWrite);
    closeIfOpen(&errWrite);
    Output outputs[2] = {{outRead, &outcome.out}, {errRead, &outcome.err}};
    if (pid < 0) {
        closeIfOpen(&outputs[0].fd);
        closeIfOpen(&outputs[1].fd);
        return outcome;
    }

    Clock::time_point bound = start + std::chrono::milliseconds(child.boundMs);
    Clock::time_point nextCall = start;
    int status = 0;
    for (;;) {
        readOutputs(outputs, TICK_MS);
        if (waitpid(pid, &status, WNOHANG) == pid) {
            break;
        }
        if (Clock::now() >= bound) {
            outcome.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (watch && Clock::now() >= nextCall) {
            watch(Running{pid, outcome.out, outcome.err, secondsSince(start)});
            nextCall = Clock::now() + std::chrono::milliseconds(TICK_MS);
        }
    }
    outcome.seconds = secondsSince(start);
    // Whatever the child left running in its group goes with it.
    kill(-pid, SIGKILL);
    Clock::time_point last = Clock::now() + std::chrono::milliseconds(LAST_OUTPUT_MS);
    while (anyOpen(outputs) && Clock::now() < last) {
        readOutputs(outputs, msLeft(last));
    }
    closeIfOpen(&outputs[0].fd);
    closeIfOpen(&outputs[1].fd);

    outcome.status = status;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

Background::~Background()
{
    if (pid_ > 0 && stop(SIGTERM) == -1) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closeIfOpen(&out_);
}

bool Background::start(const Child &child)
{
    ExecArrays exec(child);
    int outRead = -1;
    int outWrite = -1;
    if (!openPipe(&outRead, &outWrite)) {
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        becomeChild(child, exec, outWrite, -1);
    }
    closeIfOpen(&outWrite);
    if (pid < 0) {
        closeIfOpen(&outRead);
        return false;
    }
    pid_ = pid;
    out_ = outRead;
    return true;
}

std::string Background::readLine(int ms)
{
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (pending_.find('\n') == std::string::npos) {
        pollfd watch{out_, POLLIN, 0};
        if (out_ < 0 || poll(&watch, 1, msLeft(end)) <= 0) {
            return std::string();
        }
        char chunk[256];
        ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::string();
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
    std::size_t lineEnd = pending_.find('\n') + 1;
    std::string line = pending_.substr(0, lineEnd);
    pending_.erase(0, lineEnd);
    return line;
}

int Background::stop(int signal, int ms)
{
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    return waitExit(ms);
}

int Background::waitExit(int ms)
{
    if (pid_ <= 0) {
        return -1;
    }
    int status = waitForExit(pid_, ms);
    if (status != -1) {
        pid_ = -1;
    }
    return status;
}

std::string Background::restOfStdout(int ms)
{
    std::string rest;
    rest.swap(pending_);
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (out_ >= 0) {
        pollfd watch{out_, POLLIN, 0};
        if (poll(&watch, 1, msLeft(end)) <= 0) {
            break;
        }
        char chunk[4096];
        ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        rest.append(chunk, static_cast<std::size_t>(got));
    }
    return rest;
}

}  // namespace test_support
