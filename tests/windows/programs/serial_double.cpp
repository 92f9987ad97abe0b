/*
 * Plays a serial port and the device behind it in memory, and keeps a record of what its caller
 * did. The functions work on one shared record, `serialDouble`, so a case resets it before it
 * starts. Written bytes go to deviceHears(), which cuts them into lines and queues reply bytes
 * with the time each arrives; reads and status calls then see only the bytes whose time has come.
 * Calls on the open port check the handle first, then the struck fault, then do their work, and
 * each double leaves exactly one entry in `calls` through answer(). Misuse is noted in `problems`,
 * apart from the result the caller gets.
 */
#include "serial_double.h"

#include <string.h>

#include "line_settings.h"
#include "port/port.h"

SerialDouble serialDouble;

// Only ever compared, never handed to the system, so it needs no real object behind it. The
// header's extern declaration gives this const external linkage; without it, a namespace-scope
// const would be local to this file.
const HANDLE DOUBLE_PORT = (HANDLE)(intptr_t)0x5a0;

// Line settings as an adapter's driver might report them, none of them the
// link's own: whatever the link does not set must come back unchanged,
// abort on error among them.
static DCB reportedSettings()
{
    DCB dcb = emptyLineSettings();
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = 1;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1a;
    dcb.EvtChar = '\n';
    return dcb;
}

void serialDoubleReset(const DoubleDevice &device)
{
    // The empty braces also zero the members without initialisers, such as `applied` and
    // `timeouts`. A read made before SetCommTimeouts therefore meets an interval of 0, which is
    // neither of the kinds ReadFile plays, and is noted as a problem.
    serialDouble = SerialDouble{};
    serialDouble.device = device;
    serialDouble.reported = reportedSettings();
}

void serialDoubleChange(const DoubleDevice &device)
{
    serialDouble.device = device;
    // strikes() lets a fault through only while this is false, so clearing it arms the new
    // device's fault and ends the effects of the old one. Replies already queued keep their bytes
    // and arrival times.
    serialDouble.faultStruck = false;
    serialDouble.pendingErrors = 0;
}

// Failed calls are listed too. A `from` at or past the end gives an empty string, so a case can
// take `calls.size()` as a mark and later ask what came after it.
std::string serialDoubleCallNames(size_t from)
{
    std::string names;
    for (size_t k = from; k < serialDouble.calls.size(); k++) {
        names += (names.empty() ? "" : " ") + serialDouble.calls[k].name;
    }
    return names;
}

static int64_t now()
{
    return portSteadyMs();
}

static BOOL answer(const char *name, BOOL ok, DWORD error = 0)
{
    serialDouble.calls.push_back(DoubleCall{name, ok != FALSE});
    if (!ok) {
        // Set last, after the record is made, so that nothing done while recording can overwrite
        // the code the caller will read. A call that succeeds leaves the last error as it was.
        SetLastError(error);
    }
    return ok;
}

// Every call but CreateFileA needs the one open port.
static bool onOpenPort(const char *name, HANDLE handle)
{
    if (handle == DOUBLE_PORT && serialDouble.open) {
        return true;
    }
    // The failed call is recorded here as well, so callers return FALSE directly; going through
    // answer() again would list the call twice.
    serialDouble.problems.push_back(std::string(name) + " on a handle that is not open");
    answer(name, FALSE, ERROR_INVALID_HANDLE);
    return false;
}

// Strikes an armed fault at its trigger. Returns true for the call it
// strikes in.
static bool strikes(DoubleTrigger at)
{
    const DoubleDevice &device = serialDouble.device;
    if (device.fault == FAULT_NONE || serialDouble.faultStruck || device.trigger != at) {
        return false;
    }
    // Stays set until the device is changed or the double reset, so a fault strikes once but its
    // state lasts: unplugged() and transfersAbort() read this flag on later calls.
    serialDouble.faultStruck = true;
    if (device.fault == FAULT_LINE_ERROR) {
        serialDouble.pendingErrors |= CE_FRAME;
    }
    return true;
}

static bool unplugged()
{
    return serialDouble.faultStruck && serialDouble.device.fault == FAULT_UNPLUGGED;
}

