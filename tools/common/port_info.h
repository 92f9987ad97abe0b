// What both tools say about a serial port: the COM number a user's name
// for it stands for, and why the block's setup of it failed, in the
// user's words. One backend a platform: port_info_posix.cpp and
// port_info_win32.cpp; the setup's reasons by failure in port_info.cpp.
#pragma once

#include <string>
#include <vector>

#include "link_steps.h"
#include "os.h"

namespace portinfo {

// The COM number that `text` names: a number (-128 to 127), "COMn" in
// either case, or a device path (a link such as /dev/serial/by-id/...
// included), which stands for the COM number the module opens for that
// device, as seen from the current folder. False with the reason, and for
// a device that no COM number reaches the command that makes one, in
// *error.
bool parsePortName(const std::string &text, int *port, std::string *error);

// How the probe names the device path: the path, and for a link the device
// it leads to ("COM5 -> /dev/ttyACM0").
std::string describeDevicePath(const std::string &path);

// Why a setup step failed, as one verdict in the user's words:
// "no such device", "permission denied: add your user to ...", "held by
// process 1234 (minicom)", ... `systemError` is what portLastError gave
// right after the failing call. A greeting unanswered is the same whatever
// the error.
std::string setupFailureReason(SetupOutcome failure, int systemError, const std::string &path);
// What a setup failure means when only its number is known, as in the
// block's log: the same reasons, worded as above, with what the setup asks
// in place of the system's error ("not a serial device: the driver refused
// the line settings (115200 baud, 8 data bits, one stop bit)").
std::string setupFailureMeaning(SetupOutcome failure);
// The same for the open itself, by the platform's own error codes.
std::string openFailureReason(int systemError, const std::string &path);

// The system's text for one of its errors (tools/common/os.h).
using os::systemErrorText;

// Why the block's start on COM `port` failed, found as the block found it:
// the failure number of its log, and for an open or a configuration that
// failed, the reason the same steps give now. "" for a number that is no
// setup failure.
std::string startFailureReason(int port, int failureNumber);

// Why COM `port` cannot be opened and configured now, as the block's start
// does it, or "" when it can (it is closed again at once).
std::string whyPortCannotBeSetUp(int port);

// Whether this process has COM `port`'s device open, as the block's start
// in it leaves a port it set up: on POSIX systems any descriptor of the
// process on that device; on Windows, which lists no process's handles,
// one of `handles` (the numbers of the log's "fopen success" lines) that
// is a serial port of this process.
bool thisProcessHoldsPort(int port, const std::vector<long> &handles);

// Who else claims a port's device, as programs that share a serial line
// tell it, before the block's start or the probe opens it: the processes
// that have it open without its lock (where the system shows them: one's
// own processes, or all for root), which the block's lock does not keep
// out; and a UUCP lock file, /run/lock/LCK..ttyUSB0, in which programs
// such as minicom name the process that uses the line (the block's own
// lock is flock, which such a file does not take). None on Windows, where
// the open itself is exclusive.
struct PortClaims {
    std::vector<long> unlockedOpeners;
    std::string lockFile;  // the lock file's path, "" for none
    long lockPid = 0;      // the process it names, 0 when it names none
    bool lockAlive = false;
    bool lockUnreadable = false;  // there, but this user may not read it
};
PortClaims portClaims(int port);

// "process 1234 (minicom)", "processes 1234 (minicom), 99 (cat)".
std::string processNames(const std::vector<long> &pids);

// The processes that hold COM `port`'s lock and run in this process's
// current folder: hosts that write the same debug.txt. Those the system
// shows this user (one's own, or all for root); none on Windows.
std::vector<long> holdersInThisFolder(int port);

// A pause or wait of the link's, as the tools name it: "2 s".
std::string secondsText(int ms);

// The command that tells more of a port.
std::string probeCommandFor(int port);

}  // namespace portinfo
