// The POSIX (Linux) backend of what the tools say about a port: the reasons
// behind an errno, who holds a device, and the COM number of a device path.

#include "port_info.h"
#include "port_info_posix.h"
#include "escape.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli.h"

namespace portinfo {

// ---- files and folders ---------------------------------------------------------

std::string readFirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string linkTarget(const std::string &path)
{
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) {
        return {};
    }
    return std::string(target, (size_t)n);
}

std::string realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

std::string baseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> folderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string describeDevicePath(const std::string &path)
{
    struct stat entry;
    if (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        return path + " -> " + linkTarget(path);
    }
    return path;
}

// ---- who holds a device ------------------------------------------------------

// As /proc/locks shows them: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0
// EOF", the inode as the file system's device (major:minor in hex) and
// inode number.
std::vector<long> lockHolders(const struct stat &device)
{
    std::vector<long> pids;
    long self = (long)getpid();
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, type, mode, access, inode;
        long pid = 0;
        unsigned int major = 0, minor = 0;
        unsigned long long ino = 0;
        // "1: -> FLOCK ..." is a waiter for the lock, not its holder.
        if (!(words >> number >> type) || type == "->" ||
            !(words >> mode >> access >> pid >> inode) ||
            std::sscanf(inode.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3) {
            continue;
        }
        // This process's own lock (the block's, in a host that asks why it
        // cannot open again what it holds) is no other program's.
        if (makedev(major, minor) == device.st_dev && ino == (unsigned long long)device.st_ino &&
            pid > 0 && pid != self && std::find(pids.begin(), pids.end(), pid) == pids.end()) {
            pids.push_back(pid);
        }
    }
    return pids;
}

