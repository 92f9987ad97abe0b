#include "transfer.h"

#include <string.h>

// Pause after an operation that failed before it is tried again. A failing
// port usually fails at once (an unplugged device), so without a pause the
// retries would spin a core until the deadline.
static const int RETRY_PAUSE_MS = 10;

// Bytes read per call while input is dropped, and the most dropped before
// a request: a device that never stops sending cannot hold the exchange
// here, and whatever it sends on makes that exchange's reply no reading.
static const int DISCARD_CHUNK_BYTES = 256;
static const int DISCARD_MAX_BYTES = 16 * DISCARD_CHUNK_BYTES;

int64_t deadlineIn(int ms)
{
    return portSteadyMs() + ms;
}

static int msLeft(int64_t deadline)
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

TransferOutcome receiveLine(PortHandle port, char *text, int capacity, int64_t deadline,
                            LineChoice choice, int *length, int *dropped)
{
    if (capacity > TRANSFER_LINE_MAX_BYTES) {
        capacity = TRANSFER_LINE_MAX_BYTES;
    }
    char chunk[TRANSFER_LINE_MAX_BYTES];
    char line[TRANSFER_LINE_MAX_BYTES];  // the line being read
    int lineLength = 0;
    int haveWhole = 0;  // a whole line is in `text`
    int ok = 1;
    text[0] = '\0';
    *length = 0;
    *dropped = 0;
    for (;;) {
        // The first line is read no further than its room, so that an
        // over-long one leaves its rest for the next look for stale input.
        int room = choice == FIRST_LINE ? capacity - lineLength : (int)sizeof chunk;
        int got = 0;
        ok = portRead(port, chunk, room, msLeft(deadline), &got);
        if (!ok) {
            pauseAfterFailure(deadline);
        }
        for (int k = 0; k < got; k++) {
            if (lineLength < capacity) {
                line[lineLength++] = chunk[k];
            } else {
                (*dropped)++;  // beyond the room of an over-long line
            }
            if (chunk[k] != '\n') {
                continue;
            }
            if (haveWhole) {
                *dropped += *length;
            }
            memcpy(text, line, (size_t)lineLength);
            text[lineLength] = '\0';
            *length = lineLength;
            haveWhole = 1;
            lineLength = 0;
            if (choice == FIRST_LINE) {
                *dropped += got - k - 1;
                return TRANSFER_DONE;
            }
        }
        if (choice == FIRST_LINE && lineLength == capacity) {
            break;
        }
        if (msLeft(deadline) == 0) {
            break;
        }
    }
    if (haveWhole) {
        *dropped += lineLength;
        return TRANSFER_DONE;
    }
    memcpy(text, line, (size_t)lineLength);
    text[lineLength] = '\0';
    *length = lineLength;
    if (lineLength == capacity) {
        return TRANSFER_DONE;
    }
    return giveUp(!ok);
}

int discardInput(PortHandle port, int *lineEnded)
{
    char scratch[DISCARD_CHUNK_BYTES];
    int dropped = 0;
    *lineEnded = 0;
    while (dropped < DISCARD_MAX_BYTES) {
        int got = 0;
        if (!portRead(port, scratch, (int)sizeof scratch, 0, &got) || got == 0) {
            break;
        }
        if (memchr(scratch, '\n', (size_t)got) != NULL) {
            *lineEnded = 1;
        }
        dropped += got;
    }
    return dropped;
}
