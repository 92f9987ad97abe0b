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

// After the exchange line: what was dropped and why, and why a reading
// that came was not taken.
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
    } else if (transfer->notTaken == NOT_TAKEN_TOO_SOON) {
        logWrite(log, LOG_READING_NOT_TAKEN_TOO_SOON);
    }
    if (transfer->neverQuiet) {
        logWrite(log, LOG_DEVICE_STREAMS);
    }
}

// ---- which reply is whose ---------------------------------------------------
//
// The device answers each request with one line, in order, within
// REPLY_LATEST_MS or never. A request goes out only when no earlier one can
// still be answered and, after anything that made the link doubt, only
// once the line has gone quiet: then the first line that comes (an exact
// echo of the request aside) is the reply to this request and to no other.
// What makes the link doubt: a missed deadline, a line that is not a
// reading, input found before a request, a second line with or right after
// the reply, a reading much sooner than the run's replies. An exchange
// without doubt waits for nothing beyond its reply.

static void dropLine(SampleTransfer *transfer, const LineReader *reader, DropKind kind)
{
    transfer->dropped[kind] += reader->lineBytes - reader->lineBeyond;
    transfer->dropped[DROP_OVERLONG] += reader->lineBeyond;
}

static int lineIsEmpty(const LineReader *reader)
{
    return reader->lineLength == 0;
}

// A line that came before the request: the reply owed to the request
// before, when one is owed and this is a reading; anything else is
// unasked and leaves a doubt.
static void dropLineBeforeRequest(SampleTransfer *transfer, LinkSync *sync,
                                  const LineReader *reader, DropKind kind)
{
    if (sync->replyOwed && isReadingLine(reader->line, reader->lineLength)) {
        sync->replyOwed = 0;
        transfer->lateReplyMs = (int)(portSteadyMs() - sync->owedSince);
        dropLine(transfer, reader, DROP_LATE_REPLY);
        return;
    }
    dropLine(transfer, reader, kind);
    if (!lineIsEmpty(reader)) {
        sync->doubt = 1;
    }
}

// A request that may still be answered is owed until REPLY_LATEST_MS after
// it went out; after that it never will be.
static void forgetExpiredReply(LinkSync *sync)
{
    if (sync->replyOwed && portSteadyMs() - sync->owedSince >= REPLY_LATEST_MS) {
        sync->replyOwed = 0;
    }
}

// When the line counts as quiet: no byte for LINE_QUIET_MS, and no reply
// that can still come.
static int64_t quietAt(const LinkSync *sync)
{
    int64_t quiet = sync->lines.lastInputAt + LINE_QUIET_MS;
    if (sync->replyOwed && sync->owedSince + REPLY_LATEST_MS > quiet) {
        quiet = sync->owedSince + REPLY_LATEST_MS;
    }
    return quiet;
}

// Drops what the device sent before the request. Without doubt this is one
// look at what is there; with doubt, it waits until the line is quiet or
// `until`. Returns 1 once the request may go.
static int settleBeforeRequest(SampleTransfer *transfer, LinkSync *sync, int64_t until)
{
    LineReader reader;
    startLineReader(&reader, transfer->port, &sync->lines, REPLY_MAX_BYTES, 0);
    // Input found with no doubt before it is unasked; after a doubt, all
    // that comes is what the wait for quiet was for.
    DropKind kind = sync->doubt ? DROP_RESYNC : DROP_UNASKED;
    for (;;) {
        forgetExpiredReply(sync);
        int waiting = sync->doubt || sync->replyOwed;
        int64_t quiet = quietAt(sync);
        int64_t now = portSteadyMs();
        if (waiting) {
            transfer->resynchronised = 1;
        }
        if (now >= until && (waiting || hasUnfinishedLine(&reader))) {
            transfer->outcome = reader.failed ? TRANSFER_LOST : TRANSFER_SILENT;
            return 0;
        }
        int64_t lookUntil = waiting ? (quiet < until ? quiet : until) : now;
        if (readLine(&reader, lookUntil)) {
            dropLineBeforeRequest(transfer, sync, &reader, kind);
            continue;
        }
        if (hasUnfinishedLine(&reader)) {
            // Part of a line: wait for the rest, or for quiet to end it.
            sync->doubt = 1;
            if (portSteadyMs() >= quietAt(sync) && endUnfinishedLine(&reader)) {
                dropLineBeforeRequest(transfer, sync, &reader, kind);
            }
            continue;
        }
        if (!waiting || portSteadyMs() >= quietAt(sync)) {
            forgetExpiredReply(sync);
            if (!sync->replyOwed) {
                sync->doubt = 0;
                return 1;
            }
        }
    }
}

