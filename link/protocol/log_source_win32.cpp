// The files the log's reader reads, on Windows: files on a disk only, so
// that a pipe, a console or a serial port never keeps a read waiting.
#include <windows.h>

#include "log_reader.h"

bool openLogSource(const char *path, LogSource *source, LogFileRefusal *why)
{
    why->kind = nullptr;
    why->systemError = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why->systemError = (int)GetLastError();
        return false;
    }
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        why->kind = "no file on a disk";
        return false;
    }
    source->handle = (long long)(intptr_t)file;
    source->size = size.QuadPart;
    source->left = source->size;
    return true;
}

bool seekLogSource(LogSource *source, long long offset, int *systemError)
{
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!SetFilePointerEx((HANDLE)(intptr_t)source->handle, to, nullptr, FILE_BEGIN)) {
        *systemError = (int)GetLastError();
        return false;
    }
    source->left = source->size - offset;
    return true;
}

long readLogSource(LogSource *source, char *bytes, size_t size, int *systemError)
{
    DWORD want = source->left < (long long)size ? (DWORD)source->left : (DWORD)size;
    if (want == 0) {
        return 0;
    }
    DWORD got = 0;
    if (!ReadFile((HANDLE)(intptr_t)source->handle, bytes, want, &got, nullptr)) {
        *systemError = (int)GetLastError();
        return -1;
    }
    source->left -= got;
    return (long)got;  // 0: made shorter while it was read
}

void closeLogSource(LogSource *source)
{
    CloseHandle((HANDLE)(intptr_t)source->handle);
    source->handle = -1;
}
