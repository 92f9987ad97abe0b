// The port setup against a scripted device on a real pseudo-terminal. The
// clock is the fast one, so the setup's pauses cost nothing; the waits for
// the device are real.

#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "clock_fast.h"
#include "device_fixture.h"
#include "log_expect.h"
#include "other_user.h"
#include "test_files.h"

namespace {

const double ONE = 1.000000003259629;  // rate and angle of "00830001FFB8"

class Setup : public DeviceOnCom5 {
protected:
    // Answers the greeting with `reply`; stays silent to anything else.
    void answerGreeting(const std::string &reply)
    {
        device.startResponder(
            [reply](const std::string &line) { return line == "***\r\n" ? reply : std::string(); });
    }

    std::string successLog() const
    {
        return "fopen; COM5, 115200 baud\nfopen success " +
               std::to_string((int)linkState.portHandle) + "\nstart sleep\nend sleep\nend init\n";
    }
};

TEST_F(Setup, OpensGreetsAndLogsFiveLines)
{
    answerGreeting("OK\r\n");
    writeLog("left from an earlier run\n");
    int64_t slept = clockFastSleptMs();

    openSensorPort(5);

    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(readLog(), successLog());
    EXPECT_EQ(clockFastSleptMs() - slept, 2000 + 8000);
    device.stopResponder();
    EXPECT_EQ(device.received(), "***\r\n");
    EXPECT_EQ(portOpen("COM5"), PORT_NOT_OPEN) << "the port is not held for this link alone";
    // The tty itself is not made exclusive: that would outlive a crash of
    // this process while the device side still holds the tty.
    EXPECT_EQ(exclusiveFlag(), 0);
}

// What the device answers to the greeting: the answer ends at its line feed
// or after 128 bytes, and nothing that comes with it or after it (a second
// line, a banner, the rest of a long answer, a stray reading) is ever taken
// for the first exchange's reply.
struct GreetingReplyCase {
    const char *name;
    std::string reply;
};

class GreetingReply : public Setup, public ::testing::WithParamInterface<GreetingReplyCase> {};

TEST_P(GreetingReply, EndsAtLineFeedOr128BytesAndNothingAfterItIsTheFirstReading)
{
    const GreetingReplyCase &c = GetParam();
    std::string greetingReply = c.reply;
    device.startResponder([greetingReply](const std::string &line) {
        return line == "***\r\n" ? greetingReply : std::string("FF7DFFFE0048\r\n");
    });
    openSensorPort(5);
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(readLog(), successLog());

    double rate = 0;
    double angle = 0;
    exchangeSample(0.0, 0.0, 7.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, -ONE);
    EXPECT_EQ(angle, -ONE);
    EXPECT_EQ(device.received(), "***\r\n7\r\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, GreetingReply,
    ::testing::Values(GreetingReplyCase{"line", "OK\r\n"},
                      GreetingReplyCase{"lineFeedOnly", "\n"},
                      GreetingReplyCase{"readingAfterTheLine", "OK\r\n00830001FFB8\r\n"},
                      GreetingReplyCase{"twoLines", "GYRO v1.2\r\nREADY\r\n"},
                      GreetingReplyCase{"exactly128WithoutLineFeed", std::string(128, 'A')},
                      GreetingReplyCase{"moreThan128WithoutLineFeed",
                                        std::string(128, 'A') + "00830001FFB8\r\n"}),
    [](const ::testing::TestParamInfo<GreetingReplyCase> &info) { return info.param.name; });
// clang-format on

struct MissingPortCase {
    int port;
    const char *path;
};

class MissingPort : public Setup, public ::testing::WithParamInterface<MissingPortCase> {};

TEST_P(MissingPort, LogsFailure1AndReturnsAtOnce)
{
    const MissingPortCase &c = GetParam();
    int64_t slept = clockFastSleptMs();
    openSensorPort(c.port);
    EXPECT_EQ(readLog(), std::string("fopen; ") + c.path + ", 115200 baud\nfopen failure 1\n");
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(clockFastSleptMs(), slept);
    EXPECT_EQ(device.drain(), "") << "nothing may reach any device";
}

INSTANTIATE_TEST_SUITE_P(Table, MissingPort,
                         ::testing::Values(MissingPortCase{0, "COM0"}, MissingPortCase{-5, "COM-5"},
                                           MissingPortCase{-128, "COM-128"},
                                           MissingPortCase{97, "COM97"},
                                           MissingPortCase{127, "COM127"}));

TEST_F(Setup, PortHeldByAnotherProcessGivesFailure1)
{
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char held = portOpen("COM5") != PORT_NOT_OPEN ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        char done;
        (void)!read(release[0], &done, 1);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    openSensorPort(5);
    char done = 'x';
    (void)!write(release[1], &done, 1);
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_EQ(readLog(), "fopen; COM5, 115200 baud\nfopen failure 1\n");
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
}

TEST_F(Setup, SecondSetupClosesTheFirstPortBeforeOpeningAgain)
{
    answerGreeting("OK\r\n");
    openSensorPort(5);
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);

    openSensorPort(5);
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN) << "the earlier open made the new one fail";
    EXPECT_EQ(readLog(), successLog()) << "each setup empties the log";
    device.stopResponder();
    EXPECT_EQ(device.received(), "***\r\n***\r\n");
}

