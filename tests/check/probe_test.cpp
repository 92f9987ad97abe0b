// gyrotap-check probe against the virtual gyro and its faults, ports that
// name no device or no serial device, ports held by another program and a
// device the user may not open: the verdict line and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "check_harness.h"
#include "gyro_counts.h"
#include "pty_device.h"

namespace check_test {
namespace {

const std::string COM5 = "COM5 \\(COM5 -> /dev/pts/[0-9]+\\): ";
const std::string ROUND_TRIP = "round trip [0-9.]+ ms median, [0-9.]+ ms max";

// What the block decodes from the counts the device sent, as the probe
// prints it (the angle before any zero offset, wrapped).
std::string printedReading(const TraceRow &row)
{
    double angle = test_support::wrapAngle(test_support::angleOf(row.angleCount));
    char text[128];
    std::snprintf(text, sizeof text, "rate %f deg/s, angle %f deg",
                  test_support::rateOf(row.rateCount), angle);
    return text;
}

std::string escapedForRegex(const std::string &text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// ---- the virtual gyro, healthy and misbehaving --------------------------------------

struct FaultCase {
    const char *name;
    std::vector<std::string> gyro;   // options of the virtual gyro
    std::vector<std::string> probe;  // options of the probe after "probe 5"
    std::string verdict;             // after the heading, a pattern
    int exitCode;
};

class ProbeGyro : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProbeGyro, VerdictLineAndExitStatus)
{
    const FaultCase &c = GetParam();
    TempDir dir;
    std::string trace = dir.file("trace.csv");
    std::vector<std::string> gyroArgs = {"--trace", trace};
    gyroArgs.insert(gyroArgs.end(), c.gyro.begin(), c.gyro.end());
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5, gyroArgs));
    std::vector<std::string> args = {"probe", "5"};
    args.insert(args.end(), c.probe.begin(), c.probe.end());

    Outcome outcome = runCheck(args, dir.path());

    ASSERT_FALSE(outcome.timedOut) << outcome.out;
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + c.verdict)) << outcome.out;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out;
    EXPECT_EQ(outcome.err, "") << "progress only on a terminal";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeGyro,
    ::testing::Values(
        FaultCase{"healthy", {}, {"--quick"},
                  "answers like a gyro: 10 of 10 replies were readings; " + ROUND_TRIP, 0},
        FaultCase{"silent", {"--fault", "silent"}, {"--quick"},
                  "no answer to the greeting within 10 s", 1},
        FaultCase{"greetingUnanswered", {"--fault", "no-greeting-reply"}, {"--quick"},
                  "no answer to the greeting within 10 s", 1},
        FaultCase{"garbage", {"--fault", "garbage", "--fault-after", "2"}, {"--quick"},
                  "8 of 10 replies were not readings, e.g. \"\\?{12}\"", 1},
        FaultCase{"longLine", {"--fault", "long-line", "--fault-after", "2"},
                  {"--quick", "--exchanges", "4"},
                  "2 of 4 replies were not readings, e.g. \"[0-9A-F]{64}\"\\.\\.\\. \\(256 bytes\\)", 1},
        // A reply that ends with CR alone is as whole as one with CR LF:
        // it costs no wait.
        FaultCase{"noLineFeed", {"--fault", "no-linefeed", "--fault-after", "2"},
                  {"--quick", "--exchanges", "4"},
                  "answers like a gyro: 4 of 4 replies were readings; " + ROUND_TRIP + "$",
                  0},
        FaultCase{"twoLines", {"--fault", "two-lines"}, {"--quick", "--exchanges", "3"},
                  "answers like a gyro: 3 of 3 replies were readings; " + ROUND_TRIP +
                      "; [0-9]+ bytes that answered no request were dropped",
                  0},
        FaultCase{"disconnect", {"--fault", "disconnect", "--fault-after", "3"}, {"--quick"},
                  "the port failed at exchange 4 of 10 \\(Input/output error\\): the device has "
                  "gone away",
                  1},
        FaultCase{"silenceAfterGreeting", {"--fault", "silence-after"},
                  {"--quick", "--exchanges", "3"}, "no reply within 1 s to 3 of 3 requests", 1}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });
// clang-format on

