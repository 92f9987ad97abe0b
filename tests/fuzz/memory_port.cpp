/*
 * Holds the port's whole state in the one global memoryPort, so handles and port numbers select
 * nothing. Writes append to the same string whose last byte decides whether reads may serve the
 * reply, so a request must be complete before any reply byte comes out. The chosen behaviour
 * decides which calls fail.
 */
#include "memory_port.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

MemoryPort memoryPort;

void portFormatDevicePath(int portNumber, char *path, int size)
{
    snprintf(path, (size_t)size, "MEMORY%d", portNumber);
}

PortHandle portOpen(const char *)
{
    return MEMORY_PORT_HANDLE;
}

void portSetQueueSizes(PortHandle, int, int) {}

void portPurge(PortHandle) {}

int portApplyLineSettings(PortHandle)
{
    return 1;
}

int portApplyTimeouts(PortHandle)
{
    return 1;
}

int portWrite(PortHandle, const void *bytes, int count, int, int *written)
{
    *written = 0;
    if (memoryPort.behaviour == MemoryPort::WRITES_FAIL) {
        return 0;
    }
    // A short write still succeeds: with a limit of 4, "131\r\n" goes in as 4 bytes, then 1 if the
    // caller sends the rest.
    int n = count < memoryPort.maxBytesPerWrite ? count : memoryPort.maxBytesPerWrite;
    memoryPort.written.append(static_cast<const char *>(bytes), static_cast<size_t>(n));
    *written = n;
    return 1;
}

int portRead(PortHandle, void *bytes, int count, int waitMs, int *got)
{
    *got = 0;
    if (memoryPort.behaviour == MemoryPort::READS_FAIL) {
        return 0;
    }
    bool asked = !memoryPort.written.empty() && memoryPort.written.back() == '\n';
    size_t left = asked ? memoryPort.reply.size() - memoryPort.replyBytesRead : 0;
    if (left > 0) {
        // The smallest of three limits wins: count 256, 20 bytes left and a limit of 16 give 16,
        // then 4.
        size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
        if (n > static_cast<size_t>(memoryPort.maxBytesPerRead)) {
            n = static_cast<size_t>(memoryPort.maxBytesPerRead);
        }
        memcpy(bytes, memoryPort.reply.data() + memoryPort.replyBytesRead, n);
        memoryPort.replyBytesRead += n;
        *got = static_cast<int>(n);
        return 1;
    }
    // Nothing more comes: a real port returns empty after the wait it was
    // given, which the fast clock makes free.
    portSleep(waitMs);
    // Success with *got at 0 means silence; failure returns 0 instead.
    return 1;
}

void portClose(PortHandle)
{
    // The buffers stay, so they can be inspected after closing.
    memoryPort.closeCalls++;
}

int portHandleNumber(PortHandle port)
{
    return static_cast<int>(port);
}

// The error a real port reports once its device has gone.
int portLastError(void)
{
    return memoryPort.behaviour == MemoryPort::ANSWERS ? 0 : EIO;
}
