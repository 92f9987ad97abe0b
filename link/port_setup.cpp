// Port setup: opens the sensor's serial port, configures the line, lets the
// device boot, greets it, reads its reply line and lets it settle. Progress
// goes to the debug log; the outcome is left in linkState.portHandle.

#include <string.h>

#include "debug_log.h"
#include "device_protocol.h"
#include "link_internal.h"
#include "log_texts.h"
#include "transfer.h"

// Room for any device path a backend forms (see portFormatDevicePath).
static const int DEVICE_PATH_BYTES = 64;

// The log line of each way a setup can fail, by its failure number.
static const char *const FAILURE_LINES[] = {
    nullptr,
    LOG_SETUP_OPEN_FAILED,
    LOG_SETUP_LINE_SETTINGS_REFUSED,
    LOG_SETUP_TIMEOUTS_REFUSED,
    LOG_SETUP_DEVICE_SILENT,
};

// Ends a setup that could not complete: the failure line, then the port (if
// one was opened) and the log are released, and no port is left behind.
static void abandonSetup(LogFile log, PortHandle port, SetupOutcome failure)
{
    logWrite(log, FAILURE_LINES[failure]);
    logFlush(log);
    if (port != PORT_NOT_OPEN) {
        portClose(port);
    }
    linkState.portHandle = PORT_NOT_OPEN;
    logClose(log);
}

// The error is read before the port is closed, which may change it.
static SetupOutcome refuse(PortHandle port, SetupOutcome failure, int *systemError)
{
    *systemError = portLastError();
    portClose(port);
    return failure;
}

SetupOutcome openConfiguredPort(const char *path, PortHandle *port, int *systemError)
{
    *port = PORT_NOT_OPEN;
    *systemError = 0;
    PortHandle opened = portOpen(path);
    if (opened == PORT_NOT_OPEN) {
        *systemError = portLastError();
        return SETUP_OPEN_FAILED;
    }
    portSetQueueSizes(opened, LINK_QUEUE_BYTES, LINK_QUEUE_BYTES);
    portPurge(opened);
    if (!portApplyLineSettings(opened)) {
        return refuse(opened, SETUP_LINE_SETTINGS_REFUSED, systemError);
    }
    if (!portApplyTimeouts(opened)) {
        return refuse(opened, SETUP_TIMEOUTS_REFUSED, systemError);
    }
    *port = opened;
    return SETUP_DONE;
}

TransferOutcome greetDevice(PortHandle port, char *answer, int *length)
{
    char buffer[GREETING_BUFFER_BYTES];
    memcpy(buffer, GREETING, GREETING_LENGTH);
    *length = 0;
    answer[0] = '\0';
    int64_t deadline = deadlineIn(SETUP_DEVICE_WAIT_MS);
    TransferOutcome outcome = sendAll(port, buffer, GREETING_LENGTH, deadline);
    if (outcome != TRANSFER_DONE) {
        return outcome;
    }
    // The answer is read over the greeting, which has gone out: one buffer
    // serves both, as it always has. What comes after the answer's line feed
    // in the same read goes with it; anything later is dropped before the
    // first request.
    int surplus = 0;
    outcome = receiveLine(port, buffer, GREETING_REPLY_MAX_BYTES, deadline, FIRST_LINE, length,
                          &surplus);
    memcpy(answer, buffer, (size_t)*length + 1);
    return outcome;
}

void openSensorPort(int portNumber)
{
    LogFile log = logOpen(LOG_MODE_SETUP);

    char path[DEVICE_PATH_BYTES];
    portFormatDevicePath(portNumber, path, DEVICE_PATH_BYTES);
    logPrintf(log, LOG_SETUP_OPENING, path, LINK_BAUD_RATE);
    logFlush(log);

    // One port per process: whatever an earlier setup left open goes first,
    // so that it does not make the new open fail.
    if (linkState.portHandle != PORT_NOT_OPEN) {
        portClose(linkState.portHandle);
        linkState.portHandle = PORT_NOT_OPEN;
    }
    linkState.replyOwed = 0;  // a new port owes nothing

    PortHandle port = PORT_NOT_OPEN;
    int systemError = 0;
    SetupOutcome opened = openConfiguredPort(path, &port, &systemError);
    if (opened != SETUP_DONE) {
        abandonSetup(log, PORT_NOT_OPEN, opened);
        return;
    }
    linkState.portHandle = port;

    logPrintf(log, LOG_SETUP_SUCCESS, portHandleNumber(port));
    logWrite(log, LOG_SETUP_START_SLEEP);
    logFlush(log);
    portSleep(SETTLE_BEFORE_GREETING_MS);
    logWrite(log, LOG_SETUP_END_SLEEP);
    logFlush(log);

    char answer[GREETING_REPLY_MAX_BYTES + 1];
    int answerLength = 0;
    if (greetDevice(port, answer, &answerLength) != TRANSFER_DONE) {
        abandonSetup(log, port, SETUP_GREETING_UNANSWERED);
        return;
    }
    portSleep(SETTLE_AFTER_GREETING_MS);
    logWrite(log, LOG_SETUP_END_INIT);
    logClose(log);
}
