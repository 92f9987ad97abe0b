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

std::string describe(const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// What a link points at, or "" when it cannot be read.
std::string linkTarget(const std::string &path)
{
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) {
        return {};
    }
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

PtyLink::~PtyLink()
{
    close();
}

bool PtyLink::open(const std::string &dir, int portNumber, std::string *error)
{
    linkName_ = "COM" + std::to_string(portNumber);
    if (!openPty(error) || !publish((dir.empty() ? "." : dir) + "/" + linkName_, error)) {
        close();
        return false;
    }
    return true;
}

bool PtyLink::openPty(std::string *error)
{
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

// Sets linkPath_ once the link is there, so that close() removes only a
// link this device made.
bool PtyLink::publish(const std::string &path, std::string *error)
{
    // Only a link of a device that has gone is replaced. A pseudo-terminal's
    // slave node exists exactly as long as some process holds its master,
    // so a link whose target still exists leads to a device that a running
    // process serves (another virtual gyro), or to a real one: not ours.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            *error = describe("will not replace what is not a link:", path);
            return false;
        }
        struct stat target {};
        if (stat(path.c_str(), &target) == 0) {
            *error =
                "will not replace " + path + " -> " + linkTarget(path) +
                ": that device is there, so a process still serves it (another virtual "
                "gyro?); run in another folder, or stop that process or remove the link "
                "(gyrotap-sim: --gyro-port N takes another number in this folder, but then both "
                "runs write its one debug.txt, and the second start empties it under the first)";
            return false;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            *error = describe("cannot tell whether this link is in use:", path);
            return false;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            *error = describe("cannot remove the stale link", path);
            return false;
        }
    }
    // symlink() never replaces: if another device published the name since
    // the look above, this one gives way.
    if (symlink(slavePath_.c_str(), path.c_str()) != 0) {
        *error = errno == EEXIST
                     ? "will not replace " + path + ": another device published it just now"
                     : describe("cannot create the link", path);
        return false;
    }
    linkPath_ = path;
    return true;
}

void PtyLink::close()
{
    // Someone may have put another link there since; leave it alone.
    if (!linkPath_.empty() && linkTarget(linkPath_) == slavePath_) {
        ::unlink(linkPath_.c_str());
    }
    linkPath_.clear();
    for (int *fd : {&master_, &heldSlave_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace vgyro
