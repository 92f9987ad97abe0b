// gyrotap-check's listing of the COM numbers that name a device now, one
// backend a platform: port_listing_posix.cpp and port_listing_win32.cpp.
// No port is opened for it in a way that changes its modem lines.
#pragma once

#include <string>
#include <vector>

namespace gcheck {

// One COM number that names a device now, and what can be learnt of it
// without opening it: opening a serial port changes its modem lines, which
// resets many boards.
struct PortListing {
    int number = 0;
    std::string shown;               // the device path, with a link's target
    std::vector<std::string> facts;  // one clause each
};

// Every COM number that names a device now, in number order. `note` says
// what was left out, if anything.
std::vector<PortListing> listPorts(std::string *note);

// Said when no COM number names a device.
std::string howToFindAPort();

}  // namespace gcheck
