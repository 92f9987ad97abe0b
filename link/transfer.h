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

// Reads one line into `text` (room for `capacity` bytes and a NUL): what
// arrives, in as few reads as it comes in, up to and including the first
// line feed, or `capacity` bytes without one. The text is NUL-terminated
// after every read, *length is the number of bytes stored (a NUL among
// them included), and *surplus the number of bytes that came after the
// line feed in the same read, which are dropped. DONE once the line is
// whole or the room full; otherwise the text is what came by the deadline.
TransferOutcome receiveLine(PortHandle port, char *text, int capacity, int64_t deadline,
                            int *length, int *surplus);

// Drops whatever the device has sent that nobody asked for, without
// waiting. Returns the number of bytes dropped.
int discardInput(PortHandle port);
