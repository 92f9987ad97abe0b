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
#include <iterator>
#include <string>
#include <vector>

#include "clock_fast.h"
#include "debug_log.h"
#include "log_texts.h"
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

// Another host in the same folder, in a process of its own, forked before
// the test's threads start: at start(), its start on COM5, which the
// holder's lock refuses. start() returns once that start has returned,
// true when it was refused.
class OtherHost {
public:
    OtherHost()
    {
        if (pipe(go_) != 0 || pipe(done_) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            char go = 0;
            if (read(go_[0], &go, 1) != 1) {
                _exit(1);  // never asked to start
            }
            openSensorPort(5);
            char outcome = linkState.portHandle == PORT_NOT_OPEN ? 'r' : 'o';
            (void)!write(done_[1], &outcome, 1);
            _exit(0);
        }
    }

    ~OtherHost()
    {
        for (int fd : {go_[0], go_[1], done_[0], done_[1]}) {
            close(fd);
        }
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }

    bool start()
    {
        char go = 'g';
        char outcome = 0;
        return child_ > 0 && write(go_[1], &go, 1) == 1 && read(done_[0], &outcome, 1) == 1 &&
               outcome == 'r';
    }

private:
    int go_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t child_ = -1;
};

// Waits (5 s at most) until the log ends with `tail`: the link has written
// its piece.
bool logEndsWith(const std::string &tail)
{
    for (int k = 0; k < 500; k++) {
        std::ifstream in("debug.txt", std::ios::binary);
        std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (log.size() >= tail.size() &&
            log.compare(log.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

const char REFUSED_START[] = "fopen; COM5, 115200 baud\nfopen failure 1\n";

// A second host refused while the first one's start waits for the greeting
// reply: the first start's later lines go to the end of the log, after the
// second's, and neither host's lines land over the other's.
TEST_F(LogOfTheHolder, StartsLaterLinesFollowThoseOfAHostRefusedMeanwhile)
{
    OtherHost other;
    std::atomic<bool> refused{false};
    device.startResponder([&](const std::string &line) {
        if (line != "***\r\n") {
            return std::string();
        }
        refused = other.start();
        return std::string("OK\r\n");
    });
    writeLog("left from an earlier run\n");
    openSensorPort(5);
    device.stopResponder();
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
    EXPECT_TRUE(refused) << "the second host got the port";
    EXPECT_EQ(readLog(), "fopen; COM5, 115200 baud\nfopen success " +
                             std::to_string((int)linkState.portHandle) +
                             "\nstart sleep\nend sleep\n" + REFUSED_START + "end init\n");
}

// A second host refused while the first one's exchange waits for its
// reply, its first piece in the file: the second host's lines are whole
// lines of their own, and the first host's line goes on after them, on a
// line of its own. Nothing of either is lost or overwritten, and the two
// pieces put back together are the whole exchange line.
TEST_F(LogOfTheHolder, ExchangeWaitingWhileAHostIsRefusedGoesOnAfterItsLines)
{
    OtherHost other;
    std::atomic<bool> refused{false};
    device.startResponder([&](const std::string &line) {
        if (line == "***\r\n") {
            return std::string("OK\r\n");
        }
        if (logEndsWith("\t\t:")) {
            refused = other.start();
        }
        return std::string("00830001FFB8\r\n");
    });
    openSensorPort(5);
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
    std::string start = readLog();
    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(0.0, 0.0, 7.0, &rate, &angle);
    device.stopResponder();
    EXPECT_EQ(rate, ONE) << "the holder's exchange is its own";
    ASSERT_TRUE(refused) << "the second host did not start while the exchange waited";

    std::string log = readLog();
    ASSERT_EQ(log.compare(0, start.size(), start), 0) << log;
    std::vector<std::string> lines =
        test_support::withoutWindowNotes(test_support::linesOf(log.substr(start.size())));
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_EQ(test_support::lineMismatch(lines[0], test_support::sentPiece(0.0, -1.0)), "");
    EXPECT_EQ(lines[1] + "\n" + lines[2] + "\n", REFUSED_START);
    EXPECT_EQ(test_support::lineMismatch(
                  lines[0] + lines[3],
                  test_support::exchangeLine(0.0, -1.0, test_support::logNumber(ONE), "")),
              "")
        << log;
}

class TwoWriters : public InTempFolder {};

// Two hosts writing their lines into one folder's log at the same time,
// each line in an open of its own: every line of both is in the file,
// whole, each host's in its own order.
TEST_F(TwoWriters, AppendingAtOnceLoseNoLine)
{
    const int LINES = 2000;
    writeLog("");
    pid_t hosts[2];
    for (int h = 0; h < 2; h++) {
        hosts[h] = fork();
        ASSERT_GE(hosts[h], 0);
        if (hosts[h] == 0) {
            for (int k = 0; k < LINES; k++) {
                LogFile log = logOpen(LOG_MODE_EXCHANGE);
                logPrintf(log, "%c %d\n", 'a' + h, k);
                logClose(log);
            }
            _exit(0);
        }
    }
    for (pid_t host : hosts) {
        int status = 0;
        ASSERT_EQ(waitpid(host, &status, 0), host);
    }
    int next[2] = {0, 0};
    for (const std::string &line : test_support::linesOf(readLog())) {
        int h = line.size() > 2 && line[1] == ' ' ? line[0] - 'a' : -1;
        ASSERT_TRUE(h == 0 || h == 1) << "not a whole line: " << line;
        ASSERT_EQ(line.substr(2), std::to_string(next[h])) << "a line lost or out of order";
        next[h]++;
    }
    EXPECT_EQ(next[0], LINES);
    EXPECT_EQ(next[1], LINES);
}

// The same, each line in two writes as an exchange's is, its first piece
// and then its rest: a line holds one host's piece and that host's rest,
// or a piece or a rest alone (the other host's line came between), never
// one host's piece with the other's rest.
TEST_F(TwoWriters, PiecesOfOneHostAreNeverJoinedToTheOthers)
{
    const int LINES = 20000;
    writeLog("");
    // Both hosts start writing at once, so that their writes meet.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t hosts[2];
    for (int h = 0; h < 2; h++) {
        hosts[h] = fork();
        ASSERT_GE(hosts[h], 0);
        if (hosts[h] == 0) {
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);
            for (int k = 0; k < LINES; k++) {
                LogFile log = logOpen(LOG_MODE_EXCHANGE);
                logPrintf(log, "%c%d:", 'a' + h, k);
                logFlush(log);
                logPrintf(log, "%c%d\n", 'a' + h, k);
                logClose(log);
            }
            _exit(0);
        }
    }
    close(go[0]);
    close(go[1]);
    for (pid_t host : hosts) {
        int status = 0;
        ASSERT_EQ(waitpid(host, &status, 0), host);
    }
    int pieces[2] = {0, 0};
    int rests[2] = {0, 0};
    for (const std::string &line : test_support::linesOf(readLog())) {
        std::size_t colon = line.find(':');
        std::string piece = colon == std::string::npos ? "" : line.substr(0, colon);
        std::string rest = colon == std::string::npos ? line : line.substr(colon + 1);
        if (!piece.empty() && !rest.empty()) {
            ASSERT_EQ(piece, rest) << "two hosts' halves joined: " << line;
        }
        for (int part = 0; part < 2; part++) {
            const std::string &half = part == 0 ? piece : rest;
            if (half.empty()) {
                continue;
            }
            int h = half[0] - 'a';
            ASSERT_TRUE(h == 0 || h == 1) << "not a piece of either host: " << line;
            int *seen = part == 0 ? pieces : rests;
            ASSERT_EQ(half.substr(1), std::to_string(seen[h])) << "lost or out of order: " << line;
            seen[h]++;
        }
    }
    EXPECT_EQ(pieces[0], LINES);
    EXPECT_EQ(pieces[1], LINES);
    EXPECT_EQ(rests[0], LINES);
    EXPECT_EQ(rests[1], LINES);
}

// A disk that is full but for `roomBytes` more bytes of the log, for this
// process alone (RLIMIT_FSIZE; the signal a write past it raises is
// ignored), until roomAgain() or the end of the scope. Safe to call from
// the device's thread.
class FullDiskForTheLog {
public:
    explicit FullDiskForTheLog(int roomBytes)
    {
        struct stat log;
        off_t size = stat("debug.txt", &log) == 0 ? log.st_size : 0;
        previous_ = signal(SIGXFSZ, SIG_IGN);
        ok_ = getrlimit(RLIMIT_FSIZE, &normal_) == 0;
        struct rlimit full = normal_;
        full.rlim_cur = (rlim_t)size + (rlim_t)roomBytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &full) == 0;
    }
    ~FullDiskForTheLog()
    {
        roomAgain();
        signal(SIGXFSZ, previous_);
    }
    bool ok() const { return ok_; }
    void roomAgain()
    {
        if (ok_) {
            setrlimit(RLIMIT_FSIZE, &normal_);
        }
    }

private:
    struct rlimit normal_ = {};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

// Every line of the log is one of the link's whole lines.
void expectOnlyWholeLines(const std::string &log)
{
    for (const std::string &line : test_support::linesOf(log)) {
        LogLine parsed;
        LogLineKind kind = parseLogLine(line.data(), line.size(), &parsed);
        EXPECT_NE(kind, LOG_LINE_NOT_THE_BLOCKS) << "not a whole line: " << line;
        EXPECT_NE(kind, LOG_LINE_EXCHANGE_SENT) << "an exchange line cut short: " << line;
        EXPECT_NE(kind, LOG_LINE_EXCHANGE_RECEIVED) << "an exchange line cut short: " << line;
    }
}

struct FullDiskCase {
    const char *name;
    double stepTime;  // the step time the exchange logs when the disk is full
    int roomBytes;    // what is left on the disk then
};

class FullDisk : public LogOfTheHolder, public ::testing::WithParamInterface<FullDiskCase> {};

// A full disk: a line a piece of which could not be written leaves nothing
// of itself (what was written of it is taken back), and is not continued
// by its later pieces, even when those would fit; once there is room
// again, the next line, in a later call, is whole and on a line of its
// own. Every line the file holds is one of the link's whole lines.
TEST_P(FullDisk, LeavesNoPartLineInTheLog)
{
    const FullDiskCase &c = GetParam();
    holdThePort();
    std::string before = readLog();
    double rate = 0.0;
    double angle = 0.0;
    {
        FullDiskForTheLog full(c.roomBytes);
        ASSERT_TRUE(full.ok());
        exchangeSample(c.stepTime, 0.0, 1.0, &rate, &angle);
    }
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
    expectOnlyWholeLines(after);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(
        // Less room than any piece of the line takes.
        FullDiskCase{"roomForNoPiece", 0.02, 20},
        // A step time %f prints in 301 digits makes the first piece too long
        // for the room left, while the pieces after it would fit.
        FullDiskCase{"roomForTheLaterPiecesOnly", 1e300, 100},
        // The first piece, "0.020000(0.010000)\t00:00:00.000\t\t:" (34
        // bytes), is in the file while the exchange waits; the rest of the
        // line then finds room for a few bytes only.
        FullDiskCase{"roomForTheFirstPieceOnly", 0.02, 40}),
    [](const ::testing::TestParamInfo<FullDiskCase> &info) { return info.param.name; });
// clang-format on

struct FullDiskAtStartCase {
    const char *name;
    int roomBytes;  // what is left on the disk once the start has emptied the log
    std::vector<const char *>
        lines;  // the log's lines once the start is done, "N" the port's number
};

class FullDiskAtStart : public LogOfTheHolder,
                        public ::testing::WithParamInterface<FullDiskAtStartCase> {};

// The disk is full when a start begins and has room again once the device
// is greeted. Lines whose write failed are gone whole, and a failed write
// of whole lines costs nothing of the line after it: each line written
// once there was room is whole.
TEST_P(FullDiskAtStart, LosesOnlyTheLinesThatFoundNoRoom)
{
    const FullDiskAtStartCase &c = GetParam();
    writeLog("");
    FullDiskForTheLog full(c.roomBytes);
    ASSERT_TRUE(full.ok());
    device.startResponder([&full](const std::string &line) {
        full.roomAgain();
        return line == "***\r\n" ? std::string("OK\r\n") : std::string();
    });
    openSensorPort(5);
    device.stopResponder();
    ASSERT_NE(linkState.portHandle, PORT_NOT_OPEN);
    std::string expected;
    for (const char *line : c.lines) {
        expected += line == std::string("N")
                        ? "fopen success " + std::to_string((int)linkState.portHandle)
                        : std::string(line);
        expected += "\n";
    }
    EXPECT_EQ(readLog(), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FullDiskAtStart,
    ::testing::Values(
        FullDiskAtStartCase{"roomForNothing", 0, {"end init"}},
        FullDiskAtStartCase{"roomForTheFirstLine", 25, {"fopen; COM5, 115200 baud", "end init"}},
        // Room for part of the success line and "start sleep": both go, and
        // "end sleep" (10 bytes) fits where they were.
        FullDiskAtStartCase{"roomForPartOfTheNextTwoLines", 25 + 10,
                            {"fopen; COM5, 115200 baud", "end sleep", "end init"}}),
    [](const ::testing::TestParamInfo<FullDiskAtStartCase> &info) { return info.param.name; });
// clang-format on

}  // namespace
