#include "port_info.h"

namespace portinfo {

std::string setupFailureReason(SetupOutcome failure, int systemError, const std::string &path)
{
    if (failure == SETUP_OPEN_FAILED) {
        return openFailureReason(systemError, path);
    }
    if (failure == SETUP_LINE_SETTINGS_REFUSED) {
        return "not a serial device: the driver refused the line settings (" +
               systemErrorText(systemError) + ")";
    }
    if (failure == SETUP_TIMEOUTS_REFUSED) {
        return "not a serial device: the driver refused the time-outs (" +
               systemErrorText(systemError) + ")";
    }
    return systemErrorText(systemError);
}

std::string whyPortCannotBeSetUp(int port)
{
    char path[64];
    portFormatDevicePath(port, path, sizeof path);
    PortHandle opened = PORT_NOT_OPEN;
    int systemError = 0;
    SetupOutcome outcome = openConfiguredPort(path, &opened, &systemError);
    if (outcome == SETUP_DONE) {
        portClose(opened);
        return {};
    }
    return setupFailureReason(outcome, systemError, path);
}

std::string startFailureReason(int port, int failureNumber)
{
    if (failureNumber == SETUP_GREETING_UNANSWERED) {
        return "no answer to the greeting within " + std::to_string(SETUP_DEVICE_WAIT_MS / 1000) +
               " s";
    }
    if (failureNumber < SETUP_OPEN_FAILED || failureNumber > SETUP_TIMEOUTS_REFUSED) {
        return {};
    }
    // The same steps as the start's: what fails now fails for the reason
    // the start met, unless the port changed in between.
    std::string reason = whyPortCannotBeSetUp(port);
    return reason.empty() ? "it opens now: what kept it out at the start has gone" : reason;
}

std::string probeCommandFor(int port)
{
    return "gyrotap-check probe " + std::to_string(port);
}

}  // namespace portinfo
