#include "debug_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "log_texts.h"
#include "port/port.h"

// Room for everything one writer writes between two flushes: an exchange's
// line (two step times of up to 309 digits each) and the lines after it.
static const int LOG_BUFFER_BYTES = 4096;
// The longest single text a writer formats: piece 1 of an exchange line.
static const int LOG_TEXT_BYTES = 1024;

struct OpenLog {
    LogFileHandle file;
    int used;
    int lineBroken;  // a piece of the current line could not be written
    int lineBytes;   // bytes of the current line in the file, written by this open
    char buffer[LOG_BUFFER_BYTES];
};

static OpenLog openLog = {LOG_FILE_NOT_OPEN, 0, 0, 0, {0}};

LogFile logOpen(const char *mode)
{
    LogFileHandle file = logFileOpen(LOG_FILE_NAME, mode);
    if (file == LOG_FILE_NOT_OPEN) {
        return nullptr;
    }
    openLog.file = file;
    openLog.used = 0;
    openLog.lineBroken = 0;
    openLog.lineBytes = 0;
    return &openLog;
}

// The bytes of the line the text leaves open at its end: those after its
// last line feed, added to `before` when it has none.
static int openLineBytes(const char *bytes, int count, int before)
{
    for (int k = count; k > 0; k--) {
        if (bytes[k - 1] == '\n') {
            return count - k;
        }
    }
    return before + count;
}

// A line a piece of which could not be written (a full disk) is not
// continued by its later pieces: what is left of it is dropped up to its
// end, and the next line starts whole. Whatever of the line was in the
// file already is taken back where the backend can, and a line end ends
// it where it cannot, so the line never joins the next one.
void logFlush(LogFile log)
{
    if (log == nullptr || log->used == 0) {
        return;
    }
    const char *bytes = log->buffer;
    int count = log->used;
    log->used = 0;
    if (log->lineBroken) {
        const char *end = (const char *)memchr(bytes, '\n', (size_t)count);
        if (end == nullptr) {
            return;
        }
        count -= (int)(end + 1 - bytes);
        bytes = end + 1;
        log->lineBroken = 0;
        if (count == 0) {
            return;
        }
    }
    if (logFileWrite(log->file, bytes, count, log->lineBytes)) {
        log->lineBytes = openLineBytes(bytes, count, log->lineBytes);
    } else {
        log->lineBroken = bytes[count - 1] != '\n';
        log->lineBytes = 0;
    }
}

int logLineLost(LogFile log)
{
    return log != nullptr && log->lineBroken;
}

static void append(LogFile log, const char *text, int length)
{
    if (length > LOG_BUFFER_BYTES - log->used) {
        logFlush(log);
    }
    if (length > LOG_BUFFER_BYTES) {
        length = LOG_BUFFER_BYTES;
    }
    memcpy(log->buffer + log->used, text, (size_t)length);
    log->used += length;
}

void logPrintf(LogFile log, const char *format, ...)
{
    if (log == nullptr) {
        return;
    }
    char text[LOG_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    append(log, text, length < LOG_TEXT_BYTES ? length : LOG_TEXT_BYTES - 1);
}

void logWrite(LogFile log, const char *text)
{
    if (log != nullptr) {
        append(log, text, (int)strlen(text));
    }
}

void logClose(LogFile log)
{
    if (log == nullptr) {
        return;
    }
    logFlush(log);
    logFileClose(log->file);
    log->file = LOG_FILE_NOT_OPEN;
}
