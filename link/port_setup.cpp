// Port setup: opens the sensor's serial port, configures the line, lets the
// device boot, greets it, reads its reply line and lets it settle. Progress
// goes to the debug log; the outcome is left in linkState.portHandle.

#include <string.h>

#include "debug_log.h"
#include "device_protocol.h"
#include "link.h"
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

// Sends the greeting and reads the device's reply line, up to a line feed
// or 128 bytes; the reply's content is not looked at. Returns 0 when the
// device took no byte of the greeting, or sent no byte of its reply, for the
// setup's whole wait.
static int greetDevice(PortHandle port)
{
    char buffer[GREETING_BUFFER_BYTES];
    memcpy(buffer, GREETING, GREETING_LENGTH);
    if (sendAll(port, buffer, GREETING_LENGTH, SETUP_DEVICE_WAIT_MS) != TRANSFER_DONE) {
        return 0;
    }
    // The reply is read over the greeting, a NUL behind each byte, so that
    // what came so far is always a terminated text.
    buffer[0] = '\0';
    for (int stored = 0; stored < GREETING_REPLY_MAX_BYTES;) {
        unsigned char byte = 0;
        if (receiveByte(port, &byte, SETUP_DEVICE_WAIT_MS) != TRANSFER_DONE) {
            return 0;
        }
        buffer[stored] = (char)byte;
        stored++;
        buffer[stored] = '\0';
        if (byte == '\n') {
            break;
        }
    }
    return 1;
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
    linkState.replyOverdue = 0;  // the new port starts with a purge of its own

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
