// Log file backend for POSIX systems.
//
// The file is opened non-blocking, so that a FIFO (or a device) named like
// the log cannot hold the open, and is then refused unless it is a regular
// file: a write to a FIFO whose reader has gone would raise SIGPIPE and end
// the host. A regular file is emptied only once it is known to be one.
//
// Every write appends (O_APPEND, also after the emptying): another host
// running in the same folder appends to the same file, and a write at an
// offset of this writer's own would land over that host's lines. One
// write() on a regular file opened so is placed at the end whole, so each
// write carries all that belongs together, the line end that ends a line
// another writer left open included. Writers of this link take turns at
// the file (an advisory lock, held only around one look and write), so
// that what one saw of the file's end is still its end when it writes.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "port/port.h"

// A writer holds its turn for one write: one that cannot have it for this
// long (a host stopped in a debugger mid-write) is not waited for, and the
// write goes ahead without it.
static const int TURN_TRIES = 100;
static const long TURN_PAUSE_NS = 1000000L;

LogFileHandle logFileOpen(const char *name, const char *mode)
{
    int empty = mode[0] == 'w';
    // Read as well, to see whether the file ends in a line end; a log that
    // may be written but not read is written without that look.
    int flags = O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(name, O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) {
        fd = open(name, O_WRONLY | flags, 0666);
    }
    if (fd < 0) {
        return LOG_FILE_NOT_OPEN;
    }
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || (empty && ftruncate(fd, 0) != 0)) {
        close(fd);
        return LOG_FILE_NOT_OPEN;
    }
    return (LogFileHandle)fd;
}

// 1 once this writer has its turn, 0 when it goes without.
static int takeTurn(int fd)
{
    for (int k = 0; k < TURN_TRIES; k++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 1;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return 0;  // a file system without locks
        }
        struct timespec pause = {0, TURN_PAUSE_NS};
        nanosleep(&pause, NULL);
    }
    return 0;
}

static void endTurn(int fd, int taken)
{
    if (taken) {
        flock(fd, LOCK_UN);
    }
}

// 1 when the file is empty or its last byte is a line feed; a file that
// cannot be read counts as ending its line.
static int endsALine(int fd, off_t size)
{
    char last = '\n';
    return size == 0 || pread(fd, &last, 1, size - 1) != 1 || last == '\n';
}

// Takes back the last `bytes` bytes this writer wrote, which end at `end`,
// unless anything was written after them: another writer's lines are
// never cut.
static void takeBack(int fd, off_t end, off_t bytes)
{
    struct stat file;
    if (bytes <= 0 || end < bytes || fstat(fd, &file) != 0 || file.st_size != end) {
        return;
    }
    int cut = ftruncate(fd, end - bytes);
    (void)cut;  // a file that cannot be cut keeps the part; the next line starts afresh
}

// Appends the bytes, and the line end before them where one is due.
static int appendLine(int fd, const char *bytes, int count, int lineBytes)
{
    // Where this writer's last write ended (0 before its first): the line
    // goes on there only when nothing was written after it.
    off_t mine = lseek(fd, 0, SEEK_CUR);
    struct stat now;
    int known = fstat(fd, &now) == 0;
    int continues = lineBytes > 0 && known && now.st_size == mine;
    char lineFeed = '\n';
    struct iovec parts[2] = {{&lineFeed, 0}, {(void *)bytes, (size_t)count}};
    if (!continues && known && !endsALine(fd, now.st_size)) {
        parts[0].iov_len = 1;
    }
    off_t written = 0;
    int part = parts[0].iov_len > 0 ? 0 : 1;
    while (part < 2) {
        ssize_t n = writev(fd, parts + part, 2 - part);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Nothing of a line cut short stays at the end of the file:
            // what this write put there, and the pieces of the line it
            // continued.
            takeBack(fd, lseek(fd, 0, SEEK_CUR), written + (continues ? lineBytes : 0));
            return 0;
        }
        written += n;
        while (part < 2 && (size_t)n >= parts[part].iov_len) {
            n -= (ssize_t)parts[part].iov_len;
            part++;
        }
        if (part < 2) {
            parts[part].iov_base = (char *)parts[part].iov_base + n;
            parts[part].iov_len -= (size_t)n;
        }
    }
    return 1;
}

int logFileWrite(LogFileHandle file, const char *bytes, int count, int lineBytes)
{
    int fd = (int)file;
    if (count <= 0) {
        return 1;
    }
    int turn = takeTurn(fd);
    int written = appendLine(fd, bytes, count, lineBytes);
    endTurn(fd, turn);
    return written;
}

void logFileClose(LogFileHandle file)
{
    close((int)file);
}
