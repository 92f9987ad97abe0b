// Serial port backend for POSIX systems (termios).
//
// The descriptor is opened non-blocking, so that the open itself never
// waits on a modem line, and is then made blocking: reads wait in the
// driver for at most PORT_IO_WAIT_MS (VTIME), writes after a bounded
// poll() for room. A reply byte costs exactly one read().

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "port.h"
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
        return PORT_NOT_OPEN;
    }
    // The advisory lock is what serial tools (and other instances of this
    // link) honour; it also holds against root, which TIOCEXCL does not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return PORT_NOT_OPEN;
    }
    // Exclusive mode refuses further opens of the tty by ordinary users. A
    // device that is not a tty cannot take it and is no serial port.
    if (ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return PORT_NOT_OPEN;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ioctl(fd, TIOCNXCL);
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
//   c_cflag    CS8, CSTOPB clear              8 data bits, one stop bit
//              CREAD | CLOCAL set             receive; no modem lines needed
//              PARENB, PARODD kept            parity scheme as the driver has it
//              CRTSCTS kept                   flow control as the driver has it
//   c_iflag    INPCK clear                    parity checking off
//              ISTRIP clear                   keep all 8 bits
//              INLCR, IGNCR, ICRNL clear      CR and NL arrive as sent
//              BRKINT, PARMRK clear           a break neither signals nor
//                                             inserts marker bytes
//              IXON, IXOFF, IXANY kept        flow control as the driver has it
//   c_oflag    OPOST clear                    bytes leave as written
//   c_lflag    ICANON, ECHO, ECHOE, ECHOK,    raw: no line editing, no echo,
//              ECHONL, ISIG, IEXTEN clear     no signal characters
void portPosixLineSettings(struct termios *settings)
{
    cfsetispeed(settings, B115200);
    cfsetospeed(settings, B115200);
    settings->c_cflag &= ~(tcflag_t)(CSIZE | CSTOPB);
    settings->c_cflag |= CS8 | CREAD | CLOCAL;
    settings->c_iflag &= ~(tcflag_t)(INPCK | ISTRIP | INLCR | IGNCR | ICRNL | BRKINT | PARMRK);
    settings->c_oflag &= ~(tcflag_t)OPOST;
    settings->c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
}

int portApplyLineSettings(PortHandle port)
{
    int fd = fdOf(port);
    struct termios settings = {};
    tcgetattr(fd, &settings);  // on failure the zeroed record is written and refused
    portPosixLineSettings(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0 ? 1 : 0;
}

// The read wait lives in the driver, as on Windows: with VMIN = 0 and
// VTIME = PORT_IO_WAIT_MS (in tenths of a second) a read returns at once
// with a byte that is waiting, and with nothing once the wait has passed.
// A reply byte therefore costs exactly one read(), whether it was already
// there or is still on the wire.
static const cc_t READ_WAIT_TENTHS = (cc_t)(PORT_IO_WAIT_MS / 100 > 0 ? PORT_IO_WAIT_MS / 100 : 1);

int portApplyTimeouts(PortHandle port)
{
    int fd = fdOf(port);
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        return 0;
    }
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = READ_WAIT_TENTHS;
    return tcsetattr(fd, TCSANOW, &settings) == 0 ? 1 : 0;
}

static int interrupted(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// Writes are bounded by a poll() first: a blocking write to a tty whose
// output has stalled (flow control held off, a device that stopped
// draining) would otherwise wait without end. Once poll() reports room, the
// tty has at least a few hundred bytes free, more than a request needs, so
// the write that follows does not block.
int portWrite(PortHandle port, const void *bytes, int count, int *written)
{
    int fd = fdOf(port);
    *written = 0;
    struct pollfd watch = {fd, POLLOUT, 0};
    int ready = poll(&watch, 1, PORT_IO_WAIT_MS);
    if (ready < 0) {
        return errno == EINTR ? 1 : 0;
    }
    if (ready == 0) {
        return 1;  // no room within the wait
    }
    if (!(watch.revents & POLLOUT)) {
        return (watch.revents & POLL_FAILED) ? 0 : 1;
    }
    ssize_t n = write(fd, bytes, (size_t)count);
    if (n < 0) {
        return interrupted(errno) ? 1 : 0;  // EIO once the device is gone
    }
    *written = (int)n;
    return 1;
}

// Quirk of ttys that lose their other side (an unplugged USB adapter, a
// pseudo-terminal whose master has closed): the tty is hung up, read()
// returns 0 at once as at end of file (or fails with EIO), and poll()
// reports POLLHUP. A 0 from read() is the driver's wait running out only
// when poll() shows no hang-up; that check costs a call only when nothing
// came.
int portReadByte(PortHandle port, unsigned char *byte, int *got)
{
    int fd = fdOf(port);
    *got = 0;
    ssize_t n = read(fd, byte, 1);
    if (n == 1) {
        *got = 1;
        return 1;
    }
    if (n < 0) {
        return interrupted(errno) ? 1 : 0;
    }
    struct pollfd watch = {fd, POLLIN, 0};
    if (poll(&watch, 1, 0) < 0) {
        return errno == EINTR ? 1 : 0;
    }
    return (watch.revents & POLL_FAILED) ? 0 : 1;
}

void portClose(PortHandle port)
{
    int fd = fdOf(port);
    // The exclusive flag belongs to the tty, not to this descriptor: it
    // would outlive the close while another process (the device side of a
    // pseudo-terminal, a modem daemon) still holds the tty open, and lock
    // out the next opener.
    ioctl(fd, TIOCNXCL);
    close(fd);  // also drops the advisory lock
}

int portHandleNumber(PortHandle port)
{
    return fdOf(port);
}
