// Sample exchange: one request and reply with the sensor, decoded into a
// rate and an angle, and one line of the debug log.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <limits>

#include "debug_log.h"
#include "device_protocol.h"
#include "link_internal.h"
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

static int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A reading is exactly twelve hex digits and then CR, LF, CR LF or the end
// of what came. Anything else (a digit more or less, a sign, a space, "0x",
// a NUL, junk before the digits) is no reading: a garbled line must never
// pass for a sensor that stands still.
static int readingDigits(const char *reply, int length, unsigned int digits[REPLY_DIGITS])
{
    if (length < REPLY_DIGITS || length > REPLY_DIGITS + 2) {
        return 0;
    }
    for (int k = 0; k < REPLY_DIGITS; k++) {
        int value = hexDigitValue(reply[k]);
        if (value < 0) {
            return 0;
        }
        digits[k] = (unsigned int)value;
    }
    const char *end = reply + REPLY_DIGITS;
    int rest = length - REPLY_DIGITS;
    return rest == 0 || (rest == 1 && (end[0] == '\r' || end[0] == '\n')) ||
           (rest == 2 && end[0] == '\r' && end[1] == '\n');
}

void decodeReply(const char *reply, int length, double *rate, double *angle)
{
    unsigned int digits[REPLY_DIGITS];
    if (!readingDigits(reply, length, digits)) {
        *rate = NOT_A_NUMBER;
        *angle = NOT_A_NUMBER;
        return;
    }
    uint32_t rateBits = 0;
    for (int k = 0; k < RATE_DIGITS; k++) {
        rateBits = rateBits * 16u + digits[k];
    }
    uint32_t angleBits = 0;
    for (int k = RATE_DIGITS; k < REPLY_DIGITS; k++) {
        angleBits = angleBits * 16u + digits[k];
    }
    // Two's complement, big-endian: the rate count has 16 bits, the angle
    // count 32.
    int32_t rateCount = rateBits >= 0x8000u ? (int32_t)rateBits - 0x10000 : (int32_t)rateBits;
    int64_t angleCount =
        angleBits >= 0x80000000u ? (int64_t)angleBits - 0x100000000 : (int64_t)angleBits;
    *rate = (double)rateCount * COUNT_SCALE;
    *angle = ((double)angleCount / 1000.0) * COUNT_SCALE;
}

int isReadingLine(const char *line, int length)
{
    unsigned int digits[REPLY_DIGITS];
    return length == REPLY_DIGITS && readingDigits(line, length, digits);
}

int droppedBytes(const SampleTransfer *transfer)
{
    int total = 0;
    for (int kind = 0; kind < DROP_KINDS; kind++) {
        total += transfer->dropped[kind];
    }
    return total;
}

// Piece 1 of the log line, flushed so that it is in the file while the
// exchange waits for the device. Pieces 1 and 2 are formatted into a text of
// their own and then written as "%s"; the bytes in the file are the same
// either way.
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

// Piece 2 of the log line: when the reply came, or now when none did.
static void logReplyReceived(LogFile log, const SampleTransfer *transfer)
{
    PortTimeOfDay now;
    if (transfer->replyCame) {
        now = transfer->replyStamp;
    } else {
        portLocalTime(&now);
    }
    char piece[LOG_PIECE_BYTES];
    snprintf(piece, sizeof piece, LOG_EXCHANGE_RECEIVED, now.hour, now.minute, now.second,
             now.millisecond);
    logPrintf(log, LOG_TEXT, piece);
}

// After the exchange line: what was dropped and why, why a reading that
// came was not taken, and when the link could not yet tell when this
// device answers.
static void logWhatWasDropped(LogFile log, const SampleTransfer *transfer)
{
    const int *dropped = transfer->dropped;
    if (dropped[DROP_LATE_REPLY] > 0) {
        logPrintf(log, LOG_INPUT_DROPPED_LATE_REPLY, dropped[DROP_LATE_REPLY],
                  transfer->lateReplyMs);
    }
    if (dropped[DROP_UNASKED] > 0) {
        logPrintf(log, LOG_INPUT_DROPPED_UNASKED, dropped[DROP_UNASKED]);
    }
    if (dropped[DROP_ECHO] > 0) {
        logPrintf(log, LOG_INPUT_DROPPED_ECHO, dropped[DROP_ECHO]);
    }
    if (dropped[DROP_RESYNC] > 0) {
        logPrintf(log, LOG_INPUT_DROPPED_RESYNC, dropped[DROP_RESYNC]);
    }
    if (dropped[DROP_OVERLONG] > 0) {
        logPrintf(log, LOG_INPUT_DROPPED, dropped[DROP_OVERLONG]);
    }
    if (transfer->notTaken == NOT_TAKEN_ANOTHER_LINE) {
        logWrite(log, LOG_READING_NOT_TAKEN_ANOTHER_LINE);
    } else if (transfer->notTaken == NOT_TAKEN_LATE) {
        logWrite(log, LOG_READING_NOT_TAKEN_LATE);
    }
    if (transfer->neverQuiet) {
        logWrite(log, LOG_DEVICE_STREAMS);
    }
    if (transfer->windowUnknown && transfer->replyCame) {
        logWrite(log, LOG_REPLY_WINDOW_UNKNOWN);
    }
}

void exchangeSample(double stepTime, double commandB, double commandA, double *rateOut,
                    double *angleOut)
{
    SampleTransfer transfer;
    sendRequest(commandValue(commandA, commandB), &transfer);
    // Opened once the request is out: the device's time to answer starts
    // without the open's.
    LogFile log = logOpen(LOG_MODE_EXCHANGE);
    logRequestSent(log, stepTime, linkState.lastStepTime);
    // What is said of an exchange whose line the file could not take would
    // be read as said of the exchange before it.
    int lineLost = logLineLost(log);
    receiveReply(&transfer);
    logReplyReceived(log, &transfer);

    double rate = NOT_A_NUMBER;
    double angle = NOT_A_NUMBER;
    if (transfer.replyIsReading) {
        decodeReply(transfer.reply, transfer.replyLength, &rate, &angle);
        angle = wrapAngle(angle);
    }
    *rateOut = rate;
    *angleOut = angle;
    logPrintf(log, LOG_EXCHANGE_DECODED, rate, angle);
    if (!lineLost) {
        logWhatWasDropped(log, &transfer);
    }

    // A port that failed until the deadline belongs to a device that has
    // gone; later exchanges then return at once instead of waiting on it.
    if (transfer.outcome == TRANSFER_LOST) {
        portClose(transfer.port);
        linkState.portHandle = PORT_NOT_OPEN;
        logWrite(log, LOG_PORT_LOST);
    }
    logClose(log);
}
