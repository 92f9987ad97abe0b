#include "transfer.h"

// Pause after an operation that failed before it is tried again. A failing
// port usually fails at once (an unplugged device), so without a pause the
// retries would spin a core for the whole wait.
static const int RETRY_PAUSE_MS = 10;

static int waitRanOut(int64_t since, int waitMs)
{
    return portSteadyMs() - since >= waitMs;
}

// When the wait runs out, the last operation tells a device that is gone
// (the port fails: unplugged, hung up) from one that is only quiet.
static TransferOutcome giveUp(int lastTryFailed)
{
    return lastTryFailed ? TRANSFER_LOST : TRANSFER_SILENT;
}

TransferOutcome sendAll(PortHandle port, const char *bytes, int count, int waitMs)
{
    int sent = 0;
    int64_t lastProgress = portSteadyMs();
    while (sent < count) {
        int written = 0;
        int ok = portWrite(port, bytes + sent, count - sent, &written);
        if (!ok) {
            portSleep(RETRY_PAUSE_MS);
        } else if (written > 0) {
            // A driver never reports more than it was given; if one did, the
            // request still counts as sent rather than running past its end.
            sent += written < count - sent ? written : count - sent;
            lastProgress = portSteadyMs();
            continue;
        }
        if (waitRanOut(lastProgress, waitMs)) {
            return giveUp(!ok);
        }
    }
    return TRANSFER_DONE;
}

TransferOutcome receiveByte(PortHandle port, unsigned char *byte, int waitMs)
{
    // A reply byte nearly always comes within the port's own short wait, so
    // the clock is read only once a read has come back without one; the
    // wait therefore runs from the end of that first read.
    int got = 0;
    int ok = portReadByte(port, byte, &got);
    if (ok && got == 1) {
        return TRANSFER_DONE;
    }
    int everyTryFailed = !ok;
    int64_t start = portSteadyMs();
    for (;;) {
        if (!ok) {
            portSleep(RETRY_PAUSE_MS);
        }
        if (waitRanOut(start, waitMs)) {
            return giveUp(everyTryFailed);
        }
        ok = portReadByte(port, byte, &got);
        if (ok && got == 1) {
            return TRANSFER_DONE;
        }
        if (ok) {
            everyTryFailed = 0;
        }
    }
}
