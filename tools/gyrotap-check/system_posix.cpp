// The POSIX (Linux) backend of gyrotap-check: what sysfs, /proc and the
// file system tell of a serial device without opening it, and the reasons
// behind an errno.

#include "system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace gcheck {

// ---- files and folders ---------------------------------------------------------

namespace {

// A file that is missing or cannot be read gives "", the same as an empty first line, so callers
// take "" as "not known". The line end is dropped, which lets isEmptyUartSlot() compare with "0".
std::string readFirstLine(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// One step of a link, as it is written in the link: it may be relative, and what it names need not
// exist. "" when the path is no link or cannot be read.
std::string linkTarget(const std::string &path)
{
    char target[PATH_MAX];
    // readlink() writes no ending NUL, so the string is built from the returned length.
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) {
        return {};
    }
    return std::string(target, (size_t)n);
}

// Follows the links on the way to one absolute path, so that two names of a device can be compared
// as text. "" when a part of the path does not exist.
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

bool isNumber(const char *text)
{
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

// A folder that is missing or closed to this user gives an empty list, not an error: openers()
// thereby passes over processes it may not look into.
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
    // readdir() gives no set order. Sorting keeps the output the same from run to run, and decides
    // which name stableName() finds first.
    std::sort(names.begin(), names.end());
    return names;
}

const char *kindOfFile(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "no terminal device";
}

}  // namespace

// lstat() looks at the link itself, so a link whose target is gone is shown too: "COM5 ->
// /dev/ttyACM0". Of a chain of links, only the first step is shown.
std::string describeDevicePath(const std::string &path)
{
    struct stat entry;
    if (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        return path + " -> " + linkTarget(path);
    }
    return path;
}

// ---- who holds a device ------------------------------------------------------

