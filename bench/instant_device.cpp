#include "instant_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

// Sent by the destructor through the device's own slave descriptor: the
// thread ends when it reads it.
static const char STOP_LINE[] = "stop device\n";
static const char GREETING_REPLY[] = "GYRO BENCH\r\n";

InstantDevice::InstantDevice()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        return;
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return;
    }
    struct termios raw;
    if (tcgetattr(slave_, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
    }
    thread_ = std::thread([this] { answer(); });
}

InstantDevice::~InstantDevice()
{
    if (thread_.joinable()) {
        if (write(slave_, STOP_LINE, strlen(STOP_LINE)) > 0) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    if (!linkPath_.empty()) {
        unlink(linkPath_.c_str());
    }
    if (slave_ >= 0) {
        close(slave_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

bool InstantDevice::linkAs(const std::string &folder, int port)
{
    std::string path = folder + "/COM" + std::to_string(port);
    unlink(path.c_str());
    if (symlink(slavePath_.c_str(), path.c_str()) != 0) {
        return false;
    }
    linkPath_ = path;
    return true;
}

void InstantDevice::answer()
{
    std::string line;
    char chunk[512];
    for (;;) {
        ssize_t n = read(master_, chunk, sizeof chunk);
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
            if (write(master_, reply, strlen(reply)) < 0) {
                return;
            }
            line.clear();
        }
    }
}