TEST_F(Setup, FailedSetupStillClosesThePortOpenBefore)
{
    answerGreeting("OK\r\n");
    openSensorPort(5);
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);

    openSensorPort(0);
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    PortHandle again = portOpen("COM5");
    EXPECT_NE(again, PORT_NOT_OPEN) << "the old port is still locked";
    if (again != PORT_NOT_OPEN) {
        portClose(again);
    }
}

TEST_F(Setup, LogThatCannotBeOpenedLeavesTheSetupUnchanged)
{
    ASSERT_EQ(mkdir("debug.txt", 0755), 0);  // no file can be opened there
    answerGreeting("OK\r\n");
    int64_t slept = clockFastSleptMs();
    openSensorPort(5);
    EXPECT_NE(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_EQ(clockFastSleptMs() - slept, 10000);
    device.stopResponder();
    EXPECT_EQ(device.received(), "***\r\n");

    device.startResponder([](const std::string &) { return std::string("00830001FFB8\r\n"); });
    double rate = 0;
    double angle = 0;
    exchangeSample(0.0, 0.0, 7.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, ONE);
    EXPECT_EQ(angle, ONE);
    EXPECT_EQ(device.received(), "***\r\n7\r\n");
}

// Proves the real bound: 10 s in all from the greeting, whatever the device
// does. One that never answers fails the start, and so does one that
// trickles its answer a byte every 2 s, which would take minutes to reach
// its 128 bytes.
struct GreetingWaitCase {
    const char *name;
    bool trickles;
    const char *lastLine;
};

class GreetingWait : public Setup, public ::testing::WithParamInterface<GreetingWaitCase> {};

TEST_P(GreetingWait, EndsTenSecondsAfterTheGreeting)
{
    const GreetingWaitCase &c = GetParam();
    std::atomic<bool> stop{false};
    if (c.trickles) {
        device.startResponder([this, &stop](const std::string &) {
            for (int k = 0; k < 100 && !stop; k++) {
                device.send("A");
                for (int t = 0; t < 20 && !stop; t++) {
                    usleep(100000);
                }
            }
            return std::string();
        });
    }
    auto start = std::chrono::steady_clock::now();
    int64_t slept = clockFastSleptMs();
    openSensorPort(5);
    auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    device.stopResponder();

    std::string log = readLog();
    size_t number = log.find("fopen success ");
    ASSERT_NE(number, std::string::npos) << log;
    int fd = std::stoi(log.substr(number + 14));
    EXPECT_EQ(log, "fopen; COM5, 115200 baud\nfopen success " + std::to_string(fd) +
                       "\nstart sleep\nend sleep\n" + c.lastLine);
    EXPECT_EQ(clockFastSleptMs() - slept, 2000) << "no pause after giving up";
    EXPECT_GE(took, std::chrono::milliseconds(9900));
    EXPECT_LT(took, std::chrono::milliseconds(10500));
    EXPECT_EQ(c.trickles ? device.received().substr(0, 5) : device.receive(5), "***\r\n");
    EXPECT_EQ(linkState.portHandle, PORT_NOT_OPEN);
    PortHandle again = portOpen("COM5");
    EXPECT_NE(again, PORT_NOT_OPEN) << "the port was not closed";
    if (again != PORT_NOT_OPEN) {
        portClose(again);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, GreetingWait,
    ::testing::Values(GreetingWaitCase{"silent", false, "fopen failure 4\n"},
                      GreetingWaitCase{"tricklingOneByteEveryTwoSeconds", true, "fopen failure 4\n"}),
    [](const ::testing::TestParamInfo<GreetingWaitCase> &info) { return info.param.name; });
// clang-format on

// ---- the setup's steps one by one, as a tool runs them -------------------------

// What openConfiguredPort reports, run in a child process as `user` (-1:
// the test's own): the failure number and the system's error, or the
// error -1 when the child could not run.
struct OpenReport {
    int outcome = -1;
    int error = -1;
};

OpenReport openConfiguredAs(uid_t user, const std::string &path)
{
    int report[2];
    if (pipe(report) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (user != (uid_t)-1 && (setgid(user) != 0 || setuid(user) != 0)) {
            _exit(1);
        }
        PortHandle port = PORT_NOT_OPEN;
        int values[2] = {0, 0};
        values[0] = openConfiguredPort(path.c_str(), &port, &values[1]);
        (void)!write(report[1], values, sizeof values);
        _exit(0);
    }
    close(report[1]);
    OpenReport got;
    int values[2];
    if (child > 0 && read(report[0], values, sizeof values) == (ssize_t)sizeof values) {
        got.outcome = values[0];
        got.error = values[1];
    }
    close(report[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return got;
}

using test_support::unprivilegedUser;

struct OpenFailureCase {
    const char *name;
    // Makes COM5 (or the path returned) fail to open; may change the device.
    std::function<std::string(PtyDevice &device)> arrange;
    bool unprivileged;  // opened by an unprivileged user
    int error;
};

class OpenFailure : public Setup, public ::testing::WithParamInterface<OpenFailureCase> {};

// Every reason behind "fopen failure 1" is told apart by the system's own
// error, read before the failed open's clean-up could change it.
TEST_P(OpenFailure, IsFailure1WithTheSystemsOwnError)
{
    const OpenFailureCase &c = GetParam();
    std::string path = c.arrange(device);
    OpenReport report = openConfiguredAs(c.unprivileged ? unprivilegedUser() : (uid_t)-1, path);
    EXPECT_EQ(report.outcome, SETUP_OPEN_FAILED);
    EXPECT_EQ(report.error, c.error) << strerror(report.error);
    EXPECT_EQ(device.drain(), "") << "nothing may reach the device";
}

// The device the setup opens as an unprivileged user: the slave itself,
// since the test's folder (and so its COM5 link) may be closed to that user.
std::string slaveWithMode(PtyDevice &device, mode_t mode)
{
    chmod(device.slavePath().c_str(), mode);
    return device.slavePath();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailure,
    ::testing::Values(
        OpenFailureCase{"noSuchDevice", [](PtyDevice &) { return std::string("COM9"); }, false,
                        ENOENT},
        OpenFailureCase{"danglingLink",
                        [](PtyDevice &) {
                            (void)!symlink("/nonexistent/ttyACM0", "COM9");
                            return std::string("COM9");
                        },
                        false, ENOENT},
        OpenFailureCase{"regularFile",
                        [](PtyDevice &) {
                            std::ofstream("COM9") << "x";
                            return std::string("COM9");
                        },
                        false, ENOTTY},
        OpenFailureCase{"folder",
                        [](PtyDevice &) {
                            mkdir("COM9", 0755);
                            return std::string("COM9");
                        },
                        false, EISDIR},
        OpenFailureCase{"notATerminal",
                        [](PtyDevice &) {
                            (void)!symlink("/dev/null", "COM9");
                            return std::string("COM9");
                        },
                        false, ENOTTY},
        // Another holder of the lock: here this process, through a second
        // open of its own.
        OpenFailureCase{"lockedByAnotherOpen",
                        [](PtyDevice &) {
                            portOpen("COM5");  // closed with the process
                            return std::string("COM5");
                        },
                        false, EWOULDBLOCK},
        OpenFailureCase{"noPermission",
                        [](PtyDevice &device) { return slaveWithMode(device, 0); }, true,
                        EACCES},
        // The tty's exclusive mode, set by another program, keeps out every
        // user but root.
        OpenFailureCase{"exclusiveMode",
                        [](PtyDevice &device) {
                            ioctl(device.slaveFd(), TIOCEXCL);
                            return slaveWithMode(device, 0666);
                        },
                        true, EBUSY}),
    [](const ::testing::TestParamInfo<OpenFailureCase> &info) { return info.param.name; });
// clang-format on

TEST_F(Setup, OpenedPortIsConfiguredAndLockedAndNothingIsSent)
{
    PortHandle port = PORT_NOT_OPEN;
    int error = -1;
    ASSERT_EQ(openConfiguredPort("COM5", &port, &error), SETUP_DONE);
    ASSERT_NE(port, PORT_NOT_OPEN);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(portOpen("COM5"), PORT_NOT_OPEN) << "the port is not locked";
    struct termios settings;
    ASSERT_EQ(tcgetattr(device.slaveFd(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(device.drain(), "");
    EXPECT_EQ(readLog(), "") << "the steps alone write no log";
    portClose(port);
}

// The greeting's answer as a tool shows it: up to its line feed or 128
// bytes, whatever comes with it or after it left out.
struct GreetingAnswerCase {
    const char *name;
    std::string reply;
    std::string answer;
    TransferOutcome outcome;
    std::string beforeOpen = "";  // what the device sent before the port was opened
};

class GreetingAnswer : public Setup, public ::testing::WithParamInterface<GreetingAnswerCase> {};

TEST_P(GreetingAnswer, IsWhatCameUpToItsEnd)
{
    const GreetingAnswerCase &c = GetParam();
    PortHandle port = PORT_NOT_OPEN;
    int error = 0;
    if (!c.beforeOpen.empty()) {
        ASSERT_TRUE(device.send(c.beforeOpen));
        usleep(20000);  // on its way to the tty's input before the open
    }
    ASSERT_EQ(openConfiguredPort("COM5", &port, &error), SETUP_DONE);
    ASSERT_TRUE(device.send(c.reply));
    char answer[GREETING_REPLY_MAX_BYTES + 1];
    int length = -1;
    adoptLinkPort(port);
    EXPECT_EQ(greetDevice(answer, &length), c.outcome);
    EXPECT_EQ(std::string(answer, (size_t)length), c.answer);
    EXPECT_EQ(answer[length], '\0');
    EXPECT_EQ(device.receive(5), "***\r\n");
    portClose(port);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, GreetingAnswer,
    ::testing::Values(
        GreetingAnswerCase{"line", "GYRO VIRTUAL 1\r\n", "GYRO VIRTUAL 1", TRANSFER_DONE},
        GreetingAnswerCase{"secondLineLeftOut", "OK\r\nREADY\r\n", "OK", TRANSFER_DONE},
        GreetingAnswerCase{"endedByCarriageReturn", "OK\r", "OK", TRANSFER_DONE},
        GreetingAnswerCase{"cutAt128", std::string(200, 'A'), std::string(128, 'A'),
                           TRANSFER_DONE},
        // No line end within the setup's 10 s (on the real clock: the
        // waits are the device's): what came is shown.
        GreetingAnswerCase{"noLineEnd", "GYRO", "GYRO", TRANSFER_SILENT},
        // Whatever the device sent before the open (a boot banner, readings
        // for an earlier run) is gone before the greeting goes out.
        GreetingAnswerCase{"inputFromBeforeTheOpenDropped", "OK\r\n", "OK", TRANSFER_DONE,
                           "BOOT 1.0\r\n00830001FFB8\r\n"}),
    [](const ::testing::TestParamInfo<GreetingAnswerCase> &info) { return info.param.name; });
// clang-format on

}  // namespace

namespace {

// The log of the host that holds the port.
class LogOfTheHolder : public Setup {
protected:
    // A set-up port and two exchanges' lines in the log.
    void holdThePort()
    {
        device.startResponder([](const std::string &line) {
            return line == "***\r\n" ? std::string("OK\r\n") : std::string("00830001FFB8\r\n");
        });
        openSensorPort(5);
        ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
        double rate = 0.0;
        double angle = 0.0;
        exchangeSample(0.0, 0.0, 1.0, &rate, &angle);
        linkState.lastStepTime = 0.0;
        exchangeSample(0.01, 0.0, 1.0, &rate, &angle);
        ASSERT_EQ(rate, ONE);
        linkState.lastStepTime = 0.01;
    }
};

// A second host started in the same folder on the port this one holds is
// refused at the open. Its start tells its failure at the end of the log,
// and the running host's lines stay as they were.
TEST_F(LogOfTheHolder, StaysWholeWhenASecondHostIsRefusedThePort)
{
    holdThePort();
    std::string before = readLog();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other host: its own open of the same port in the same folder.
        openSensorPort(5);
        _exit(linkState.portHandle == PORT_NOT_OPEN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second host got the port";
    EXPECT_EQ(readLog(), before + "fopen; COM5, 115200 baud\nfopen failure 1\n");

    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(0.02, 0.0, 1.0, &rate, &angle);
    EXPECT_EQ(rate, ONE) << "the holder goes on";
    device.stopResponder();
}

struct FullDiskCase {
    const char *name;
    double stepTime;  // the step time the exchange logs when the disk is full
    int roomBytes;    // what is left on the disk then
};

class FullDisk : public LogOfTheHolder, public ::testing::WithParamInterface<FullDiskCase> {};

// A full disk: a line whose first piece could not be written leaves
// nothing of itself, and is not continued by its later pieces, even when
// those would fit; once there is room again, the next line is whole. Every
// line the file holds is one of the link's whole lines.
TEST_P(FullDisk, LeavesNoPartLineInTheLog)
{
    const FullDiskCase &c = GetParam();
    holdThePort();
    std::string before = readLog();
    struct stat log;
    ASSERT_EQ(stat("debug.txt", &log), 0);
    struct rlimit normal;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &normal), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = normal;
    full.rlim_cur = (rlim_t)log.st_size + (rlim_t)c.roomBytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(c.stepTime, 0.0, 1.0, &rate, &angle);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &normal), 0);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(rate, ONE) << "the log's trouble is not the link's";
    EXPECT_EQ(readLog(), before) << "part of a line is left";

    linkState.lastStepTime = c.stepTime;
    double next = c.stepTime + 0.01;
    exchangeSample(next, 0.0, 1.0, &rate, &angle);
    device.stopResponder();
    std::string after = readLog();
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_EQ(test_support::logMismatch(
                  after.substr(before.size()),
                  {test_support::exchangeLine(next, c.stepTime, test_support::logNumber(ONE), "")}),
              "")
        << after;
    for (const std::string &line : test_support::linesOf(after)) {
        LogLine parsed;
        LogLineKind kind = parseLogLine(line.data(), line.size(), &parsed);
        EXPECT_NE(kind, LOG_LINE_NOT_THE_BLOCKS) << "not a whole line: " << line;
        EXPECT_NE(kind, LOG_LINE_EXCHANGE_SENT) << "an exchange line cut short: " << line;
        EXPECT_NE(kind, LOG_LINE_EXCHANGE_RECEIVED) << "an exchange line cut short: " << line;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(
        // Less room than any piece of the line takes.
        FullDiskCase{"roomForNoPiece", 0.02, 20},
        // A step time %f prints in 301 digits makes the first piece too long
        // for the room left, while the pieces after it would fit.
        FullDiskCase{"roomForTheLaterPiecesOnly", 1e300, 100}),
    [](const ::testing::TestParamInfo<FullDiskCase> &info) { return info.param.name; });
// clang-format on

}  // namespace
