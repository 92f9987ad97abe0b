// Serial half of the port operations on Windows: the KERNEL32 comm calls on
// a COM device opened with CreateFileA, synchronous (no OVERLAPPED record).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "port.h"

static_assert(sizeof(PortHandle) == sizeof(HANDLE), "a HANDLE must fit a PortHandle");

// Writes carry a few bytes (a request line or the greeting), which leave the
// queue at once unless the device holds the line through flow control that
// the driver reported as on. Bounding the wait lets the caller notice a
// device that no longer takes data instead of blocking in WriteFile.
static const DWORD WRITE_WAIT_MS = PORT_IO_WAIT_MS;

static HANDLE toHandle(PortHandle port)
{
    return (HANDLE)port;
}

void portFormatDevicePath(int portNumber, char *path, int size)
{
    snprintf(path, (size_t)size, "\\\\.\\COM%d", portNumber);
}

PortHandle portOpen(const char *path)
{
    // Share mode 0: no other opener may use the device while we hold it.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        return PORT_NOT_OPEN;
    }
    return (PortHandle)handle;
}

void portSetQueueSizes(PortHandle port, int inputBytes, int outputBytes)
{
    SetupComm(toHandle(port), (DWORD)inputBytes, (DWORD)outputBytes);
}

void portPurge(PortHandle port)
{
    PurgeComm(toHandle(port), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

// DCB members written; every other member keeps the driver's value:
//   member      value        why
//   DCBlength   sizeof(DCB)  the driver checks the record's size
//   BaudRate    115200       the device's fixed rate
//   fBinary     1            no byte ends the data (Windows allows no other mode)
//   fParity     0            no parity checking of received bytes
//   ByteSize    8            8 data bits
//   StopBits    ONESTOPBIT   one stop bit
// Parity, flow control (fOutxCtsFlow, fOutxDsrFlow, fDtrControl,
// fRtsControl, fOutX, fInX), the special characters and fAbortOnError stay
// as reported, so a driver or adapter set up for its wiring keeps working.
// The record starts zeroed: should GetCommState fail, the members left
// alone mean no flow control and no special characters rather than
// whatever the stack held.
int portApplyLineSettings(PortHandle port)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(toHandle(port), &dcb);

    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 115200;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(toHandle(port), &dcb) ? 1 : 0;
}

// With ReadIntervalTimeout and ReadTotalTimeoutMultiplier at MAXDWORD and
// a nonzero ReadTotalTimeoutConstant, ReadFile returns at once with the
// bytes already waiting, returns as soon as one arrives, and otherwise
// returns with none after ReadTotalTimeoutConstant ms. So a silent device
// costs the caller a short wait per read, never a blocked thread; with all
// five values 0 instead, ReadFile and WriteFile would wait for as long as
// the device stays silent or holds the line, and a start or step with them.
int portApplyTimeouts(PortHandle port)
{
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = PORT_IO_WAIT_MS;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WRITE_WAIT_MS;
    return SetCommTimeouts(toHandle(port), &timeouts) ? 1 : 0;
}

int portWrite(PortHandle port, const void *bytes, int count, int *written)
{
    *written = 0;
    if (count <= 0) {
        return 1;
    }
    DWORD done = 0;
    if (!WriteFile(toHandle(port), bytes, (DWORD)count, &done, NULL)) {
        return 0;
    }
    *written = (int)done;
    return 1;
}

int portReadByte(PortHandle port, unsigned char *byte, int *got)
{
    *got = 0;
    DWORD done = 0;
    if (!ReadFile(toHandle(port), byte, 1, &done, NULL)) {
        return 0;
    }
    *got = done > 0 ? 1 : 0;
    return 1;
}

void portClose(PortHandle port)
{
    if (port != PORT_NOT_OPEN) {
        CloseHandle(toHandle(port));
    }
}

// A HANDLE is a small kernel table index in practice; its value as a signed
// int is what the log shows to tell one open from the next.
int portHandleNumber(PortHandle port)
{
    return (int)port;
}
