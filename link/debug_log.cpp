#include "debug_log.h"

#include <stdarg.h>

#include "log_texts.h"

LogFile logOpen(const char *mode)
{
    return fopen(LOG_FILE_NAME, mode);
}

void logPrintf(LogFile log, const char *format, ...)
{
    if (log == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    vfprintf(log, format, args);
    va_end(args);
}

void logWrite(LogFile log, const char *text)
{
    if (log != nullptr) {
        fputs(text, log);
    }
}

void logFlush(LogFile log)
{
    if (log != nullptr) {
        fflush(log);
    }
}

void logClose(LogFile log)
{
    if (log != nullptr) {
        fclose(log);
    }
}
