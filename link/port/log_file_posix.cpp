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
// another writer left open included. Whether that line end is due is
// known from the file's end, which must not change between the look and
// the write: each write takes a short turn (flock) for both, else another
// host's first piece could land between them and this host's rest be
// joined to it, a whole line of two hosts' halves. Within its turn this
// writer knows the file ends where its own last write ended while the
// size is that, and then needs no look at the last byte.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "port/port.h"

// What this writer knows of the file: the one it has open, and where its
// own last write ended (on this file or on one opened before, told apart
// by device and inode) and whether that write ended a line.
struct KnownLog {
    dev_t device;
    ino_t inode;
    off_t myEnd;  // -1: no write of this writer's is known to end the file
    int myEndEndsLine;
};

static KnownLog known = {0, 0, -1, 0};

// A turn is waited for at most this long; a writer that does not get it
// (another host stopped while holding it, a file system without locks)
// writes without, as the look again at an unended line allows.
static const int TURN_TRIES = 100;
static const long TURN_PAUSE_NS = 1000000L;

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
    if (file.st_dev != known.device || file.st_ino != known.inode) {
        known.myEnd = -1;
    }
    known.device = file.st_dev;
    known.inode = file.st_ino;
    return (LogFileHandle)fd;
}

// 1 when the file is empty or its last byte is a line feed; a file that
// cannot be read counts as ending its line. Another writer's write may be
// under way as the file is looked at, its first part in and the rest not
// yet: a line that looks unended is looked at again once the file has
// stopped growing, and *size is where it then ends.
static int endsALine(int fd, off_t *size)
{
    const struct timespec pause = {0, 200000L};
    for (int look = 0; look < 5; look++) {
        char last = '\n';
        if (*size == 0 || pread(fd, &last, 1, *size - 1) != 1 || last == '\n') {
            return 1;
        }
        nanosleep(&pause, NULL);
        struct stat now;
        if (fstat(fd, &now) != 0 || now.st_size == *size) {
            return 0;
        }
        *size = now.st_size;
    }
    return 0;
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
    struct stat now;
    int sized = fstat(fd, &now) == 0;
    off_t size = sized ? now.st_size : 0;
    // The line goes on only where this writer's last write still ends the
    // file; a line begins afresh where the file ends a line, which it does
    // where this writer's last line end still ends it.
    int mineAtEnd = sized && known.myEnd >= 0 && size == known.myEnd;
    int continues = lineBytes > 0 && mineAtEnd;
    int lineEnded = mineAtEnd ? known.myEndEndsLine : !sized || endsALine(fd, &size);
    char lineFeed = '\n';
    struct iovec parts[2] = {{&lineFeed, 0}, {(void *)bytes, (size_t)count}};
    if (!continues && !lineEnded) {
        parts[0].iov_len = 1;
    }
    known.myEnd = -1;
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
    // Where the write ended, as long as nobody wrote between the look at
    // the size and the write; if somebody did, the next write finds the
    // file longer than this and begins a line of its own.
    if (sized) {
        known.myEnd = size + written;
        known.myEndEndsLine = bytes[count - 1] == '\n';
    }
    return 1;
}

int logFileWrite(LogFileHandle file, const char *bytes, int count, int lineBytes)
{
    if (count <= 0) {
        return 1;
    }
    int fd = (int)file;
    int turn = takeTurn(fd);
    int written = appendLine(fd, bytes, count, lineBytes);
    if (turn) {
        flock(fd, LOCK_UN);
    }
    return written;
}

void logFileClose(LogFileHandle file)
{
    close((int)file);
}
