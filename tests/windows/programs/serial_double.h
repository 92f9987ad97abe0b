// A double of the KERNEL32 serial calls that the Win32 backend makes, for
// the driver's behaviour that Wine's serial layer cannot show: a line error
// that aborts every transfer until it is cleared, the errors of an adapter
// that is unplugged, a port that another program holds, writes that take
// part of what they are given and reads that come back empty.
//
// It plays a device that answers the greeting and every request line. Its
// time is the fast clock's (clock_fast_win32.cpp): a call that would wait
// moves that clock on instead of waiting, so a whole second of retries
// costs nothing, and a call made later in that time sees what a driver
// would see then.
//
// The backend's own file is built over it unchanged: serial_double_calls.h,
// forced into that build, names these functions in place of KERNEL32's.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

enum DoubleFault {
    FAULT_NONE,
    // A framing error: with fAbortOnError on, ReadFile and WriteFile fail
    // with ERROR_OPERATION_ABORTED until ClearCommError is called.
    FAULT_LINE_ERROR,
    // ReadFile and WriteFile fail with ERROR_OPERATION_ABORTED, and
    // ClearCommError does not end it.
    FAULT_STUCK_ABORT,
    // The adapter is gone: every call on the port but CloseHandle fails
    // with `unplugError`.
    FAULT_UNPLUGGED,
    // The driver no longer reports the line: ClearCommError fails with
    // `unplugError` while the other calls still go through (an adapter on
    // its way out, as some drivers first show it).
    FAULT_STATUS_FAILS,
};

// Where an armed fault strikes: at the next WriteFile, or at the next
// ReadFile, from the moment the device is given to the double.
enum DoubleTrigger {
    AT_NEXT_WRITE,
    AT_NEXT_READ,
};

// The device and its driver, as a case sets them up.
struct DoubleDevice {
    DWORD openError = 0;  // CreateFileA fails with it
    std::string greetingReply = "OK\r\n";
    std::string reply;                 // sent for every request line; none when empty
    int replyAfterMs = 0;              // its first byte this long after the request
    int msPerReplyByte = 0;            // each later byte this long after the one before
    DWORD maxBytesPerWrite = 1 << 20;  // WriteFile takes at most this many
    bool writesTakeNothing = false;    // WriteFile succeeds with none, after its time-out
    DoubleFault fault = FAULT_NONE;
    DoubleTrigger trigger = AT_NEXT_WRITE;
    DWORD unplugError = 0;
    DWORD bytesBeforeFault = 0;  // a write the fault strikes sends this many first
};

struct DoubleCall {
    std::string name;
    bool ok;
};

struct DoubleWrite {
    int offset;  // of the first byte given, within the bytes written before
    int count;   // bytes given
};

struct DoubleOpen {
    std::string path;
    DWORD access;
    DWORD shareMode;
    bool securityAttributes;
    DWORD creation;
    DWORD flags;
    bool templateFile;
};

struct SerialDouble {
    DoubleDevice device;

    // What the backend did.
    std::vector<DoubleCall> calls;
    std::vector<DoubleOpen> opens;
    std::string output;               // every byte written
    std::vector<DoubleWrite> writes;  // every WriteFile
    DCB reported;                     // what GetCommState gives
    DCB applied;                      // what SetCommState was given last
    int stateApplied = 0;
    DWORD queueIn = 0, queueOut = 0;  // SetupComm's last request
    DWORD purgeFlags = 0;             // PurgeComm's last flags
    std::vector<HANDLE> closed;
    // What no driver would take, or what the double does not play: a call
    // on a handle not open, an OVERLAPPED record, time-outs it cannot tell.
    std::vector<std::string> problems;

    // The driver's state.
    bool open = false;
    bool faultStruck = false;
    DWORD pendingErrors = 0;  // CE_ flags ClearCommError reports
    COMMTIMEOUTS timeouts;
    std::string input;               // bytes on their way, in order...
    std::vector<int64_t> inputAtMs;  // ...and when each arrives
    size_t lineStart = 0;            // of the line being written, within `output`
};

extern SerialDouble serialDouble;

// The handle CreateFileA gives.
extern const HANDLE DOUBLE_PORT;

// A fresh double: nothing done yet, nothing open, the device as given.
void serialDoubleReset(const DoubleDevice &device);

// Gives the double another device from now on (its fault armed afresh),
// keeping what is open and what is on its way.
void serialDoubleChange(const DoubleDevice &device);

// The calls the backend made since the first `from` of them, by name.
std::string serialDoubleCallNames(size_t from);

HANDLE WINAPI doubleCreateFileA(LPCSTR path, DWORD access, DWORD shareMode,
                                LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                HANDLE templateFile);
BOOL WINAPI doubleSetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue);
BOOL WINAPI doublePurgeComm(HANDLE handle, DWORD flags);
BOOL WINAPI doubleGetCommState(HANDLE handle, LPDCB dcb);
BOOL WINAPI doubleSetCommState(HANDLE handle, LPDCB dcb);
BOOL WINAPI doubleSetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts);
BOOL WINAPI doubleClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status);
BOOL WINAPI doubleWriteFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped);
BOOL WINAPI doubleReadFile(HANDLE handle, LPVOID bytes, DWORD count, LPDWORD got,
                           LPOVERLAPPED overlapped);
BOOL WINAPI doubleCloseHandle(HANDLE handle);
