// The link's state and the four entry points the block methods call: what
// happens at the start of a run, at each step, after each step and at the
// end of a run.

#include <math.h>

#include "link_internal.h"

LinkState linkState = linkStateAtLoad();

// Beyond this magnitude the wrap reduces the angle with fmod first, so that
// no value can keep the loops below turning for ages. Every angle the link
// itself computes lies far inside it, where the plain loops decide.
static const double WRAP_LOOP_LIMIT = 1.0e6;

double wrapAngle(double angle)
{
    if (isinf(angle)) {
        return NAN;  // no direction to keep
    }
    if (fabs(angle) > WRAP_LOOP_LIMIT) {
        angle = fmod(angle, 360.0);
    }
    while (angle > 180.0) {
        angle -= 360.0;
    }
    while (angle <= -180.0) {
        angle += 360.0;
    }
    return angle;
}

// Only the parameter's first element names the port.
static int portNumberOf(const int8_t *portParam)
{
    return portParam != nullptr ? (int)portParam[0] : 0;
}

void linkStart(double *discStates, const int8_t *portParam, int32_t portParamCount)
{
    (void)discStates;
    (void)portParamCount;
    if (linkState.opened != 0) {
        return;
    }
    int portNumber = portNumberOf(portParam);
    linkState.portNumber = portNumber;
    openSensorPort(portNumber);
    linkState.heldRate = 0.0;
    linkState.heldAngle = 0.0;
    // Set even when the setup failed: a failed setup is not retried until
    // the run ends (or the step time reaches 1.0).
    linkState.opened = 1;
}

int linkNamesAnotherPort(const int8_t *portParam, int32_t portParamCount, int *linkedPort,
                         int *namedPort)
{
    (void)portParamCount;
    int named = portNumberOf(portParam);
    if (linkState.opened == 0 || linkState.portNumber == named) {
        return 0;
    }
    *linkedPort = linkState.portNumber;
    *namedPort = named;
    return 1;
}

void linkOutputs(const double *commandA, const double *commandB, const double *stepTime,
                 double *rateOut, double *angleOut, const double *discStates,
                 const int8_t *portParam, int32_t portParamCount)
{
    (void)discStates;
    (void)portParam;
    (void)portParamCount;
    double t = *stepTime;
    double a = *commandA;
    double b = *commandB;

    // The step gate: only a step time beyond the step clock talks to the
    // device. NaN on either side fails the comparison and holds.
    if (t > linkState.lastStepTime) {
        int firstOfRun = linkState.lastStepTime < 0.0;
        exchangeSample(t, b, a, rateOut, angleOut);
        // An offset that is NaN came from a reply without an angle; the next
        // good reading becomes the zero instead of poisoning the whole run.
        if (firstOfRun || isnan(linkState.zeroOffset)) {
            linkState.zeroOffset = *angleOut;
        }
        *angleOut -= linkState.zeroOffset;
        linkState.lastStepTime = t;
        linkState.heldRate = *rateOut;
        linkState.heldAngle = *angleOut;
    } else {
        *rateOut = linkState.heldRate;
        *angleOut = linkState.heldAngle;
    }
    *angleOut = wrapAngle(*angleOut);

    // A start that comes after a step at 1.0 or later, with no end of run
    // between, opens the port afresh: a host that starts a run again
    // without ending the last one gets a device set up anew.
    if (t >= 1.0) {
        linkState.opened = 0;
    }
}

void linkUpdate(const double *commandA, const double *commandB, const double *stepTime,
                double *rateOut, double *angleOut, double *discStates, const int8_t *portParam,
                int32_t portParamCount)
{
    (void)commandA;
    (void)commandB;
    (void)stepTime;
    (void)rateOut;
    (void)angleOut;
    (void)portParam;
    (void)portParamCount;
    discStates[0] = 1.0;
}

void linkTerminate(double *discStates, const int8_t *portParam, int32_t portParamCount)
{
    (void)discStates;
    (void)portParam;
    (void)portParamCount;
    // The port stays open, and the zero offset stays until the next run's
    // first exchange replaces it.
    linkState.opened = 0;
    linkState.lastStepTime = -1.0;
    linkState.heldRate = 0.0;
    linkState.heldAngle = 0.0;
}