static bool transfersAbort()
{
    if (!serialDouble.faultStruck) {
        return false;
    }
    DoubleFault fault = serialDouble.device.fault;
    // A line error stops aborting once ClearCommError has zeroed `pendingErrors`; a stuck abort
    // does not look at them and goes on.
    return fault == FAULT_STUCK_ABORT ||
           (fault == FAULT_LINE_ERROR && serialDouble.pendingErrors != 0);
}

static DWORD arrivedBytes()
{
    DWORD count = 0;
    int64_t at = now();
    // Stops at the first byte still to come, which is right only because `inputAtMs` never
    // decreases; deviceHears() keeps it so.
    while (count < serialDouble.inputAtMs.size() && serialDouble.inputAtMs[count] <= at) {
        count++;
    }
    return count;
}

// `input` and `inputAtMs` run in parallel, one time per byte, and must be cut by the same amount.
// `count` must not exceed what is queued; ReadFile caps it by arrivedBytes().
static void takeInput(void *bytes, DWORD count)
{
    memcpy(bytes, serialDouble.input.data(), count);
    serialDouble.input.erase(0, count);
    serialDouble.inputAtMs.erase(serialDouble.inputAtMs.begin(),
                                 serialDouble.inputAtMs.begin() + count);
}

// The device answers each whole line it hears: the greeting at once, a
// request after its delay, a byte at a time at its pace.
static void deviceHears(const char *bytes, DWORD count)
{
    const DoubleDevice &device = serialDouble.device;
    for (DWORD k = 0; k < count; k++) {
        serialDouble.output += bytes[k];
        if (bytes[k] != '\n') {
            continue;
        }
        // Taken from `output` rather than from `bytes`, because a line may come in several writes:
        // "**" and then "*\r\n" still make the greeting on the second write.
        std::string line = serialDouble.output.substr(serialDouble.lineStart);
        serialDouble.lineStart = serialDouble.output.size();
        bool greeting = line == "***\r\n";
        const std::string &reply = greeting ? device.greetingReply : device.reply;
        int64_t at = now() + (greeting ? 0 : device.replyAfterMs);
        // Keeps a reply from overtaking one still arriving. With a delay of 50, 10 per byte and a
        // 4-byte reply, a request heard at 1000 is answered at 1050 to 1080; one heard at 1010
        // would start at 1060, but is held to 1080.
        if (!serialDouble.inputAtMs.empty() && serialDouble.inputAtMs.back() > at) {
            at = serialDouble.inputAtMs.back();
        }
        for (size_t b = 0; b < reply.size(); b++) {
            serialDouble.input += reply[b];
            serialDouble.inputAtMs.push_back(at + (int64_t)b * device.msPerReplyByte);
        }
    }
}

HANDLE WINAPI doubleCreateFileA(LPCSTR path, DWORD access, DWORD shareMode,
                                LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                HANDLE templateFile)
{
    // Recorded before any refusal, so `opens` holds failed attempts too.
    serialDouble.opens.push_back(DoubleOpen{path, access, shareMode, security != NULL, creation,
                                            flags, templateFile != NULL});
    if (serialDouble.device.openError != 0) {
        answer("CreateFileA", FALSE, serialDouble.device.openError);
        return INVALID_HANDLE_VALUE;
    }
    if (serialDouble.open) {
        // Share mode 0 on the first open: Windows refuses every other.
        serialDouble.problems.push_back("CreateFileA of the port while it is open");
        answer("CreateFileA", FALSE, ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    serialDouble.open = true;
    answer("CreateFileA", TRUE);
    return DOUBLE_PORT;
}

BOOL WINAPI doubleSetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue)
{
    if (!onOpenPort("SetupComm", handle)) {
        return FALSE;
    }
    if (unplugged()) {
        return answer("SetupComm", FALSE, serialDouble.device.unplugError);
    }
    serialDouble.queueIn = inQueue;
    serialDouble.queueOut = outQueue;
    return answer("SetupComm", TRUE);
}

BOOL WINAPI doublePurgeComm(HANDLE handle, DWORD flags)
{
    if (!onOpenPort("PurgeComm", handle)) {
        return FALSE;
    }
    if (unplugged()) {
        return answer("PurgeComm", FALSE, serialDouble.device.unplugError);
    }
    serialDouble.purgeFlags = flags;
    // Clears the whole queue, bytes not yet due included, so a reply still on its way is lost. A
    // half-written line in `output` is kept.
    if (flags & PURGE_RXCLEAR) {
        serialDouble.input.clear();
        serialDouble.inputAtMs.clear();
    }
    return answer("PurgeComm", TRUE);
}

BOOL WINAPI doubleGetCommState(HANDLE handle, LPDCB dcb)
{
    if (!onOpenPort("GetCommState", handle)) {
        return FALSE;
    }
    if (unplugged()) {
        return answer("GetCommState", FALSE, serialDouble.device.unplugError);
    }
    *dcb = serialDouble.reported;
    return answer("GetCommState", TRUE);
}

BOOL WINAPI doubleSetCommState(HANDLE handle, LPDCB dcb)
{
    if (!onOpenPort("SetCommState", handle)) {
        return FALSE;
    }
    if (unplugged()) {
        return answer("SetCommState", FALSE, serialDouble.device.unplugError);
    }
    // Kept apart from `reported`, so GetCommState goes on giving the driver's first settings after
    // this. `stateApplied` counts only the calls that got this far.
    serialDouble.applied = *dcb;
    serialDouble.stateApplied++;
    return answer("SetCommState", TRUE);
}

BOOL WINAPI doubleSetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts)
{
    if (!onOpenPort("SetCommTimeouts", handle)) {
        return FALSE;
    }
    if (unplugged()) {
        return answer("SetCommTimeouts", FALSE, serialDouble.device.unplugError);
    }
    serialDouble.timeouts = *timeouts;
    return answer("SetCommTimeouts", TRUE);
}