void sendRequest(PortHandle port, int command, LinkSync *sync, SampleTransfer *transfer)
{
    memset(transfer, 0, sizeof *transfer);
    transfer->port = port;
    transfer->outcome = TRANSFER_DONE;
    transfer->notTaken = TAKEN;
    snprintf(transfer->request, sizeof transfer->request, REQUEST_FORMAT, command);
    if (port == PORT_NOT_OPEN) {
        return;
    }
    // Whatever the device sent before this request answers none of ours.
    // Taken for this request's reply it would put every later step one
    // reading behind, so it goes, and after a doubt the line must go quiet
    // first, within one exchange's wait.
    if (!settleBeforeRequest(transfer, sync, deadlineIn(EXCHANGE_DEVICE_WAIT_MS))) {
        transfer->neverQuiet = transfer->outcome != TRANSFER_LOST;
        return;
    }
    transfer->sentAt = portSteadyMs();
    transfer->deadline = transfer->sentAt + EXCHANGE_DEVICE_WAIT_MS;
    transfer->outcome =
        sendAll(port, transfer->request, (int)strlen(transfer->request), transfer->deadline);
    transfer->requestSent = transfer->outcome == TRANSFER_DONE;
    if (transfer->requestSent) {
        sync->replyOwed = 1;
        sync->owedSince = transfer->sentAt;
    } else {
        // Part of the request may be with the device, to be answered with
        // the next one's bytes.
        sync->doubt = 1;
    }
}

static int isEchoOf(const SampleTransfer *transfer, const LineReader *reader)
{
    int length = (int)strlen(transfer->request) - 2;  // without its "\r\n"
    return reader->lineLength == length && reader->lineBeyond == 0 &&
           memcmp(reader->line, transfer->request, (size_t)length) == 0;
}

static int sameLine(const SampleTransfer *transfer, const LineReader *reader)
{
    return reader->lineLength == transfer->replyLength &&
           memcmp(reader->line, transfer->reply, (size_t)reader->lineLength) == 0;
}

// How long a glance after a reply lasts: twice the run's fastest round
// trip and a margin, never longer than the wait for quiet.
static int glanceMs(const LinkSync *sync)
{
    if (sync->timedReplies == 0) {
        return LINE_QUIET_MS;
    }
    int ms = 2 * sync->fastestReplyMs + GLANCE_MARGIN_MS;
    return ms < LINE_QUIET_MS ? ms : LINE_QUIET_MS;
}

static int cameTooSoon(const LinkSync *sync, int roundTripMs)
{
    return sync->timedReplies >= TOO_SOON_AFTER_REPLIES &&
           sync->fastestReplyMs >= TOO_SOON_MIN_FASTEST_MS &&
           roundTripMs * TOO_SOON_FRACTION < sync->fastestReplyMs;
}

// The first line after the request, an exact echo of it and empty lines
// aside; or what came of one by the deadline. 0 when nothing came.
static int takeReplyLine(SampleTransfer *transfer, LineReader *reader)
{
    for (;;) {
        int ended = readLine(reader, transfer->deadline);
        if (!ended && !endUnfinishedLine(reader)) {
            return 0;
        }
        transfer->replyUnended = !ended;
        if (isEchoOf(transfer, reader)) {
            dropLine(transfer, reader, DROP_ECHO);
            continue;
        }
        if (lineIsEmpty(reader) && reader->lineBeyond == 0) {
            dropLine(transfer, reader, DROP_UNASKED);
            continue;
        }
        portLocalTime(&transfer->replyStamp);
        transfer->replyCame = 1;
        memcpy(transfer->reply, reader->line, (size_t)reader->lineLength + 1);
        transfer->replyLength = reader->lineLength;
        transfer->dropped[DROP_OVERLONG] += reader->lineBeyond;
        return 1;
    }
}

// A line after the one taken as the reply. A different reading means two
// readings came for one request, and which is this one's cannot be told.
static void dropLineAfterReply(SampleTransfer *transfer, LinkSync *sync, LineReader *reader)
{
    dropLine(transfer, reader, DROP_UNASKED);
    if (lineIsEmpty(reader)) {
        return;
    }
    int reading = isReadingLine(reader->line, reader->lineLength);
    if (reading && sync->replyOwed) {
        sync->replyOwed = 0;  // the reply, after a line that was none
    }
    sync->doubt = 1;
    // A copy of the reply gives the same value either way.
    if (reading && transfer->replyIsReading && !sameLine(transfer, reader)) {
        transfer->replyIsReading = 0;
        transfer->notTaken = NOT_TAKEN_ANOTHER_LINE;
    }
}

