// Serial port backend for POSIX systems (termios).
//
// The descriptor stays non-blocking for its whole life: every wait is a
// poll() with the time the caller gives, and never the driver's VMIN/VTIME,
// which any process that shares the tty may change. A reply that has
// arrived costs one read() however many bytes it has.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "device_protocol.h"
#include "port/port.h"
#include "port_posix.h"

// Ports named by number map onto the usual Linux device families, 32 each.
struct DeviceFamily {
    int firstPort;
    const char *prefix;
};
static const DeviceFamily DEVICE_FAMILIES[] = {
    {1, "/dev/ttyS"},     // COM1-32:  on-board UARTs
    {33, "/dev/ttyUSB"},  // COM33-64: USB serial adapters
    {65, "/dev/ttyACM"},  // COM65-96: USB CDC-ACM devices, such as the sensor
};
static const int PORTS_PER_FAMILY = 32;

static const int POLL_FAILED = POLLERR | POLLHUP | POLLNVAL;

// errno of the operation that failed last, kept before the clean-up that
// follows a failure (a close) can change errno.
static int lastError = 0;

static int failWith(int error)
{
    lastError = error;
    return 0;
}

static int fdOf(PortHandle port)
{
    return (int)port;
}

void portFormatDevicePath(int portNumber, char *path, int size)
{
    // A link named COMn in the current folder (ln -s /dev/ttyACM0 COM5)
    // takes precedence, so a user can point any port number at any device.
    // lstat: a dangling link still names the port the user chose, whose
    // open then fails visibly.
    char local[32];
    snprintf(local, sizeof local, "COM%d", portNumber);
    struct stat entry;
    if (lstat(local, &entry) == 0) {
        snprintf(path, (size_t)size, "%s", local);
        return;
    }
    for (const DeviceFamily &family : DEVICE_FAMILIES) {
        int index = portNumber - family.firstPort;
        if (index >= 0 && index < PORTS_PER_FAMILY) {
            snprintf(path, (size_t)size, "%s%d", family.prefix, index);
            return;
        }
    }
    // Any other number names no device: the missing local entry is the
    // path, and opening it fails.
    snprintf(path, (size_t)size, "%s", local);
}

PortHandle portOpen(const char *path)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failWith(errno);  // ENOENT, EACCES, EBUSY (a tty in exclusive mode), ...
        return PORT_NOT_OPEN;
    }
    // Only a terminal is a serial port: a COMn link to a plain file opens,
    // but would take every request and answer none.
    if (!isatty(fd)) {
        failWith(errno);  // ENOTTY
        close(fd);
        return PORT_NOT_OPEN;
    }
    // The advisory lock is what serial tools (and other instances of this
    // link) honour, it holds against root, and the kernel drops it with the
    // process however the process ends. The tty's exclusive mode (TIOCEXCL)
    // is not used: it belongs to the tty, not to the descriptor, so after a
    // crash it would outlive this process for as long as anything else held
    // the tty (the device side of a pseudo-terminal, a modem daemon) and
    // lock its own user out of the next run.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failWith(errno);  // EWOULDBLOCK: another process holds the lock
        close(fd);
        return PORT_NOT_OPEN;
    }
    return (PortHandle)fd;
}

void portSetQueueSizes(PortHandle port, int inputBytes, int outputBytes)
{
    // The tty layer sizes its buffers itself; there is nothing to ask for.
    (void)port;
    (void)inputBytes;
    (void)outputBytes;
}

void portPurge(PortHandle port)
{
    tcflush(fdOf(port), TCIOFLUSH);
}

// Line settings. Members changed, and why; every flag not named keeps the
// value the driver reported.
//
//   member     value                          why
//   speed      115200 in and out              the sensor's rate
//   c_cflag    CIBAUD clear                   the input speed follows the
//                                             output speed: a split input
//                                             speed another program left
//                                             (which cfsetispeed does not
//                                             reach) would garble replies
//   c_cflag    CS8, CSTOPB clear              8 data bits, one stop bit
//              CREAD | CLOCAL set             receive; no modem lines needed
//              PARENB, PARODD kept            parity scheme as the driver has it
//              CRTSCTS kept                   flow control as the driver has it
//   c_iflag    INPCK clear                    parity checking off
//              ISTRIP clear                   keep all 8 bits
//              INLCR, IGNCR, ICRNL clear      CR and NL arrive as sent
//              BRKINT, PARMRK clear           a break neither signals nor
//                                             inserts marker bytes
//              IXON, IXOFF, IXANY clear       a stray XOFF from the device must
//                                             not stop our output for good
//   c_oflag    OPOST clear                    bytes leave as written
//   c_lflag    ICANON, ECHO, ECHOE, ECHOK,    raw: no line editing, no echo,
//              ECHONL, ISIG, IEXTEN clear     no signal characters
// termios names its speeds by constants of its own, not numbers.
static_assert(LINK_BAUD_RATE == 115200, "the line speed below is B115200");

