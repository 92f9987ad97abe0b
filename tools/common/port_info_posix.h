// What the POSIX backend of port_info learns of files, devices and the
// processes that hold them, which gyrotap-check's listing of ports uses too.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace portinfo {

std::string readFirstLine(const std::string &path);
// A link's target as it is written, "" for no link.
std::string linkTarget(const std::string &path);
// The path with every link resolved, "" when it names nothing.
std::string realPath(const std::string &path);
std::string baseName(const std::string &path);
// The names in a folder, sorted, less "." and "..".
std::vector<std::string> folderEntries(const std::string &folder);

// Whether a device is a terminal, as serial ports are (its sysfs class is
// tty, or it has none, as a pseudo-terminal's slave), not /dev/null or a
// disk.
bool isTerminalDevice(const struct stat &device);

// The processes holding an advisory lock on the device.
std::vector<long> lockHolders(const struct stat &device);
// The processes that have the device open, as far as this user may look
// into them (one's own processes, or all for root).
std::vector<long> openers(const std::string &device);
// Why this user may not open the device, and what to do about it.
std::string permissionAdvice(const std::string &path);
// Who holds the device: its lock's holders, or for a tty in exclusive mode
// the processes that have it open.
std::string heldReason(const std::string &path, bool exclusive);

}  // namespace portinfo
