// Bounded transfers over an open port, shared by the setup and the
// exchange. The port's own operations return after a short wait
// (PORT_IO_WAIT_MS) whether or not anything moved; these helpers repeat them
// until the work is done or the device has made no progress for `waitMs`.
#pragma once

#include "port/port.h"

enum TransferOutcome {
    TRANSFER_DONE,    // every byte written / a byte read
    TRANSFER_SILENT,  // the wait ran out while the port worked but nothing moved
    TRANSFER_LOST,    // the wait ran out while every operation failed
};

// Writes all `count` bytes, each write starting at the first unsent byte.
// The wait restarts whenever a byte is taken.
TransferOutcome sendAll(PortHandle port, const char *bytes, int count, int waitMs);

// Reads one byte into *byte, waiting at most `waitMs` for it.
TransferOutcome receiveByte(PortHandle port, unsigned char *byte, int waitMs);