BOOL WINAPI doubleClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status)
{
    if (!onOpenPort("ClearCommError", handle)) {
        return FALSE;
    }
    bool statusFails = serialDouble.faultStruck && serialDouble.device.fault == FAULT_STATUS_FAILS;
    if (unplugged() || statusFails) {
        return answer("ClearCommError", FALSE, serialDouble.device.unplugError);
    }
    if (errors != NULL) {
        *errors = serialDouble.pendingErrors;
    }
    if (serialDouble.faultStruck && serialDouble.device.fault == FAULT_STUCK_ABORT) {
        if (errors != NULL) {
            *errors |= CE_FRAME;
        }
    } else {
        // This ends the aborts of a line error, so it must come after the flags are copied out. A
        // caller that passes no `errors` clears them all the same.
        serialDouble.pendingErrors = 0;
    }
    if (status != NULL) {
        memset(status, 0, sizeof *status);
        // Counts only bytes that have arrived by now, not those still queued for later.
        status->cbInQue = arrivedBytes();
    }
    return answer("ClearCommError", TRUE);
}

BOOL WINAPI doubleWriteFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written,
                            LPOVERLAPPED overlapped)
{
    if (written != NULL) {
        *written = 0;  // as Windows does before anything else
    }
    if (overlapped != NULL) {
        serialDouble.problems.push_back("WriteFile with an OVERLAPPED record");
    }
    if (!onOpenPort("WriteFile", handle)) {
        return FALSE;
    }
    // Notes what was offered, before it is known how much is taken. If a write of 10 at offset 0
    // has only 4 taken, the next entry starts at offset 4.
    serialDouble.writes.push_back(DoubleWrite{(int)serialDouble.output.size(), (int)count});
    // Comes before the fault checks, so that the write which triggers the fault already suffers
    // it. The result is kept because only that write sends `bytesBeforeFault`; later aborted ones
    // send nothing.
    bool struckNow = strikes(AT_NEXT_WRITE);
    if (unplugged()) {
        return answer("WriteFile", FALSE, serialDouble.device.unplugError);
    }
    if (transfersAbort()) {
        // The error may come while the driver is sending: what went out
        // before it is reported, with the failure.
        DWORD sent = struckNow ? serialDouble.device.bytesBeforeFault : 0;
        sent = sent < count ? sent : count;
        deviceHears((const char *)bytes, sent);
        if (written != NULL) {
            *written = sent;
        }
        return answer("WriteFile", FALSE, ERROR_OPERATION_ABORTED);
    }
    const COMMTIMEOUTS &timeouts = serialDouble.timeouts;
    if (serialDouble.device.writesTakeNothing) {
        if (timeouts.WriteTotalTimeoutConstant == 0 && timeouts.WriteTotalTimeoutMultiplier == 0) {
            serialDouble.problems.push_back("WriteFile without a time-out, held off for ever");
        }
        // The total time-out grows with the size: a constant of 50 and a multiplier of 2 make a
        // 10-byte write wait 70 ms. It then succeeds with `written` still 0.
        portSleep((int)(timeouts.WriteTotalTimeoutConstant +
                        timeouts.WriteTotalTimeoutMultiplier * count));
        return answer("WriteFile", TRUE);
    }
    DWORD taken =
        count < serialDouble.device.maxBytesPerWrite ? count : serialDouble.device.maxBytesPerWrite;
    deviceHears((const char *)bytes, taken);
    if (written != NULL) {
        *written = taken;
    }
    return answer("WriteFile", TRUE);
}

