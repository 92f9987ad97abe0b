// gyrotap-check ports against COMn links in a fresh folder: each link is
// listed with what it leads to, whether this user may open it and who holds
// it, and the machine's own serial devices are listed by their /dev names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "check_harness.h"

namespace check_test {
namespace {

// The lines of the listing for the COM numbers that are links in the
// folder (each starts "COMn  COMn"), in order.
std::vector<std::string> linkLines(const std::string &out)
{
    std::vector<std::string> lines;
    static const std::regex local("COM(-?[0-9]+)  COM\\1( -> .*)?: .*");
    for (const std::string &line : linesOf(out)) {
        if (std::regex_match(line, local)) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(Ports, ListsEachComLinkOfTheFolderWithWhatItLeadsTo)
{
    TempDir dir;
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    test_support::writeFile(dir.file("data.txt"), "x");
    ASSERT_EQ(symlink("/dev/null", dir.file("COM-3").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("data.txt").c_str(), dir.file("COM7").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("COM8").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/nonexistent/ttyACM0", dir.file("COM9").c_str()), 0);
    test_support::writeFile(dir.file("COMX"), "no number: no port");

    Outcome outcome = runCheck({"ports"}, dir.path());

    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    // clang-format off
    std::vector<std::string> expected = {
        "COM-3  COM-3 -> /dev/null: not a serial device \\(a mem device\\)",
        "COM5  COM5 -> " + gyro.slavePath() + ": pseudo-terminal; this user may open it; open in "
            "process " + std::to_string(gyro.pid()) + " \\(virtual-gyro\\)",
        "COM7  COM7 -> " + dir.file("data.txt") + ": not a serial device \\(a regular file\\)",
        "COM8  COM8: not a serial device \\(a folder\\)",
        "COM9  COM9 -> /nonexistent/ttyACM0: no such device \\(No such file or directory\\)",
    };
    // clang-format on
    std::vector<std::string> lines = linkLines(outcome.out);
    ASSERT_EQ(lines.size(), expected.size()) << outcome.out;
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_TRUE(matches(lines[k], expected[k])) << lines[k] << "\n" << expected[k];
    }
    // Every other line is a device of the machine's own, by the block's
    // mapping of numbers onto /dev, or the note of what was left out.
    for (const std::string &line : linesOf(outcome.out)) {
        bool local = std::find(lines.begin(), lines.end(), line) != lines.end();
        EXPECT_TRUE(local || matches(line, "COM[0-9]+  /dev/tty(S|USB|ACM)[0-9]+: .*") ||
                    matches(line, "\\(left out: .*\\)"))
            << line;
    }
}

// A link's target is text from outside: one that holds an escape sequence
// and a line feed is printed escaped, on its own COM number's line, and
// forges no other.
TEST(Ports, PrintsALinksTargetEscaped)
{
    TempDir dir;
    std::string target = "/nonexistent/\x1b[31mred\nCOM99  COM99: pseudo-terminal";
    ASSERT_EQ(symlink(target.c_str(), dir.file("COM4").c_str()), 0);

    Outcome outcome = runCheck({"ports"}, dir.path());

    std::vector<std::string> lines = linesOf(outcome.out);
    std::vector<std::string> com4;
    for (const std::string &line : lines) {
        EXPECT_EQ(line.rfind("COM99", 0), std::string::npos) << "a forged line: " << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        if (line.rfind("COM4  ", 0) == 0) {
            com4.push_back(line);
        }
    }
    ASSERT_EQ(com4.size(), 1u) << outcome.out;
    EXPECT_EQ(com4[0].rfind(
                  "COM4  COM4 -> /nonexistent/\\x1B[31mred\\x0ACOM99  COM99: pseudo-terminal: ", 0),
              0u)
        << com4[0];
}

// What another user sees of a port: who holds it, and why this user may
// not open it. Root may open anything, so as root the listing runs as an
// unprivileged user.
enum class Seen { HELD, EXCLUSIVE, FORBIDDEN };

struct SeenCase {
    const char *name;
    Seen seen;
    std::string facts;  // after "pseudo-terminal; ", a pattern; <pid> is the holder's
};

class PortsAsAnotherUser : public ::testing::TestWithParam<SeenCase> {};

TEST_P(PortsAsAnotherUser, SaysWhoHoldsThePortAndWhyItMayNotBeOpened)
{
    const SeenCase &c = GetParam();
    uid_t user = unprivilegedUser();
    ProgramsFor programs(user);
    ASSERT_TRUE(programs.ok());
    TempDir dir(true);
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5));
    const std::string &slave = gyro.slavePath();
    Holder holder;
    std::string facts = c.facts;
    if (c.seen == Seen::HELD) {
        ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
        ASSERT_TRUE(holder.start("lock", slave, (uid_t)-1, programs));
    } else if (c.seen == Seen::EXCLUSIVE) {
        // Named only to a user who may look into the holder's open files.
        ASSERT_EQ(chmod(slave.c_str(), 0666), 0);
        ASSERT_TRUE(holder.start("exclusive", slave, user, programs));
    } else {
        std::string reason = closeDeviceToTheUser(slave);
        if (!reason.empty()) {
            facts = "this user may not open it: " + reason + "(; .*)?";
        }
    }
    facts = std::regex_replace(facts, std::regex("<pid>"), std::to_string(holder.pid()));

    Outcome outcome = runCheck({"ports"}, dir.path(), user);

    std::vector<std::string> lines = linkLines(outcome.out);
    ASSERT_EQ(lines.size(), 1u) << outcome.out << outcome.err;
    std::string expected = "COM5  COM5 -> " + slave + ": pseudo-terminal; " + facts;
    EXPECT_TRUE(matches(lines[0], expected)) << lines[0] << "\n" << expected;
    EXPECT_EQ(outcome.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortsAsAnotherUser,
    ::testing::Values(
        // The device side of the pty (the virtual gyro) is named too where
        // the user may see it: its own processes.
        SeenCase{"heldByAnotherProgram", Seen::HELD,
                 "this user may open it; held by process <pid> \\(port_holder\\)(; open in .*)?"},
        // As the probe finds it: a tty in exclusive mode keeps this user out.
        SeenCase{"inExclusiveMode", Seen::EXCLUSIVE,
                 "this user may not open it: held in the tty's exclusive mode; it is open in "
                 "process(es)? .*<pid> \\(port_holder\\).*"},
        SeenCase{"notInTheGroupThatMayUseIt", Seen::FORBIDDEN,
                 "this user may not open it: permission denied: add your user to the group "
                 "dialout, then log in again(; .*)?"}),
    [](const ::testing::TestParamInfo<SeenCase> &info) { return info.param.name; });

}  // namespace
}  // namespace check_test
