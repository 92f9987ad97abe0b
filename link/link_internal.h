// The sensor link's own pieces: the port setup, the exchange and the
// arithmetic of the protocol. Only the link, its tests and the tools built
// on it use them; the block reaches the link through link.h alone.
#pragma once

#include "link.h"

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
