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
                            int *length, int *surplus)
{
    int stored = 0;
    text[0] = '\0';
    *length = 0;
    *surplus = 0;
    for (;;) {
        int got = 0;
        int ok = portRead(port, text + stored, capacity - stored, msLeft(deadline), &got);
        if (!ok) {
            pauseAfterFailure(deadline);
        }
        const char *lineFeed = (const char *)memchr(text + stored, '\n', (size_t)got);
        if (lineFeed != NULL) {
            int kept = (int)(lineFeed - text) + 1;
            *surplus = stored + got - kept;
            got = kept - stored;
        }
        stored += got;
        text[stored] = '\0';
        *length = stored;
        if (lineFeed != NULL || stored == capacity) {
            return TRANSFER_DONE;
        }
        if (msLeft(deadline) == 0) {
            return giveUp(!ok);
        }
    }
}

int discardInput(PortHandle port)
{
    char scratch[DISCARD_CHUNK_BYTES];
    int dropped = 0;
    while (dropped < DISCARD_MAX_BYTES) {
        int got = 0;
        if (!portRead(port, scratch, (int)sizeof scratch, 0, &got) || got == 0) {
            break;
        }
        dropped += got;
    }
    return dropped;
}