// Only the two kinds of read time-outs that return by themselves are
// played: at once with what has come (interval MAXDWORD, the others 0), and
// with what has come or the first byte within the constant (interval and
// multiplier MAXDWORD). Any other would make the double guess.
BOOL WINAPI doubleReadFile(HANDLE handle, LPVOID bytes, DWORD count, LPDWORD got,
                           LPOVERLAPPED overlapped)
{
    if (got != NULL) {
        *got = 0;
    }
    if (overlapped != NULL) {
        serialDouble.problems.push_back("ReadFile with an OVERLAPPED record");
    }
    if (!onOpenPort("ReadFile", handle)) {
        return FALSE;
    }
    // The result is not needed, since a struck read hands over no bytes; the checks below see the
    // fault through the shared state.
    strikes(AT_NEXT_READ);
    if (unplugged()) {
        return answer("ReadFile", FALSE, serialDouble.device.unplugError);
    }
    if (transfersAbort()) {
        return answer("ReadFile", FALSE, ERROR_OPERATION_ABORTED);
    }
    const COMMTIMEOUTS &timeouts = serialDouble.timeouts;
    bool atOnce = timeouts.ReadIntervalTimeout == MAXDWORD &&
                  timeouts.ReadTotalTimeoutMultiplier == 0 &&
                  timeouts.ReadTotalTimeoutConstant == 0;
    bool firstByte = timeouts.ReadIntervalTimeout == MAXDWORD &&
                     timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
                     timeouts.ReadTotalTimeoutConstant > 0 &&
                     timeouts.ReadTotalTimeoutConstant < MAXDWORD;
    if (!atOnce && !firstByte) {
        serialDouble.problems.push_back("ReadFile under time-outs " +
                                        std::to_string(timeouts.ReadIntervalTimeout) + "/" +
                                        std::to_string(timeouts.ReadTotalTimeoutMultiplier) + "/" +
                                        std::to_string(timeouts.ReadTotalTimeoutConstant));
        return answer("ReadFile", TRUE);
    }
    DWORD waiting = arrivedBytes();
    if (waiting == 0 && firstByte) {
        int64_t wait = timeouts.ReadTotalTimeoutConstant;
        // Sleeps no longer than the first byte needs. With a constant of 100, a byte due in 30 ms
        // ends the wait after 30; one due in 150 leaves the read to succeed with 0 bytes after
        // 100. A byte due exactly at the limit still counts.
        if (!serialDouble.inputAtMs.empty() && serialDouble.inputAtMs[0] - now() <= wait) {
            wait = serialDouble.inputAtMs[0] - now();
        }
        portSleep((int)wait);
        waiting = arrivedBytes();
    }
    // Does not wait for the buffer to fill: the read returns what is there, and anything beyond
    // `count` stays queued for the next one.
    DWORD taken = count < waiting ? count : waiting;
    takeInput(bytes, taken);
    if (got != NULL) {
        *got = taken;
    }
    return answer("ReadFile", TRUE);
}

BOOL WINAPI doubleCloseHandle(HANDLE handle)
{
    if (!onOpenPort("CloseHandle", handle)) {
        return FALSE;
    }
    // There is no fault check before this, so a port whose adapter is gone can still be closed.
    // The struck fault, the time-outs and the queued input outlive the close and meet the next
    // open.
    serialDouble.open = false;
    serialDouble.closed.push_back(handle);
    return answer("CloseHandle", TRUE);
}
