// The sensor link: the serial link to the gyro and everything the block
// computes from it. It knows nothing of the host; the block methods hand it
// plain doubles, the discrete-state array and the parameter's bytes. This
// header, with port/port.h, is the link's public face and all the block
// sees of it; the steps a tool runs one by one are in link_steps.h, the
// protocol's pieces that only the link and its tests use in
// link_internal.h.
#pragma once

#include <stdint.h>

#include "port/port.h"

// What the lines of a port leave behind for its next reader.
struct LineMemory {
    int32_t crEnded;      // the last line ended with CR: an LF next is its end too
    int64_t lastInputAt;  // portSteadyMs() of the last read that brought bytes
};

// What the exchanges on one port remember about which reply is whose. A
// device answers each request with one line, in order, within
// REPLY_LATEST_MS of the request or never; anything else it sends is
// unasked. A request goes out only when no earlier one can still be
// answered, so the one line that answers it is its own.
struct LinkSync {
    int32_t replyOwed;  // 1 while the last request may still be answered
    int64_t owedSince;  // portSteadyMs() when that request went out
    int32_t doubt;      // 1 when the next request must first wait for the line to go quiet
    LineMemory lines;
    int32_t fastestReplyMs;  // shortest round trip of a reading taken without doubt
    int32_t timedReplies;    // how many readings that figure has seen
    char lastReading[12];    // the digits of the last reading that came
    int32_t lastReadingKnown;
};

// A port that has just opened: nothing owed, no doubt, no round trips yet.
constexpr LinkSync linkSyncAtOpen()
{
    return LinkSync{0, 0, 0, LineMemory{0, 0}, 0, 0, {0}, 0};
}

// The one record of the link's state. There is one per loaded module,
// shared by every instance of the block in the process and by every run
// while the module stays loaded.
struct LinkState {
    PortHandle portHandle;  // open port, or PORT_NOT_OPEN
    int32_t opened;         // 1 once a start has opened the link
    double lastStepTime;    // step clock; negative before a run's first exchange
    double zeroOffset;      // deg: angle of the run's first exchange
    double heldRate;        // deg/s: rate output of the last exchange
    double heldAngle;       // deg: angle output of the last exchange, not wrapped
    int32_t portNumber;     // the port the start that opened the link named
    LinkSync sync;          // which reply is whose, on the open port
};

// The record as the module loads it: no port open, no start yet, the step
// clock before a run's first exchange.
constexpr LinkState linkStateAtLoad()
{
    return LinkState{PORT_NOT_OPEN, 0, -1.0, 0.0, 0.0, 0.0, 0, linkSyncAtOpen()};
}

extern LinkState linkState;

// Entry points, called by the block methods. Arguments an entry point does
// not need are accepted and ignored.
void linkStart(double *discStates, const int8_t *portParam, int32_t portParamCount);
void linkOutputs(const double *commandA, const double *commandB, const double *stepTime,
                 double *rateOut, double *angleOut, const double *discStates,
                 const int8_t *portParam, int32_t portParamCount);
void linkUpdate(const double *commandA, const double *commandB, const double *stepTime,
                double *rateOut, double *angleOut, double *discStates, const int8_t *portParam,
                int32_t portParamCount);
void linkTerminate(double *discStates, const int8_t *portParam, int32_t portParamCount);

// After linkStart: 1 when the link is open on a port other than the one
// portParam names, with that port's number in *linkedPort and the named one
// in *namedPort; else 0. Every block in the process shares the one link, so
// such a block would never have its own port: its start must be refused.
int linkNamesAnotherPort(const int8_t *portParam, int32_t portParamCount, int *linkedPort,
                         int *namedPort);
