// The sensor link: the serial link to the gyro and everything the block
// computes from it. It knows nothing of the host; the block methods hand it
// plain doubles, the discrete-state array and the parameter's bytes. This
// header, with port/port.h, is the link's public face and all the block
// sees of it; the steps a tool runs one by one are in link_steps.h, the
// link's state and the protocol's pieces that only the link and its tests
// use in link_internal.h.
#pragma once

#include <stdint.h>

#include "port/port.h"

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
