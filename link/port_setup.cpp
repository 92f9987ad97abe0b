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

// Ends a setup that could not complete: the failure line, then the port (if
// one was opened) and the log are released, and no port is left behind.
static void abandonSetup(LogFile log, PortHandle port, const char *failureLine)
{
    logWrite(log, failureLine);
    logFlush(log);
    if (port != PORT_NOT_OPEN) {
        portClose(port);
    }
    linkState.portHandle = PORT_NOT_OPEN;
    logClose(log);
}

// Sends the greeting and reads the device's answer, up to a line feed or
// 128 bytes, within one wait of the setup's own from the greeting on; the
// answer's content is not looked at. Returns 0 when the greeting did not go
// out, or the answer did not end, by then.
static int greetDevice(PortHandle port)
{
    char buffer[GREETING_BUFFER_BYTES];
    memcpy(buffer, GREETING, GREETING_LENGTH);
    int64_t deadline = deadlineIn(SETUP_DEVICE_WAIT_MS);
    if (sendAll(port, buffer, GREETING_LENGTH, deadline) != TRANSFER_DONE) {
        return 0;
    }
    // The answer is read over the greeting, which has gone out: one buffer
    // serves both, as it always has. What comes after the answer's line feed
    // in the same read goes with it; anything later is dropped before the
    // first request.
    int length = 0;
    int surplus = 0;
    return receiveLine(port, buffer, GREETING_REPLY_MAX_BYTES, deadline, FIRST_LINE, &length,
                       &surplus) == TRANSFER_DONE;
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

    PortHandle port = portOpen(path);
    if (port == PORT_NOT_OPEN) {
        abandonSetup(log, PORT_NOT_OPEN, LOG_SETUP_OPEN_FAILED);
        return;
    }
    portSetQueueSizes(port, LINK_QUEUE_BYTES, LINK_QUEUE_BYTES);
    portPurge(port);
    if (!portApplyLineSettings(port)) {
        abandonSetup(log, port, LOG_SETUP_LINE_SETTINGS_REFUSED);
        return;
    }
    if (!portApplyTimeouts(port)) {
        abandonSetup(log, port, LOG_SETUP_TIMEOUTS_REFUSED);
        return;
    }
    linkState.portHandle = port;

    logPrintf(log, LOG_SETUP_SUCCESS, portHandleNumber(port));
    logWrite(log, LOG_SETUP_START_SLEEP);
    logFlush(log);
    portSleep(SETTLE_BEFORE_GREETING_MS);
    logWrite(log, LOG_SETUP_END_SLEEP);
    logFlush(log);

    if (!greetDevice(port)) {
        abandonSetup(log, port, LOG_SETUP_DEVICE_SILENT);
        return;
    }
    portSleep(SETTLE_AFTER_GREETING_MS);
    logWrite(log, LOG_SETUP_END_INIT);
    logClose(log);
}
