// The sensor link's own pieces: the whole setup and exchange that the entry
// points run, and what only they need of the protocol. Only the link and its
// own tests reach this header (its folder is no include folder of anything
// else); the block uses link.h, the tools the steps of link_steps.h.
#pragma once

#include "device_protocol.h"
#include "link.h"
#include "link_steps.h"
#include "transfer.h"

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
