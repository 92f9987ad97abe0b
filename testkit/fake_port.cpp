/*
 * Answers the port calls from the one global `fakePort`, which holds both the faults to act out
 * and the record of what was asked. Writes append to its output and stamp the time of each line
 * feed; those line feeds decide when `input` is released and when arrivals tied to a line fall
 * due. A read takes its bytes from one source, tried in the order streams, arrivals, unasked,
 * input. Waits go through portSleep, so they move the clock that the due times are measured
 * against.
 */
#include "fake_port.h"

#include <stdio.h>
#include <string.h>

FakePort fakePort;

void portFormatDevicePath(int portNumber, char *path, int size)
{
    snprintf(path, (size_t)size, "FAKE%d", portNumber);
}

// The open time is stamped even when the open is refused. It is the zero point for `streamsForMs`
// and for arrivals with `afterLine` 0, so opening again moves both.
PortHandle portOpen(const char *)
{
    fakePort.openedAtMs = portSteadyMs();
    return fakePort.openFails ? PORT_NOT_OPEN : fakePort.handle;
}

void portSetQueueSizes(PortHandle, int, int)
{
}

// Discards nothing: bytes already waiting are still there for the next read.
void portPurge(PortHandle)
{
}

int portApplyLineSettings(PortHandle)
{
    return fakePort.lineSettingsRefused ? 0 : 1;
}

int portApplyTimeouts(PortHandle)
{
    return fakePort.timeoutsRefused ? 0 : 1;
}

// Counts `failing` down in place: 2 fails two calls, then lets the rest through. A negative count
// is left as it is and so never runs out.
static bool takeFailure(int &failing)
{
    if (failing == 0) {
        return false;
    }
    if (failing > 0) {
        failing--;
    }
    return true;
}

// Waits on the fast clock until `at` or for `waitMs`, whichever is sooner.
// True when `at` was reached.
static bool waitUntil(int64_t at, int waitMs)
{
    // With `at` 30 ms away and a wait of 10, two calls sleep 10 and return false and the third
    // reaches it. This works because the caller keeps `at` between calls.
    int64_t now = portSteadyMs();
    if (at <= now) {
        return true;
    }
    if (at - now <= waitMs) {
        portSleep((int)(at - now));
        return true;
    }
    portSleep(waitMs);
    return false;
}

int portWrite(PortHandle, const void *bytes, int count, int waitMs, int *written)
{
    fakePort.writeCalls++;
    *written = 0;
    if (takeFailure(fakePort.failingWrites)) {
        return 0;
    }
    // Recorded before the append, so the offset is where this write's first byte would land. A
    // write that then takes nothing is listed too.
    fakePort.writes.push_back(FakeWrite{(int)fakePort.output.size(), count});
    if (fakePort.writesTakeNothing) {
        portSleep(waitMs);
        return 1;
    }
    int n = count < fakePort.maxBytesPerWrite ? count : fakePort.maxBytesPerWrite;
    if (fakePort.msPerWrittenByte > 0) {
        // The first paced byte goes out at once; each later one is due a full interval after the
        // byte before it was taken.
        if (fakePort.nextWriteAtMs < 0) {
            fakePort.nextWriteAtMs = portSteadyMs();
        }
        if (!waitUntil(fakePort.nextWriteAtMs, waitMs)) {
            return 1;
        }
        n = 1;
        fakePort.nextWriteAtMs = portSteadyMs() + fakePort.msPerWrittenByte;
    }
    // Only the `n` bytes accepted are searched, so a line cut short counts once a later write
    // takes its line feed.
    for (int k = 0; k < n; k++) {
        if (((const char *)bytes)[k] == '\n') {
            fakePort.linesOutAtMs.push_back(portSteadyMs());
        }
    }
    fakePort.output.append((const char *)bytes, (size_t)n);
    *written = n;
    return 1;
}

// When an arrival is due; -1 while the line it follows has not gone out.
static int64_t dueAt(const FakeArrival &arrival)
{
    if (arrival.afterLine == 0) {
        int64_t opened = fakePort.openedAtMs >= 0 ? fakePort.openedAtMs : 0;
        return opened + arrival.atMs;
    }
    // Lines count from 1: with `afterLine` 2, `atMs` 50 and the second line out at 1000, the
    // arrival is due at 1050.
    if ((size_t)arrival.afterLine > fakePort.linesOutAtMs.size()) {
        return -1;
    }
    return fakePort.linesOutAtMs[(size_t)arrival.afterLine - 1] + arrival.atMs;
}

