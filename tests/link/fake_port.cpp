/*
 * Stands in for the serial port with one shared object, `fakePort`: its behaviour fields decide
 * what a call returns, its record fields collect what the caller did. No call restores the
 * defaults, so a test assigns a fresh `FakePort` first. For reads and writes 0 means failure,
 * while 1 with a count of 0 means that nothing moved.
 */
#include "fake_port.h"

#include <stdio.h>
#include <string.h>

FakePort fakePort;

void portFormatDevicePath(int portNumber, char *path, int size)
{
    snprintf(path, (size_t)size, "FAKE%d", portNumber);
}

PortHandle portOpen(const char *)
{
    return fakePort.openFails ? PORT_NOT_OPEN : fakePort.handle;
}

void portSetQueueSizes(PortHandle, int, int) {}

void portPurge(PortHandle) {}

int portApplyLineSettings(PortHandle)
{
    return fakePort.lineSettingsRefused ? 0 : 1;
}

int portApplyTimeouts(PortHandle)
{
    return fakePort.timeoutsRefused ? 0 : 1;
}

// Counts a positive `failing` down, so 2 gives two failures and then success; a negative value is
// left alone and fails on every call.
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

int portWrite(PortHandle, const void *bytes, int count, int *written)
{
    fakePort.writeCalls++;
    *written = 0;
    if (takeFailure(fakePort.failingWrites)) {
        return 0;
    }
    // Recorded before `output` grows, so the offset is where this write starts.
    fakePort.writes.push_back(FakeWrite{(int)fakePort.output.size(), count});
    if (fakePort.writesTakeNothing) {
        portSleep(PORT_IO_WAIT_MS);  // as a real port waits before giving up
        return 1;
    }
    int n = count < fakePort.maxBytesPerWrite ? count : fakePort.maxBytesPerWrite;
    fakePort.output.append((const char *)bytes, (size_t)n);
    *written = n;
    return 1;
}

int portReadByte(PortHandle, unsigned char *byte, int *got)
{
    fakePort.readCalls++;
    *got = 0;
    if (takeFailure(fakePort.failingReads)) {
        return 0;
    }
    if (fakePort.input.empty()) {
        if (fakePort.readsFailWhenEmpty) {
            return 0;
        }
        portSleep(PORT_IO_WAIT_MS);  // as a real port waits before giving up
        return 1;
    }
    // With 2 silent reads per byte, two calls come back empty and the third delivers.
    if (fakePort.silentReadsDone < fakePort.silentReadsPerByte) {
        fakePort.silentReadsDone++;
        portSleep(PORT_IO_WAIT_MS);
        return 1;
    }
    fakePort.silentReadsDone = 0;
    *byte = (unsigned char)fakePort.input[0];
    fakePort.input.erase(0, 1);
    *got = 1;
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
