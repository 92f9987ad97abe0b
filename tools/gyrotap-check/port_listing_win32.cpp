// The Windows listing of ports: the COM ports the system knows
// (QueryDosDevice), and under Wine the links in its device folder.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "port_info.h"
#include "port_listing.h"

namespace gcheck {

// ---- the listing -------------------------------------------------------------

namespace {

// The number of a DOS device name "COMn", or false.
bool comNumber(const char *name, int *number)
{
    long value = 0;
    if (_strnicmp(name, "COM", 3) != 0 || !cli::parseLong(name + 3, -128, 127, &value)) {
        return false;
    }
    *number = (int)value;
    return true;
}

// The names QueryDosDevice gives for `name` (every DOS device for
// nullptr), from its NUL-separated list, which ends with an empty name.
std::vector<std::string> queryDosDevice(const char *name)
{
    std::vector<char> list(65536);
    DWORD length = 0;
    for (;;) {
        length = QueryDosDeviceA(name, list.data(), (DWORD)list.size());
        if (length != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
            list.size() > (1u << 24)) {
            break;
        }
        list.resize(list.size() * 4);
    }
    std::vector<std::string> all;
    for (DWORD at = 0; at < length && list[at] != '\0';) {
        all.emplace_back(&list[at]);
        at += (DWORD)all.back().size() + 1;
    }
    return all;
}

// Under Wine, the prefix's folder of device links, as a Windows path; ""
// elsewhere. Wine opens a COM port linked there (dosdevices/com5 ->
// /dev/ttyACM0) but lists only the ports it made itself, so the links are
// read from the folder. Wine tells its programs the prefix in WINECONFIGDIR,
// as an NT path ("\??\Z:\home\user\.wine").
std::string wineDeviceFolder()
{
    const char *config = std::getenv("WINECONFIGDIR");
    if (config == nullptr) {
        return {};
    }
    std::string folder = config;
    const std::string ntPrefix = "\\??\\";
    if (folder.compare(0, ntPrefix.size(), ntPrefix) == 0) {
        folder.erase(0, ntPrefix.size());
    }
    return folder + "\\dosdevices";
}

std::vector<std::string> wineLinkedComNames(const std::string &folder)
{
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\com*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        found.emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

PortListing listing(int number)
{
    char path[64];
    portFormatDevicePath(number, path, sizeof path);
    return {number, path, {}};
}

}  // namespace

std::vector<PortListing> listPorts(std::string *note)
{
    note->clear();
    std::vector<PortListing> ports;
    for (const std::string &name : queryDosDevice(nullptr)) {
        int number = 0;
        if (!comNumber(name.c_str(), &number)) {
            continue;
        }
        PortListing port = listing(number);
        for (const std::string &target : queryDosDevice(name.c_str())) {
            port.facts.push_back("the system maps it to " + target);
        }
        ports.push_back(port);
    }
    std::string folder = wineDeviceFolder();
    for (const std::string &name : wineLinkedComNames(folder)) {
        int number = 0;
        if (!comNumber(name.c_str(), &number)) {
            continue;
        }
        auto known = std::find_if(ports.begin(), ports.end(), [number](const PortListing &port) {
            return port.number == number;
        });
        if (known == ports.end()) {
            ports.push_back(listing(number));
            known = ports.end() - 1;
        }
        known->facts.push_back("linked in Wine's device folder as " + folder + "\\" + name);
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortListing &a, const PortListing &b) { return a.number < b.number; });
    return ports;
}

std::string howToFindAPort()
{
    return "Plug the sensor in and run this again: it appears as a new COM port (Device "
           "Manager, under \"Ports (COM & LPT)\", shows which number it got). Under Wine, link "
           "a device in the prefix's device folder: ln -s /dev/ttyACM0 ~/.wine/dosdevices/com5";
}

}  // namespace gcheck