namespace {

std::string processName(long pid)
{
    std::string name = readFirstLine("/proc/" + std::to_string(pid) + "/comm");
    return name.empty() ? std::string("name not shown") : name;
}

std::string processList(const std::vector<long> &pids)
{
    std::string text = pids.size() == 1 ? "process " : "processes ";
    for (size_t k = 0; k < pids.size(); ++k) {
        text += (k > 0 ? ", " : "") + std::to_string(pids[k]) + " (" + processName(pids[k]) + ")";
    }
    return text;
}

// The processes holding an advisory lock on the device, as /proc/locks
// shows them: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", the inode
// as the file system's device (major:minor in hex) and inode number.
std::vector<long> lockHolders(const struct stat &device)
{
    std::vector<long> pids;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, type, mode, access, inode;
        long pid = 0;
        // The type is read before the rest because a waiter's line has "->" in its place and the
        // other words one place later.
        if (!(words >> number >> type)) {
            continue;
        }
        if (type == "->") {  // a waiter for the lock, not its holder
            continue;
        }
        if (!(words >> mode >> access >> pid >> inode)) {
            continue;
        }
        unsigned int major = 0, minor = 0;
        unsigned long long ino = 0;
        // "00:05:87" gives major 0, minor 5 and inode 87: the first two are hex, the inode is
        // decimal.
        if (std::sscanf(inode.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3) {
            continue;
        }
        // The lock belongs to the inode of the device node, so st_dev, the file system holding the
        // node, is compared, not st_rdev, the device the node stands for. A pid of 0 or less names
        // no process, and a process with several locks is listed once.
        if (makedev(major, minor) == device.st_dev && ino == (unsigned long long)device.st_ino &&
            pid > 0 && std::find(pids.begin(), pids.end(), pid) == pids.end()) {
            pids.push_back(pid);
        }
    }
    return pids;
}

// The processes that have the device open, as far as this user may look
// into them (/proc/PID/fd: one's own processes, or all for root).
std::vector<long> openers(const std::string &device)
{
    // `device` must be the resolved path, as the links in /proc/PID/fd show it; a link's name such
    // as COM5 would not match. This process is left out, so it does not report itself.
    std::vector<long> pids;
    long self = (long)getpid();
    for (const std::string &name : folderEntries("/proc")) {
        if (!isNumber(name.c_str())) {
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

// Why this user may not open the device, and what to do about it.
std::string permissionAdvice(const std::string &path)
{
    struct stat device;
    if (stat(path.c_str(), &device) != 0) {
        return "permission denied";
    }
    struct group *owner = getgrgid(device.st_gid);
    // A group without a name is given by its number. getgrgid() returns storage that a later call
    // may reuse, so the name is copied at once.
    std::string group = owner != nullptr ? owner->gr_name : std::to_string(device.st_gid);
    bool groupMayUse = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // Joining the group helps only where it may both read and write: mode 0660 passes, 0640 does
    // not. For group 0, root's, joining is not advised even with 0660.
    if (!groupMayUse || device.st_gid == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", (unsigned)(device.st_mode & 07777));
        if (device.st_uid == geteuid()) {
            return std::string("permission denied: the device's mode ") + mode +
                   " keeps out even its owner, this user; chmod u+rw " + realPath(path);
        }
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
        // count goes in as the room and comes back as the number of groups. With 70 groups the
        // first call fails and sets 70, and the second, with room for 70, fills the list.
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
    struct stat device;
    std::vector<long> pids;
    if (stat(path.c_str(), &device) == 0) {
        // The two kinds of holding leave different traces: a lock is in /proc/locks, while the
        // exclusive mode is traced through who has the tty open.
        pids = exclusive ? openers(realPath(path)) : lockHolders(device);
    }
    // The exclusive mode belongs to the tty, not to a process: every process
    // that has the tty open is named, one of them set it.
    if (exclusive) {
        return "held in the tty's exclusive mode" +
               (pids.empty() ? std::string(" (the system does not show this user by whom)")
                             : "; it is open in " + processList(pids));
    }
    if (pids.empty()) {
        return "held by another process (the system does not show this user which)";
    }
    return "held by " + processList(pids);
}

}  // namespace

std::string systemErrorText(int systemError)
{
    return std::strerror(systemError);
}

std::string openFailureReason(int systemError, const std::string &path)
{
    // systemError must be the errno saved right after the failed open; calls made here to find the
    // reason can change errno themselves.
    switch (systemError) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no such device";
    case EACCES:
    case EPERM:
        return permissionAdvice(path);
    // What a lock request that does not wait gives when another process has the lock, so the lock
    // holders are looked up. EBUSY below comes from a tty in exclusive mode.
    case EWOULDBLOCK:
        return heldReason(path, false);
    case EBUSY:
        return heldReason(path, true);
    case ENOTTY:
    case EINVAL:
    case EISDIR: {
        struct stat file;
        if (stat(path.c_str(), &file) == 0 && !S_ISCHR(file.st_mode)) {
            return std::string("not a serial device (") + kindOfFile(file.st_mode) + ")";
        }
        return "not a serial device";
    }
    default:
        return "cannot be opened: " + systemErrorText(systemError);
    }
}

// ---- the listing -------------------------------------------------------------

namespace {

// The USB device a tty belongs to: the nearest folder above the tty's
// device in sysfs that has a vendor number.
std::string usbFacts(const std::string &sysDevice)
{
    // For a USB tty this can lead to the interface, say .../1-2/1-2:1.0, which has no idVendor;
    // one step up, 1-2 has it. When the tty has no device link, folder is "" and the loop does not
    // run.
    std::string folder = realPath(sysDevice + "/device");
    while (folder.size() > 1) {
        std::string vendor = readFirstLine(folder + "/idVendor");
        if (!vendor.empty()) {
            std::string text = "USB " + vendor + ":" + readFirstLine(folder + "/idProduct");
            std::string maker = readFirstLine(folder + "/manufacturer");
            std::string product = readFirstLine(folder + "/product");
            std::string serial = readFirstLine(folder + "/serial");
            if (!maker.empty() || !product.empty()) {
                text += " \"" + maker + (maker.empty() || product.empty() ? "" : " ") + product + "\"";
            }
            if (!serial.empty()) {
                text += ", serial " + serial;
            }
            return text;
        }
        folder = folder.substr(0, folder.find_last_of('/'));
    }
    return {};
}

// What kind of device a character device is, from sysfs: "" when it is no
// tty at all.
std::string deviceKind(const struct stat &device, bool *isTty)
{
    *isTty = true;
    char sys[64];
    std::snprintf(sys, sizeof sys, "/sys/dev/char/%u:%u", major(device.st_rdev),
                  minor(device.st_rdev));
    std::string subsystem = baseName(linkTarget(std::string(sys) + "/subsystem"));
    if (subsystem.empty()) {
        // Pseudo-terminal slaves have no sysfs entry of their own.
        if (major(device.st_rdev) >= 136 && major(device.st_rdev) <= 143) {
            return "pseudo-terminal";
        }
        return "character device";
    }
    if (subsystem != "tty") {
        *isTty = false;
        // describePort() puts this in brackets: /dev/null, in the subsystem mem, reads "not a
        // serial device (a mem device)".
        return "a " + subsystem + " device";
    }
    std::string usb = usbFacts(sys);
    if (!usb.empty()) {
        return usb;
    }
    return "serial port " + baseName(realPath(sys));
}

// A name in by-id stays with the device when it is plugged in again and gets another tty number.
// `device` must be resolved already.
std::string stableName(const std::string &device)
{
    const std::string folder = "/dev/serial/by-id";
    for (const std::string &name : folderEntries(folder)) {
        if (realPath(folder + "/" + name) == device) {
            return folder + "/" + name;
        }
    }
    return {};
}

// An on-board port /dev/ttySn that the kernel found no UART behind (sysfs
// type 0) names no device that could be the sensor.
bool isEmptyUartSlot(const std::string &path)
{
    const std::string prefix = "/dev/ttyS";
    // The test is on the name as given, so a link COM5 to such a port is still listed, not left
    // out. A port without a readable type file is listed as well.
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return readFirstLine("/sys/class/tty/" + baseName(path) + "/type") == "0";
}

// The first fact says what the path is, and a path found to be no tty ends with that alone. Then
// come the stable name, whether the user may open it, the lock holders and the other openers.
PortListing describePort(int number, const std::string &path)
{
    PortListing port;
    port.number = number;
    port.shown = describeDevicePath(path);
    struct stat device;
    if (stat(path.c_str(), &device) != 0) {
        port.facts.push_back("no such device (" + systemErrorText(errno) + ")");
        return port;
    }
    if (!S_ISCHR(device.st_mode)) {
        port.facts.push_back(std::string("not a serial device (") + kindOfFile(device.st_mode) + ")");
        return port;
    }
    bool isTty = true;
    port.facts.push_back(deviceKind(device, &isTty));
    if (!isTty) {
        port.facts.back() = "not a serial device (" + port.facts.back() + ")";
        return port;
    }
    std::string real = realPath(path);
    std::string stable = stableName(real);
    if (!stable.empty()) {
        port.facts.push_back(stable);
    }
    if (access(path.c_str(), R_OK | W_OK) == 0) {
        port.facts.push_back("this user may open it");
    } else {
        // Saved first, since the calls that build the text may change errno.
        int error = errno;
        port.facts.push_back("this user may not open it: " +
                             (error == EACCES ? permissionAdvice(path) : systemErrorText(error)));
    }
    std::vector<long> holders = lockHolders(device);
    if (!holders.empty()) {
        port.facts.push_back("held by " + processList(holders));
    }
    // Openers that also hold the lock are not named twice: holders 12 and openers 12 and 34 leave
    // 34.
    std::vector<long> others;
    for (long pid : openers(real)) {
        if (std::find(holders.begin(), holders.end(), pid) == holders.end()) {
            others.push_back(pid);
        }
    }
    if (!others.empty()) {
        port.facts.push_back("open in " + processList(others));
    }
    return port;
}

}  // namespace

std::vector<PortListing> listPorts(std::string *note)
{
    std::vector<PortListing> ports;
    int emptySlots = 0;
    for (int number = -128; number <= 127; ++number) {
        char path[64];
        portFormatDevicePath(number, path, sizeof path);
        struct stat entry;
        // lstat() rather than stat(), so that a COM link with a missing target is listed, and
        // explained by describePort(), instead of skipped.
        if (lstat(path, &entry) != 0) {
            continue;
        }
        if (isEmptyUartSlot(path)) {
            emptySlots++;
            continue;
        }
        ports.push_back(describePort(number, path));
    }
    note->clear();
    if (emptySlots > 0) {
        *note = "left out: " + std::to_string(emptySlots) +
                " on-board ports /dev/ttyS* that have no UART behind them";
    }
    return ports;
}

std::string howToFindAPort()
{
    return "Plug the sensor in and run this again: a USB sensor appears as /dev/ttyACM0 (COM65) "
           "or /dev/ttyUSB0 (COM33) (watch `ls /dev/ttyACM* /dev/ttyUSB*` as you plug it in, or "
           "`dmesg`), and any device can be given a number with a link in the folder the block "
           "runs in: ln -s /dev/ttyACM0 COM5";
}

bool canWriteFile(const std::string &path, std::string *why)
{
    struct stat existing;
    // Asked before the open, which creates the file; afterwards a new file could not be told from
    // an old one.
    bool existed = stat(path.c_str(), &existing) == 0;
    if (existed && !S_ISREG(existing.st_mode)) {
        *why = std::string("it is ") + kindOfFile(existing.st_mode);
        return false;
    }
    // Without O_TRUNC, so the test leaves the content of an existing file as it is.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = systemErrorText(errno);
        return false;
    }
    close(fd);
    if (!existed) {
        unlink(path.c_str());
    }
    return true;
}

// Blocks may already have been handed over when it returns false, so false does not mean that none
// came. The bytes are good only during the call of block(), as the next read reuses the buffer.
bool readRegularFile(const std::string &path,
                     const std::function<void(const char *bytes, size_t size)> &block,
                     std::string *why)
{
    // Non-blocking, so that a FIFO named like the log cannot hold the open.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = systemErrorText(errno);
        return false;
    }
    struct stat file;
    if (fstat(fd, &file) != 0) {
        *why = systemErrorText(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(file.st_mode)) {
        *why = std::string("it is ") + kindOfFile(file.st_mode) + ", not a log the block wrote";
        close(fd);
        return false;
    }
    std::vector<char> chunk(READ_BLOCK_BYTES);
    off_t left = file.st_size;
    while (left > 0) {
        // With blocks of 1 MiB, a file of 2.5 MiB is asked for as 1, 1 and 0.5 MiB; what is added
        // meanwhile is not read.
        size_t want = left < (off_t)chunk.size() ? (size_t)left : chunk.size();
        ssize_t n = read(fd, chunk.data(), want);
        // A signal broke off the read before any byte came; `left` is unchanged and the read is
        // made again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = systemErrorText(errno);
            close(fd);
            return false;
        }
        if (n == 0) {
            break;  // made shorter while it was read
        }
        // read() may give less than was asked for, so n is handed on and counted, not want.
        block(chunk.data(), (size_t)n);
        left -= n;
    }
    close(fd);
    return true;
}

}  // namespace gcheck
