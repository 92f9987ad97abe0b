// Serial half of the port operations on Windows: the KERNEL32 comm calls on
// a COM device opened with CreateFileA, synchronous (no OVERLAPPED record).
// The calls are made by their own names and nothing else: a Windows test
// program builds this same file over a double of them, for the driver
// failures that Wine's serial layer never shows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "device_protocol.h"
#include "port/port.h"

static_assert(sizeof(PortHandle) == sizeof(HANDLE), "a HANDLE must fit a PortHandle");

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
    dcb.BaudRate = LINK_BAUD_RATE;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(toHandle(port), &dcb) ? 1 : 0;
}

// The waits are the caller's: every transfer sets the time-outs for its own
// wait first. With ReadIntervalTimeout and ReadTotalTimeoutMultiplier at
// MAXDWORD and ReadTotalTimeoutConstant at w, ReadFile returns at once with
// the bytes already waiting, returns as soon as one arrives, and otherwise
// returns with none after w ms; with ReadIntervalTimeout at MAXDWORD and the
// other two at 0 it returns at once whatever came. WriteTotalTimeoutConstant
// bounds a write to a device that holds the line through flow control that
// the driver reported as on. All five at 0, instead, would make ReadFile and
// WriteFile wait for as long as the device stays silent or holds the line,
// and a start or a step with them. A read that waits asks for one byte
// only (portRead), so that a serial layer that waits for the whole count
// (Wine's does) still returns with the first byte.
static int setWaits(HANDLE handle, int readWaitMs, int writeWaitMs)
{
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (readWaitMs > 0) {
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = (DWORD)readWaitMs;
    }
    timeouts.WriteTotalTimeoutConstant = writeWaitMs > 0 ? (DWORD)writeWaitMs : 1;
    return SetCommTimeouts(handle, &timeouts) ? 1 : 0;
}

int portApplyTimeouts(PortHandle port)
{
    return setWaits(toHandle(port), 0, 0);
}

// A transfer that failed may have been stopped by a line error (a framing
// or parity error, an overrun, a break): with fAbortOnError on, which the
// line settings keep as the driver reported it, every later ReadFile and
// WriteFile fails with ERROR_OPERATION_ABORTED until ClearCommError is
// called. Clearing it lets the caller's next try, within the same wait, go
// through; a port whose transfers fail for another reason (an unplugged
// adapter) fails again, and the caller gives it up at its deadline. The
// failed transfer's own error code stays the thread's last error.
static void clearLineError(HANDLE handle)
{
    DWORD failure = GetLastError();
    DWORD lineErrors = 0;
    ClearCommError(handle, &lineErrors, NULL);
    SetLastError(failure);
}

int portWrite(PortHandle port, const void *bytes, int count, int waitMs, int *written)
{
    *written = 0;
    if (count <= 0) {
        return 1;
    }
    HANDLE handle = toHandle(port);
    if (!setWaits(handle, 0, waitMs)) {
        return 0;
    }
    // What a failed write reports as sent has gone out: it counts, so that
    // no byte of a request is sent twice.
    DWORD done = 0;
    BOOL ok = WriteFile(handle, bytes, (DWORD)count, &done, NULL);
    *written = (int)done;
    if (!ok) {
        clearLineError(handle);
        return 0;
    }
    return 1;
}

// What is waiting is asked of the driver first (ClearCommError's count of
// queued bytes) and read in one ReadFile of exactly that many, which returns
// at once under any time-outs. Only when nothing is waiting does a ReadFile
// wait, for one byte: the first to come ends the wait, and the rest come
// with the next call. Asking the driver also clears a line error that would
// otherwise, with fAbortOnError on, fail every later transfer.
int portRead(PortHandle port, void *bytes, int count, int waitMs, int *got)
{
    *got = 0;
    if (count <= 0) {
        return 1;
    }
    HANDLE handle = toHandle(port);
    DWORD errors = 0;
    COMSTAT status;
    memset(&status, 0, sizeof status);
    if (!ClearCommError(handle, &errors, &status)) {
        return 0;
    }
    DWORD want = status.cbInQue < (DWORD)count ? status.cbInQue : (DWORD)count;
    if (want == 0) {
        if (waitMs <= 0) {
            return 1;
        }
        if (!setWaits(handle, waitMs, 0)) {
            return 0;
        }
        want = 1;
    }
    DWORD done = 0;
    BOOL ok = ReadFile(handle, bytes, want, &done, NULL);
    *got = (int)done;
    if (!ok) {
        clearLineError(handle);
        return 0;
    }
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

// The thread's last error, which every failing KERNEL32 call above sets;
// the caller reads it before any other call can replace it.
int portLastError(void)
{
    return (int)GetLastError();
}
