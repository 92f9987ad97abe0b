#include "port_info.h"

#include <fstream>

namespace portinfo {

namespace {

// The setup's refusals, worded once for the probe's verdicts and the log
// reader's report: the step the driver refused, and what that says of the
// device, with what is known of the cause in parentheses.
std::string refused(SetupOutcome failure, const std::string &cause)
{
    std::string text =
        std::string("not a serial device: the driver refused ") +
        (failure == SETUP_LINE_SETTINGS_REFUSED ? "the line settings" : "the time-outs");
    return cause.empty() ? text : text + " (" + cause + ")";
}

std::string greetingUnanswered()
{
    return "no answer to the greeting within " + secondsText(SETUP_DEVICE_WAIT_MS);
}

}  // namespace

std::string setupFailureReason(SetupOutcome failure, int systemError, const std::string &path)
{
    switch (failure) {
    case SETUP_OPEN_FAILED:
        return openFailureReason(systemError, path);
    case SETUP_LINE_SETTINGS_REFUSED:
    case SETUP_TIMEOUTS_REFUSED:
        return refused(failure, systemErrorText(systemError));
    case SETUP_GREETING_UNANSWERED:
        return greetingUnanswered();
    default:
        return systemErrorText(systemError);
    }
}

std::string setupFailureMeaning(SetupOutcome failure)
{
    switch (failure) {
    case SETUP_OPEN_FAILED:
        return "the port could not be opened: no such device, no permission, held by another "
               "program, or not a serial device";
    case SETUP_LINE_SETTINGS_REFUSED:
        return refused(failure,
                       std::to_string(LINK_BAUD_RATE) + " baud, 8 data bits, one stop bit");
    case SETUP_TIMEOUTS_REFUSED:
        return refused(failure, "");
    default:
        return greetingUnanswered() + ": the device may not be the sensor, not be powered or " +
               "booted yet, or not talk at " + std::to_string(LINK_BAUD_RATE) + " baud";
    }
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
        return greetingUnanswered();
    }
    if (failureNumber < SETUP_OPEN_FAILED || failureNumber > SETUP_TIMEOUTS_REFUSED) {
        return {};
    }
    // The same steps as the start's: what fails now fails for the reason
    // the start met, unless the port changed in between.
    std::string reason = whyPortCannotBeSetUp(port);
    return reason.empty() ? "it opens now: what kept it out at the start has gone" : reason;
}

// The names as Linux's /proc shows them; the Windows build finds no
// process that holds a port, and so names none.
std::string processNames(const std::vector<long> &pids)
{
    std::string text = pids.size() == 1 ? "process " : "processes ";
    for (size_t k = 0; k < pids.size(); ++k) {
        std::ifstream comm("/proc/" + std::to_string(pids[k]) + "/comm");
        std::string name;
        std::getline(comm, name);
        text += (k > 0 ? ", " : "") + std::to_string(pids[k]) + " (" +
                (name.empty() ? "name not shown" : name) + ")";
    }
    return text;
}

std::string secondsText(int ms)
{
    return std::to_string(ms / 1000) + " s";
}

std::string probeCommandFor(int port)
{
    return "gyrotap-check probe " + std::to_string(port);
}

}  // namespace portinfo
