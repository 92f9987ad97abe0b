// Log file backend on Windows: the C runtime's text mode, which stores each
// line feed as CR LF. A folder holds no FIFOs or devices under a plain name
// such as the log's, so the open needs no check beyond its own result.

#include <stdio.h>

#include "port/port.h"

LogFileHandle logFileOpen(const char *name, const char *mode)
{
    FILE *file = fopen(name, mode);
    return file != NULL ? (LogFileHandle)file : LOG_FILE_NOT_OPEN;
}

// Written through at once: the caller has already gathered what belongs
// together, and a flushed piece must be in the file while the link waits.
int logFileWrite(LogFileHandle file, const char *bytes, int count)
{
    FILE *stream = (FILE *)file;
    size_t written = fwrite(bytes, 1, (size_t)count, stream);
    int flushed = fflush(stream) == 0;
    return written == (size_t)count && flushed;
}

void logFileClose(LogFileHandle file)
{
    fclose((FILE *)file);
}
