// What gyrotap-check needs from the operating system beyond the link's own
// port code, one backend a file: system_posix.cpp and system_win32.cpp.
// The port itself is only ever opened, configured and used through the
// link, so that every verdict is the block's.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link_steps.h"
#include "os.h"
#include "port_info.h"

namespace gcheck {

// The operating-system services every tool needs (tools/common/os.h).
using os::findProgram;
using os::stderrIsTerminal;
using os::useBinaryStdout;

// One line on stderr, redrawn while a wait lasts ("letting the device
// settle, 6.4 s left") and erased at stop(). Drawn from a thread of its own,
// since the wait it shows is a call of the link that does not return until
// it is over.
class Progress {
public:
    Progress();
    ~Progress();  // stop()
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void start(const std::string &text, int totalMs);
    void stop();

private:
    os::Ticker ticker_;
    size_t shown_ = 0;  // length of the line on the terminal, 0: none
};

// What both tools say about a port (tools/common/port_info.h).
using portinfo::describeDevicePath;
using portinfo::openFailureReason;
using portinfo::setupFailureReason;
using portinfo::systemErrorText;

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

// Whether a file can be written at `path` (created, or an existing one
// replaced); false with the reason in *why. Leaves no file behind that was
// not there.
bool canWriteFile(const std::string &path, std::string *why);

// The size of the blocks a file is read in.
constexpr size_t READ_BLOCK_BYTES = 1 << 20;

// Reads `path`, a regular file (or a link to one), once from its start to
// the size it had when it was opened, handing each block read to `block`
// in turn: a file that another process keeps writing is read to where it
// was, not followed. False with the reason in *why when it is not a regular
// file or could not be read. Never waits, whatever the path names.
bool readRegularFile(const std::string &path,
                     const std::function<void(const char *bytes, size_t size)> &block,
                     std::string *why);

}  // namespace gcheck
