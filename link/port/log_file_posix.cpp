// Log file backend for POSIX systems.
//
// The file is opened non-blocking, so that a FIFO (or a device) named like
// the log cannot hold the open, and is then refused unless it is a regular
// file: a write to a FIFO whose reader has gone would raise SIGPIPE and end
// the host. A regular file is emptied only once it is known to be one.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/port.h"

LogFileHandle logFileOpen(const char *name, const char *mode)
{
    int empty = mode[0] == 'w';
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (empty ? 0 : O_APPEND);
    int fd = open(name, flags, 0666);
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

// What a write that could not finish had written is cut off again, so
// that the file never ends in part of a piece that the next write would
// continue. The piece began `written` bytes before where the file's offset
// now stands (appending or not), so a write that succeeds costs no look.
int logFileWrite(LogFileHandle file, const char *bytes, int count)
{
    int fd = (int)file;
    off_t written = 0;
    while (count > 0) {
        ssize_t n = write(fd, bytes, (size_t)count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            off_t at = written > 0 ? lseek(fd, 0, SEEK_CUR) : -1;
            int cut = at >= written ? ftruncate(fd, at - written) : 0;
            (void)cut;  // a file that cannot be cut keeps the part; nothing more is to be done
            return 0;
        }
        bytes += n;
        count -= (int)n;
        written += n;
    }
    return 1;
}

void logFileClose(LogFileHandle file)
{
    close((int)file);
}
