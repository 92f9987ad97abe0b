// The Windows backend of what the tools say about a port: the reasons behind
// a GetLastError() code, and the COM number of a port's name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include "cli.h"
#include "port_info.h"
#include "escape.h"

namespace portinfo {

// ---- reasons -------------------------------------------------------------------

std::string describeDevicePath(const std::string &path)
{
    return path;
}

std::string openFailureReason(int systemError, const std::string &)
{
    switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return "no such device";
    case ERROR_ACCESS_DENIED:
        // What Windows says of a COM port that another program has open.
        return "held by another program, or this user may not open it (access denied)";
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return "held by another program";
    default:
        return "cannot be opened: " + systemErrorText(systemError);
    }
}

bool thisProcessHoldsPort(int, const std::vector<long> &handles)
{
    // A handle number that is none of this process's is refused by both
    // calls; one that is, but no serial port, by GetCommState.
    for (long number : handles) {
        HANDLE handle = (HANDLE)(intptr_t)number;
        DCB settings;
        settings.DCBlength = sizeof settings;
        if (GetFileType(handle) == FILE_TYPE_CHAR && GetCommState(handle, &settings)) {
            return true;
        }
    }
    return false;
}

PortClaims portClaims(int)
{
    return PortClaims{};
}

std::vector<long> holdersInThisFolder(int)
{
    return {};
}

// ---- a port as users name it ---------------------------------------------------

bool parsePortName(const std::string &text, int *port, std::string *error)
{
    // "5", "COM5", "\\.\COM5": the name the module opens is \\.\COMn.
    std::string name = text;
    const std::string device = "\\\\.\\";
    if (name.compare(0, device.size(), device) == 0) {
        name.erase(0, device.size());
    }
    long number = 0;
    if (cli::parseLong(name.c_str(), -128, 127, &number) ||
        (name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
         cli::parseLong(name.c_str() + 3, -128, 127, &number))) {
        *port = (int)number;
        return true;
    }
    *error = text::quoted(text, 60) +
             " is no port: give a number from -128 to 127 or COMn (Device Manager, under "
             "\"Ports (COM & LPT)\", shows which number the sensor got)";
    return false;
}

}  // namespace portinfo
