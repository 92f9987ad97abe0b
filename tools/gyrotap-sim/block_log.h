// What gyrotap-sim reads of the block's debug.txt, only ever of a regular
// file, so that a log that is a FIFO or a device costs nothing: the last
// line of a bounded tail for the progress of a start (the start writes its
// phases there as it goes); once a start has returned, the lines that start
// wrote, for the one that tells that its port setup failed; and after a run
// with NaN steps, why the log says they were NaN. The rows and their counts
// the program counts itself.
#pragma once

#include <string>

#include "os.h"

namespace gsim {

// Where the block's log stood before a start, so that only what the start
// wrote is taken for its own: a log left by an earlier run, which the
// start could not write, tells nothing of it.
using LogMark = os::FileMark;
LogMark markBlockLog();

// What a start on COM `port` wrote into the log, told from its own lines
// only: another host in the same folder writes the same log, and a start
// refused the port adds its lines to those of the host that holds it.
struct StartRecord {
    bool written = false;      // the log changed since the mark
    bool held = false;         // the start set the port up: this process holds it now
    std::string failure;       // else its setup's failure line ("fopen failure n"), or ""
    int failureNumber = 0;     // n of that line
    bool linesGone = false;    // it failed, and a start that had the port since emptied the log
    std::string whyUnwritten;  // when nothing was written: why, as far as can be seen
};
StartRecord whatTheStartWrote(const LogMark &before, int port);

// The exchanges of the log's last start whose step was NaN, counted by what
// the log says came with them; an exchange can count under several kinds.
// A start another host was refused the port at adds its lines to the
// log: it is no start of the log's.
struct NanCauses {
    long nanExchanges = 0;
    long lateReply = 0;    // a late reply to an earlier request dropped
    long unasked = 0;      // unasked lines dropped
    long echo = 0;         // an echo of the request dropped
    long resync = 0;       // input dropped while resynchronising
    long notTaken = 0;     // a reading not taken: another line with it, too soon or too late
    long streams = 0;      // no request sent: the device never went quiet
    long portLost = 0;     // the port was lost
    long unexplained = 0;  // none of these: the reply was no reading, or none came
};
// False when the log is no regular file or cannot be read.
bool countNanCauses(NanCauses *causes);
// The counts as the summary says them, "3 exchanges with a late reply
// dropped, 1 at which the port was lost"; "" when none is counted.
std::string nanCausesText(const NanCauses &causes);

// What a start is doing, told from the last whole line of the block's log
// in the current folder: a long text and a short one for a narrow
// terminal.
struct StartPhase {
    const char *text;
    const char *brief;
};
StartPhase startPhase();

}  // namespace gsim
