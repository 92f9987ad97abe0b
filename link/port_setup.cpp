// Port setup: opens the sensor's serial port, configures the line, lets the
// device boot, greets it, reads its reply line and lets it settle. Progress
// goes to the debug log; the outcome is left in linkState.portHandle.

#include <string.h>

#include "debug_log.h"
#include "device_protocol.h"
#include "link_internal.h"
#include "log_kinds.h"
#include "log_texts.h"
#include "transfer.h"

// Room for any device path a backend forms (see portFormatDevicePath).
static const int DEVICE_PATH_BYTES = 64;

// Ends a setup that could not complete: the failure line, then the port (if
// one was opened) and the log are released, and no port is left behind.
static void abandonSetup(LogFile log, PortHandle port, SetupOutcome failure)
{
    logWrite(log, logSetupFailureLine(failure));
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

TransferOutcome greetDevice(char *answer, int *length)
{
    PortHandle port = linkState.portHandle;
    LinkSync *sync = &linkState.sync;
    char buffer[GREETING_BUFFER_BYTES];
    memcpy(buffer, GREETING, GREETING_LENGTH);
    *length = 0;
    answer[0] = '\0';
    int64_t deadline = deadlineIn(SETUP_DEVICE_WAIT_MS);
    TransferOutcome outcome = sendAll(port, buffer, GREETING_LENGTH, deadline);
    if (outcome != TRANSFER_DONE) {
        return outcome;
    }
    // The answer is one line, or its first GREETING_REPLY_MAX_BYTES bytes;
    // what it says is not looked at. Whatever comes with it or after it (a
    // banner, boot text) is no reply to any request: the first exchange
    // makes sure the line is quiet first.
    LineReader reader;
    startLineReader(&reader, port, &sync->lines, GREETING_REPLY_MAX_BYTES, 1);
    int ended = readLine(&reader, deadline);
    *length = reader.lineLength;
    memcpy(answer, reader.line, (size_t)*length + 1);
    if (!ended) {
        return reader.failed ? TRANSFER_LOST : TRANSFER_SILENT;
    }
    syncAfterGreeting(sync);
    return TRANSFER_DONE;
}

// The setup's first line, at once, so that it is in the log whatever
// follows.
static void logOpening(LogFile log, const char *path)
{
    logPrintf(log, LOG_SETUP_OPENING, path, LINK_BAUD_RATE);
    logFlush(log);
}

void openSensorPort(int portNumber)
{
    char path[DEVICE_PATH_BYTES];
    portFormatDevicePath(portNumber, path, DEVICE_PATH_BYTES);

    // One port per process: whatever an earlier setup left open goes first,
    // so that it does not make the new open fail.
    releaseLinkPort();  // and a new port owes nothing

    PortHandle port = PORT_NOT_OPEN;
    int systemError = 0;
    SetupOutcome opened = openConfiguredPort(path, &port, &systemError);
    if (opened == SETUP_OPEN_FAILED) {
        // The log may be that of another host that holds this port and
        // runs on in the same folder: a start that never held the port
        // adds its two lines and empties nothing.
        LogFile log = logOpen(LOG_MODE_REFUSED_SETUP);
        logOpening(log, path);
        abandonSetup(log, PORT_NOT_OPEN, opened);
        return;
    }
    // This start holds the port, so the log is its own to begin afresh.
    LogFile log = logOpen(LOG_MODE_SETUP);
    logOpening(log, path);
    if (opened != SETUP_DONE) {
        abandonSetup(log, PORT_NOT_OPEN, opened);
        return;
    }
    adoptLinkPort(port);

    logPrintf(log, LOG_SETUP_SUCCESS, portHandleNumber(port));
    logWrite(log, LOG_SETUP_START_SLEEP);
    logFlush(log);
    portSleep(SETTLE_BEFORE_GREETING_MS);
    logWrite(log, LOG_SETUP_END_SLEEP);
    logFlush(log);

    char answer[GREETING_REPLY_MAX_BYTES + 1];
    int answerLength = 0;
    if (greetDevice(answer, &answerLength) != TRANSFER_DONE) {
        abandonSetup(log, port, SETUP_GREETING_UNANSWERED);
        return;
    }
    portSleep(SETTLE_AFTER_GREETING_MS);
    logWrite(log, LOG_SETUP_END_INIT);
    logClose(log);
}
