// The debug log's writers. Each writer opens the log, writes its lines and
// closes it within one call. A log that cannot be opened (a folder that
// cannot be written, a name that is no regular file) is a null LogFile: its
// lines are left out and the caller carries on unchanged, since nothing the
// link does depends on the log.
//
// What a writer writes is gathered in the module's one buffer and goes to
// the file at logFlush and logClose; only one log is open at a time.
#pragma once

struct OpenLog;
typedef OpenLog *LogFile;

// Opens "debug.txt" in the current folder in the given mode ("wt" or "at").
LogFile logOpen(const char *mode);

// printf-style write; results ignored.
void logPrintf(LogFile log, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void logWrite(LogFile log, const char *text);
void logFlush(LogFile log);
void logClose(LogFile log);

// 1 when what was flushed of the current line could not be written, so
// that the line leaves nothing in the file; 0 otherwise, and for a log that
// is not open.
int logLineLost(LogFile log);
