/*
 * Runs the device to its end for a test, talks to it over a raw, non-blocking terminal, and
 * watches a file for a line. A test must open() a Client before it sends or reads; the calls share
 * one descriptor, which close() sets back to -1 so that the destructor may close again. Loops that
 * wait fix their deadline once, so bytes that trickle in cannot stretch it. After a timeout the
 * reads return what they have, and the caller compares that.
 */
#include "virtual_gyro_harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "programs.h"

namespace vgyro_test {

using test_support::Clock;
using test_support::msLeft;

Finished runToEnd(const std::vector<std::string> &args, const std::string &cwd)
{
    test_support::Child child{{test_support::gyroPath()}, cwd, 5000};
    // The list already begins with the program's path, so the caller's options go behind it.
    child.args.insert(child.args.end(), args.begin(), args.end());
    return test_support::run(child);
}

Client::~Client()
{
    close();
}

bool Client::open(const std::string &path)
{
    // O_NOCTTY keeps the port from becoming the test's controlling terminal; O_CLOEXEC keeps it
    // out of programs started later.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        close();
        return false;
    }
    // Without raw mode the terminal would echo replies back to the device and translate line ends.
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
        close();
        return false;
    }
    return true;
}

void Client::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Client::send(const std::string &bytes)
{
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

std::string Client::readLine(int ms)
{
    std::string line;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (line.empty() || line.back() != '\n') {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, msLeft(end)) <= 0) {
            break;
        }
        char c;
        // One byte at a time, so that whatever follows the "\n" stays queued for the next read.
        if (read(fd_, &c, 1) != 1) {
            break;
        }
        line += c;
    }
    return line;
}

std::string Client::readBytes(std::size_t count, int ms)
{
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

std::string Client::readSome(std::size_t max, int ms)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
        return std::string();
    }
    std::string bytes(max, '\0');
    ssize_t got = read(fd_, &bytes[0], max);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool Client::quietFor(int ms)
{
    pollfd p{fd_, POLLIN, 0};
    // A hang-up wakes poll() too, so a device that has gone does not count as quiet.
    return poll(&p, 1, ms) == 0;
}

bool Client::hangsUpWithin(int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // poll() reports a hang-up even though only POLLIN is asked for; the read below tells it
        // from data.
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

bool waitForLine(const std::string &path, const std::string &line, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The file is read before the clock is checked, so even a wait of 0 ms looks once.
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
