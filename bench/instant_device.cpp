/*
 * The constructor starts a thread that gathers bytes from the master side into lines and answers
 * them with fixed text. The destructor ends it by sending a stop line through the slave side, then
 * joins it and removes the link made by linkAs.
 */
#include "instant_device.h"

#include <string.h>
#include <unistd.h>

// Sent by the destructor through the device's own slave descriptor: the
// thread ends when it reads it.
static const char STOP_LINE[] = "stop device\n";
static const char GREETING_REPLY[] = "GYRO BENCH\r\n";

InstantDevice::InstantDevice()
{
    if (pty_.ok()) {
        thread_ = std::thread([this] { answer(); });
    }
}

InstantDevice::~InstantDevice()
{
    if (thread_.joinable()) {
        if (write(pty_.slave(), STOP_LINE, strlen(STOP_LINE)) > 0) {
            thread_.join();
        } else {
            // With no stop line sent, join() could wait forever on a thread blocked in read().
            thread_.detach();
        }
    }
    if (!linkPath_.empty()) {
        unlink(linkPath_.c_str());
    }
}

bool InstantDevice::linkAs(const std::string &folder, int port)
{
    std::string path = folder + "/COM" + std::to_string(port);
    // symlink() fails on an existing name; finding nothing to remove is fine.
    unlink(path.c_str());
    if (symlink(slavePath().c_str(), path.c_str()) != 0) {
        return false;
    }
    linkPath_ = path;
    return true;
}

void InstantDevice::answer()
{
    // Kept across reads, so "7\r" and then "\n" still make one request with one reply.
    std::string line;
    char chunk[512];
    for (;;) {
        ssize_t n = read(pty_.master(), chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            line.push_back(chunk[i]);
            if (chunk[i] != '\n') {
                continue;
            }
            if (line == STOP_LINE) {
                return;
            }
            const char *reply = line == "***\r\n" ? GREETING_REPLY : REPLY;
            if (write(pty_.master(), reply, strlen(reply)) < 0) {
                return;
            }
            line.clear();
        }
    }
}
