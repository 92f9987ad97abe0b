// The steps of the link's setup and of its exchange, one by one, and the
// arithmetic of a step: the link's own setup and exchange are made of
// them, and a tool that checks a port (gyrotap-check, the benchmarks) runs
// the same ones, so that its verdict is the block's. The block itself
// reaches the link through link.h alone.
#pragma once

#include <stdint.h>

#include "device_protocol.h"
#include "log_kinds.h"
#include "port/port.h"

// How a transfer over an open port ended, by its deadline.
enum TransferOutcome {
    TRANSFER_DONE,    // every byte written / a whole line read
    TRANSFER_SILENT,  // the deadline came while the port worked but the device did not
    TRANSFER_LOST,    // the deadline came while the port's operations failed
};

// ---- the arithmetic of a step ------------------------------------------------

// The command value of one exchange: the sum truncated toward zero, low 8
// bits; 0 when the sum is not finite or its truncation leaves int32 range.
int commandValue(double commandA, double commandB);

// Brings an angle into (-180, 180]; a NaN passes unchanged.
double wrapAngle(double angle);

// Decodes a reply of `length` bytes into rate and angle: both NaN unless it
// is exactly twelve hex digits, then CR, LF, CR LF or nothing. The angle is
// not wrapped.
void decodeReply(const char *reply, int length, double *rate, double *angle);

// ---- the port the steps run on ----------------------------------------------

// The steps of a greeting and of an exchange run on the port of the link's
// own record, as the block's do, and the link keeps there what it learns of
// which reply is whose. A tool that opened a port itself hands it over
// here; the link forgets all it knew of the port before (and does not close
// it).
void adoptLinkPort(PortHandle port);

// Closes the port the link holds, so that another program may open the
// device; the link's steps then send and await nothing.
void releaseLinkPort(void);

// The port the link holds, or PORT_NOT_OPEN.
PortHandle linkPort(void);

// ---- the steps of a setup ----------------------------------------------------

// How a setup ends; a failure's number is the one "fopen failure n" shows.
enum SetupOutcome {
    SETUP_DONE = 0,
    SETUP_OPEN_FAILED = 1,  // no such device, no permission, held, not a tty
    SETUP_LINE_SETTINGS_REFUSED = 2,
    SETUP_TIMEOUTS_REFUSED = 3,
    SETUP_GREETING_UNANSWERED = 4,  // no answer's line ended within the setup's wait
};

// Opens the device at `path` and prepares it as a setup does: driver
// queues, purge, line settings, time-outs. Returns SETUP_DONE with the port
// in *port; otherwise the failure, with the system's own error of the call
// that failed in *systemError, and nothing left open.
SetupOutcome openConfiguredPort(const char *path, PortHandle *port, int *systemError);

// Sends the greeting on the link's port and reads the device's answer, up
// to its line end or 128 bytes, within the setup's one wait from the
// greeting on. The answer (what came of it, without its line end) goes to
// `answer`, which has room for GREETING_REPLY_MAX_BYTES bytes and a NUL,
// with its length in *length. TRANSFER_DONE when the answer ended in time.
TransferOutcome greetDevice(char *answer, int *length);

// ---- the steps of an exchange -----------------------------------------------

// The kinds of input an exchange drops: DropKind, with the line of each
// (log_kinds.h).

// Why a reading that came was not taken (the step is NaN).
enum NotTaken {
    TAKEN = 0,
    NOT_TAKEN_ANOTHER_LINE,  // another line came for the same request
    NOT_TAKEN_LATE,          // it came long after any reply of the run
};

// One request and its reply, as an exchange makes them.
struct SampleTransfer {
    PortHandle port;
    int64_t sentAt;           // when the request began to go out (portSteadyMs)...
    int64_t sentAtUs;         // ...and in microseconds (portSteadyUs)
    int64_t deadline;         // one wait from the request on
    TransferOutcome outcome;  // of the request, then of the reply
    int requestSent;          // 1 once the request went out whole
    int resynchronised;       // the request waited for the line first: quiet, or a reply owed
    int neverQuiet;           // the line never went quiet: no request was sent
    int lateReplyMs;          // how long after its request a dropped late reply came
    int dropped[DROP_KINDS];  // bytes, by kind
    NotTaken notTaken;
    int windowUnknown;  // the run had too few replies to know when the device answers
    char request[REQUEST_BUFFER_BYTES];
    char reply[REPLY_MAX_BYTES + 1];  // the line taken as the reply, without its end
    int replyLength;
    int replyIsReading;        // the line taken is a reading, and it is taken
    int replyUnended;          // it had no line end by the deadline
    int replyCame;             // a line was taken as the reply...
    PortTimeOfDay replyStamp;  // ...at this time of day...
    int64_t roundTripUs;       // ...this long after the request went out
};

// The bytes of every kind the exchange dropped.
int droppedBytes(const SampleTransfer *transfer);

// Sends the request for `command` (0-255) on the link's port once no
// earlier request can still be answered: what the device sent unasked is
// dropped, a reply still owed is waited for, and after anything that left a
// doubt about which reply is whose the line must go quiet first, all
// within the exchange's wait. A line that never goes quiet gets no request.
// A port that is not open sends nothing.
void sendRequest(int command, SampleTransfer *transfer);

// Reads the reply to the request that sendRequest sent, by its deadline;
// no reply is awaited for a request that did not go out. Afterwards
// transfer->outcome says how the reply ended (TRANSFER_LOST for a port
// that kept failing, whose device has gone), and transfer->reply holds the
// line taken as the reply, which is the step's reading when
// transfer->replyIsReading is 1.
void receiveReply(SampleTransfer *transfer);
