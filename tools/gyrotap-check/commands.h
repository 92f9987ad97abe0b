// The three commands of gyrotap-check. Each prints its report on stdout and
// returns the program's exit status.
#pragma once

#include <string>

namespace gcheck {

// Exit statuses.
constexpr int EXIT_FINE = 0;     // what was checked is as the block needs it
constexpr int EXIT_TROUBLE = 1;  // the check found what keeps the block from working
constexpr int EXIT_CANNOT = 2;   // the command could not run: its command line, a file

int listPortsCommand();

struct ProbeOptions {
    int port = 0;
    bool quick = false;  // no settle pauses
    long exchanges = 10;
    int command = 0;  // the command value sent, 0-255
};
int probeCommand(const ProbeOptions &options);

struct LogOptions {
    std::string path;
    std::string plot;  // PNG to draw, "" for none
    bool csv = false;  // the exchanges as CSV instead of the report
};
int logCommand(const LogOptions &options);

// Two logs of the same step times, exchange by exchange: the first whose
// step time or reading differs, or that only one of them has.
int logDiffCommand(const std::string &pathA, const std::string &pathB);

}  // namespace gcheck
