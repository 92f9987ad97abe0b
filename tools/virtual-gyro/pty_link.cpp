#include "pty_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vgyro {

namespace {

std::string describe(const char *what, const std::string &path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

PtyLink::~PtyLink() { close(); }

bool PtyLink::open(const std::string &dir, int portNumber, std::string *error) {
    linkName_ = "COM" + std::to_string(portNumber);
    linkPath_ = (dir.empty() ? std::string(".") : dir) + "/" + linkName_;
    if (!openPty(error)) {
        close();
        return false;
    }
    if (!publish(dir, error)) {
        close();
        return false;
    }
    return true;
}

bool PtyLink::openPty(std::string *error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        *error = describe("cannot open", "a pseudo-terminal");
        return false;
    }
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        *error = describe("cannot unlock", "the pseudo-terminal");
        return false;
    }
    const char *name = ptsname(master_);
    if (name == nullptr) {
        *error = describe("cannot name", "the pseudo-terminal's slave");
        return false;
    }
    slavePath_ = name;

    heldSlave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (heldSlave_ < 0) {
        *error = describe("cannot open", slavePath_);
        return false;
    }
    // Raw line: no echo (the block would read its own request back), no
    // CR/LF translation (the reply's bytes must arrive as sent), no signals.
    // The block applies its own settings when it opens the port.
    termios settings{};
    if (tcgetattr(heldSlave_, &settings) != 0) {
        *error = describe("cannot read the line settings of", slavePath_);
        return false;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    if (tcsetattr(heldSlave_, TCSANOW, &settings) != 0) {
        *error = describe("cannot set the line settings of", slavePath_);
        return false;
    }

    // The main loop polls; a blocked write would stop it reading.
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = describe("cannot make non-blocking", "the pseudo-terminal");
        return false;
    }
    return true;
}

bool PtyLink::publish(const std::string &dir, std::string *error) {
    struct stat existing {};
    if (lstat(linkPath_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        errno = EEXIST;
        *error = describe("will not replace what is not a link:", linkPath_);
        linkPath_.clear();
        return false;
    }
    // Make the link under a private name, then rename it over any stale
    // one: a block that opens COMn meanwhile sees the old or the new link,
    // never none.
    std::string temporary = (dir.empty() ? std::string(".") : dir) + "/." + linkName_ + ".new." +
                            std::to_string(static_cast<long>(getpid()));
    ::unlink(temporary.c_str());
    if (symlink(slavePath_.c_str(), temporary.c_str()) != 0) {
        *error = describe("cannot create the link", temporary);
        linkPath_.clear();
        return false;
    }
    if (rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        *error = describe("cannot create the link", linkPath_);
        ::unlink(temporary.c_str());
        linkPath_.clear();
        return false;
    }
    return true;
}

void PtyLink::unpublish() {
    if (linkPath_.empty()) {
        return;
    }
    // Another device may have taken the name since; leave its link alone.
    char target[4096];
    ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length >= 0) {
        target[length] = '\0';
        if (slavePath_ == target) {
            ::unlink(linkPath_.c_str());
        }
    }
    linkPath_.clear();
}

void PtyLink::close() {
    unpublish();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (heldSlave_ >= 0) {
        ::close(heldSlave_);
        heldSlave_ = -1;
    }
}

}  // namespace vgyro