// Moves every arrival due by now into `arrived`, in order of time; the
// time of the next one not yet due, or -1.
static int64_t deliverArrivals()
{
    for (;;) {
        int64_t now = portSteadyMs();
        int64_t next = -1;
        size_t nextIndex = 0;
        // The strict comparison below lets the first listed win when two are due at the same time.
        for (size_t k = fakePort.arrivalsDelivered; k < fakePort.arrivals.size(); k++) {
            int64_t due = dueAt(fakePort.arrivals[k]);
            if (due >= 0 && (next < 0 || due < next)) {
                next = due;
                nextIndex = k;
            }
        }
        if (next < 0 || next > now) {
            return next;
        }
        // Due now: deliver it, keeping the rest in their listed order.
        FakeArrival due = fakePort.arrivals[nextIndex];
        // Delivered arrivals form the front of the list. With A delivered and C due before B, A B
        // C becomes A C B and the count goes to 2.
        fakePort.arrivals.erase(fakePort.arrivals.begin() + (long)nextIndex);
        fakePort.arrivals.insert(fakePort.arrivals.begin() + (long)fakePort.arrivalsDelivered, due);
        fakePort.arrivalsDelivered++;
        fakePort.arrived += due.bytes;
    }
}

static int readArrivals(void *bytes, int count, int waitMs, int *got)
{
    int64_t next = deliverArrivals();
    if (fakePort.arrived.empty()) {
        int64_t now = portSteadyMs();
        if (next < 0 || next - now > waitMs) {
            portSleep(waitMs);
            return 1;
        }
        // The clock may have passed `next` since it was computed; portSleep ignores a wait that is
        // not positive, and the second delivery picks the bytes up.
        portSleep((int)(next - now));
        deliverArrivals();
    }
    int n = count < fakePort.maxBytesPerRead ? count : fakePort.maxBytesPerRead;
    if (n > (int)fakePort.arrived.size()) {
        n = (int)fakePort.arrived.size();
    }
    memcpy(bytes, fakePort.arrived.data(), (size_t)n);
    fakePort.arrived.erase(0, (size_t)n);
    fakePort.inputRead += (size_t)n;
    *got = n;
    return 1;
}

// The device's bytes as far as it has sent them: what it sent unasked, then
// its answer once a line (the greeting, a request) has gone out whole.
static std::string &nextInput()
{
    // Returns a reference because portRead erases what it hands out and compares addresses to tell
    // `input` from the other sources.
    if (!fakePort.unasked.empty()) {
        return fakePort.unasked;
    }
    bool asked = fakePort.output.find('\n', fakePort.answerAfter) != std::string::npos;
    static std::string nothing;
    nothing.clear();
    return asked ? fakePort.input : nothing;
}

int portRead(PortHandle, void *bytes, int count, int waitMs, int *got)
{
    fakePort.readCalls++;
    fakePort.reads.push_back(FakeRead{count, waitMs});
    *got = 0;
    if (takeFailure(fakePort.failingReads)) {
        return 0;
    }
    if (!fakePort.streams.empty() && portSteadyMs() - fakePort.openedAtMs < fakePort.streamsForMs) {
        // This millisecond is what brings the end of the streaming window nearer, even for a
        // caller that reads in a tight loop.
        portSleep(1);
        int n = count < fakePort.maxBytesPerRead ? count : fakePort.maxBytesPerRead;
        for (int k = 0; k < n; k++) {
            ((char *)bytes)[k] = fakePort.streams[(size_t)k % fakePort.streams.size()];
        }
        *got = n;
        return 1;
    }
    if (!fakePort.arrivals.empty() || !fakePort.arrived.empty()) {
        return readArrivals(bytes, count, waitMs, got);
    }
    std::string &input = nextInput();
    if (input.empty()) {
        // Applies to `input` alone: before a line has gone out, an empty read waits and succeeds
        // with 0 bytes.
        if (fakePort.readsFailWhenEmpty && &input == &fakePort.input) {
            return 0;
        }
        portSleep(waitMs);
        return 1;
    }
    int n = count < fakePort.maxBytesPerRead ? count : fakePort.maxBytesPerRead;
    if (fakePort.msPerInputByte > 0 && &input == &fakePort.input) {
        // Unlike a paced write, the first byte waits as well. At 10 ms a byte and a wait of 4, two
        // reads give nothing and the third sleeps 2 and gives one byte.
        if (fakePort.nextInputAtMs < 0) {
            fakePort.nextInputAtMs = portSteadyMs() + fakePort.msPerInputByte;
        }
        if (!waitUntil(fakePort.nextInputAtMs, waitMs)) {
            return 1;
        }
        n = 1;
        fakePort.nextInputAtMs = portSteadyMs() + fakePort.msPerInputByte;
    }
    if (n > (int)input.size()) {
        n = (int)input.size();
    }
    memcpy(bytes, input.data(), (size_t)n);
    input.erase(0, (size_t)n);
    if (&input == &fakePort.input) {
        fakePort.inputRead += (size_t)n;
    }
    *got = n;
    return 1;
}

void portClose(PortHandle port)
{
    fakePort.closed.push_back(port);
}

int portHandleNumber(PortHandle port)
{
    return (int)port;
}

int portLastError(void)
{
    return fakePort.systemError;
}
