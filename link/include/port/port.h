// The serial port, clock and log file operations the sensor link needs
// from the platform. One backend implements each part:
//   serial:   port_posix.cpp (termios) or port_win32.cpp (KERNEL32 comm calls)
//   clock:    clock_posix.cpp or clock_win32.cpp
//   log file: log_file_posix.cpp or log_file_win32.cpp
// A test build may link a backend of its own in place of the serial or the
// clock part.
//
// Every operation is a plain function; none of them keeps state beyond what
// the platform keeps for an open handle, and the error of the last failure.
#pragma once

#include <stdint.h>

// The platform's handle of an open port: a file descriptor on POSIX, a
// HANDLE on Windows, widened to a pointer-sized integer.
typedef intptr_t PortHandle;

// The not-open marker: all bits set, as Windows' INVALID_HANDLE_VALUE.
#define PORT_NOT_OPEN ((PortHandle)-1)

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

// Makes every transfer return at once from the driver: a read with what has
// arrived, a write with what the driver took. The waits are the caller's
// own, given to portRead and portWrite, so that no setting another process
// makes on a shared device can turn them into a wait without end. Returns 1
// when taken, 0 when refused.
int portApplyTimeouts(PortHandle port);

// Writes what the driver takes of `count` bytes. When it takes none at
// once, waits at most `waitMs` for room. Returns 1 on success with the
// number written in *written (possibly fewer than asked, 0 when the wait ran
// out); 0 on failure, for instance once the device has gone away, with in
// *written what the driver says went out before it failed (most often 0).
int portWrite(PortHandle port, const void *bytes, int count, int waitMs, int *written);

// Reads what has arrived, up to `count` bytes. When nothing is waiting,
// waits at most `waitMs` (0: not at all) for the first byte to come.
// Returns 1 on success with the number read in *got (0 when nothing came);
// 0 on failure, for instance once the device has gone away, with in *got
// what the driver says came before it failed (most often 0).
int portRead(PortHandle port, void *bytes, int count, int waitMs, int *got);

// Releases the port. Result ignored by the caller, so there is none.
void portClose(PortHandle port);

// The number that identifies the open port in the log ("fopen success %d").
int portHandleNumber(PortHandle port);

// The system's own error of the serial operation that failed last (errno
// on POSIX, GetLastError() on Windows), as it stood right after the failing
// call: what tells a missing device from one that is held or forbidden.
// Read it right after the operation that failed, before any other call.
int portLastError(void);

// ---- log file part ---------------------------------------------------------

typedef intptr_t LogFileHandle;
#define LOG_FILE_NOT_OPEN ((LogFileHandle)-1)

// Opens the log file `name` in the current folder as a text file for one
// writer's call: mode "wt" creates or empties it, "at" creates it if
// missing. Either way every write then goes to the end of the file, where
// another host in the same folder may have written since. Only a regular
// file (or a link to one) is a log: anything else (a FIFO, a device, a
// folder) gives LOG_FILE_NOT_OPEN, as a file that cannot be written does,
// and the open never waits.
LogFileHandle logFileOpen(const char *name, const char *mode);

// Appends the bytes at the end of the file, whole, each line feed as the
// platform's text line end: what a writer in another process writes lands
// before them or after them, never inside. `lineBytes` is how much of the
// line the bytes go on with this writer has written before them (0: they
// begin a line).
// The bytes go on with that line only while nothing was written after it;
// otherwise, and whenever they begin a line, a file that does not end in a
// line end (a line another writer has begun, or one a full disk cut short)
// gets one first, so that no line of the link's is joined to another.
// Returns 1 when all of them were written; 0 when not (a full disk), and
// then as much as the platform can take back of the unfinished line (these
// bytes and the pieces before them) is taken back, while nothing was
// written after it.
int logFileWrite(LogFileHandle file, const char *bytes, int count, int lineBytes);

void logFileClose(LogFileHandle file);

// ---- clock half -----------------------------------------------------------

// Suspends the calling thread for `ms` milliseconds.
void portSleep(int ms);

// The local wall-clock time of day.
void portLocalTime(PortTimeOfDay *now);

// A steady millisecond count for measuring waits; its origin is arbitrary.
// Time spent in portSleep counts.
int64_t portSteadyMs(void);

// The same steady clock in microseconds, for timing a device's replies: a
// device on a pseudo-terminal answers within microseconds, and one at
// 115200 baud within little more than a millisecond. portSteadyMs() is
// this count over a thousand, rounded down.
int64_t portSteadyUs(void);
