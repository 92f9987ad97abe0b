// The POSIX serial backend against a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "device_fixture.h"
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

TEST_F(PosixPort, CloseReleasesTheLockAndTheExclusiveFlag)
{
    first = portOpen("COM5");
    ASSERT_NE(first, PORT_NOT_OPEN);
    EXPECT_EQ(exclusiveFlag(), 1);
    portClose(first);
    first = PORT_NOT_OPEN;
    // The device still holds the tty open; the flag must not outlive us.
    EXPECT_EQ(exclusiveFlag(), 0);
    first = portOpen("COM5");
    EXPECT_NE(first, PORT_NOT_OPEN);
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

TEST_P(LineSettings, SetsTheLineAndKeepsParitySchemeAndFlowControl)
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
    ASSERT_EQ(tcsetattr(device.slaveFd(), TCSANOW, &before), 0);

    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);

    struct termios after;
    ASSERT_EQ(tcgetattr(device.slaveFd(), &after), 0);
    EXPECT_EQ(cfgetispeed(&after), (speed_t)B115200);
    EXPECT_EQ(cfgetospeed(&after), (speed_t)B115200);
    EXPECT_EQ(after.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_FALSE(after.c_cflag & CSTOPB);
    EXPECT_TRUE(after.c_cflag & CREAD);
    EXPECT_TRUE(after.c_cflag & CLOCAL);
    EXPECT_FALSE(after.c_iflag & (INPCK | ISTRIP | ICRNL | INLCR | IGNCR));
    EXPECT_FALSE(after.c_oflag & OPOST);
    EXPECT_FALSE(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    // A read returns with one waiting byte at once, else after the driver's
    // bounded wait (tenths of a second).
    EXPECT_EQ(after.c_cc[VMIN], 0);
    EXPECT_EQ(after.c_cc[VTIME], PORT_IO_WAIT_MS / 100);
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
                                           KeptFlags{"hardware flow control", CRTSCTS, 0},
                                           KeptFlags{"xon/xoff", 0, IXON | IXOFF | IXANY}),
                         keptName);

class LineSettingsRecord : public ::testing::TestWithParam<KeptFlags> {};

TEST_P(LineSettingsRecord, KeepsWhatTheDriverReported)
{
    const KeptFlags &kept = GetParam();
    struct termios settings = {};
    settings.c_cflag = CS7 | CSTOPB | kept.cflag;
    settings.c_iflag = INPCK | ISTRIP | ICRNL | kept.iflag;
    settings.c_lflag = ICANON | ECHO;
    portPosixLineSettings(&settings);
    EXPECT_EQ(settings.c_cflag & (CSIZE | CSTOPB | CREAD | CLOCAL), (tcflag_t)(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(settings.c_iflag & (INPCK | ISTRIP | ICRNL), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CRTSCTS), kept.cflag);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY), kept.iflag);
}

INSTANTIATE_TEST_SUITE_P(Kept, LineSettingsRecord,
                         ::testing::Values(KeptFlags{"none", 0, 0}, KeptFlags{"even parity", PARENB, 0},
                                           KeptFlags{"odd parity", PARENB | PARODD, 0},
                                           KeptFlags{"hardware flow control", CRTSCTS, 0},
                                           KeptFlags{"xon/xoff", 0, IXON | IXOFF | IXANY},
                                           KeptFlags{"all", PARENB | PARODD | CRTSCTS,
                                                     IXON | IXOFF | IXANY}),
                         keptName);

TEST_F(PosixPort, EveryByteValuePassesUntranslatedBothWays)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    std::string all;
    for (int b = 0; b < 256; b++) {
        all += (char)b;
    }

    int written = 0;
    ASSERT_EQ(portWrite(first, all.data(), (int)all.size(), &written), 1);
    EXPECT_EQ(written, 256);
    EXPECT_EQ(device.receive(256), all);

    ASSERT_TRUE(device.send(all));
    std::string got;
    for (int tries = 0; tries < 1000 && got.size() < all.size(); tries++) {
        unsigned char byte = 0;
        int n = 0;
        ASSERT_EQ(portReadByte(first, &byte, &n), 1);
        if (n == 1) {
            got += (char)byte;
        }
    }
    EXPECT_EQ(got, all);
}

TEST_F(PosixPort, ReadWithNothingWaitingReturnsAfterABoundedWait)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    auto start = std::chrono::steady_clock::now();
    unsigned char byte = 0;
    int got = -1;
    EXPECT_EQ(portReadByte(first, &byte, &got), 1);
    EXPECT_EQ(got, 0);
    auto took = std::chrono::steady_clock::now() - start;
    // It waits (so a caller's retry loop does not spin) but not for long.
    EXPECT_GE(took, std::chrono::milliseconds(PORT_IO_WAIT_MS / 2));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(PosixPort, PurgeDropsWhatTheDeviceSentBefore)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    ASSERT_TRUE(device.send("stale"));
    usleep(20000);
    portPurge(first);
    ASSERT_TRUE(device.send("Z"));
    unsigned char byte = 0;
    int got = 0;
    for (int tries = 0; tries < 20 && got == 0; tries++) {
        ASSERT_EQ(portReadByte(first, &byte, &got), 1);
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(byte, 'Z');
}

TEST_F(PosixPort, DeviceThatGoesAwayMakesReadsAndWritesFail)
{
    first = openConfigured();
    ASSERT_NE(first, PORT_NOT_OPEN);
    device.hangUp();

    auto start = std::chrono::steady_clock::now();
    unsigned char byte = 0;
    int got = 0;
    EXPECT_EQ(portReadByte(first, &byte, &got), 0);
    EXPECT_EQ(got, 0);
    int written = 0;
    EXPECT_EQ(portWrite(first, "7\r\n", 3, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PosixPort, RegularFileIsNoPort)
{
    // A regular file named like a port is no serial device.
    { std::ofstream("COM7") << "x"; }
    EXPECT_EQ(portOpen("COM7"), PORT_NOT_OPEN);
}

}  // namespace