void portPosixLineSettings(struct termios *settings)
{
    cfsetispeed(settings, B115200);
    cfsetospeed(settings, B115200);
#ifdef CIBAUD
    settings->c_cflag &= ~(tcflag_t)CIBAUD;
#endif
    settings->c_cflag &= ~(tcflag_t)(CSIZE | CSTOPB);
    settings->c_cflag |= CS8 | CREAD | CLOCAL;
    settings->c_iflag &= ~(tcflag_t)(INPCK | ISTRIP | INLCR | IGNCR | ICRNL | BRKINT | PARMRK |
                                     IXON | IXOFF | IXANY);
    settings->c_oflag &= ~(tcflag_t)OPOST;
    settings->c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
}

int portApplyLineSettings(PortHandle port)
{
    int fd = fdOf(port);
    struct termios settings = {};
    tcgetattr(fd, &settings);  // on failure the zeroed record is written and refused
    portPosixLineSettings(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0 ? 1 : failWith(errno);
}

// VMIN and VTIME both 0: a read gives what has arrived and never waits in
// the driver. The descriptor is non-blocking as well, so a read returns at
// once even after another process has changed these two values.
int portApplyTimeouts(PortHandle port)
{
    int fd = fdOf(port);
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        return failWith(errno);
    }
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0 ? 1 : failWith(errno);
}

static int wouldWait(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Waits at most waitMs for `events` on the descriptor. Returns 1 when they
// came, 0 when the wait ran out (or a signal cut it short), -1 when the
// device has gone away (hung up with nothing to read, or the descriptor
// failed). *seen gets what poll() reported. A hang-up has no errno of its
// own; it counts as EIO, which the tty gives the next write.
static int waitFor(int fd, short events, int waitMs, short *seen)
{
    struct pollfd watch = {fd, events, 0};
    int ready = poll(&watch, 1, waitMs);
    *seen = watch.revents;
    if (ready < 0) {
        if (errno == EINTR) {
            return 0;
        }
        failWith(errno);
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    if (watch.revents & events) {
        return 1;
    }
    if (watch.revents & POLL_FAILED) {
        failWith((watch.revents & POLLNVAL) ? EBADF : EIO);
        return -1;
    }
    return 0;
}

// A write to a tty whose output has stalled (flow control held off, a
// device that stopped draining) takes nothing; the wait for room is
// poll()'s, so it ends when the caller says.
int portWrite(PortHandle port, const void *bytes, int count, int waitMs, int *written)
{
    int fd = fdOf(port);
    *written = 0;
    ssize_t n = write(fd, bytes, (size_t)count);
    if (n < 0 && !wouldWait(errno)) {
        return failWith(errno);  // EIO once the device is gone
    }
    if (n <= 0 && waitMs > 0) {
        short seen = 0;
        int ready = waitFor(fd, POLLOUT, waitMs, &seen);
        if (ready < 0) {
            return 0;
        }
        if (ready == 0) {
            return 1;
        }
        n = write(fd, bytes, (size_t)count);
        if (n < 0) {
            return wouldWait(errno) ? 1 : failWith(errno);
        }
    }
    *written = n > 0 ? (int)n : 0;
    return 1;
}

// Quirk of ttys that lose their other side (an unplugged USB adapter, a
// pseudo-terminal whose master has closed): the tty is hung up, read()
// returns 0 at once as at end of file (or fails with EIO), and poll()
// reports POLLHUP. With VMIN and VTIME at 0 a read that finds nothing also
// returns 0, so every read is preceded by poll(), with the caller's wait or
// none: it tells a hang-up from a quiet device, and when nothing is waiting
// it is the only call made.
int portRead(PortHandle port, void *bytes, int count, int waitMs, int *got)
{
    int fd = fdOf(port);
    *got = 0;
    short seen = 0;
    int ready = waitFor(fd, POLLIN, waitMs > 0 ? waitMs : 0, &seen);
    if (ready <= 0) {
        return ready < 0 ? 0 : 1;
    }
    ssize_t n = read(fd, bytes, (size_t)count);
    if (n < 0) {
        return wouldWait(errno) ? 1 : failWith(errno);
    }
    if (n == 0 && (seen & POLLHUP)) {
        return failWith(EIO);
    }
    *got = (int)n;
    return 1;
}

void portClose(PortHandle port)
{
    close(fdOf(port));  // also drops the advisory lock
}

int portHandleNumber(PortHandle port)
{
    return fdOf(port);
}

int portLastError(void)
{
    return lastError;
}
