// The POSIX serial backend against a real pseudo-terminal.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <stdlib.h>
#include <time.h>

#include "device_fixture.h"
#include "other_user.h"
#include "periodic_signal.h"
#include "port/port.h"
#include "port/port_posix.h"

namespace {

std::string devicePath(int portNumber)
{
    char path[64];
    portFormatDevicePath(portNumber, path, sizeof path);
    return path;
}

struct PathCase {
    int port;
    const char *path;
};

class DevicePath : public InTempFolder, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DevicePath, MapsNumberedPortsOntoDeviceFamilies)
{
    EXPECT_EQ(devicePath(GetParam().port), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DevicePath,
    ::testing::Values(PathCase{1, "/dev/ttyS0"}, PathCase{32, "/dev/ttyS31"},
                      PathCase{33, "/dev/ttyUSB0"}, PathCase{64, "/dev/ttyUSB31"},
                      PathCase{65, "/dev/ttyACM0"}, PathCase{96, "/dev/ttyACM31"},
                      // Numbers that name no device keep a local name that does not exist.
                      PathCase{0, "COM0"}, PathCase{97, "COM97"}, PathCase{127, "COM127"},
                      PathCase{-5, "COM-5"}, PathCase{-128, "COM-128"}));

class PosixPort : public DeviceOnCom5 {
protected:
    void TearDown() override
    {
        for (PortHandle port : {first, second}) {
            if (port != PORT_NOT_OPEN) {
                portClose(port);
            }
        }
        DeviceOnCom5::TearDown();
    }

    // Opens COM5 as the setup does and applies both settings.
    PortHandle openConfigured()
    {
        PortHandle port = portOpen("COM5");
        EXPECT_NE(port, PORT_NOT_OPEN);
        if (port != PORT_NOT_OPEN) {
            EXPECT_EQ(portApplyLineSettings(port), 1);
            EXPECT_EQ(portApplyTimeouts(port), 1);
        }
        return port;
    }

