// Reading a debug log file, line after line, each line parsed by the log's
// grammar (log_lines.h): the one reader of log files for the tools and the
// tests. It opens only a regular file (a FIFO would never end, a device
// could block the open), reads it in blocks up to the size it had when it
// was opened (a log that another process still appends to is read to
// where it was, not followed), splits it at line feeds and keeps no more
// of a line than LOG_LINE_LIMIT_BYTES and one byte, so that a log of any
// size is read in the same small memory.
//
// The file itself comes from one backend a platform (log_source_posix.cpp,
// log_source_win32.cpp), which the tools use for any file they read whole.
#pragma once

#include <stddef.h>

#include "log_lines.h"

// Why a file was not read: what is there when it is no regular file
// ("a folder", "a FIFO", "no file on a disk", ...), else the system's own
// error of the call that failed (errno, or GetLastError on Windows).
struct LogFileRefusal {
    const char *kind;
    int systemError;
};

// A regular file open for reading, to the size it had when opened.
struct LogSource {
    long long handle;
    long long size;  // when it was opened
    long long left;  // of that size, what is still to be read
};

// Opens the regular file at `path`, or says why not; never waits, whatever
// the path names.
bool openLogSource(const char *path, LogSource *source, LogFileRefusal *why);
// Reads from `offset` on (of the size it had), for the last part of a file.
bool seekLogSource(LogSource *source, long long offset, int *systemError);
// Up to `size` bytes; 0 at the size it had when opened (or when it was made
// shorter meanwhile), -1 with *systemError on a failed read.
long readLogSource(LogSource *source, char *bytes, size_t size, int *systemError);
void closeLogSource(LogSource *source);
#if !defined(_WIN32)
// What is there when a file's st_mode is no regular file's: "a folder",
// "a FIFO", "a socket", "a block device", "a character device".
const char *logSourceKindOf(unsigned mode);
#endif

// The size of the blocks a reader reads.
constexpr size_t LOG_READ_BLOCK_BYTES = 1 << 16;

struct LogReader {
    LogSource source;
    bool opened;
    char block[LOG_READ_BLOCK_BYTES];
    size_t at;    // the next byte of the block to split
    size_t have;  // bytes in the block
    // A line that goes on past the block: as much of it as is kept, and
    // its whole length so far.
    char held[LOG_LINE_LIMIT_BYTES + 1];
    size_t heldSize;
    size_t heldLength;
    bool holding;
    bool skipping;  // a tail's first line, which began before the tail
    bool ended;     // the size it had is read
    long lines;
    int systemError;  // of a read that failed, which ended the reading
};

// One line as read: its bytes without the LF, all of them up to the limit,
// else the head (LOG_LINE_LIMIT_BYTES + 1 bytes) of the `length` it has.
// The bytes stay valid until the next line is read.
struct LogReadLine {
    const char *text;
    size_t size;
    size_t length;
    bool ended;   // it had its LF; the log's last line may not
    long number;  // from 1
};

// Opens the log at `path` to read from its start.
bool openLogReader(LogReader *reader, const char *path, LogFileRefusal *why);
// Opens it to read at most its last `tailBytes`, from the first line that
// begins within them.
bool openLogReaderTail(LogReader *reader, const char *path, size_t tailBytes, LogFileRefusal *why);
// Opens it to read from the first line that begins at `offset` or after
// it (a line that began before is left out); nothing when the log is
// shorter than that now.
bool openLogReaderFrom(LogReader *reader, const char *path, long long offset, LogFileRefusal *why);
// The next line and its parsed form (a line beyond the limit is not the
// block's). False at the end, and after a read that failed, which leaves
// its error in reader->systemError.
bool readLogLine(LogReader *reader, LogReadLine *line, LogLine *parsed);
void closeLogReader(LogReader *reader);