// Devices the virtual gyro does not play, scripted on a pseudo-terminal:
// each answers the greeting, then request n with replies[n - 1] ("" for
// none), and nothing once the list runs out.
struct ScriptedCase {
    const char *name;
    std::vector<std::string> replies;
    std::string exchanges;
    std::string verdict;  // after the heading, a pattern
};

class ProbeScripted : public ::testing::TestWithParam<ScriptedCase> {};

TEST_P(ProbeScripted, VerdictLineAndExitStatus)
{
    const ScriptedCase &c = GetParam();
    TempDir dir;
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NE(device.linkAs(dir.path(), 5), "");
    size_t requests = 0;
    std::vector<std::string> replies = c.replies;
    device.startResponder([&requests, replies](const std::string &line) {
        if (line == "***\r\n") {
            return std::string("GYRO SCRIPTED\r\n");
        }
        return requests < replies.size() ? replies[requests++] : std::string();
    });

    Outcome outcome = runCheck({"probe", "5", "--quick", "--exchanges", c.exchanges}, dir.path());
    device.stopResponder();

    ASSERT_FALSE(outcome.timedOut) << outcome.out;
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + c.verdict)) << outcome.out;
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeScripted,
    ::testing::Values(
        // Some replies are garbage and the others never come: that is more
        // than a silent device, and the verdict says both.
        ScriptedCase{"garbageAndSilence", {"????????????\r\n", "", "????????????\r\n"}, "3",
                     "3 of 3 replies were not readings, e.g. \"\\?{12}\" "
                     "\\(1 of them nothing at all\\)"},
        ScriptedCase{"readingsAndSilence", {"00830001FFB8\r\n", ""}, "2",
                     "no reply within 1 s to 1 of 2 requests"}),
    [](const ::testing::TestParamInfo<ScriptedCase> &info) { return info.param.name; });
// clang-format on

// The round trips the probe shows are the device's, from a request to its
// reply, not the link's watch after the reply; a reading the link did not
// take is named so, with why.
struct TimedCase {
    const char *name;
    int replyMs;
    bool secondReading;   // each request gets another, different reading too
    std::string verdict;  // after the heading, a pattern
    int exitCode;
};

// A row prints as its name in gtest's messages.
void PrintTo(const TimedCase &row, std::ostream *out)
{
    *out << row.name;
}

class ProbeTimed : public ::testing::TestWithParam<TimedCase> {};

TEST_P(ProbeTimed, VerdictSaysWhatTheDeviceDid)
{
    const TimedCase &c = GetParam();
    TempDir dir;
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NE(device.linkAs(dir.path(), 5), "");
    device.startResponder([&c](const std::string &line) {
        if (line == "***\r\n") {
            return std::string("GYRO SCRIPTED\r\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.replyMs));
        std::string reply = test_support::replyLine(131, 131000);
        return c.secondReading ? reply + test_support::replyLine(262, 0) : reply;
    });
    Outcome outcome = runCheck({"probe", "5", "--quick", "--exchanges", "5"}, dir.path());
    device.stopResponder();
    ASSERT_FALSE(outcome.timedOut) << outcome.out;
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + c.verdict)) << outcome.out;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeTimed,
    ::testing::Values(
        // The watch for quiet after the first replies (50 ms) is not the
        // device's: 20 ms it is, give or take the machine's own delays.
        TimedCase{"roundTripIsTheDevices", 20, false,
                  "answers like a gyro: 5 of 5 replies were readings; round trip 2[0-9]\\.[0-9] ms "
                  "median, [2-9][0-9]\\.[0-9] ms max$", 0},
        TimedCase{"twoReadingsForEachRequest", 0, true,
                  "5 of 5 readings were not taken \\(another line came with it\\)", 1}),
    [](const ::testing::TestParamInfo<TimedCase> &info) { return info.param.name; });
// clang-format on

// Each exchange line shows what went and came and the block's decoding of
// it, against what the device's trace says it sent.
struct CommandCase {
    const char *name;
    std::vector<std::string> probe;
    int command;
    size_t exchanges;
};

