/*
 * Plays the device on the master side of a pseudo-terminal. send() and receive() share one
 * pattern: try the system call on the non-blocking master, go on while bytes move, and poll for
 * the rest of a deadline when none do. Bytes read, by receive() or by the responder thread's
 * respond(), pass through record(), which appends them to received_ under mutex_ and wakes
 * waitReceived(). The responder and receive() read the same descriptor, so a byte goes to
 * whichever reads first. stop_ and hangUpRequested_ carry requests to the thread, which looks at
 * them between polls.
 */
#include "pty_device.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

using Clock = std::chrono::steady_clock;

// Cut at 0, because poll() takes a negative time-out as a wait without end. Part milliseconds are
// dropped, so 0.9 ms left counts as time up.
static int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? (int)left.count() : 0;
}

PtyDevice::PtyDevice()
{
    if (pty_.ok()) {
        fcntl(master(), F_SETFL, fcntl(master(), F_GETFL) | O_NONBLOCK);
    }
}

PtyDevice::~PtyDevice()
{
    // The thread reads the master and uses this object, so it is joined before the descriptors
    // close.
    stopResponder();
    pty_.closeMaster();
    pty_.closeSlave();
    if (!linkPath_.empty()) {
        unlink(linkPath_.c_str());
    }
}

std::string PtyDevice::linkAs(const std::string &folder, int portNumber)
{
    std::string path = folder + "/COM" + std::to_string(portNumber);
    unlink(path.c_str());
    if (symlink(slavePath().c_str(), path.c_str()) != 0) {
        return "";
    }
    linkPath_ = path;
    return path;
}

bool PtyDevice::send(const std::string &bytes, int timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (master() < 0) {
            return false;
        }
        ssize_t n = write(master(), bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        int left = msLeft(deadline);
        if (left == 0) {
            return false;
        }
        struct pollfd watch = {master(), POLLOUT, 0};
        poll(&watch, 1, left);
    }
    return true;
}

std::string PtyDevice::receive(size_t count, int timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    while (got.size() < count && master() >= 0) {
        char buffer[512];
        // Asks for no more than is still missing, so surplus bytes stay in the pty for the next
        // call: a count of 600 is read as at most 512, then the rest.
        size_t want = count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
        ssize_t n = read(master(), buffer, want);
        if (n > 0) {
            got.append(buffer, (size_t)n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        int left = msLeft(deadline);
        if (left == 0) {
            break;
        }
        struct pollfd watch = {master(), POLLIN, 0};
        poll(&watch, 1, left);
    }
    record(got);
    return got;
}

std::string PtyDevice::drain(int quietMs)
{
    std::string got;
    for (;;) {
        std::string more = receive(4096, quietMs);
        if (more.empty()) {
            return got;
        }
        got += more;
    }
}

void PtyDevice::startResponder(Script script)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier responder
    // is joined first.
    stopResponder();
    stop_ = false;
    hangUpRequested_ = false;
    responder_ = std::thread(&PtyDevice::respond, this, std::move(script));
}

void PtyDevice::stopResponder()
{
    stop_ = true;
    if (responder_.joinable()) {
        responder_.join();
    }
}

void PtyDevice::respond(Script script)
{
    // Polls in short slices so that stopResponder() is noticed promptly.
    const int sliceMs = 20;
    std::string line;
    while (!stop_ && !hangUpRequested_ && master() >= 0) {
        struct pollfd watch = {master(), POLLIN, 0};
        if (poll(&watch, 1, sliceMs) <= 0) {
            continue;
        }
        char byte;
        // One byte at a time, so that a line ends exactly at its line feed and the bytes behind it
        // wait until the script has answered.
        ssize_t n = read(master(), &byte, 1);
        if (n != 1) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            break;
        }
        record(std::string(1, byte));
        line += byte;
        if (byte != '\n') {
            continue;
        }
        std::string answer = script(line);
        line.clear();
        if (hangUpRequested_) {
            pty_.closeMaster();  // at once: the code under test may be waiting on it
            break;
        }
        if (!answer.empty()) {
            send(answer);
        }
    }
}

void PtyDevice::hangUp()
{
    // A script runs on the responder thread, which cannot join itself; it leaves a request that
    // respond() acts on, dropping the script's answer.
    if (responder_.joinable() && std::this_thread::get_id() == responder_.get_id()) {
        hangUpRequested_ = true;  // the responder closes the master after the script
        return;
    }
    stopResponder();
    pty_.closeMaster();
}

void PtyDevice::record(const std::string &bytes)
{
    if (bytes.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += bytes;
    }
    arrived_.notify_all();
}

std::string PtyDevice::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool PtyDevice::waitReceived(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}
