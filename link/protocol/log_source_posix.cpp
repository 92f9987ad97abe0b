// The files the log's reader reads, on POSIX systems: regular files only,
// looked at before they are opened, so that a FIFO or a device never
// blocks the open or keeps a read waiting.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log_reader.h"

const char *logSourceKindOf(unsigned mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    return "no regular file";
}

bool openLogSource(const char *path, LogSource *source, LogFileRefusal *why)
{
    why->kind = nullptr;
    why->systemError = 0;
    // Looked at before it is opened: even a non-blocking open of a FIFO
    // would let a writer waiting in its open go on, and then find no reader.
    struct stat entry {};
    if (stat(path, &entry) != 0) {
        why->systemError = errno;
        return false;
    }
    if (!S_ISREG(entry.st_mode)) {
        why->kind = logSourceKindOf(entry.st_mode);
        return false;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why->systemError = errno;
        return false;
    }
    // Replaced in between, it is looked at again.
    if (fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode)) {
        why->kind = logSourceKindOf(entry.st_mode);
        close(fd);
        return false;
    }
    source->handle = fd;
    source->size = (long long)entry.st_size;
    source->left = source->size;
    return true;
}

bool seekLogSource(LogSource *source, long long offset, int *systemError)
{
    if (lseek((int)source->handle, (off_t)offset, SEEK_SET) < 0) {
        *systemError = errno;
        return false;
    }
    source->left = source->size - offset;
    return true;
}

long readLogSource(LogSource *source, char *bytes, size_t size, int *systemError)
{
    size_t want = source->left < (long long)size ? (size_t)source->left : size;
    while (want > 0) {
        ssize_t got = read((int)source->handle, bytes, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *systemError = errno;
            return -1;
        }
        source->left -= got;
        return (long)got;  // 0: made shorter while it was read
    }
    return 0;
}

void closeLogSource(LogSource *source)
{
    close((int)source->handle);
    source->handle = -1;
}
