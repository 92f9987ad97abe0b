// Sample exchange: one request and reply with the sensor, decoded into a
// rate and an angle, and one line of the debug log.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <limits>

#include "debug_log.h"
#include "device_protocol.h"
#include "link.h"
#include "log_texts.h"
#include "transfer.h"

// Pieces 1 and 2 of the log line print the step times in full fixed-point
// form: a double of the largest magnitude prints 309 digits before the
// point, so the text holds two of them with ample room.
static const int LOG_PIECE_BYTES = 1024;

static const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

int commandValue(double commandA, double commandB)
{
    double sum = commandA + commandB;
    if (!isfinite(sum)) {
        return 0;
    }
    double whole = trunc(sum);
    if (whole < -2147483648.0 || whole > 2147483647.0) {
        return 0;
    }
    // The low 8 bits of the 32-bit two's-complement form: -1 gives 255.
    uint32_t bits = (uint32_t)(int32_t)whole;
    return (int)(bits & 0xFFu);
}

void decodeReply(const char *reply, double *rate, double *angle)
{
    unsigned int field[6] = {0, 0, 0, 0, 0, 0};
    int parsed = sscanf(reply, REPLY_FORMAT, &field[0], &field[1], &field[2], &field[3],
                        &field[4], &field[5]);
    if (parsed == EOF) {
        parsed = 0;
    }
    for (unsigned int &f : field) {
        f &= 0xFFu;
    }

    // A quantity whose fields did not all parse is NaN, so that a missing or
    // garbled sensor is never mistaken for a still one.
    if (parsed >= 2) {
        int32_t count = (int32_t)(field[0] * 256u + field[1]);
        if (count >= 32768) {
            count -= 65536;
        }
        *rate = (double)count * COUNT_SCALE;
    } else {
        *rate = NOT_A_NUMBER;
    }

    if (parsed >= 6) {
        uint32_t bits = (field[2] << 24) | (field[3] << 16) | (field[4] << 8) | field[5];
        int64_t count = bits >= 0x80000000u ? (int64_t)bits - 0x100000000 : (int64_t)bits;
        *angle = ((double)count / 1000.0) * COUNT_SCALE;
    } else {
        *angle = NOT_A_NUMBER;
    }
}

// Reads the reply line into `reply` (room for REPLY_MAX_BYTES and a NUL):
// bytes up to and including the first line feed, at most REPLY_MAX_BYTES.
// Bytes after the line feed stay queued for the next exchange. Stops early,
// keeping what came, when the device sends nothing for the exchange's wait.
static TransferOutcome receiveReply(PortHandle port, char *reply)
{
    int stored = 0;
    reply[0] = '\0';
    while (stored < REPLY_MAX_BYTES) {
        unsigned char byte = 0;
        TransferOutcome outcome = receiveByte(port, &byte, EXCHANGE_DEVICE_WAIT_MS);
        if (outcome != TRANSFER_DONE) {
            return outcome;
        }
        reply[stored] = (char)byte;
        stored++;
        reply[stored] = '\0';
        if (byte == '\n') {
            break;
        }
    }
    return TRANSFER_DONE;
}

// Piece 1 of the log line, flushed so that it is in the file while the
// exchange waits for the device.
static void logRequestSent(LogFile log, double stepTime, double previousStepTime)
{
    PortTimeOfDay now;
    portLocalTime(&now);
    char piece[LOG_PIECE_BYTES];
    snprintf(piece, sizeof piece, LOG_EXCHANGE_SENT, stepTime, previousStepTime, now.hour,
             now.minute, now.second, now.millisecond);
    logPrintf(log, LOG_TEXT, piece);
    logFlush(log);
}

// Piece 2 of the log line.
static void logReplyReceived(LogFile log)
{
    PortTimeOfDay now;
    portLocalTime(&now);
    char piece[LOG_PIECE_BYTES];
    snprintf(piece, sizeof piece, LOG_EXCHANGE_RECEIVED, now.hour, now.minute, now.second,
             now.millisecond);
    logPrintf(log, LOG_TEXT, piece);
}

void exchangeSample(double stepTime, double commandB, double commandA, double *rateOut,
                    double *angleOut)
{
    LogFile log = logOpen(LOG_MODE_EXCHANGE);

    char request[REQUEST_BUFFER_BYTES];
    snprintf(request, sizeof request, REQUEST_FORMAT, commandValue(commandA, commandB));

    PortHandle port = linkState.portHandle;
    // A reply that came after its exchange stopped waiting would be read as
    // the answer to this request, and from then on every step would show the
    // reading meant for the step before, with nothing to tell it apart.
    // Whatever is waiting after such an exchange is stale, so it goes.
    if (port != PORT_NOT_OPEN && linkState.replyOverdue) {
        portPurge(port);
    }
    linkState.replyOverdue = 0;
    TransferOutcome outcome = TRANSFER_DONE;
    if (port != PORT_NOT_OPEN) {
        outcome = sendAll(port, request, (int)strlen(request), EXCHANGE_DEVICE_WAIT_MS);
    }
    logRequestSent(log, stepTime, linkState.lastStepTime);

    // No reply is awaited for a request that did not go out.
    char reply[REPLY_MAX_BYTES + 1];
    reply[0] = '\0';
    if (port != PORT_NOT_OPEN && outcome == TRANSFER_DONE) {
        outcome = receiveReply(port, reply);
    }
    logReplyReceived(log);

    double rate = 0.0;
    double angle = 0.0;
    decodeReply(reply, &rate, &angle);
    angle = wrapAngle(angle);
    *rateOut = rate;
    *angleOut = angle;
    logPrintf(log, LOG_EXCHANGE_DECODED, rate, angle);

    // A port that failed for the whole wait belongs to a device that has
    // gone; later exchanges then return at once instead of waiting on it.
    if (outcome == TRANSFER_SILENT) {
        linkState.replyOverdue = 1;
    }
    if (outcome == TRANSFER_LOST) {
        portClose(port);
        linkState.portHandle = PORT_NOT_OPEN;
        logWrite(log, LOG_PORT_LOST);
    }
    logClose(log);
}
