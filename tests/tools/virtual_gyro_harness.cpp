#include "virtual_gyro_harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vgyro_test {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

std::vector<char *> argvOf(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(VIRTUAL_GYRO_PATH));
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Forks the device with stdout (and optionally stderr) on pipes.
pid_t spawn(const std::vector<std::string> &args, const std::string &cwd, int *out, int *err) {
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return -1;
    }
    if (err != nullptr && pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -1;
    }
    std::vector<char *> argv = argvOf(args);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        if (err != nullptr) {
            dup2(errPipe[1], STDERR_FILENO);
        }
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(outPipe[1]);
    *out = outPipe[0];
    if (err != nullptr) {
        ::close(errPipe[1]);
        *err = errPipe[0];
    }
    return pid;
}

// Reads what `fd` has until EOF or the deadline.
void drain(int fd, std::string *into, Clock::time_point end) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            return;
        }
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        into->append(buffer, static_cast<std::size_t>(got));
    }
}

int waitFor(pid_t pid, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (Clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vgyro-test-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) != nullptr) {
        path_ = text.data();
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        nftw(path_.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
    }
}

Finished runToEnd(const std::vector<std::string> &args, const std::string &cwd) {
    Finished result;
    int out = -1;
    int err = -1;
    pid_t pid = spawn(args, cwd, &out, &err);
    if (pid < 0) {
        return result;
    }
    auto end = Clock::now() + std::chrono::seconds(5);
    drain(out, &result.out, end);
    drain(err, &result.err, end);
    ::close(out);
    ::close(err);
    result.status = waitFor(pid, msLeft(end));
    if (result.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return result;
}

GyroProcess::~GyroProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

bool GyroProcess::start(const std::vector<std::string> &args, const std::string &cwd) {
    pid_ = spawn(args, cwd, &out_, nullptr);
    if (pid_ < 0) {
        return false;
    }
    auto end = Clock::now() + std::chrono::seconds(5);
    char buffer[256];
    while (pending_.find('\n') == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            return false;
        }
        ssize_t got = read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t lineEnd = pending_.find('\n') + 1;
    ready_ = pending_.substr(0, lineEnd);
    pending_.erase(0, lineEnd);
    return true;
}

int GyroProcess::stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    return waitExit(5000);
}

int GyroProcess::waitExit(int ms) {
    if (pid_ <= 0) {
        return -1;
    }
    int status = waitFor(pid_, ms);
    if (status != -1) {
        pid_ = -1;
    }
    return status;
}

std::string GyroProcess::restOfStdout() {
    std::string rest = pending_;
    if (out_ >= 0) {
        drain(out_, &rest, Clock::now() + std::chrono::seconds(2));
    }
    return rest;
}

Client::~Client() { close(); }

bool Client::open(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        close();
        return false;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
        close();
        return false;
    }
    return true;
}

void Client::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Client::send(const std::string &bytes) {
    std::size_t sent = 0;
    auto end = Clock::now() + std::chrono::seconds(3);
    while (sent < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            return false;
        }
    }
    return true;
}

std::string Client::readLine(int ms) {
    std::string line;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (line.empty() || line.back() != '\n') {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            break;
        }
        char c;
        if (read(fd_, &c, 1) != 1) {
            break;
        }
        line += c;
    }
    return line;
}

std::string Client::readBytes(std::size_t count, int ms) {
    std::string bytes;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buffer[512];
    while (bytes.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            break;
        }
        std::size_t want = std::min(sizeof buffer, count - bytes.size());
        ssize_t got = read(fd_, buffer, want);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string Client::readSome(std::size_t max, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
        return std::string();
    }
    std::string bytes(max, '\0');
    ssize_t got = read(fd_, &bytes[0], max);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool Client::quietFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

bool Client::hangsUpWithin(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int ready = poll(&p, 1, msLeft(end));
        if (ready <= 0) {
            return false;
        }
        char c;
        ssize_t got = read(fd_, &c, 1);
        if (got == 0 || (got < 0 && errno == EIO)) {
            return true;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return true;
        }
        // A byte: not gone yet, keep reading.
    }
}

std::vector<std::string> readLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

bool waitForLine(const std::string &path, const std::string &line, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (const std::string &seen : readLines(path)) {
            if (seen == line) {
                return true;
            }
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vgyro_test