class ProbeExchanges : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ProbeExchanges, ShowTheDevicesRepliesDecodedAsTheBlockDecodesThem)
{
    const CommandCase &c = GetParam();
    TempDir dir;
    std::string trace = dir.file("trace.csv");
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5, {"--trace", trace}));
    std::vector<std::string> args = {"probe", "5", "--quick"};
    args.insert(args.end(), c.probe.begin(), c.probe.end());
    Outcome outcome = runCheck(args, dir.path());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out;

    std::vector<TraceRow> rows = readTraceRows(trace);
    ASSERT_EQ(rows.size(), c.exchanges);
    std::vector<std::string> shown;
    for (const std::string &line : linesOf(outcome.out)) {
        if (line.rfind("exchange ", 0) == 0) {
            shown.push_back(line);
        }
    }
    ASSERT_EQ(shown.size(), c.exchanges) << outcome.out;
    std::string request = "\"" + std::to_string(c.command) + "\\\\r\\\\n\"";
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].command, c.command);
        std::string pattern = "exchange " + std::to_string(k + 1) + ": sent " + request +
                              ", received \"" + rows[k].escaped +
                              "\" in [0-9.]+ ms: " + escapedForRegex(printedReading(rows[k]));
        EXPECT_TRUE(matches(shown[k], pattern)) << shown[k] << "\n" << pattern;
    }
    EXPECT_NE(
        outcome.out.find("greeting \"***\\r\\n\" answered: \"GYRO VIRTUAL 1\"\n"
                         "each angle below is the device's, as debug.txt logs it; the "
                         "block's angle output is relative to the first reading of its run\n"),
        std::string::npos)
        << outcome.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeExchanges,
    ::testing::Values(CommandCase{"holdsTheTableStill", {}, 0, 10},
                      CommandCase{"drivesTheTable", {"--command", "200", "--exchanges", "3"}, 200, 3},
                      CommandCase{"oneExchange", {"--exchanges", "1"}, 0, 1}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return info.param.name; });
// clang-format on

// With stderr on a terminal, the pauses and the wait for the greeting's
// answer are shown while they last; the block's own pauses are waited out.
TEST(ProbeOnATerminal, ShowsProgressThroughTheBlocksPauses)
{
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    Child child{{checkPath(), "probe", "5", "--exchanges", "2"}, dir.path(), 30000};
    child.stderrOnTerminal = true;
    Outcome outcome = test_support::run(child);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_GE(outcome.seconds, 9.9) << "the 2 s and 8 s pauses of the block's start";
    for (const char *shown : {"letting the device boot before the greeting, ",
                              "sent the greeting, waiting for its answer, ",
                              "letting the device settle after the greeting, ", " s left"}) {
        EXPECT_NE(outcome.err.find(shown), std::string::npos) << shown << "\n" << outcome.err;
    }
    EXPECT_EQ(outcome.out.find('\r'), std::string::npos) << "progress went to stdout";
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + "answers like a gyro: 2 of 2 .*"));
}

// Ctrl-C during a long probe: a real SIGINT to the probe once it has made
// a few exchanges ends them after the one under way, and the verdict is
// that of the exchanges made, as ping gives its figures.
TEST(ProbeInterrupted, GivesTheVerdictOfTheExchangesSoFar)
{
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    Child child{{checkPath(), "probe", "5", "--quick", "--exchanges", "100000"}, dir.path(), 60000};
    bool sent = false;
    Outcome outcome = test_support::runWatched(child, [&sent](const test_support::Running &run) {
        if (!sent && run.out.find("exchange 5:") != std::string::npos) {
            sent = kill(run.pid, SIGINT) == 0;
        }
    });
    ASSERT_TRUE(sent) << outcome.out;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_GE(lines.size(), 2u);
    std::smatch made;
    std::regex said("interrupted by SIGINT after ([0-9]+) of 100000 exchanges");
    ASSERT_TRUE(std::regex_match(lines[lines.size() - 2], made, said)) << outcome.out;
    long count = std::stol(made[1]);
    EXPECT_GE(count, 5);
    EXPECT_LT(count, 100000);
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 +
                                                   "answers like a gyro: " + std::to_string(count) +
                                                   " of " + std::to_string(count) +
                                                   " replies were "
                                                   "readings; " +
                                                   ROUND_TRIP))
        << outcome.out;
    EXPECT_EQ(lines[lines.size() - 3].rfind("exchange " + std::to_string(count) + ": ", 0), 0u)
        << "every exchange made is shown before the verdict\n"
        << outcome.out;
}

