// Log file backend on Windows. The file is written in text form, each line
// feed stored as CR LF, as the C runtime's text mode stores it. A folder
// holds no FIFOs or devices under a plain name such as the log's, so the
// open needs no check beyond its own result.
//
// The file is written through a handle that may append and read, but not
// write at an offset (FILE_APPEND_DATA without FILE_WRITE_DATA): each
// WriteFile then lands whole at the end of the file, after whatever
// another host in the same folder has written since, never over it. The
// emptying of mode "wt" is an open of its own before that one. Writers of
// this link take turns at the file (a lock on one byte far beyond any
// log's end, so that no read or write of the file's bytes is held up),
// held only around one look at the file's end and the write after it.

#include <windows.h>

#include "port/port.h"

// Each line feed may become two bytes, and a line end may go first.
static const int TEXT_CHUNK_BYTES = 4096;

static const DWORD SHARED = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The byte whose lock is the turn, and how long a turn is waited for: one
// that cannot be had for this long (a host stopped in a debugger
// mid-write) is not waited for, and the write goes ahead without it.
static const DWORD TURN_BYTE_HIGH = 0x7FFFFFFFu;
static const int TURN_TRIES = 100;
static const DWORD TURN_PAUSE_MS = 1;

LogFileHandle logFileOpen(const char *name, const char *mode)
{
    if (mode[0] == 'w') {
        HANDLE emptied = CreateFileA(name, GENERIC_WRITE, SHARED, NULL, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
        if (emptied == INVALID_HANDLE_VALUE) {
            return LOG_FILE_NOT_OPEN;
        }
        CloseHandle(emptied);
    }
    HANDLE file = CreateFileA(name, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, SHARED, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    return file != INVALID_HANDLE_VALUE ? (LogFileHandle)file : LOG_FILE_NOT_OPEN;
}

static OVERLAPPED turnByte(void)
{
    OVERLAPPED at = {};
    at.OffsetHigh = TURN_BYTE_HIGH;
    return at;
}

// 1 once this writer has its turn, 0 when it goes without.
static int takeTurn(HANDLE file)
{
    for (int k = 0; k < TURN_TRIES; k++) {
        OVERLAPPED at = turnByte();
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return 1;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
            return 0;  // a file system without locks
        }
        Sleep(TURN_PAUSE_MS);
    }
    return 0;
}

static void endTurn(HANDLE file, int taken)
{
    if (taken) {
        OVERLAPPED at = turnByte();
        UnlockFileEx(file, 0, 1, 0, &at);
    }
}

// 1 when the file is empty or its last byte is a line feed; a file that
// cannot be read counts as ending its line.
static int endsALine(HANDLE file, LONGLONG size)
{
    if (size == 0) {
        return 1;
    }
    OVERLAPPED at = {};
    at.Offset = (DWORD)((ULONGLONG)(size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = (DWORD)((ULONGLONG)(size - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return !ReadFile(file, &last, 1, &got, &at) || got != 1 || last == '\n';
}

// Where this writer's last write ended: the handle's position, which a
// write through it leaves at the end of what it wrote.
static LONGLONG writtenUpTo(HANDLE file)
{
    LARGE_INTEGER none = {};
    LARGE_INTEGER at = {};
    return SetFilePointerEx(file, none, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

static int writeText(HANDLE file, const char *text, DWORD length)
{
    DWORD written = 0;
    return WriteFile(file, text, length, &written, NULL) && written == length;
}

// Appends the bytes, and the line end before them where one is due. A
// line another writer or a full disk left open cannot be taken back
// through this handle: it is ended instead, by the line end that goes
// first with the next bytes.
static int appendLine(HANDLE handle, const char *bytes, int count, int lineBytes)
{
    LONGLONG mine = lineBytes > 0 ? writtenUpTo(handle) : -1;
    LARGE_INTEGER size = {};
    int known = GetFileSizeEx(handle, &size) != 0;
    int continues = lineBytes > 0 && known && size.QuadPart == mine;
    char text[2 * TEXT_CHUNK_BYTES + 2];
    DWORD length = 0;
    if (!continues && known && !endsALine(handle, size.QuadPart)) {
        text[length++] = '\r';
        text[length++] = '\n';
    }
    for (int k = 0; k < count; k++) {
        if (length >= 2 * TEXT_CHUNK_BYTES) {
            if (!writeText(handle, text, length)) {
                return 0;
            }
            length = 0;
        }
        if (bytes[k] == '\n') {
            text[length++] = '\r';
        }
        text[length++] = bytes[k];
    }
    return writeText(handle, text, length);
}

int logFileWrite(LogFileHandle file, const char *bytes, int count, int lineBytes)
{
    HANDLE handle = (HANDLE)file;
    if (count <= 0) {
        return 1;
    }
    int turn = takeTurn(handle);
    int written = appendLine(handle, bytes, count, lineBytes);
    endTurn(handle, turn);
    return written;
}

void logFileClose(LogFileHandle file)
{
    CloseHandle((HANDLE)file);
}
