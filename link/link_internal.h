// The sensor link's own pieces: its state, the whole setup and exchange
// that the entry points run, and what only they need of the protocol. Only
// the link and its own tests reach this header (its folder is no include
// folder of anything else); the block uses link.h, the tools the steps of
// link_steps.h.
#pragma once

#include "device_protocol.h"
#include "link.h"
#include "link_steps.h"
#include "reply_sync.h"
#include "transfer.h"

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

// Opens, configures and greets the device on COM portNumber, leaving the
// outcome in linkState.portHandle and in the debug log.
void openSensorPort(int portNumber);

// One request/reply cycle: sends the command value of commandA + commandB,
// reads one reply line and decodes it into a rate (deg/s) and an angle (deg,
// wrapped into (-180, 180]). Both are NaN when the reply was no reading.
void exchangeSample(double stepTime, double commandB, double commandA, double *rateOut,
                    double *angleOut);

// 1 when the line (without its end) is a reading: exactly twelve hex digits.
int isReadingLine(const char *line, int length);
