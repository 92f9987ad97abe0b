// Both tools as a user runs them on a real port: the port named as users
// name it, and gyrotap-sim on a port whose setup fails, which must say the
// reason gyrotap-check probe gives, the probe to run, and end with status 1;
// and a log it did not write must tell it nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "check_harness.h"

namespace check_test {
namespace {

// gyrotap-sim with the fast module, and gyrotap-check, where `user` can run
// them.
class ToolsFor : public test_support::ProgramsFor {
public:
    explicit ToolsFor(uid_t user)
        : test_support::ProgramsFor(user, {simPath(), fastModulePath(), test_support::libmxPath(),
                                           test_support::libmexPath(), checkPath()}),
          user_(user)
    {
    }

    Outcome sim(const std::string &dir, const std::vector<std::string> &args) const
    {
        Child child{{path(simPath()), "--module", path(fastModulePath())}, dir, 30000, user_};
        child.args.insert(child.args.end(), args.begin(), args.end());
        child.env = env();
        return test_support::run(child);
    }

    Outcome check(const std::string &dir, const std::vector<std::string> &args) const
    {
        Child child{{path(checkPath())}, dir, 30000, user_};
        child.args.insert(child.args.end(), args.begin(), args.end());
        return test_support::run(child);
    }

private:
    uid_t user_;
};

std::string withoutLastNewline(std::string text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// ---- the port as users name it ------------------------------------------------

struct NameCase {
    const char *name;
    // The name given, from the folder and the virtual gyro's device;
    // the gyro publishes COM5 in the folder.
    std::function<std::string(const std::string &dir, const std::string &device)> portName;
};

class PortName : public ::testing::TestWithParam<NameCase> {};

// Each form reaches the device the virtual gyro serves as COM5, in both
// tools: the probe's verdict and the sim's readings.
TEST_P(PortName, ReachesTheDeviceInBothTools)
{
    const NameCase &c = GetParam();
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    std::string name = c.portName(dir.path(), gyro.slavePath());
    ToolsFor tools((uid_t)-1);

    Outcome probe = tools.check(dir.path(), {"probe", name, "--quick", "--exchanges", "2"});
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_TRUE(
        matches(lastLine(probe.out), "COM5 \\(COM5 -> .*\\): answers like a gyro: 2 of 2 .*"))
        << probe.out;

    Outcome sim = tools.sim(dir.path(), {"--port", name, "--steps", "3"});
    EXPECT_EQ(sim.exitCode, 0) << sim.err;
    // The device the number resolved to, as the probe names it.
    EXPECT_NE(sim.err.find("gyrotap-sim: port COM5 (COM5 -> " + gyro.slavePath() + "), as it is\n"),
              std::string::npos)
        << sim.err;
    EXPECT_NE(sim.err.find("3 rows, 3 readings, 0 NaN"), std::string::npos) << sim.err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PortName,
    ::testing::Values(
        NameCase{"number", [](const std::string &, const std::string &) { return "5"; }},
        NameCase{"comName", [](const std::string &, const std::string &) { return "COM5"; }},
        NameCase{"comNameLowerCase", [](const std::string &, const std::string &) { return "com5"; }},
        // The device itself: the COM number whose link leads to it.
        NameCase{"devicePath", [](const std::string &, const std::string &device) { return device; }},
        // A stable name, as /dev/serial/by-id/ has them: a link to the device.
        NameCase{"byIdLink",
                 [](const std::string &dir, const std::string &device) {
                     std::string byId = dir + "/by-id";
                     mkdir(byId.c_str(), 0755);
                     std::string link = byId + "/usb-Virtual_Gyro_0001-if00";
                     EXPECT_EQ(symlink(device.c_str(), link.c_str()), 0);
                     return link;
                 }}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return info.param.name; });
// clang-format on

// A device that no COM number reaches: both tools refuse it with the link
// that gives it one, and that link then works as said.
TEST(PortName, UnreachedDeviceGetsTheLinkThatReachesIt)
{
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    std::string device = gyro.slavePath();
    ASSERT_EQ(unlink(dir.file("COM5").c_str()), 0)
        << "the gyro's own link goes: no number reaches it";
    ToolsFor tools((uid_t)-1);
    std::string advice = "no COM number reaches " + device +
                         "; give it one with a link in the folder the block runs in: ln -s " +
                         device + " COM97, then --port 97";

    Outcome probe = tools.check(dir.path(), {"probe", device, "--quick"});
    EXPECT_EQ(probe.exitCode, 2);
    EXPECT_EQ(probe.err.rfind("gyrotap-check: " + advice + "\n", 0), 0u) << probe.err;
    Outcome sim = tools.sim(dir.path(), {"--port", device, "--steps", "1"});
    EXPECT_EQ(sim.exitCode, 2);
    EXPECT_EQ(sim.err.rfind("gyrotap-sim: --port: " + advice + "\n", 0), 0u) << sim.err;

    ASSERT_EQ(symlink(device.c_str(), dir.file("COM97").c_str()), 0);
    Outcome linked = tools.sim(dir.path(), {"--port", "97", "--steps", "2"});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_NE(linked.err.find("2 rows, 2 readings, 0 NaN"), std::string::npos) << linked.err;
}

// The fixed mapping: a device path of it is its COM number, where the
// machine has such a device.
TEST(PortName, MappedDevicePathIsItsNumber)
{
    struct stat device;
    if (stat("/dev/ttyS0", &device) != 0) {
        GTEST_SKIP() << "no /dev/ttyS0 here";
    }
    TempDir dir;
    ToolsFor tools((uid_t)-1);
    Outcome sim = tools.sim(dir.path(), {"--port", "/dev/ttyS0", "--steps", "1"});
    EXPECT_NE(sim.err.find("gyrotap-sim: port COM1 (/dev/ttyS0), as it is\n"), std::string::npos)
        << sim.err;
}

// ---- a start that fails ---------------------------------------------------------

enum class Trouble { MISSING, LOCKED, FORBIDDEN };

struct FailureCase {
    const char *name;
    Trouble trouble;
    bool unprivileged;   // both tools run as an unprivileged user
    std::string reason;  // a pattern; <pid> stands for the holder's
};

class SimStartFailure : public ::testing::TestWithParam<FailureCase> {};

// The sim's reason is the probe's verdict, the same code: compared with
// what gyrotap-check probe says of the same port, as the same user.
TEST_P(SimStartFailure, SaysTheProbesReasonAndTheProbeAndFails)
{
    const FailureCase &c = GetParam();
    uid_t user = c.unprivileged ? unprivilegedUser() : (uid_t)-1;
    ToolsFor tools(user);
    ASSERT_TRUE(tools.ok());
    ProgramsFor holderPrograms((uid_t)-1);
    TempDir dir(true);
    Gyro gyro;
    Holder holder;
    std::string reason = c.reason;
    if (c.trouble != Trouble::MISSING) {
        ASSERT_TRUE(gyro.start(dir.path(), 5));
        ASSERT_EQ(chmod(gyro.slavePath().c_str(), 0666), 0);
    }
    if (c.trouble == Trouble::LOCKED) {
        ASSERT_TRUE(holder.start("lock", gyro.slavePath(), (uid_t)-1, holderPrograms));
    } else if (c.trouble == Trouble::FORBIDDEN) {
        std::string own = closeDeviceToTheUser(gyro.slavePath());
        if (!own.empty()) {
            reason = own;
        }
    }
    reason = std::regex_replace(reason, std::regex("<pid>"), std::to_string(holder.pid()));

    // A number that names nothing but the folder's link, on any machine.
    std::string port = c.trouble == Trouble::MISSING ? "99" : "5";
    Outcome sim = tools.sim(dir.path(), {"--port", port, "--steps", "500"});
    Outcome probe = tools.check(dir.path(), {"probe", port, "--quick"});

    EXPECT_EQ(sim.exitCode, 1) << sim.err;
    EXPECT_LT(sim.seconds, 10.0);
    std::string verdict = lastLine(probe.out);
    std::string probeReason = verdict.substr(verdict.find("): ") + 3);
    EXPECT_TRUE(matches(probeReason, reason)) << probe.out << "\n" << reason;
    EXPECT_NE(sim.err.find("gyrotap-sim: the block could not set up COM" + port +
                           ": debug.txt says \"fopen failure 1\": " + probeReason + "\n"),
              std::string::npos)
        << sim.err << "\nprobe: " << probeReason;
    EXPECT_EQ(lastLine(withoutLastNewline(sim.err)),
              "gyrotap-sim: for more: gyrotap-check probe " + port)
        << sim.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimStartFailure,
    ::testing::Values(
        FailureCase{"missing", Trouble::MISSING, false, "no such device"},
        FailureCase{"missingForAnUnprivilegedUser", Trouble::MISSING, true, "no such device"},
        FailureCase{"held", Trouble::LOCKED, false, "held by process <pid> \\(port_holder\\)"},
        FailureCase{"heldForAnUnprivilegedUser", Trouble::LOCKED, true,
                    "held by process <pid> \\(port_holder\\)"},
        FailureCase{"noPermission", Trouble::FORBIDDEN, true,
                    "permission denied: add your user to the group dialout, then log in again"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// A read-only debug.txt left by an old run that ended in a setup failure:
// this start could not write it, so the sim claims none of its lines, says
// that the log was not written, and finds the reason itself.
TEST(SimStartFailure, StaleReadOnlyLogIsNotThisStarts)
{
    uid_t user = unprivilegedUser();
    ToolsFor tools(user);
    ASSERT_TRUE(tools.ok());
    TempDir dir(true);
    std::string stale = "fopen; /dev/ttyUSB0, 115200 baud\nfopen failure 4\n";
    test_support::writeFile(dir.file("debug.txt"), stale);
    ASSERT_EQ(chmod(dir.file("debug.txt").c_str(), 0444), 0);

    Outcome sim = tools.sim(dir.path(), {"--port", "99", "--steps", "3"});

    EXPECT_EQ(sim.err.find("fopen failure 4"), std::string::npos) << sim.err;
    EXPECT_NE(sim.err.find("gyrotap-sim: the block wrote no debug.txt here: it is read-only\n"),
              std::string::npos)
        << sim.err;
    EXPECT_EQ(
        lastLine(withoutLastNewline(sim.err)),
        "gyrotap-sim: 3 of 3 rows NaN; with no log to tell why: COM99: no such device; for more: "
        "gyrotap-check probe 99");
    EXPECT_EQ(sim.exitCode, 1);
    EXPECT_EQ(test_support::readFile(dir.file("debug.txt")), stale);
}

// A folder the user cannot write: no log, and the sim says why.
TEST(SimStartFailure, UnwritableFolderIsSaid)
{
    uid_t user = unprivilegedUser();
    ToolsFor tools(user);
    ASSERT_TRUE(tools.ok());
    TempDir dir(true);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);

    Outcome sim = tools.sim(dir.path(), {"--port", "99", "--steps", "2"});

    EXPECT_NE(sim.err.find(
                  "gyrotap-sim: the block wrote no debug.txt here: this folder cannot be written: "
                  "Permission denied\n"),
              std::string::npos)
        << sim.err;
    EXPECT_EQ(sim.exitCode, 1);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
}

// ---- two hosts in one folder ------------------------------------------------------

// A second run in the folder of a run that holds the port is refused it:
// while the first run's start lets the device settle (the module as
// delivered, whose start lasts its 10 s), or while an exchange of the
// first run waits for a slow device's reply, so that the refused start's
// lines come between the two pieces of that exchange's line. Each run
// tells its own start's outcome from its own lines, the refused one names
// the other as the holder, and the log's report reads both runs.
struct TwoHostsCase {
    const char *name;
    bool realModule;                // the first run's module: as delivered, or the fast one
    std::vector<std::string> gyro;  // the virtual gyro's options
    std::string shows;              // what the log shows before the second run begins
    size_t showsTimes;
    long steps;  // the first run's
};

class TwoHosts : public ::testing::TestWithParam<TwoHostsCase> {};

size_t countOf(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST_P(TwoHosts, InOneFolderEachTellsItsOwnStart)
{
    const TwoHostsCase &c = GetParam();
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5, c.gyro));
    std::string module = c.realModule ? test_support::realModulePath() : fastModulePath();
    Child first{{simPath(), "--module", module, "--port", "5", "--steps", std::to_string(c.steps)},
                dir.path(),
                60000};
    Outcome second;
    pid_t firstPid = -1;
    Outcome outcome = test_support::runWatched(first, [&](const test_support::Running &running) {
        if (firstPid >= 0) {
            return;
        }
        std::string log = test_support::readFile(dir.file("debug.txt"));
        if (countOf(log, c.shows) >= c.showsTimes) {
            firstPid = running.pid;
            second = runBlock(dir.path(), {"--port", "5", "--steps", "3"});
        }
    });

    ASSERT_GE(firstPid, 0) << "the first run ended before the second began\n" << outcome.err;
    std::string counts =
        std::to_string(c.steps) + " rows, " + std::to_string(c.steps) + " readings, 0 NaN";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(counts), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("could not set up"), std::string::npos) << outcome.err;

    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find("3 rows, 0 readings, 3 NaN"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("gyrotap-sim: the block could not set up COM5: debug.txt says "
                              "\"fopen failure 1\": held by process " +
                              std::to_string(firstPid) +
                              " (gyrotap-sim)\n"
                              "gyrotap-sim: process " +
                              std::to_string(firstPid) +
                              " (gyrotap-sim) holds it from this folder: run each host in a "
                              "folder of its own (another COM number here would still share this "
                              "folder's debug.txt, which each start that gets a port empties)\n"
                              "gyrotap-sim: for more: gyrotap-check probe 5\n"),
              std::string::npos)
        << second.err;

    std::string log = test_support::readFile(dir.file("debug.txt"));
    Outcome report = runCheck({"log", "debug.txt"}, dir.path());
    std::vector<std::string> lines = linesOf(report.out);
    ASSERT_GE(lines.size(), 4u) << report.out;
    EXPECT_TRUE(matches(lines[1],
                        "hosts: 2 wrote this log at once \\(they ran in one folder\\): the "
                        "start at line [0-9]+ was refused the port \\(fopen failure 1\\) "
                        "while the start at line 1 held it; the other host's 3 exchanges "
                        "had no port open; what follows is of the start at line 1"))
        << report.out << log;
    EXPECT_TRUE(matches(lines[2], "start: COM5 opened \\(fopen success [0-9]+\\), the device "
                                  "greeted and let settle \\(end init\\)"))
        << report.out;
    EXPECT_EQ(lines[3], "exchanges: " + std::to_string(c.steps) + ", all readings") << log;
    EXPECT_EQ(report.out.find("not the block's"), std::string::npos) << report.out << log;
    EXPECT_EQ(report.exitCode, 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, TwoHosts,
    ::testing::Values(
        TwoHostsCase{"refusedWhileTheFirstStartSettles", true, {}, "fopen success", 1, 20},
        // 14 bytes 5 ms apart: each exchange waits some 70 ms for its reply.
        TwoHostsCase{"refusedWhileAnExchangeWaits", false, {"--fault", "slow", "--byte-delay-ms", "5"},
                     "===>", 5, 60}),
    [](const ::testing::TestParamInfo<TwoHostsCase> &info) { return info.param.name; });
// clang-format on

// ---- --version ------------------------------------------------------------------

// Each tool names itself and the project's one version.
TEST(Version, EveryToolGivesTheProjectsVersion)
{
    TempDir dir;
    std::string version;
    for (const char *tool : {"gyrotap-sim", "gyrotap-check", "virtual-gyro"}) {
        std::string program = std::string(tool) == "gyrotap-sim"     ? simPath()
                              : std::string(tool) == "gyrotap-check" ? checkPath()
                                                                     : gyroPath();
        Outcome outcome = test_support::run(Child{{program, "--version"}, dir.path()});
        EXPECT_EQ(outcome.exitCode, 0) << tool;
        EXPECT_EQ(outcome.err, "") << tool;
        ASSERT_TRUE(matches(outcome.out, std::string(tool) + " [0-9]+\\.[0-9]+\\.[0-9]+\n"))
            << outcome.out;
        std::string own = outcome.out.substr(outcome.out.find(' ') + 1);
        if (version.empty()) {
            version = own;
        }
        EXPECT_EQ(own, version) << tool;
    }
}

}  // namespace
}  // namespace check_test
