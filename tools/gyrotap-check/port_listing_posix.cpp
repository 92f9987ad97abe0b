// The POSIX (Linux) listing of ports: what sysfs, /proc and the file
// system tell of a serial device without opening it (the reasons behind an
// errno are the tools' own, port_info_posix.cpp).

#include "port_listing.h"
#include "os.h"
#include "port_info.h"
#include "port_info_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>

namespace gcheck {

using portinfo::baseName;
using portinfo::permissionAdvice;
using portinfo::processNames;
using portinfo::readFirstLine;
using portinfo::realPath;
using portinfo::systemErrorText;

// ---- the listing -------------------------------------------------------------

namespace {

// The USB device a tty belongs to: the nearest folder above the tty's
// device in sysfs that has a vendor number.
std::string usbFacts(const std::string &sysDevice)
{
    std::string folder = realPath(sysDevice + "/device");
    while (folder.size() > 1) {
        std::string vendor = readFirstLine(folder + "/idVendor");
        if (!vendor.empty()) {
            std::string text = "USB " + vendor + ":" + readFirstLine(folder + "/idProduct");
            std::string maker = readFirstLine(folder + "/manufacturer");
            std::string product = readFirstLine(folder + "/product");
            std::string serial = readFirstLine(folder + "/serial");
            if (!maker.empty() || !product.empty()) {
                text +=
                    " \"" + maker + (maker.empty() || product.empty() ? "" : " ") + product + "\"";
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

// Pseudo-terminal slaves (Unix98 majors 136-143) have no sysfs entry of
// their own, and no modem lines.
bool isPseudoTerminal(const struct stat &device)
{
    return major(device.st_rdev) >= 136 && major(device.st_rdev) <= 143;
}

// What kind of device a character device is, from sysfs; *isTty false
// when it is no tty at all, which the text then says.
std::string deviceKind(const struct stat &device, bool *isTty)
{
    *isTty = true;
    char sys[64];
    std::snprintf(sys, sizeof sys, "/sys/dev/char/%u:%u", major(device.st_rdev),
                  minor(device.st_rdev));
    std::string subsystem = baseName(portinfo::linkTarget(std::string(sys) + "/subsystem"));
    if (subsystem.empty()) {
        return isPseudoTerminal(device) ? "pseudo-terminal" : "character device";
    }
    if (subsystem != "tty") {
        *isTty = false;
        return "not a serial device (a " + subsystem + " device)";
    }
    std::string usb = usbFacts(sys);
    if (!usb.empty()) {
        return usb;
    }
    return "serial port " + baseName(realPath(sys));
}

std::string stableName(const std::string &device)
{
    const std::string folder = "/dev/serial/by-id";
    for (const std::string &name : portinfo::folderEntries(folder)) {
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
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return readFirstLine("/sys/class/tty/" + baseName(path) + "/type") == "0";
}

// Whether the tty is in exclusive mode (TIOCEXCL), which keeps out every
// open but root's. Only an open tells, and a first open changes a serial
// port's modem lines, which resets many boards; so it is tried only where it
// changes nothing: a tty that other processes have open already, or a
// pseudo-terminal, which has no modem lines.
bool exclusivelyHeld(const std::string &path, const struct stat &device,
                     const std::vector<long> &openedBy)
{
    if (openedBy.empty() && !isPseudoTerminal(device)) {
        return false;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == EBUSY;
}

PortListing describePort(int number, const std::string &path)
{
    PortListing port;
    port.number = number;
    port.shown = portinfo::describeDevicePath(path);
    struct stat device;
    if (stat(path.c_str(), &device) != 0) {
        port.facts.push_back("no such device (" + systemErrorText(errno) + ")");
        return port;
    }
    if (!S_ISCHR(device.st_mode)) {
        port.facts.push_back(std::string("not a serial device (") + os::kindOfFile(device.st_mode) +
                             ")");
        return port;
    }
    bool isTty = true;
    port.facts.push_back(deviceKind(device, &isTty));
    if (!isTty) {
        return port;
    }
    std::string real = realPath(path);
    std::string stable = stableName(real);
    if (!stable.empty()) {
        port.facts.push_back(stable);
    }
    std::vector<long> opened = portinfo::openers(real);
    if (access(path.c_str(), R_OK | W_OK) == 0) {
        port.facts.push_back(exclusivelyHeld(path, device, opened)
                                 ? "this user may not open it: " + portinfo::heldReason(path, true)
                                 : "this user may open it");
    } else {
        int error = errno;
        port.facts.push_back("this user may not open it: " +
                             (error == EACCES ? permissionAdvice(path) : systemErrorText(error)));
    }
    std::vector<long> holders = portinfo::lockHolders(device);
    if (!holders.empty()) {
        port.facts.push_back("held by " + processNames(holders));
    }
    std::vector<long> others;
    std::copy_if(opened.begin(), opened.end(), std::back_inserter(others), [&](long pid) {
        return std::find(holders.begin(), holders.end(), pid) == holders.end();
    });
    if (!others.empty()) {
        port.facts.push_back("open in " + processNames(others));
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

}  // namespace gcheck
