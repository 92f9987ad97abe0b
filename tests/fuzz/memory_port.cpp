#include "memory_port.h"

#include <stdio.h>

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

int portWrite(PortHandle, const void *bytes, int count, int *written)
{
    *written = 0;
    if (memoryPort.behaviour == MemoryPort::WRITES_FAIL) {
        return 0;
    }
    int n = count < memoryPort.maxBytesPerWrite ? count : memoryPort.maxBytesPerWrite;
    memoryPort.written.append(static_cast<const char *>(bytes), static_cast<size_t>(n));
    *written = n;
    return 1;
}

int portReadByte(PortHandle, unsigned char *byte, int *got)
{
    *got = 0;
    if (memoryPort.behaviour == MemoryPort::READS_FAIL) {
        return 0;
    }
    if (memoryPort.replyBytesRead < memoryPort.reply.size()) {
        *byte = static_cast<unsigned char>(memoryPort.reply[memoryPort.replyBytesRead]);
        memoryPort.replyBytesRead++;
        *got = 1;
        return 1;
    }
    // Nothing more comes: a real port returns empty after its bounded wait,
    // which the fast clock makes free.
    portSleep(PORT_IO_WAIT_MS);
    return 1;
}

void portClose(PortHandle)
{
    memoryPort.closeCalls++;
}

int portHandleNumber(PortHandle port)
{
    return static_cast<int>(port);
}
