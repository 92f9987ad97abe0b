// The serial port and clock operations the sensor link needs from the
// platform. One backend implements each half:
//   serial: port_posix.cpp (termios) or port_win32.cpp (KERNEL32 comm calls)
//   clock:  clock_posix.cpp or clock_win32.cpp
// A test build may link a backend of its own in place of either half.
//
// Every operation is a plain function; none of them keeps state beyond what
// the platform keeps for an open handle.
#pragma once

#include <stdint.h>

// The platform's handle of an open port: a file descriptor on POSIX, a
// HANDLE on Windows, widened to a pointer-sized integer.
typedef intptr_t PortHandle;

// The not-open marker: all bits set, as Windows' INVALID_HANDLE_VALUE.
#define PORT_NOT_OPEN ((PortHandle)-1)

// How long one read or write may wait for the device before it returns
// with nothing done. Reads return at once when a byte is already waiting.
#define PORT_IO_WAIT_MS 100

// Local wall-clock time of day, as the log stamps it.
struct PortTimeOfDay {
    int hour;
    int minute;
    int second;
    int millisecond;
};

// ---- serial half ----------------------------------------------------------

// Writes into `path` (of `size` bytes, at least 64) the device path for
// serial port COM n, as the first log line shows it.
void portFormatDevicePath(int portNumber, char *path, int size);

// Opens the device for reading and writing, for this process alone.
// Returns the handle, or PORT_NOT_OPEN when the device is missing, busy or
// cannot be opened.
PortHandle portOpen(const char *path);

// Asks the driver for input and output queues of the given sizes. Result
// ignored by the caller, so there is none.
void portSetQueueSizes(PortHandle port, int inputBytes, int outputBytes);

// Ends pending transfers and discards both driver queues.
void portPurge(PortHandle port);

// Reads the line settings, sets 115200 baud, 8 data bits, one stop bit,
// binary mode and parity checking off, keeps everything else as the driver
// reported it, and writes the settings back. Returns 1 when the driver took
// them, 0 when it refused.
int portApplyLineSettings(PortHandle port);

// Sets the transfer time-outs: a read returns at once when a byte is
// waiting, and after at most PORT_IO_WAIT_MS when none comes; a write
// likewise returns after a bounded wait. Returns 1 when taken, 0 when
// refused.
int portApplyTimeouts(PortHandle port);

// Writes up to `count` bytes. Returns 1 on success with the number written
// (possibly fewer than asked, possibly 0 after the bounded wait) in
// *written; 0 on failure.
int portWrite(PortHandle port, const void *bytes, int count, int *written);

// Reads at most one byte. Returns 1 on success with *got set to 1 (a byte
// was stored in *byte) or 0 (none came within the bounded wait); 0 on
// failure, for instance once the device has gone away.
int portReadByte(PortHandle port, unsigned char *byte, int *got);

// Releases the port. Result ignored by the caller, so there is none.
void portClose(PortHandle port);

// The number that identifies the open port in the log ("fopen success %d").
int portHandleNumber(PortHandle port);

// ---- clock half -----------------------------------------------------------

// Suspends the calling thread for `ms` milliseconds.
void portSleep(int ms);

// The local wall-clock time of day.
void portLocalTime(PortTimeOfDay *now);

// A steady millisecond count for measuring waits; its origin is arbitrary.
// Time spent in portSleep counts.
int64_t portSteadyMs(void);