// A device left in a streaming mode sends valid lines without pause: no
// reply can be told from them, so the probe sends no request into them and
// says why, as the block's steps would.
TEST(ProbeStreaming, SaysTheDeviceSendsUnaskedLinesAndFails)
{
    TempDir dir;
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NE(device.linkAs(dir.path(), 5), "");
    std::atomic<bool> stop{false};
    // Lines back to back, as fast as the pseudo-terminal takes them, as a
    // device streaming at its full line speed sends them: whenever the link
    // looks, more has come.
    std::thread stream([&device, &stop] {
        std::string lines;
        for (int k = 0; k < 16; ++k) {
            lines += test_support::replyLine(131, 131000);
        }
        while (!stop) {
            device.send(lines);
        }
    });
    device.startResponder([](const std::string &line) {
        return line == "***\r\n" ? std::string("OK\r\n") : test_support::replyLine(262, 0);
    });
    Outcome outcome = runCheck({"probe", "5", "--quick", "--exchanges", "3"}, dir.path());
    stop = true;
    stream.join();
    device.stopResponder();
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
    EXPECT_TRUE(matches(lastLine(outcome.out),
                        COM5 + "the device sends unasked lines without pause: the line never went "
                               "quiet for [1-3] of 3 requests, .*"))
        << outcome.out;
    EXPECT_EQ(outcome.out.find("answers like a gyro"), std::string::npos) << outcome.out;
}

// ---- ports that name no device, or no serial device -----------------------------------

struct PathCase {
    const char *name;
    int port;
    std::function<void(const std::string &dir)> arrange;
    std::string verdict;  // the whole line, a pattern; <dir> stands for the folder
};

class ProbePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProbePath, IsFailure1WithItsReason)
{
    const PathCase &c = GetParam();
    TempDir dir;
    c.arrange(dir.path());
    Outcome outcome = runCheck({"probe", std::to_string(c.port), "--quick"}, dir.path());
    std::string verdict = std::regex_replace(c.verdict, std::regex("<dir>"), dir.path());
    EXPECT_TRUE(matches(lastLine(outcome.out), verdict)) << outcome.out << "\n" << verdict;
    EXPECT_NE(outcome.out.find("the block's start logs \"fopen failure 1\" here\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_LT(outcome.seconds, 5.0) << "a port that does not open is said at once";
}

void nothing(const std::string &)
{
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbePath,
    ::testing::Values(
        PathCase{"noSuchPort", 0, nothing, "COM0 \\(COM0\\): no such device"},
        PathCase{"lowestNumber", -128, nothing, "COM-128 \\(COM-128\\): no such device"},
        PathCase{"linkToNothing", 9,
                 [](const std::string &dir) {
                     (void)!symlink("/nonexistent/ttyACM0", (dir + "/COM9").c_str());
                 },
                 "COM9 \\(COM9 -> /nonexistent/ttyACM0\\): no such device"},
        PathCase{"linkToARegularFile", 7,
                 [](const std::string &dir) {
                     test_support::writeFile(dir + "/data.txt", "00830001FFB8\r\n");
                     (void)!symlink((dir + "/data.txt").c_str(), (dir + "/COM7").c_str());
                 },
                 "COM7 \\(COM7 -> <dir>/data.txt\\): not a serial device \\(a regular file\\)"},
        PathCase{"folder", 8, [](const std::string &dir) { mkdir((dir + "/COM8").c_str(), 0755); },
                 "COM8 \\(COM8\\): not a serial device \\(a folder\\)"},
        // A FIFO opens at once without blocking, and is no terminal.
        PathCase{"fifo", 6, [](const std::string &dir) { mkfifo((dir + "/COM6").c_str(), 0644); },
                 "COM6 \\(COM6\\): not a serial device \\(a FIFO\\)"},
        PathCase{"deviceThatIsNoTerminal", 4,
                 [](const std::string &dir) {
                     (void)!symlink("/dev/null", (dir + "/COM4").c_str());
                 },
                 "COM4 \\(COM4 -> /dev/null\\): not a serial device"}),
    [](const ::testing::TestParamInfo<PathCase> &info) { return info.param.name; });
// clang-format on

// ---- a port someone else holds, a device this user may not open ------------------------

enum class Hold { LOCK, EXCLUSIVE, BLOCK, FORBIDDEN };

struct HoldCase {
    const char *name;
    Hold hold;
    bool unprivileged;    // the probe runs as an unprivileged user
    std::string verdict;  // after the heading; <pid> stands for the holder's
};

class ProbeHeld : public ::testing::TestWithParam<HoldCase> {};

TEST_P(ProbeHeld, SaysWhoHoldsItOrWhyItMayNotBeOpened)
{
    const HoldCase &c = GetParam();
    uid_t user = c.unprivileged ? unprivilegedUser() : (uid_t)-1;
    ProgramsFor programs(user);
    ASSERT_TRUE(programs.ok());
    TempDir dir(true);  // where another user can reach COM5
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    const std::string &slave = gyro.slavePath();
    // The pty is its creator's alone; what the case does not forbid, it
    // opens to the probe's user.
    ASSERT_EQ(chmod(slave.c_str(), 0666), 0);

    Holder holder;
    std::string expected = c.verdict;
    if (c.hold == Hold::LOCK || c.hold == Hold::EXCLUSIVE) {
        // A holder in exclusive mode is named only to a user who may look
        // into its open files: one of the same user.
        uid_t holderUser = c.hold == Hold::EXCLUSIVE ? user : (uid_t)-1;
        ASSERT_TRUE(
            holder.start(c.hold == Hold::LOCK ? "lock" : "exclusive", slave, holderUser, programs));
    } else if (c.hold == Hold::BLOCK) {
        ASSERT_TRUE(holder.startBlock(dir.path(), 5));
    } else {
        std::string reason = closeDeviceToTheUser(slave);
        if (!reason.empty()) {
            expected = reason;
        }
    }
    expected = std::regex_replace(expected, std::regex("<pid>"), std::to_string(holder.pid()));

    Outcome outcome = runCheck({"probe", "5", "--quick"}, dir.path(), user);

    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + expected)) << outcome.out << "\n" << expected;
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("the block's start logs \"fopen failure 1\" here\n"),
              std::string::npos);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeHeld,
    ::testing::Values(
        HoldCase{"lockedByATerminalProgram", Hold::LOCK, false, "held by process <pid> \\(port_holder\\)"},
        HoldCase{"lockedForAnUnprivilegedUser", Hold::LOCK, true,
                 "held by process <pid> \\(port_holder\\)"},
        HoldCase{"heldByTheBlockInItsStart", Hold::BLOCK, false,
                 "held by process <pid> \\(gyrotap-sim\\)"},
        // Root is not kept out by a tty's exclusive mode: as root the probe
        // runs as an unprivileged user, as the holder does.
        HoldCase{"exclusiveMode", Hold::EXCLUSIVE, true,
                 "held in the tty's exclusive mode; it is open in process(es)? .*<pid> "
                 "\\(port_holder\\).*"},
        HoldCase{"permissionDenied", Hold::FORBIDDEN, true,
                 "permission denied: add your user to the group dialout, then log in again"}),
    [](const ::testing::TestParamInfo<HoldCase> &info) { return info.param.name; });
// clang-format on

// ---- others that claim the line ---------------------------------------------------------

// A UUCP lock file of the test's own, as minicom writes one: in /run/lock
// (every user may write there), named after the pseudo-terminal, which is
// the test's while it runs; removed at the end.
class LockFile {
public:
    bool write(const std::string &name, long pid)
    {
        path_ = "/run/lock/" + name;
        char text[16];
        std::snprintf(text, sizeof text, "%10ld\n", pid);
        test_support::writeFile(path_, text);
        return test_support::readFile(path_) == text;
    }
    ~LockFile()
    {
        if (!path_.empty()) {
            std::remove(path_.c_str());
        }
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

enum class Claim { OPEN, LOCK_FILE, LOCK_FILE_OF_LOCKDEV, STALE_LOCK_FILE };

struct ClaimCase {
    const char *name;
    Claim claim;
    bool unprivileged;    // the probe, and a holder that has the device open, run so
    std::string said;     // a line before the verdict, a pattern; <pid>, <file>
    std::string verdict;  // after the heading, a pattern
    int exitCode;
};

class ProbeClaimed : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ProbeClaimed, SaysWhoElseUsesTheLine)
{
    const ClaimCase &c = GetParam();
    uid_t user = c.unprivileged ? unprivilegedUser() : (uid_t)-1;
    ProgramsFor programs(user);
    ASSERT_TRUE(programs.ok());
    TempDir dir(true);
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    const std::string &slave = gyro.slavePath();
    ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
    std::string index = slave.substr(slave.rfind('/') + 1);

