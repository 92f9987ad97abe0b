// The sensor link: the serial link to the gyro and everything the block
// computes from it. It knows nothing of the host; the block methods hand it
// plain doubles, the discrete-state array and the parameter's bytes.
#pragma once

#include <stdint.h>

#include "port/port.h"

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
    int32_t replyOwed;      // 1 when the last request's reply had not come by its deadline
    int32_t portNumber;     // the port the start that opened the link named
};

extern LinkState linkState;

// Entry points, called by the block methods. Arguments an entry point does
// not need are accepted and ignored.
void linkStart(double *discStates, const int8_t *portParam, int32_t portParamCount);
void linkOutputs(const double *commandA, const double *commandB, const double *stepTime,
                 double *rateOut, double *angleOut, const double *discStates,
                 const int8_t *portParam, int32_t portParamCount);
void linkUpdate(const double *commandA, const double *commandB, const double *stepTime,
                double *rateOut, double *angleOut, double *discStates,
                const int8_t *portParam, int32_t portParamCount);
void linkTerminate(double *discStates, const int8_t *portParam, int32_t portParamCount);

// After linkStart: 1 when the link is open on a port other than the one
// portParam names, with that port's number in *linkedPort and the named one
// in *namedPort; else 0. Every block in the process shares the one link, so
// such a block would never have its own port: its start must be refused.
int linkNamesAnotherPort(const int8_t *portParam, int32_t portParamCount, int *linkedPort,
                         int *namedPort);

// Opens, configures and greets the device on COM portNumber, leaving the
// outcome in linkState.portHandle and in the debug log.
void openSensorPort(int portNumber);

// One request/reply cycle: sends the command value of commandA + commandB,
// reads one reply line and decodes it into a rate (deg/s) and an angle (deg,
// wrapped into (-180, 180]). Both are NaN when the reply was no reading.
void exchangeSample(double stepTime, double commandB, double commandA, double *rateOut,
                    double *angleOut);

// Brings an angle into (-180, 180]; a NaN passes unchanged.
double wrapAngle(double angle);

// The command value of one exchange: the sum truncated toward zero, low 8
// bits; 0 when the sum is not finite or its truncation leaves int32 range.
int commandValue(double commandA, double commandB);

// Decodes a reply of `length` bytes into rate and angle: both NaN unless it
// is exactly twelve hex digits, then CR, LF, CR LF or nothing. The angle is
// not wrapped.
void decodeReply(const char *reply, int length, double *rate, double *angle);