    PortHandle first = PORT_NOT_OPEN;
    PortHandle second = PORT_NOT_OPEN;
};

TEST_F(PosixPort, LocalComLinkTakesPrecedence)
{
    EXPECT_EQ(devicePath(5), "COM5");
    // A link to nothing still names the chosen port; its open fails.
    ASSERT_EQ(symlink("/nonexistent/tty", "COM66"), 0);
    EXPECT_EQ(devicePath(66), "COM66");
    EXPECT_EQ(portOpen("COM66"), PORT_NOT_OPEN);
}

TEST_F(PosixPort, MissingDeviceDoesNotOpen)
{
    EXPECT_EQ(portOpen(devicePath(0).c_str()), PORT_NOT_OPEN);
    EXPECT_EQ(portOpen(devicePath(-128).c_str()), PORT_NOT_OPEN);
}

TEST_F(PosixPort, SecondOpenerInThisProcessFailsWithoutLeakingADescriptor)
{
    first = portOpen("COM5");
    ASSERT_NE(first, PORT_NOT_OPEN);
    int probe = dup(0);
    close(probe);  // the lowest free descriptor number before the refused open

    second = portOpen("COM5");
    EXPECT_EQ(second, PORT_NOT_OPEN);

    int after = dup(0);
    close(after);
    EXPECT_EQ(after, probe) << "the refused open left a descriptor behind";
}

TEST_F(PosixPort, SecondOpenerInAnotherProcessFails)
{
    first = portOpen("COM5");
    ASSERT_NE(first, PORT_NOT_OPEN);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(portOpen("COM5") == PORT_NOT_OPEN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process opened the held port";
}

// The port is held through the advisory lock alone: the tty's exclusive
// mode would belong to the tty and outlive this process (below).
TEST_F(PosixPort, OpenTakesTheLockNotTheTtysExclusiveMode)
{
    first = portOpen("COM5");
    ASSERT_NE(first, PORT_NOT_OPEN);
    EXPECT_EQ(exclusiveFlag(), 0);
    EXPECT_EQ(portOpen("COM5"), PORT_NOT_OPEN);
    portClose(first);
    first = portOpen("COM5");
    EXPECT_NE(first, PORT_NOT_OPEN);
}

// Runs `body` in a child process as the user `user` (-1: as the test) and
// returns its exit status, or -1 when it did not end normally.
int inChild(uid_t user, const std::function<int()> &body)
{
    pid_t child = fork();
    if (child == 0) {
        if (user != (uid_t)-1 && (setgid(user) != 0 || setuid(user) != 0)) {
            _exit(126);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A holder that is killed, while the device side still holds the tty, leaves
// the port free for the next opener of the same user. As root permissions do
// not hold (root may open an exclusive tty anyway), so the holders are then
// another user, who is given the device.
TEST_F(PosixPort, PortIsFreeAgainOnceItsHolderIsKilled)
{
    uid_t user = test_support::unprivilegedUser();
    if (user != (uid_t)-1) {
        ASSERT_EQ(chown(device.slavePath().c_str(), user, (gid_t)-1), 0);
    }
    const std::string path = device.slavePath();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (user != (uid_t)-1 && (setgid(user) != 0 || setuid(user) != 0)) {
            _exit(126);
        }
        PortHandle port = portOpen(path.c_str());
        char held = port != PORT_NOT_OPEN && portApplyLineSettings(port) ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(inChild(user, [&] { return portOpen(path.c_str()) == PORT_NOT_OPEN ? 0 : 1; }), 0)
        << "a second opener took a held port";

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(inChild(user, [&] { return portOpen(path.c_str()) != PORT_NOT_OPEN ? 0 : 1; }), 0)
        << "the port stayed locked after its holder was killed";
}

// The port never becomes the controlling terminal of a process that has
// none, so the device's hang-up cannot send the host SIGHUP.
TEST_F(PosixPort, OpeningInANewSessionDoesNotMakeThePortTheControllingTerminal)
{
    const std::string path = device.slavePath();
    EXPECT_EQ(inChild((uid_t)-1,
                      [&] {
                          if (setsid() < 0 || portOpen(path.c_str()) == PORT_NOT_OPEN) {
                              return 2;
                          }
                          return open("/dev/tty", O_RDWR) < 0 ? 0 : 1;
                      }),
              0);
}

TEST_F(PosixPort, HandleNumberIsTheDescriptor)
{
    first = portOpen("COM5");
    ASSERT_NE(first, PORT_NOT_OPEN);
    EXPECT_EQ(portHandleNumber(first), (int)first);
    EXPECT_NE(fcntl((int)first, F_GETFD), -1);
    EXPECT_TRUE(fcntl((int)first, F_GETFD) & FD_CLOEXEC);
}

// Flags the driver reports before the setup, which must survive it.
struct KeptFlags {
    const char *name;
    tcflag_t cflag;
    tcflag_t iflag;
};

class LineSettings : public PosixPort, public ::testing::WithParamInterface<KeptFlags> {};

// The speed the tty receives at, as the kernel keeps it: a split input
// speed lives in CIBAUD (0 there: the output speed), which the C library's
// cfgetispeed does not read. The C library of Linux keeps one speed for
// both ways in the record (cfsetispeed sets the output speed too), so an
// input speed set apart before the output speed, or not set at all, leaves
// the very record the link writes: no tty can tell those apart, and only
// CIBAUD and the speed the record ends with are checked.
const int INPUT_SPEED_SHIFT = __builtin_ctz(CIBAUD);

speed_t inputSpeed(const struct termios &settings)
{
    speed_t split = (speed_t)((settings.c_cflag & CIBAUD) >> INPUT_SPEED_SHIFT);
    return split != 0 ? split : cfgetospeed(&settings);
}

TEST_P(LineSettings, SetsTheLineAndKeepsParitySchemeAndHardwareFlowControl)
{
    const KeptFlags &kept = GetParam();
    struct termios before;
    ASSERT_EQ(tcgetattr(device.slaveFd(), &before), 0);
    // Start from a cooked, 7-bit, two-stop-bit line so every change shows.
    before.c_cflag = (before.c_cflag & ~(tcflag_t)CSIZE) | CS7 | CSTOPB | kept.cflag;
    before.c_iflag |= ISTRIP | INPCK | ICRNL | INLCR | kept.iflag;
    before.c_oflag |= OPOST;
    before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    // Received at 4800 while sending at 9600, as another program can leave
    // a tty: both ways must end at the sensor's rate.
    before.c_cflag = (before.c_cflag & ~(tcflag_t)CIBAUD) | ((tcflag_t)B4800 << INPUT_SPEED_SHIFT);
    ASSERT_EQ(tcsetattr(device.slaveFd(), TCSANOW, &before), 0);
    struct termios split;
    ASSERT_EQ(tcgetattr(device.slaveFd(), &split), 0);
    ASSERT_EQ(inputSpeed(split), (speed_t)B4800) << "the tty keeps no split speed";

    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);

    struct termios after;
    ASSERT_EQ(tcgetattr(device.slaveFd(), &after), 0);
    EXPECT_EQ(cfgetispeed(&after), (speed_t)B115200);
    EXPECT_EQ(cfgetospeed(&after), (speed_t)B115200);
    EXPECT_EQ(inputSpeed(after), (speed_t)B115200) << "replies would come in at another speed";
    EXPECT_EQ(after.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(after.c_cflag & CSTOPB);
    EXPECT_TRUE(after.c_cflag & CREAD);
    EXPECT_TRUE(after.c_cflag & CLOCAL);
    EXPECT_FALSE(after.c_iflag & (INPCK | ISTRIP | ICRNL | INLCR | IGNCR));
    EXPECT_FALSE(after.c_iflag & (IXON | IXOFF | IXANY)) << "an XOFF from the device would stop us";
    EXPECT_FALSE(after.c_oflag & OPOST);
    EXPECT_FALSE(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    // No wait in the driver: the waits are poll()'s.
    EXPECT_EQ(after.c_cc[VMIN], 0);
    EXPECT_EQ(after.c_cc[VTIME], 0);
    EXPECT_EQ(after.c_cflag & kept.cflag, kept.cflag) << kept.name;
    EXPECT_EQ(after.c_iflag & kept.iflag, kept.iflag) << kept.name;
}

std::string keptName(const ::testing::TestParamInfo<KeptFlags> &info)
{
    std::string name = info.param.name;
    for (char &c : name) {
        if (!isalnum((unsigned char)c)) {
            c = '_';
        }
    }
    return name;
}

// A pseudo-terminal's driver forces CS8 and clears PARENB itself, so the
// parity scheme is checked on the settings record alone (below).
INSTANTIATE_TEST_SUITE_P(Kept, LineSettings,
                         ::testing::Values(KeptFlags{"none", 0, 0},
                                           KeptFlags{"hardware flow control", CRTSCTS, 0}),
                         keptName);

class LineSettingsRecord : public ::testing::TestWithParam<KeptFlags> {};

TEST_P(LineSettingsRecord, KeepsWhatTheDriverReported)
{
    const KeptFlags &kept = GetParam();
    struct termios settings = {};
    // Sent at 9600, received at 4800 (a split speed the C library cannot set).
    settings.c_cflag = CS7 | CSTOPB | kept.cflag | B9600 | ((tcflag_t)B4800 << INPUT_SPEED_SHIFT);
    // Software flow control on before, every time: it goes whatever else
    // the driver reported.
    settings.c_iflag = INPCK | ISTRIP | ICRNL | IXON | IXOFF | IXANY | kept.iflag;
    settings.c_lflag = ICANON | ECHO;
    portPosixLineSettings(&settings);
    EXPECT_EQ(settings.c_cflag & (CSIZE | CSTOPB | CREAD | CLOCAL),
              (tcflag_t)(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(cfgetospeed(&settings), (speed_t)B115200);
    EXPECT_EQ(inputSpeed(settings), (speed_t)B115200);
    EXPECT_EQ(settings.c_iflag & (INPCK | ISTRIP | ICRNL | IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CRTSCTS), kept.cflag);
    EXPECT_EQ(settings.c_iflag & kept.iflag, kept.iflag);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kept, LineSettingsRecord,
                         ::testing::Values(KeptFlags{"none", 0, 0}, KeptFlags{"even parity", PARENB, 0},
                                           KeptFlags{"odd parity", PARENB | PARODD, 0},
                                           KeptFlags{"hardware flow control", CRTSCTS, 0},
                                           KeptFlags{"break ignored", 0, IGNBRK},
                                           KeptFlags{"all", PARENB | PARODD | CRTSCTS, IGNBRK}),
                         keptName);
// clang-format on

TEST_F(PosixPort, EveryByteValuePassesUntranslatedBothWays)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    std::string all;
    for (int b = 0; b < 256; b++) {
        all += (char)b;
    }

    int written = 0;
    ASSERT_EQ(portWrite(first, all.data(), (int)all.size(), 1000, &written), 1);
    EXPECT_EQ(written, 256);
    EXPECT_EQ(device.receive(256), all);

    ASSERT_TRUE(device.send(all));
    std::string got;
    for (int tries = 0; tries < 100 && got.size() < all.size(); tries++) {
        char buffer[300];
        int n = 0;
        ASSERT_EQ(portRead(first, buffer, (int)sizeof buffer, 100, &n), 1);
        got.append(buffer, (size_t)n);
    }
    EXPECT_EQ(got, all);
}

// What has arrived comes in one read, however many bytes, and never more
// than the room given.
TEST_F(PosixPort, ReadTakesWhatHasArrivedUpToTheRoomGiven)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    ASSERT_TRUE(device.send("00830001FFB8\r\nFF7D"));
    char buffer[64] = {};
    int got = 0;
    ASSERT_EQ(portRead(first, buffer, 14, 1000, &got), 1);
    EXPECT_EQ(std::string(buffer, (size_t)got), "00830001FFB8\r\n");
    ASSERT_EQ(portRead(first, buffer, (int)sizeof buffer, 0, &got), 1);
    EXPECT_EQ(std::string(buffer, (size_t)got), "FF7D");
}

// A read with nothing waiting returns after its own wait, and at once when
// given none, whatever the other side has set the shared tty's VMIN and
// VTIME to (stty on the device's side, a terminal program, a test device
// setting its own raw mode): those settings are no bound of ours.
struct ReadWaitCase {
    const char *name;
    cc_t vmin;
    cc_t vtime;
    bool canonical;
};

class ReadWait : public PosixPort, public ::testing::WithParamInterface<ReadWaitCase> {};

TEST_P(ReadWait, EndsAfterItsOwnWaitWhateverTheTtysSettings)
{
    const ReadWaitCase &c = GetParam();
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    struct termios other;
    ASSERT_EQ(tcgetattr(device.slaveFd(), &other), 0);
    other.c_cc[VMIN] = c.vmin;
    other.c_cc[VTIME] = c.vtime;
    if (c.canonical) {
        other.c_lflag |= ICANON;
    }
    ASSERT_EQ(tcsetattr(device.slaveFd(), TCSANOW, &other), 0);

    for (int waitMs : {0, 300}) {
        SCOPED_TRACE(waitMs);
        auto start = std::chrono::steady_clock::now();
        char buffer[16];
        int got = -1;
        EXPECT_EQ(portRead(first, buffer, (int)sizeof buffer, waitMs, &got), 1);
        EXPECT_EQ(got, 0);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(waitMs * 9 / 10));
        EXPECT_LT(took, std::chrono::milliseconds(waitMs + 200));
    }

    // Fewer bytes than VMIN end the wait as soon as they come, and so does a
    // whole line in canonical mode.
    ASSERT_TRUE(device.send("abc\n"));
    auto start = std::chrono::steady_clock::now();
    char buffer[16];
    int got = 0;
    EXPECT_EQ(portRead(first, buffer, (int)sizeof buffer, 1000, &got), 1);
    EXPECT_EQ(std::string(buffer, (size_t)got), "abc\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ReadWait,
                         ::testing::Values(ReadWaitCase{"asSetUp", 0, 0, false},
                                           ReadWaitCase{"vmin1", 1, 0, false},
                                           ReadWaitCase{"vmin5vtime1", 5, 1, false},
                                           ReadWaitCase{"vtime50", 0, 50, false},
                                           ReadWaitCase{"canonical", 1, 0, true}),
                         [](const ::testing::TestParamInfo<ReadWaitCase> &info) {
                             return info.param.name;
                         });
// clang-format on

// Output stopped on the tty (flow control held off by the other side): the
// write takes nothing and ends after its wait, then goes on once the output
// flows again. An XOFF byte from the device is only a byte: with software
// flow control off it stops nothing.
TEST_F(PosixPort, StalledOutputEndsTheWriteAfterItsWait)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    ASSERT_EQ(tcflow(device.slaveFd(), TCOOFF), 0);
    auto start = std::chrono::steady_clock::now();
    int written = -1;
    EXPECT_EQ(portWrite(first, "7\r\n", 3, 300, &written), 1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(written, 0);
    EXPECT_GE(took, std::chrono::milliseconds(270));
    EXPECT_LT(took, std::chrono::milliseconds(700));

    ASSERT_EQ(tcflow(device.slaveFd(), TCOON), 0);
    ASSERT_TRUE(device.send("\x13"));  // XOFF
    usleep(20000);
    EXPECT_EQ(portWrite(first, "7\r\n", 3, 300, &written), 1);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(device.receive(3), "7\r\n");
}

TEST_F(PosixPort, PurgeDropsWhatTheDeviceSentBefore)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    ASSERT_TRUE(device.send("stale"));
    usleep(20000);
    portPurge(first);
    ASSERT_TRUE(device.send("Z"));
    char byte = 0;
    int got = 0;
    ASSERT_EQ(portRead(first, &byte, 1, 1000, &got), 1);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(byte, 'Z');
}

TEST_F(PosixPort, DeviceThatGoesAwayMakesReadsAndWritesFail)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    device.hangUp();

    auto start = std::chrono::steady_clock::now();
    for (int waitMs : {0, 100}) {
        char byte = 0;
        int got = 0;
        EXPECT_EQ(portRead(first, &byte, 1, waitMs, &got), 0) << waitMs;
        EXPECT_EQ(got, 0);
        EXPECT_EQ(portLastError(), EIO) << waitMs;
    }
    int written = 0;
    EXPECT_EQ(portWrite(first, "7\r\n", 3, 100, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(portLastError(), EIO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A port whose descriptor was closed under the link (by code of the
// host's that closes descriptors it does not own) is no hang-up of the
// device: reads and writes fail at once with the descriptor's own error,
// EBADF, never the EIO a device that went away gives.
TEST_F(PosixPort, DescriptorClosedUnderThePortFailsWithEBADF)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    ASSERT_EQ(close((int)first), 0);
    PortHandle closed = first;
    first = PORT_NOT_OPEN;

    for (int waitMs : {0, 100}) {
        char byte = 0;
        int got = -1;
        EXPECT_EQ(portRead(closed, &byte, 1, waitMs, &got), 0) << waitMs;
        EXPECT_EQ(got, 0);
        EXPECT_EQ(portLastError(), EBADF) << waitMs;
    }
    int written = -1;
    EXPECT_EQ(portWrite(closed, "7\r\n", 3, 100, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(portLastError(), EBADF);
}

// Fills the tty's output with bytes the device does not read: each write
// takes what still fits and says how much. Returns what went in, in order;
// *partial is set once a write took some of what it was given but not all.
// The pseudo-terminal moves bytes on to its other side in the background,
// so the tty counts as full only once writes have taken nothing for a while.
std::string fillOutput(PortHandle port, bool *partial)
{
    std::string taken;
    *partial = false;
    // An odd size, so that the room runs out within a write, not between two.
    std::string chunk(997, '\0');
    int emptyWrites = 0;
    for (int k = 0; k < 10000 && emptyWrites < 5; k++) {
        for (size_t b = 0; b < chunk.size(); b++) {
            chunk[b] = (char)('a' + (taken.size() + b) % 26);
        }
        int written = -1;
        if (portWrite(port, chunk.data(), (int)chunk.size(), 0, &written) != 1 || written < 0) {
            ADD_FAILURE() << "a write to a full tty failed";
            break;
        }
        taken.append(chunk, 0, (size_t)written);
        if (written > 0 && written < (int)chunk.size()) {
            *partial = true;
        }
        if (written == 0) {
            emptyWrites++;
            usleep(20000);
        } else {
            emptyWrites = 0;
        }
    }
    return taken;
}

// A write that finds room for part of its bytes takes that part and says
// so, and no more: the caller sends the rest, which the device then gets
// once, in order. A full tty takes nothing until the device reads.
TEST_F(PosixPort, WriteIntoAFullTtyTakesPartAndSaysHowMuch)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    bool partial = false;
    std::string taken = fillOutput(first, &partial);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(partial) << "no write took part of its bytes, after " << taken.size();

    int written = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(portWrite(first, "7\r\n", 3, 200, &written), 1);
    EXPECT_EQ(written, 0) << "a full tty took bytes";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(180));

    std::string got = device.receive(taken.size(), 5000);
    EXPECT_EQ(got.size(), taken.size());
    EXPECT_TRUE(got == taken) << "the device got other bytes than the writes reported";
    EXPECT_EQ(device.drain(), "") << "more went out than the writes reported";
}

// The device goes away while a write waits for room: the wait ends at once
// with the hang-up's own error, as the next write would report it.
TEST_F(PosixPort, HangUpDuringAWriteWaitFailsWithEIO)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    bool partial = false;
    fillOutput(first, &partial);
    ASSERT_FALSE(HasFailure());

    std::thread goAway([this] {
        usleep(200000);
        device.hangUp();
    });
    auto start = std::chrono::steady_clock::now();
    int written = -1;
    int ok = portWrite(first, "7\r\n", 3, 3000, &written);
    int error = portLastError();
    auto took = std::chrono::steady_clock::now() - start;
    goAway.join();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(error, EIO);
    EXPECT_GE(took, std::chrono::milliseconds(150)) << "the write did not wait for room";
    EXPECT_LT(took, std::chrono::milliseconds(2000)) << "the hang-up did not end the wait";
}

// Signals keep cutting the waits short (a host's timers, SIGCHLD, a
// debugger): an interrupted wait is a wait that ended early, never a
// failure of the port, for reads and writes alike.
TEST_F(PosixPort, InterruptedWaitsAreNoFailures)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    test_support::PeriodicSignal signals(2000);
    int caughtBefore = test_support::PeriodicSignal::caught();
    for (int k = 0; k < 20; k++) {
        char buffer[16];
        int got = -1;
        EXPECT_EQ(portRead(first, buffer, (int)sizeof buffer, 50, &got), 1) << k;
        EXPECT_EQ(got, 0);
    }
    bool partial = false;
    fillOutput(first, &partial);
    for (int k = 0; k < 20; k++) {
        int written = -1;
        EXPECT_EQ(portWrite(first, "7\r\n", 3, 50, &written), 1) << k;
        EXPECT_EQ(written, 0);
    }
    EXPECT_GE(test_support::PeriodicSignal::caught() - caughtBefore, 20)
        << "the signals did not come, so nothing was interrupted";
}

TEST_F(PosixPort, RegularFileIsNoPort)
{
    // A regular file named like a port is no serial device.
    {
        std::ofstream("COM7") << "x";
    }
    EXPECT_EQ(portOpen("COM7"), PORT_NOT_OPEN);
}

}  // namespace