// As /proc/PID/fd shows them.
std::vector<long> openers(const std::string &device)
{
    std::vector<long> pids;
    long self = (long)getpid();
    for (const std::string &name : folderEntries("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        long pid = std::atol(name.c_str());
        if (pid == self) {
            continue;
        }
        std::string fds = "/proc/" + name + "/fd";
        for (const std::string &fd : folderEntries(fds)) {
            if (linkTarget(fds + "/" + fd) == device) {
                pids.push_back(pid);
                break;
            }
        }
    }
    return pids;
}

bool isTerminalDevice(const struct stat &device)
{
    if (!S_ISCHR(device.st_mode)) {
        return false;
    }
    char sys[64];
    std::snprintf(sys, sizeof sys, "/sys/dev/char/%u:%u", major(device.st_rdev),
                  minor(device.st_rdev));
    std::string subsystem = baseName(linkTarget(std::string(sys) + "/subsystem"));
    // Pseudo-terminal slaves have no sysfs entry of their own; a system
    // without sysfs tells nothing, and the open says what it is.
    return subsystem.empty() || subsystem == "tty";
}

namespace {

// Whether a descriptor of this process is open on the device: those
// /proc lists (never none while it is mounted: the listing's own is one),
// or else every number a descriptor can have up to a bound far beyond what
// a host holds.
bool selfHolds(const struct stat &device)
{
    if (!S_ISCHR(device.st_mode)) {
        return false;
    }
    auto isDevice = [&device](int fd) {
        struct stat open;
        return fstat(fd, &open) == 0 && S_ISCHR(open.st_mode) && open.st_rdev == device.st_rdev;
    };
    std::vector<std::string> listed = folderEntries("/proc/self/fd");
    if (listed.empty()) {
        for (int fd = 0; fd < 65536; ++fd) {
            if (isDevice(fd)) {
                return true;
            }
        }
    }
    return std::any_of(listed.begin(), listed.end(), [&isDevice](const std::string &fd) {
        return isDevice(std::atoi(fd.c_str()));
    });
}

// The device path the module opens for COM `port`.
std::string devicePathOf(int port)
{
    char path[64];
    portFormatDevicePath(port, path, sizeof path);
    return path;
}

}  // namespace

bool thisProcessHoldsPort(int port, const std::vector<long> &)
{
    struct stat device;
    return stat(devicePathOf(port).c_str(), &device) == 0 && selfHolds(device);
}

std::string permissionAdvice(const std::string &path)
{
    struct stat device;
    if (stat(path.c_str(), &device) != 0) {
        return "permission denied";
    }
    struct group *owner = getgrgid(device.st_gid);
    std::string group = owner != nullptr ? owner->gr_name : std::to_string(device.st_gid);
    bool groupMayUse = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    bool ownerMayUse = (device.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", (unsigned)(device.st_mode & 07777));
    // The owner is held to the owner's bits alone, whatever its groups.
    bool owned = device.st_uid == geteuid();
    if (owned && (!ownerMayUse || !groupMayUse || device.st_gid == 0)) {
        return std::string("permission denied: the device's mode ") + mode +
               " keeps out even its owner, this user; chmod u+rw " + realPath(path);
    }
    if (!groupMayUse || device.st_gid == 0) {
        struct passwd *user = getpwuid(device.st_uid);
        std::string name = user != nullptr ? user->pw_name : std::to_string(device.st_uid);
        return "permission denied: the device is " + name + ":" + group + " with mode " + mode +
               ", which lets no group of this user use it; ask the machine's administrator";
    }
    // Membership as the group file has it, against the groups of this login:
    // a user just added must log in again before it counts.
    struct passwd *self = getpwuid(geteuid());
    bool listed = false;
    if (self != nullptr) {
        int count = 64;
        std::vector<gid_t> groups((size_t)count);
        if (getgrouplist(self->pw_name, self->pw_gid, groups.data(), &count) < 0) {
            groups.resize((size_t)count);
            getgrouplist(self->pw_name, self->pw_gid, groups.data(), &count);
        }
        groups.resize((size_t)count);
        listed = std::find(groups.begin(), groups.end(), device.st_gid) != groups.end();
    }
    if (listed) {
        return "permission denied: your user is in the group " + group +
               ", but this login is not yet; log in again";
    }
    return "permission denied: add your user to the group " + group + ", then log in again";
}

std::string heldReason(const std::string &path, bool exclusive)
{
    struct stat device {};
    std::vector<long> pids;
    if (stat(path.c_str(), &device) == 0) {
        pids = exclusive ? openers(realPath(path)) : lockHolders(device);
    }
    // The exclusive mode belongs to the tty, not to a process: every process
    // that has the tty open is named, one of them set it.
    if (exclusive) {
        return "held in the tty's exclusive mode" +
               (pids.empty() ? std::string(" (the system does not show this user by whom)")
                             : "; it is open in " + processNames(pids));
    }
    if (pids.empty()) {
        return selfHolds(device)
                   ? "held by this process itself"
                   : "held by another process (the system does not show this user which)";
    }
    return "held by " + processNames(pids);
}

// ---- who else claims a device ----------------------------------------------------

std::vector<long> holdersInThisFolder(int port)
{
    std::vector<long> found;
    struct stat device;
    std::string here = realPath(".");
    if (stat(devicePathOf(port).c_str(), &device) != 0 || here.empty()) {
        return found;
    }
    for (long pid : lockHolders(device)) {
        if (realPath("/proc/" + std::to_string(pid) + "/cwd") == here) {
            found.push_back(pid);
        }
    }
    return found;
}

namespace {

// Where UUCP lock files are kept: /run/lock, /var/lock on older systems
// (today a link to it).
const char *const LOCK_FOLDERS[] = {"/run/lock", "/var/lock"};

// The process a lock file names: its PID as ASCII digits, blank-padded and
// ended by a line feed (the HDB form every current program writes), or the
// binary int of the oldest form. 0 when it names none.
long lockFilePid(const std::string &bytes)
{
    if (bytes.size() == sizeof(int) &&
        bytes.find_first_not_of(" 0123456789\n") != std::string::npos) {
        int binary = 0;
        std::memcpy(&binary, bytes.data(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    std::size_t at = std::min(bytes.find_first_not_of(' '), bytes.size());
    std::string digits = bytes.substr(at, bytes.find_first_not_of("0123456789", at) - at);
    long pid = 0;
    return cli::parseLong(digits.c_str(), 1, 0x7FFFFFFF, &pid) ? pid : 0;
}

// The lock file names for a device: "LCK.." and its name (ttyUSB0, or
// the last part of /dev/pts/3), and with its path under /dev, slashes made
// underscores, as lockdev names it (LCK..pts_3).
std::vector<std::string> lockFileNames(const std::string &device)
{
    std::vector<std::string> names = {"LCK.." + baseName(device)};
    const std::string dev = "/dev/";
    if (device.compare(0, dev.size(), dev) == 0) {
        std::string under = device.substr(dev.size());
        std::replace(under.begin(), under.end(), '/', '_');
        if ("LCK.." + under != names[0]) {
            names.push_back("LCK.." + under);
        }
    }
    return names;
}

// Whether the process serves the other side of the pseudo-terminal
// /dev/pts/<index>: it holds that terminal's master (a virtual device, or
// a terminal program), and is the device, not one that shares its line.
bool servesPseudoTerminal(long pid, const std::string &index)
{
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string &fd : folderEntries(fds)) {
        std::string target = linkTarget(fds + "/" + fd);
        if (target != "/dev/ptmx" && target != "/dev/pts/ptmx") {
            continue;
        }
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
        std::string line;
        while (std::getline(info, line)) {
            std::size_t number = line.find_first_not_of(" \t", 10);
            if (line.rfind("tty-index:", 0) == 0 && number != std::string::npos &&
                line.compare(number, std::string::npos, index) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

PortClaims portClaims(int port)
{
    PortClaims claims;
    std::string path = devicePathOf(port);
    struct stat device;
    if (stat(path.c_str(), &device) != 0 || !isTerminalDevice(device)) {
        return claims;
    }
    std::string real = realPath(path);
    std::vector<long> holders = lockHolders(device);
    const std::string pts = "/dev/pts/";
    std::string ptsIndex = real.compare(0, pts.size(), pts) == 0 ? real.substr(pts.size()) : "";
    for (long pid : openers(real)) {
        if (std::find(holders.begin(), holders.end(), pid) == holders.end() &&
            (ptsIndex.empty() || !servesPseudoTerminal(pid, ptsIndex))) {
            claims.unlockedOpeners.push_back(pid);
        }
    }
    std::vector<std::string> seen;
    for (const char *folder : LOCK_FOLDERS) {
        std::string where = realPath(folder);
        if (where.empty() || std::find(seen.begin(), seen.end(), where) != seen.end()) {
            continue;
        }
        seen.push_back(where);
        for (const std::string &name : lockFileNames(real)) {
            std::string file = std::string(folder) + "/" + name;
            struct stat entry;
            if (stat(file.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
                continue;
            }
            claims.lockFile = file;
            int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                claims.lockUnreadable = true;
                return claims;
            }
            char buffer[64];
            ssize_t got = read(fd, buffer, sizeof buffer);
            close(fd);
            claims.lockPid = lockFilePid(std::string(buffer, got > 0 ? (std::size_t)got : 0));
            // A process of another user that this one may not signal is
            // there all the same.
            claims.lockAlive =
                claims.lockPid > 0 && (kill((pid_t)claims.lockPid, 0) == 0 || errno == EPERM);
            return claims;
        }
    }
    return claims;
}

std::string openFailureReason(int systemError, const std::string &path)
{
    switch (systemError) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no such device";
    case EACCES:
    case EPERM:
        return permissionAdvice(path);
    case EWOULDBLOCK:
        return heldReason(path, false);
    case EBUSY:
        return heldReason(path, true);
    case ENOTTY:
    case EINVAL:
    case EISDIR: {
        struct stat file;
        if (stat(path.c_str(), &file) == 0 && !S_ISCHR(file.st_mode)) {
            return std::string("not a serial device (") + os::kindOfFile(file.st_mode) + ")";
        }
        return "not a serial device";
    }
    default:
        return "cannot be opened: " + systemErrorText(systemError);
    }
}

// ---- a port as users name it ---------------------------------------------------

bool parsePortName(const std::string &text, int *port, std::string *error)
{
    long number = 0;
    bool comName = strncasecmp(text.c_str(), "COM", 3) == 0;
    if (cli::parseLong(text.c_str(), -128, 127, &number) ||
        (comName && cli::parseLong(text.c_str() + 3, -128, 127, &number))) {
        *port = (int)number;
        return true;
    }
    const std::string give =
        "a number from -128 to 127, COMn, or a device path such as /dev/ttyUSB0";
    if (text.empty()) {
        *error = "an empty port name: give " + give;
        return false;
    }
    bool looksNumbered =
        std::isdigit((unsigned char)text[0]) || text[0] == '-' || text[0] == '+' || comName;
    if (looksNumbered && text.find('/') == std::string::npos) {
        *error = text::quoted(text, 60) + " is no port: give " + give;
        return false;
    }
    struct stat device;
    if (stat(text.c_str(), &device) != 0) {
        *error = text::quoted(text, 60) + ": no such device (" + systemErrorText(errno) +
                 "); give " + give;
        return false;
    }
    // A path that is no terminal device could be reached by a link, but
    // never be the sensor's port.
    if (!isTerminalDevice(device)) {
        *error = text::quoted(text, 60) + " is not a serial device (" +
                 os::kindOfFile(device.st_mode) + "); give a serial port: " + give;
        return false;
    }
    std::string resolved = realPath(text);
    // A COMn link of the current folder comes before the fixed mapping in
    // the module's own search, so a number it takes is not the mapping's.
    int linked = 128;  // none
    for (int candidate = -128; candidate <= 127; ++candidate) {
        std::string path = devicePathOf(candidate);
        if (realPath(path) != resolved) {
            continue;
        }
        if (path[0] == '/') {
            *port = candidate;
            return true;
        }
        linked = std::min(linked, candidate);
    }
    if (linked <= 127) {
        *port = linked;
        return true;
    }
    std::string target = text[0] == '/' ? text : resolved;
    // The first number from 97 up that no device of the mapping has and no
    // entry of the current folder takes, for a link of the user's own.
    int free = 97;
    struct stat entry;
    while (free < 127 && lstat(("COM" + std::to_string(free)).c_str(), &entry) == 0) {
        ++free;
    }
    *error = "no COM number reaches " + text::escaped(text, 60) +
             "; give it one with a link in the folder the block runs in: ln -s " + target + " COM" +
             std::to_string(free) + ", then --port " + std::to_string(free);
    return false;
}

}  // namespace portinfo