    Holder holder;
    test_support::Background other;
    LockFile lock;
    pid_t pid = -1;
    if (c.claim == Claim::OPEN) {
        ASSERT_TRUE(holder.start("open", slave, user, programs));
        pid = holder.pid();
    } else {
        // A program that names itself in the lock file, as minicom does; a
        // stale lock names one that has ended.
        ASSERT_TRUE(other.start(Child{{"/bin/sleep", "60"}}));
        pid = other.pid();
        if (c.claim == Claim::STALE_LOCK_FILE) {
            other.stop(SIGKILL);
        }
        std::string name =
            c.claim == Claim::LOCK_FILE_OF_LOCKDEV ? "LCK..pts_" + index : "LCK.." + index;
        if (!lock.write(name, pid)) {
            GTEST_SKIP() << "/run/lock cannot be written here";
        }
    }

    Outcome outcome = runCheck({"probe", "5", "--quick", "--exchanges", "2"}, dir.path(), user);

    auto filled = [&](std::string pattern) {
        pattern = std::regex_replace(pattern, std::regex("<pid>"), std::to_string(pid));
        return std::regex_replace(pattern, std::regex("<file>"), escapedForRegex(lock.path()));
    };
    std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_GE(lines.size(), 2u) << outcome.out;
    EXPECT_TRUE(matches(lines[1], filled(c.said))) << outcome.out << "\n" << filled(c.said);
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + filled(c.verdict))) << outcome.out << "\n"
                                                                          << filled(c.verdict);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out;
}

const std::string OPEN_WARNING =
    "warning: the device is open in process <pid> \\(port_holder\\), which takes no lock: the "
    "block would share the line with it, and a reply it reads is lost to the block; close it "
    "first";
const std::string LOCKED =
    "locked by process <pid> \\(sleep\\) in its lock file <file>: close that program first; the "
    "probe leaves a locked line alone";
const std::string OPENS_ALL_THE_SAME =
    "the block's start would open it all the same \\(it looks at no lock file\\) and share the "
    "line with that process";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeClaimed,
    ::testing::Values(
        ClaimCase{"openWithoutALock", Claim::OPEN, false, OPEN_WARNING,
                  "answers like a gyro: 2 of 2 replies were readings; " + ROUND_TRIP +
                      "; it is open in process <pid> \\(port_holder\\) too, without a lock", 0},
        ClaimCase{"openWithoutALockForAnUnprivilegedUser", Claim::OPEN, true, OPEN_WARNING,
                  "answers like a gyro: 2 of 2 replies were readings; " + ROUND_TRIP +
                      "; it is open in process <pid> \\(port_holder\\) too, without a lock", 0},
        ClaimCase{"lockFileOfALiveProcess", Claim::LOCK_FILE, false, OPENS_ALL_THE_SAME, LOCKED, 1},
        // Another user's process, which this user may not signal, is alive.
        ClaimCase{"lockFileOfALiveProcessForAnUnprivilegedUser", Claim::LOCK_FILE, true,
                  OPENS_ALL_THE_SAME, LOCKED, 1},
        ClaimCase{"lockFileNamedAsLockdevNamesIt", Claim::LOCK_FILE_OF_LOCKDEV, false,
                  OPENS_ALL_THE_SAME, LOCKED, 1},
        ClaimCase{"staleLockFile", Claim::STALE_LOCK_FILE, true,
                  "note: the lock file <file> names process <pid>, which has ended: a stale lock, "
                  "left as it is",
                  "answers like a gyro: 2 of 2 replies were readings; " + ROUND_TRIP, 0}),
    [](const ::testing::TestParamInfo<ClaimCase> &info) { return info.param.name; });
// clang-format on

