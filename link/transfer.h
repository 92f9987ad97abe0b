// Transfers over an open port bounded by one deadline, shared by the setup
// and the exchange. A deadline is a time of portSteadyMs(): whatever the
// device does (answer late, trickle, fall silent, go away), a transfer
// returns by then.
#pragma once

#include <stdint.h>

#include "port/port.h"

enum TransferOutcome {
    TRANSFER_DONE,    // every byte written / a whole line read
    TRANSFER_SILENT,  // the deadline came while the port worked but the device did not
    TRANSFER_LOST,    // the deadline came while the port's operations failed
};

// The deadline `ms` from now.
int64_t deadlineIn(int ms);

// Writes all `count` bytes, each write starting at the first unsent byte.
TransferOutcome sendAll(PortHandle port, const char *bytes, int count, int64_t deadline);

// Which line of what comes a reply is.
enum LineChoice {
    FIRST_LINE,  // the first: reading ends at its line feed
    LAST_LINE,   // the last whole one that comes by the deadline: reading goes on until then
};

// Reads a line into `text` (room for `capacity` bytes, at most
// TRANSFER_LINE_MAX_BYTES, and a NUL): what arrives, in as few reads as it
// comes in, up to and including a line feed, or `capacity` bytes without
// one. The text is NUL-terminated, *length is the number of bytes in it (a
// NUL among them included), and *dropped the number of bytes read that are
// no part of it: what came after the line in the same read, and with
// LAST_LINE every line before the last. DONE once a line is whole or the
// room full; otherwise the text is what came by the deadline.
TransferOutcome receiveLine(PortHandle port, char *text, int capacity, int64_t deadline,
                            LineChoice choice, int *length, int *dropped);
constexpr int TRANSFER_LINE_MAX_BYTES = 256;

// Drops whatever the device has sent that nobody asked for, without
// waiting. Returns the number of bytes dropped; *lineEnded is 1 when a line
// feed was among them.
int discardInput(PortHandle port, int *lineEnded);
