// The tools' operating-system services on POSIX systems.
#include "os.h"

#include "log_reader.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <climits>
#include <sys/prctl.h>
#endif

namespace os {

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int terminalColumns()
{
    winsize size{};
    // The call fails when stderr is redirected to a file or a pipe; 0 then tells the caller that
    // there is no width to go by.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

void useBinaryStdout()
{
    // POSIX streams make no difference between text and binary.
}

std::string executableFolder()
{
#if defined(__linux__)
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    // readlink() writes no terminating zero, so the string is built from the length it returned.
    // "/opt/tools/app" then gives the folder "/opt/tools".
    std::string full(path, (std::size_t)length);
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
    // The folders are tried from left to right and the first hit wins. An empty entry stands for
    // the current folder: "/a::/b" tries /a, then ".", then /b. After the last colon, substr()
    // takes whatever is left.
    for (std::size_t from = 0;;) {
        std::size_t colon = folders.find(':', from);
        std::string folder = folders.substr(from, colon - from);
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

bool ProgramInput::start(const std::string &program, std::string *error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // The write end must not pass to a program started later: while some child held a copy of it,
    // the reader would see no end of input and finish() would wait on.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    ChildSetup setup;
    setup.input = fds[0];
    pid_t pid = startChild({program}, setup);
    // Kept at once, because close() may change errno before the message is made.
    int startError = errno;
    // The child has its own copy of the read end. If this one stayed open, writing after the
    // program has ended would fill the pipe and block instead of failing.
    close(fds[0]);
    // A pid only says that the fork worked. A program that cannot be run ends its child with
    // status 127, which finish() reports.
    if (pid < 0) {
        close(fds[1]);
        *error = "cannot run " + program + ": " + std::strerror(startError);
        return false;
    }
    program_ = program;
    pid_ = pid;
    input_ = fds[1];
    fed_ = true;
    return true;
}

// A reader that has gone is an error here, not a SIGPIPE that ends the
// program: the signal is held back for this thread while it writes, and
// taken if the write raised it.
bool ProgramInput::write(const std::string &text)
{
    if (input_ < 0 || !fed_) {
        return false;
    }
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    // The old mask is kept for two uses: to put it back at the end, and to tell whether the caller
    // was holding SIGPIPE back already.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    for (std::size_t done = 0; done < text.size();) {
        // The pipe may take only part of the text: if 4096 of 10000 bytes go in, the next round
        // offers the remaining 5904.
        ssize_t wrote = ::write(input_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            fed_ = false;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // The signal raised by a failed write is still pending and would strike as soon as the old
    // mask is back, so it is taken here, with a zero time-out in case there is none. If the caller
    // had blocked SIGPIPE itself, it is left alone.
    if (!fed_ && sigismember(&before, SIGPIPE) == 0) {
        timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return fed_;
}

bool ProgramInput::finish(std::string *error)
{
    // Nothing is running: never started, or already finished. This lets the destructor call
    // finish() after an explicit call; *error stays as it was.
    if (pid_ < 0) {
        return false;
    }
    // Closed before the wait, because a program that reads to the end of its input ends only once
    // it sees that end; the other order would leave both sides waiting.
    close(input_);
    input_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A bad status or a signal takes precedence in the message; input not taken is named only when
    // the program ended with 0 all the same.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (fed_) {
            return true;
        }
        *error = program_ + " did not take all of its input";
    } else if (WIFEXITED(status)) {
        *error = program_ + " ended with status " + std::to_string(WEXITSTATUS(status));
    } else {
        *error = program_ + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return false;
}

std::string systemErrorText(int systemError)
{
    return std::strerror(systemError);
}

pid_t startChild(const std::vector<std::string> &args, const ChildSetup &setup)
{
    // execv() wants writable char pointers, so they point into this copy, which must not change
    // once they are taken. All of it is built before the fork, since the child must not allocate.
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    // Output buffered so far goes out before the child can write anything of its own, which keeps
    // the two in order.
    std::fflush(nullptr);
    pid_t pid = fork();
    // The parent leaves here with the pid, or with -1 and fork()'s errno. The child never returns
    // from this function: it becomes the program or exits.
    if (pid != 0) {
        return pid;
    }
    // Only async-signal-safe calls until exec.
#if defined(__linux__)
    if (setup.endWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    }
#endif
    if (setup.ownGroup) {
        setpgid(0, 0);
    }
    // The signals this program holds back for a watcher of its own must
    // reach the child as usual.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    int in = setup.input >= 0 ? setup.input : open("/dev/null", O_RDONLY);
    if (in >= 0) {
        // The copy made by dup2() stays open across exec even when the original is marked
        // close-on-exec.
        dup2(in, STDIN_FILENO);
    }
    int out = setup.output >= 0 ? setup.output : open("/dev/null", O_WRONLY);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
    }
    execv(argv[0], argv.data());
    if (setup.execFailed != nullptr) {
        ssize_t ignored = write(STDERR_FILENO, setup.execFailed, std::strlen(setup.execFailed));
        (void)ignored;
    }
    // Not exit(), which would run this program's exit handlers and flush its copied stdio buffers
    // from within the child.
    _exit(127);
}

const char *kindOfFile(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    // Asked of a port: a device of another kind is no terminal.
    return S_ISCHR(mode) ? "no terminal device" : logSourceKindOf(mode);
}

FileMark markFile(const std::string &path)
{
    FileMark mark;
    struct stat entry {};
    // stat() follows links, so the mark is that of the target. On failure the mark keeps its
    // defaults, and two marks of a missing file compare as the same state.
    if (stat(path.c_str(), &entry) != 0) {
        return mark;
    }
    mark.exists = true;
    mark.regular = S_ISREG(entry.st_mode);
    mark.device = static_cast<unsigned long long>(entry.st_dev);
    mark.inode = static_cast<unsigned long long>(entry.st_ino);
    mark.size = static_cast<long long>(entry.st_size);
    mark.modifiedNs =
        static_cast<long long>(entry.st_mtim.tv_sec) * 1000000000LL + entry.st_mtim.tv_nsec;
    return mark;
}

bool canWriteFile(const std::string &path, FileRefusal *why)
{
    struct stat existing {};
    // Noted before the open, since O_CREAT makes the file and afterwards nothing tells a new one
    // from an old one.
    bool existed = stat(path.c_str(), &existing) == 0;
    if (existed && !S_ISREG(existing.st_mode)) {
        *why = {kindOfFile(existing.st_mode), ""};
        return false;
    }
    // Without O_TRUNC an existing file keeps its content; O_NONBLOCK keeps the open from waiting
    // should a FIFO have taken the path since the check.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = {"", systemErrorText(errno)};
        return false;
    }
    close(fd);
    if (!existed) {
        unlink(path.c_str());
    }
    return true;
}

std::string whyFileCannotBeWritten(const std::string &path)
{
    struct stat entry {};
    if (stat(path.c_str(), &entry) == 0) {
        if (S_ISFIFO(entry.st_mode) || S_ISDIR(entry.st_mode)) {
            return std::string("it is ") + logSourceKindOf(entry.st_mode);  // a FIFO, a folder
        }
        if (!S_ISREG(entry.st_mode)) {
            return "it is no regular file";
        }
        if (access(path.c_str(), W_OK) != 0) {
            return errno == EACCES || errno == EROFS ? "it is read-only" : std::strerror(errno);
        }
        return {};
    }
    std::size_t slash = path.rfind('/');
    // The slash is kept so that the root stays a folder: "/plot.svg" gives "/", "out/plot.svg"
    // gives "out/", and a bare name gives ".".
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (access(folder.c_str(), W_OK) != 0) {
        return std::string("this folder cannot be written: ") + std::strerror(errno);
    }
    return {};
}

void Ticker::start(int periodMs, std::function<void()> tick)
{
    // Assigning to a std::thread that is still running would terminate the program. With the old
    // thread joined, stopping_ can also be reset without the lock.
    stop();
    stopping_ = false;
    thread_ = std::thread([this, periodMs, tick]() {
        // The first call comes at once, even if stop() follows right away.
        tick();
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for() returns the predicate's value: false when the period has passed, which leads
        // to the next tick, and true once stop() has set the flag. Waking for no reason just
        // resumes the wait.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(periodMs),
                               [this]() { return stopping_; })) {
            // The tick runs without the lock, so that stop() can set its flag meanwhile; the flag
            // is seen at the next wait, before any sleep.
            lock.unlock();
            tick();
            lock.lock();
        }
    });
}

void Ticker::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that it cannot slip in between the thread's look at the flag and
        // its going to sleep, where the wake-up would be lost.
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for a tick in progress, so stop() must not be called from the tick itself.
    thread_.join();
}

}  // namespace os