void receiveReply(SampleTransfer *transfer, LinkSync *sync)
{
    if (!transfer->requestSent) {
        return;
    }
    LineReader reader;
    startLineReader(&reader, transfer->port, &sync->lines, REPLY_MAX_BYTES, 0);
    if (!takeReplyLine(transfer, &reader)) {
        transfer->outcome = reader.failed ? TRANSFER_LOST : TRANSFER_SILENT;
        sync->doubt = 1;  // its reply may yet come
        return;
    }
    if (transfer->replyUnended && reader.failed) {
        // The port failed until the deadline, part of a line in: gone.
        transfer->outcome = TRANSFER_LOST;
        sync->doubt = 1;
        return;
    }
    int roundTripMs = (int)(portSteadyMs() - transfer->sentAt);
    int reading = isReadingLine(transfer->reply, transfer->replyLength);
    transfer->replyIsReading = reading;
    if (!reading) {
        sync->doubt = 1;  // a garbled reply, or an unasked line before the reply
    } else if (cameTooSoon(sync, roundTripMs)) {
        transfer->replyIsReading = 0;
        transfer->notTaken = NOT_TAKEN_TOO_SOON;
        sync->doubt = 1;  // the reply to this request may still be on its way
    } else {
        sync->replyOwed = 0;
    }
    // A reading sooner than every one before it may be the reply to the
    // request before, still on its way when this one went out: the line is
    // watched for a moment, as after a doubt. A device's own jitter makes a
    // new fastest reply rarely.
    int fasterThanAll = reading && sync->timedReplies >= FASTEST_AFTER_REPLIES &&
                        roundTripMs < sync->fastestReplyMs;
    // A reading the same as the last one may be a copy of it, sent twice,
    // while this request's own reply is still to come: watched likewise.
    int sameAsLast = reading && sync->lastReadingKnown &&
                     memcmp(sync->lastReading, transfer->reply, REPLY_DIGITS) == 0;
    if (reading) {
        memcpy(sync->lastReading, transfer->reply, REPLY_DIGITS);
        sync->lastReadingKnown = 1;
    }
    int wasInDoubt = transfer->resynchronised || sync->doubt || fasterThanAll || sameAsLast;
    // Those two alone ask only for a glance: the reply still on its way
    // would come about one round trip after the request.
    int glanceOnly = wasInDoubt && !transfer->resynchronised && !sync->doubt;
    int64_t glanceEnd = portSteadyMs() + glanceMs(sync);

    // What came with the reply is looked at now. After a doubt, the line
    // is watched until it is quiet, within the deadline: a second line
    // right after the reply shows the reply may not be this request's.
    while (hasUnreadBytes(&reader) && msLeft(transfer->deadline) > 0 &&
           readLine(&reader, portSteadyMs())) {
        dropLineAfterReply(transfer, sync, &reader);
    }
    if (!wasInDoubt && !sync->doubt) {
        if (hasUnfinishedLine(&reader) || hasUnreadBytes(&reader)) {
            sync->doubt = 1;  // the start of another line came with the reply
        }
    } else {
        for (;;) {
            if (msLeft(transfer->deadline) == 0) {
                if (hasUnfinishedLine(&reader) || hasUnreadBytes(&reader)) {
                    sync->doubt = 1;
                }
                break;
            }
            int64_t quiet = quietAt(sync);
            if (glanceOnly && !sync->doubt && glanceEnd < quiet) {
                quiet = glanceEnd;
            }
            if (readLine(&reader, quiet < transfer->deadline ? quiet : transfer->deadline)) {
                dropLineAfterReply(transfer, sync, &reader);
                continue;
            }
            if (portSteadyMs() >= quiet) {
                if (endUnfinishedLine(&reader)) {
                    dropLineAfterReply(transfer, sync, &reader);
                    continue;
                }
                // Quiet, with nothing owed: the line is as a settle leaves it.
                sync->doubt = 0;
                break;
            }
        }
    }
    transfer->outcome = TRANSFER_DONE;

    if (transfer->replyIsReading && !sync->doubt) {
        if (sync->timedReplies == 0 || roundTripMs < sync->fastestReplyMs) {
            sync->fastestReplyMs = roundTripMs;
        }
        sync->timedReplies++;
    }
}

void exchangeSample(double stepTime, double commandB, double commandA, double *rateOut,
                    double *angleOut)
{
    LogFile log = logOpen(LOG_MODE_EXCHANGE);

    SampleTransfer transfer;
    sendRequest(linkState.portHandle, commandValue(commandA, commandB), &linkState.sync, &transfer);
    logRequestSent(log, stepTime, linkState.lastStepTime);
    receiveReply(&transfer, &linkState.sync);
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
    logWhatWasDropped(log, &transfer);

    // A port that failed until the deadline belongs to a device that has
    // gone; later exchanges then return at once instead of waiting on it.
    if (transfer.outcome == TRANSFER_LOST) {
        portClose(transfer.port);
        linkState.portHandle = PORT_NOT_OPEN;
        logWrite(log, LOG_PORT_LOST);
    }
    logClose(log);
}
