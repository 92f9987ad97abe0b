// What gyrotap-sim reads of the block's debug.txt: only ever the last line
// of a bounded tail, and only of a regular file, so that a log that is a
// FIFO, a device or a huge file costs nothing. It is read for the progress
// of a start (the start writes its phases there as it goes) and, once a
// start has returned, for the one line that tells that its port setup
// failed. Everything else the program reports it counts itself.
#pragma once

#include <string>

namespace gsim {

// The last whole line of the block's log in the current folder, without
// its line end; "" when there is none or the log is no regular file.
std::string lastLineOfBlockLog();

// Whether `line` is one of the setup's failure lines ("fopen failure n").
bool isSetupFailure(const std::string &line);

// What a start is doing, told from the last line of its log: a long text
// and a short one for a narrow terminal.
struct StartPhase {
    const char *text;
    const char *brief;
};
StartPhase describeStartPhase(const std::string &lastLogLine);

}  // namespace gsim
