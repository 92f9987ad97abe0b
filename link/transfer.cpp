#include "transfer.h"

#include <string.h>

// Pause after an operation that failed before it is tried again. A failing
// port usually fails at once (an unplugged device), so without a pause the
// retries would spin a core until the deadline.
static const int RETRY_PAUSE_MS = 10;

int64_t deadlineIn(int ms)
{
    return portSteadyMs() + ms;
}

int msLeft(int64_t deadline)
{
    int64_t left = deadline - portSteadyMs();
    return left > 0 ? (int)left : 0;
}

static void pauseAfterFailure(int64_t deadline)
{
    int left = msLeft(deadline);
    portSleep(left < RETRY_PAUSE_MS ? left : RETRY_PAUSE_MS);
}

// When the deadline comes, the last operation tells a device that is gone
// (the port fails: unplugged, hung up) from one that is only quiet; a port
// that failed once and then worked on is no lost one.
static TransferOutcome giveUp(int failed)
{
    return failed ? TRANSFER_LOST : TRANSFER_SILENT;
}

TransferOutcome sendAll(PortHandle port, const char *bytes, int count, int64_t deadline)
{
    int sent = 0;
    while (sent < count) {
        int written = 0;
        int ok = portWrite(port, bytes + sent, count - sent, msLeft(deadline), &written);
        if (!ok) {
            pauseAfterFailure(deadline);
        }
        // A driver never reports more than it was given; if one did, the
        // request still counts as sent rather than running past its end.
        sent += written < count - sent ? written : count - sent;
        if (sent < count && msLeft(deadline) == 0) {
            return giveUp(!ok);
        }
    }
    return TRANSFER_DONE;
}

void startLineReader(LineReader *reader, PortHandle port, LineMemory *memory, int capacity,
                     int endsWhenFull)
{
    reader->endsWhenFull = endsWhenFull;
    reader->port = port;
    reader->memory = memory;
    reader->capacity = capacity < TRANSFER_LINE_MAX_BYTES ? capacity : TRANSFER_LINE_MAX_BYTES;
    reader->chunkAt = 0;
    reader->chunkEnd = 0;
    reader->chunkAtUs = 0;
    reader->line[0] = '\0';
    reader->lineLength = 0;
    reader->lineBytes = 0;
    reader->lineBeyond = 0;
    reader->lineDone = 0;
    reader->failed = 0;
}

static void beginLine(LineReader *reader)
{
    if (reader->lineDone) {
        reader->line[0] = '\0';
        reader->lineLength = 0;
        reader->lineBytes = 0;
        reader->lineBeyond = 0;
        reader->lineDone = 0;
    }
}

// Takes bytes from the chunk into the line; 1 once the line has ended.
static int takeBytes(LineReader *reader)
{
    while (reader->chunkAt < reader->chunkEnd) {
        char c = reader->chunk[reader->chunkAt++];
        if (reader->memory->crEnded) {
            reader->memory->crEnded = 0;
            if (c == '\n') {
                continue;  // the end of a line that CR ended already
            }
        }
        reader->lineBytes++;
        if (c == '\r' || c == '\n') {
            // The LF of a CR LF is taken with its line when it has come;
            // otherwise the next read's first byte may be that LF.
            if (c == '\r' && reader->chunkAt < reader->chunkEnd &&
                reader->chunk[reader->chunkAt] == '\n') {
                reader->chunkAt++;
                reader->lineBytes++;
                c = '\n';
            }
            reader->memory->crEnded = c == '\r';
            reader->line[reader->lineLength] = '\0';
            reader->lineDone = 1;
            return 1;
        }
        if (reader->lineLength < reader->capacity) {
            reader->line[reader->lineLength++] = c;
            if (reader->endsWhenFull && reader->lineLength == reader->capacity) {
                reader->line[reader->lineLength] = '\0';
                reader->lineDone = 1;
                return 1;
            }
        } else {
            reader->lineBeyond++;
        }
    }
    return 0;
}

int readLine(LineReader *reader, int64_t until)
{
    beginLine(reader);
    int looked = 0;
    for (;;) {
        if (takeBytes(reader)) {
            return 1;
        }
        // Past `until`, one more look at what has arrived and no more: a
        // device that never stops sending must not hold the reader.
        if (looked && msLeft(until) == 0) {
            reader->line[reader->lineLength] = '\0';
            return 0;
        }
        looked = 1;
        int got = 0;
        int ok =
            portRead(reader->port, reader->chunk, (int)sizeof reader->chunk, msLeft(until), &got);
        reader->failed = !ok;
        if (got > 0) {
            reader->chunkAt = 0;
            reader->chunkEnd = got;
            reader->chunkAtUs = portSteadyUs();
            reader->memory->lastInputAt = portSteadyMs();
            continue;
        }
        if (!ok) {
            pauseAfterFailure(until);
        }
        if (msLeft(until) == 0) {
            reader->line[reader->lineLength] = '\0';
            return 0;
        }
    }
}

int readBufferedLine(LineReader *reader)
{
    beginLine(reader);
    if (takeBytes(reader)) {
        return 1;
    }
    reader->line[reader->lineLength] = '\0';
    return 0;
}

int endUnfinishedLine(LineReader *reader)
{
    if (reader->lineDone || reader->lineBytes == 0) {
        return 0;
    }
    reader->line[reader->lineLength] = '\0';
    reader->lineDone = 1;
    return 1;
}

int hasUnreadBytes(const LineReader *reader)
{
    return reader->chunkAt < reader->chunkEnd;
}

int hasUnfinishedLine(const LineReader *reader)
{
    return !reader->lineDone && reader->lineBytes > 0;
}