// ---- the command line ------------------------------------------------------------------

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::string message;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsRefusedWithStatus2AndSaysWhy)
{
    const UsageCase &c = GetParam();
    TempDir dir;
    Outcome outcome = runCheck(c.args, dir.path());
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "gyrotap-check: " + c.message + "\nTry 'gyrotap-check --help'.\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Usage,
    ::testing::Values(
        UsageCase{"noCommand", {}, "which command: ports, probe or log?"},
        UsageCase{"unknownCommand", {"check"}, "unknown command \"check\""},
        UsageCase{"probeWithoutNumber", {"probe"}, "probe needs a port: a number, COMn or a device path"},
        UsageCase{"portOutOfRange", {"probe", "128"},
                  "\"128\" is no port: give a number from -128 to 127, COMn, or a device path such as "
                  "/dev/ttyUSB0"},
        UsageCase{"comOutOfRange", {"probe", "COM-129"}, "\"COM-129\" is no port: give a number from -128 to 127, "
                  "COMn, or a device path such as /dev/ttyUSB0"},
        UsageCase{"pathMissing", {"probe", "/dev/nonexistent-tty"},
                  "\"/dev/nonexistent-tty\": no such device (No such file or directory); give a number "
                  "from -128 to 127, COMn, or a device path such as /dev/ttyUSB0"},
        // No link would make these the sensor's port.
        UsageCase{"pathNoTerminal", {"probe", "/dev/null"},
                  "\"/dev/null\" is not a serial device (no terminal device); give a serial port: a "
                  "number from -128 to 127, COMn, or a device path such as /dev/ttyUSB0"},
        UsageCase{"pathRegularFile", {"probe", "/etc/hostname"},
                  "\"/etc/hostname\" is not a serial device (a regular file); give a serial port: a "
                  "number from -128 to 127, COMn, or a device path such as /dev/ttyUSB0"},
        UsageCase{"noExchanges", {"probe", "5", "--exchanges", "0"},
                  "bad value for --exchanges: \"0\" (a whole number, 1 to 100000)"},
        UsageCase{"commandOutOfRange", {"probe", "5", "--command", "300"},
                  "bad value for --command: \"300\" (a whole number, 0 to 255)"},
        UsageCase{"portOptionWithoutValue", {"probe", "--port"}, "option --port needs a value"},
        UsageCase{"twoPorts", {"probe", "--port", "5", "--port=6"}, "probe takes one port"},
        UsageCase{"diffWithAnOption", {"log", "--diff", "a.txt", "b.txt", "--csv"},
                  "log --diff takes the two logs and no option: \"--csv\""},
        UsageCase{"diffWithAnOptionBeforeIt", {"log", "--plot", "p.png", "--diff", "a.txt", "b.txt"},
                  "log --diff takes the two logs and no option: \"--plot\""},
        UsageCase{"unknownOption", {"probe", "5", "--baud", "9600"}, "unknown option --baud"},
        UsageCase{"optionWithoutValue", {"probe", "5", "--exchanges"},
                  "option --exchanges needs a value"},
        UsageCase{"flagWithAValue", {"probe", "5", "--quick=no"}, "option --quick takes no value"},
        UsageCase{"logWithoutFile", {"log"},
                  "log needs the file to read, for example: gyrotap-check log debug.txt"},
        UsageCase{"portsWithArgument", {"ports", "5"}, "ports takes no arguments"}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return info.param.name; });
// clang-format on

// The port as the operand anywhere among the options, or as --port, as
// gyrotap-sim takes it.
struct ArgumentsCase {
    const char *name;
    std::vector<std::string> args;  // after "probe"
};

class ProbeArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ProbeArguments, NameThePortEitherWay)
{
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    std::vector<std::string> args = {"probe"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Outcome outcome = runCheck(args, dir.path());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_TRUE(matches(lastLine(outcome.out), COM5 + "answers like a gyro: 2 of 2 .*"))
        << outcome.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeArguments,
    ::testing::Values(ArgumentsCase{"portFirst", {"5", "--quick", "--exchanges", "2"}},
                      ArgumentsCase{"portLast", {"--quick", "--exchanges", "2", "5"}},
                      ArgumentsCase{"portOption", {"--port", "5", "--quick", "--exchanges", "2"}},
                      ArgumentsCase{"portOptionWithEquals", {"--quick", "--exchanges=2", "--port=COM5"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase> &info) { return info.param.name; });
// clang-format on

TEST(Help, IsPrintedWithStatus0)
{
    TempDir dir;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"probe", "--help"}, {"log", "-h"}}) {
        Outcome outcome = runCheck(args, dir.path());
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out.rfind("usage: gyrotap-check ports\n", 0), 0u) << outcome.out;
    }
}

}  // namespace
}  // namespace check_test
