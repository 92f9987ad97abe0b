// A stand-in for the sensor link, built with the real block methods and
// MEX entry into a module of its own, for the tests of what gyrotap-sim
// hands each block. The real link is one per process and shared by every
// instance, so it cannot show which port parameter each block was given:
// this one answers every outputs request with the port number of the
// block that made it (as its rate, and the step time as its angle) and
// appends each start and terminate, with that number, to "calls.txt" in
// the current folder. The update and the port check are the real link's
// (link_state.cpp, built beside this file with these three renamed): as no
// real start opens a port, the check refuses no block.
#include <math.h>
#include <stdio.h>

#include "link.h"

namespace {

int portOf(const int8_t *portParam, int32_t portParamCount)
{
    return portParam != nullptr && portParamCount > 0 ? (int)portParam[0] : -1000;
}

void record(const char *call, const int8_t *portParam, int32_t portParamCount)
{
    FILE *calls = fopen("calls.txt", "a");
    if (calls != nullptr) {
        fprintf(calls, "%s %d\n", call, portOf(portParam, portParamCount));
        fclose(calls);
    }
}

}  // namespace

void linkStart(double *discStates, const int8_t *portParam, int32_t portParamCount)
{
    (void)discStates;
    record("start", portParam, portParamCount);
}

void linkOutputs(const double *commandA, const double *commandB, const double *stepTime,
                 double *rateOut, double *angleOut, const double *discStates,
                 const int8_t *portParam, int32_t portParamCount)
{
    (void)commandA;
    (void)commandB;
    (void)discStates;
    *rateOut = portOf(portParam, portParamCount);
    *angleOut = *stepTime;
}

void linkTerminate(double *discStates, const int8_t *portParam, int32_t portParamCount)
{
    (void)discStates;
    record("terminate", portParam, portParamCount);
}
