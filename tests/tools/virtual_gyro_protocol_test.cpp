// The virtual gyro as the block meets it: its link, its greeting, its
// model's exact replies, determinism and its trace.
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "programs.h"
#include "virtual_gyro_harness.h"

namespace vgyro_test {
namespace {

// Runs the virtual gyro as a child process and checks it from outside, through its exit status,
// stdout, stderr, the COM link it leaves in a folder, its replies on that link and its trace file.
// The tests in the first part make their own TempDir and GyroProcess, because they vary how the
// device starts and ends. The later ones mostly use a fixture that starts a device and opens a
// Client on it. Time in the device advances by one step per answered command, so an expected reply
// depends on the commands before it and the order of exchanges within a test matters. Expected
// replies are fixed hex strings, which replyLine turns into what the port must deliver.
bool exitedWith(int status, int code)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Gives an empty string when the path is missing or is not a link, so comparing the result with a
// real target also checks that the link is there. readlink writes no terminating zero, which is
// why the string is built from the returned length.
std::string linkTarget(const std::string &path)
{
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// Uses lstat, not stat, so that a link is seen even when its target has gone. After a device ends
// its pseudo-terminal no longer exists, and stat would report a link left behind as absent.
bool exists(const std::string &path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// ---- start, link and end -------------------------------------------------

TEST(VirtualGyroStart, ReadyLineNamesTheLinkAndItsSlaveInTheCurrentFolder)
{
    TempDir dir;
    GyroProcess gyro;
    ASSERT_TRUE(gyro.start({}, dir.path()));

    std::smatch match;
    // regex_match must cover the whole text, line feed included, so anything extra on the ready
    // line fails here. Group 1 holds the slave's path, which the link must point to.
    ASSERT_TRUE(
        std::regex_match(gyro.readyLine(), match, std::regex("ready COM5 (/dev/pts/[0-9]+)\n")))
        << gyro.readyLine();
    EXPECT_EQ(linkTarget(dir.file("COM5")), match[1].str());

    Client port;
    ASSERT_TRUE(port.open(dir.file("COM5")));
    EXPECT_TRUE(port.send("***\r\n"));
    EXPECT_EQ(port.readLine(), "GYRO VIRTUAL 1\r\n");

    EXPECT_TRUE(exitedWith(gyro.stop(SIGTERM), 0));
    EXPECT_EQ(gyro.restOfStdout(), "") << "stdout carries the ready line only";
}

TEST(VirtualGyroStart, PortAndFolderNameTheLink)
{
    const struct {
        const char *port;
        // The last two rows are the ends of the int8 range; 128, one beyond it, is among the
        // rejected options further down.
        const char *link;
    } cases[] = {{"12", "COM12"}, {"-5", "COM-5"}, {"127", "COM127"}, {"-128", "COM-128"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        TempDir dir;
        std::string sub = dir.file("ports");
        // The link folder is kept apart from the folder the device runs in, so the check for COM5
        // at the end shows that nothing was put in the current folder under the default name.
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        GyroProcess gyro;
        ASSERT_TRUE(gyro.start({"--dir", sub, "--port", c.port}, dir.path()));
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The number after /dev/pts/ is left open, as the system picks it.
        EXPECT_EQ(gyro.readyLine().rfind(std::string("ready ") + c.link + " /dev/pts/", 0), 0u);
        Client port;
        ASSERT_TRUE(port.open(sub + "/" + c.link));
        EXPECT_FALSE(exists(dir.file("COM5")));
    }
}

TEST(VirtualGyroStart, ReplacesAStaleLink)
{
    TempDir dir;
    // The target does not exist, so the link dangles as one does whose device has ended.
    ASSERT_EQ(symlink("/nonexistent/pts/99", dir.file("COM5").c_str()), 0);
    GyroProcess gyro;
    ASSERT_TRUE(gyro.start({"--dir", dir.path()}, dir.path()));
    Client port;
    ASSERT_TRUE(port.open(dir.file("COM5")));
    EXPECT_TRUE(port.send("***\r\n"));
    EXPECT_EQ(port.readLine(), "GYRO VIRTUAL 1\r\n");
}

// Neither when the device refuses to replace it, nor when it cannot have a
// pseudo-terminal at all (here: no descriptor is left for one) and gives up
// before it looks at the link.
TEST(VirtualGyroStart, LeavesAFileThatIsNotALinkAlone)
{
    struct Case {
        std::vector<std::string> launcher;  // what runs the device
        std::vector<std::string> env;
        const char *said;  // in its message
    };
    const Case cases[] = {
        {{}, {}, "COM5"},
        // Descriptors 0 to 4 and no more: stdin, stdout, stderr and the
        // device's signal pipe. A sanitized build's leak check would need
        // descriptors of its own at the exit.
        {{"/bin/sh", "-c", "exec 3>&- 4>&- && ulimit -n 5 && exec \"$0\" \"$@\""},
         {"ASAN_OPTIONS=detect_leaks=0"},
         "cannot open a pseudo-terminal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said);
        TempDir dir;
        {
            // The temporary stream is destroyed at the end of the statement, which closes the file
            // and puts its text on disk before the device starts.
            std::ofstream(dir.file("COM5")) << "keep me\n";
        }
        test_support::Child child{c.launcher, dir.path(), 5000};
        child.env = c.env;
        // The device's path goes after the launcher. With an empty launcher it is the program
        // itself; after sh -c and its script it becomes $0 and the options become $@, which the
        // script's last exec runs. The limit on descriptors therefore holds for the device too.
        child.args.insert(child.args.end(), {test_support::gyroPath(), "--dir", dir.path()});
        Finished run = test_support::run(child);
        // Status 1 stands for a start that failed on what the device met in the system; a wrong
        // command line gives 2.
        EXPECT_TRUE(exitedWith(run.status, 1)) << run.status;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        std::ifstream in(dir.file("COM5"));
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "keep me");
    }
}

TEST(VirtualGyroStart, EndsCleanlyOnSignalAndRemovesItsLink)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        GyroProcess gyro;
        ASSERT_TRUE(gyro.start({"--dir", dir.path()}, dir.path()));
        Client port;  // a block holding the port must not keep the device alive
        ASSERT_TRUE(port.open(dir.file("COM5")));
        EXPECT_TRUE(exitedWith(gyro.stop(signal), 0));
        EXPECT_FALSE(exists(dir.file("COM5")));
    }
}

// Only a link whose device has gone is replaced. A link whose device is
// there is someone's: another virtual gyro's, that a block may be using,
// or one a person made to a real device.
TEST(VirtualGyroStart, LeavesALinkWhoseDeviceIsThereAlone)
{
    struct Case {
        const char *name;
        bool liveGyro;  // a running virtual gyro's link, else one to /dev/null
    };
    for (const Case &c :
         {Case{"another virtual gyro", true}, Case{"a device that is there", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GyroProcess first;
        if (c.liveGyro) {
            // Without noise the first device's replies are exact, so the one asked for below can
            // be compared with a fixed string.
            ASSERT_TRUE(first.start({"--dir", dir.path(), "--noise", "0"}, dir.path()));
        } else {
            ASSERT_EQ(symlink("/dev/null", dir.file("COM5").c_str()), 0);
        }
        // Read before the second device runs, so that the comparison afterwards shows the link is
        // still the same one, not a new link of the same name.
        std::string target = linkTarget(dir.file("COM5"));
        Finished second = runToEnd({"--dir", dir.path()}, dir.path());
        EXPECT_TRUE(exitedWith(second.status, 1)) << second.status;
        EXPECT_EQ(second.out, "");
        EXPECT_NE(second.err.find("will not replace " + dir.file("COM5") + " -> " + target),
                  std::string::npos)
            << second.err;
        EXPECT_EQ(linkTarget(dir.file("COM5")), target);
        if (c.liveGyro) {
            // The first device still has its link and still answers on it.
            Client port;
            ASSERT_TRUE(port.open(dir.file("COM5")));
            EXPECT_TRUE(port.send("127\r\n"));
            // This is the reply of a device that has answered no command yet, so the second start
            // has not advanced the first one's model either.
            EXPECT_EQ(port.readLine(), replyLine("027D000018E3"));
            EXPECT_TRUE(exitedWith(first.stop(SIGTERM), 0));
            EXPECT_FALSE(exists(dir.file("COM5")));
        }
    }
}

// At its end a device removes its link only while it is still its own.
TEST(VirtualGyroStart, LeavesALinkThatSomeoneElsePutThere)
{
    TempDir dir;
    GyroProcess gyro;
    ASSERT_TRUE(gyro.start({"--dir", dir.path()}, dir.path()));
    ASSERT_EQ(symlink("/dev/null", dir.file("other").c_str()), 0);
    // symlink fails on a name that is taken, so the new link is made under another name and
    // renamed over COM5. The rename swaps it in one step, with no moment at which COM5 is missing.
    ASSERT_EQ(rename(dir.file("other").c_str(), dir.file("COM5").c_str()), 0);
    EXPECT_TRUE(exitedWith(gyro.stop(SIGTERM), 0));
    EXPECT_EQ(linkTarget(dir.file("COM5")), "/dev/null");
}

TEST(VirtualGyroStart, ExitsByItselfAfterTheIdleTime)
{
    TempDir dir;
    GyroProcess gyro;
    // No client opens the port here, so the idle time has to run from the start and not from a
    // first connection.
    ASSERT_TRUE(gyro.start({"--dir", dir.path(), "--exit-after-idle", "0.2"}, dir.path()));
    EXPECT_TRUE(exitedWith(gyro.waitExit(5000), 0));
    EXPECT_FALSE(exists(dir.file("COM5")));
}

TEST(VirtualGyroStart, RejectsBadOptionsWithoutStarting)
{
    // Covers values just out of range (port 128), numbers with text after them, missing values,
    // names that are not known and arguments that are no option. Each must be refused before a
    // link is made.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "128"},
        {"--port", "5x"},
        {"--port"},
        {"--fault", "bogus"},
        {"--noise", "-1"},
        {"--noise", "nan"},
        {"--dt", "0"},
        {"--dt", "1e9"},
        {"--seed", "-1"},
        {"--seed", "12abc"},
        {"--frobnicate"},
        {"--fault-after", "-2"},
        {"--byte-delay-ms", "x"},
        {"--exit-after-idle", "0"},
        {"stray"},
    };
    // One folder serves all the cases, since none of them may leave a link in it.
    TempDir dir;
    for (const auto &args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Finished run = runToEnd(args, dir.path());
        EXPECT_TRUE(exitedWith(run.status, 2)) << run.status;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("virtual-gyro:"), std::string::npos);
        EXPECT_FALSE(exists(dir.file("COM5")));
    }
}

// What a wrong command line is told.
TEST(VirtualGyroStart, SaysWhatIsWrongWithTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // clang-format off
    const Case cases[] = {
        {{"--frobnicate"}, "virtual-gyro: unknown option --frobnicate\n"},
        {{"--frobnicate", "1"}, "virtual-gyro: unknown option --frobnicate\n"},
        {{"--port"}, "virtual-gyro: option --port needs a value\n"},
        {{"--seed", "x"}, "virtual-gyro: bad value for --seed: \"x\"\n"},
        {{"--help", "x"}, "virtual-gyro: --help takes no other arguments\n"},
        {{"--port", "6", "--help"}, "virtual-gyro: --help takes no other arguments\n"},
        {{"stray"}, "virtual-gyro: unknown option stray\n"},
        // An unknown fault mode: the modes there are.
        {{"--fault", "nope"},
         "virtual-gyro: bad value for --fault: \"nope\"; the modes are none, silent, no-greeting-reply, "
         "garbage, no-linefeed, two-lines, long-line, slow, disconnect, silence-after, echo, "
         "junk-before, late, too-late, stall, copied, echo-after, garbage-alternate, jitter, "
         "stray-reading, stream\n"},
    };
    // clang-format on
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Finished run = runToEnd(c.args, dir.path());
        EXPECT_TRUE(exitedWith(run.status, 2)) << run.status;
        // Compares the beginning of stderr only, so the device may print more after the message.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

// A trace that cannot be written is not lost in silence: the device does
// not start, and says why, with status 1.
TEST(VirtualGyroStart, TraceThatCannotBeWrittenIsAnError)
{
    TempDir dir;
    // /dev/full can be opened, but writes to it fail with "No space left on device", so the error
    // has to be noticed when the trace is first written, not when it is opened. With no --dir
    // given, the link would have gone into the current folder, which is the one checked below.
    Finished run = runToEnd({"--trace", "/dev/full"}, dir.path());
    EXPECT_TRUE(exitedWith(run.status, 1)) << run.status;
    EXPECT_EQ(run.err, "virtual-gyro: cannot write the trace /dev/full: No space left on device\n");
    EXPECT_FALSE(exists(dir.file("COM5")));
}

TEST(VirtualGyroStart, HelpNamesEveryOptionAndFaultMode)
{
    TempDir dir;
    Finished run = runToEnd({"--help"}, dir.path());
    EXPECT_TRUE(exitedWith(run.status, 0));
    for (const char *word :
         {"--dir", "--port", "--seed", "--noise", "--dt", "--trace", "--fault", "--fault-after",
          "--byte-delay-ms", "--exit-after-idle", "silent", "no-greeting-reply", "garbage",
          "no-linefeed", "two-lines", "long-line", "slow", "disconnect", "silence-after"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
    EXPECT_FALSE(exists(dir.file("COM5")));
}

// ---- greeting and commands -----------------------------------------------

TEST_F(VirtualGyroTest, AnswersTheGreetingWithOneLineWithoutAdvancingTime)
{
    startGyro();
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n");
    // The first entry of the model's sequence although a greeting came before it. The second entry
    // follows the second greeting in the same way; a greeting that took a time step would shift
    // both.
    EXPECT_EQ(exchange("127"), replyLine("027D000018E3"));
    EXPECT_TRUE(port.send("***\n"));  // a bare line feed ends a line too
    EXPECT_EQ(port.readLine(), "GYRO VIRTUAL 1\r\n");
    EXPECT_EQ(exchange("127"), replyLine("04EE00004A2D"));
}

// Replies of a fresh device with --noise 0. The model: drive d = command as
// int8; rate += dt/(0.5+dt) * (d*250/128 - rate); angle += rate*dt; counts
// round(rate / COUNT_SCALE) and round(angle * 1000 / COUNT_SCALE) wrapped into int32.
struct ExactCase {
    const char *name;
    const char *dt;
    std::vector<const char *> commands;
    // One reply per command, in order: 4 hex digits of rate count, then 8 of angle count, both in
    // two's complement with the high digit first.
    std::vector<const char *> replies;
};

// Worked through for the first 127 at dt 0.01: the drive is 127*250/128 = 248.05, the rate moves
// 0.01/0.51 of the way there, to 4.864, and the angle to 0.04864. At 131 counts a unit, which
// these replies fit, that is 637 = 027D and 6371 = 18E3. In the wrapping case the first angle
// count is 3233247813 = C0B77245, which reads as -1061719483 in int32.
const ExactCase EXACT_CASES[] = {
    {"at rest", "0.01", {"0", "0"}, {"000000000000", "000000000000"}},
    {"spin up, reverse, coast",
     "0.01",
     {"127", "127", "127", "128", "0", "255", "1"},
     {"027D000018E3", "04EE00004A2D", "075200009363", "04AB0000C214", "04940000EFDA",
      "047800011C89", "046600014889"}},
    {"full reverse drive",
     "0.01",
     {"128", "128", "128"},
     {"FD7EFFFFE6EA", "FB08FFFFB53D", "F89FFFFF6B74"}},
    // dt 100 s: the angle count passes 2^31 in the first request and wraps.
    {"angle count wraps",
     "100",
     {"127", "127", "127"},
     {"7E4CC0B77245", "7EED826457BC", "7EEE441275CF"}},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExactCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ExactCase &c, std::ostream *out)
{
    *out << c.name;
}

// googletest builds a new fixture object for each parameter, so a case starts its own device, at
// rest, and does not carry on from the state the previous case left.
class ExactReplies : public VirtualGyroTest, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactReplies, MatchTheModel)
{
    startGyro({"--dt", GetParam().dt});
    for (std::size_t i = 0; i < GetParam().commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(exchange(GetParam().commands[i]), replyLine(GetParam().replies[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(VirtualGyro, ExactReplies, ::testing::ValuesIn(EXACT_CASES),
                         [](const ::testing::TestParamInfo<ExactCase> &info) {
                             std::string name = info.param.name;
                             for (char &c : name) {
                                 // Test names may hold only letters, digits and underscores, and
                                 // must differ within the suite: "at rest" becomes "at_rest". The
                                 // cast is needed because isalnum is undefined for a negative
                                 // char.
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST_F(VirtualGyroTest, SplitsLinesHoweverTheBytesArrive)
{
    startGyro();
    // Three requests in one write, then one request a byte at a time.
    EXPECT_TRUE(port.send("127\r\n127\r\n127\r\n"));
    // 42 bytes are three replies of 14: 12 hex digits, CR and LF.
    EXPECT_EQ(port.readBytes(42),
              replyLine("027D000018E3") + replyLine("04EE00004A2D") + replyLine("075200009363"));
    // The device has to keep the unfinished line from one read to the next, and must not answer
    // before the line end has come.
    for (char c : std::string("128\r\n")) {
        EXPECT_TRUE(port.send(std::string(1, c)));
    }
    EXPECT_EQ(port.readLine(), replyLine("04AB0000C214"));
}

// A line ends with CR alone (what a terminal sends on Enter), LF alone or
// CR LF; a CR LF is one line end, even when its two bytes come apart.
TEST_F(VirtualGyroTest, TakesCrLfOrCrLfAsALineEnd)
{
    startGyro();
    // The reply is awaited before anything else is sent, so the device cannot hold a line back
    // after CR to see whether LF follows.
    EXPECT_TRUE(port.send("127\r"));
    EXPECT_EQ(port.readLine(), replyLine("027D000018E3"));
    EXPECT_TRUE(port.send("127\n"));
    EXPECT_EQ(port.readLine(), replyLine("04EE00004A2D"));
    EXPECT_TRUE(port.send("127\r"));
    EXPECT_EQ(port.readLine(), replyLine("075200009363"));
    // One write carries the late LF of the line before, a whole CR LF line and a greeting ended by
    // CR alone. The two replies must come in that order, with nothing for the leading LF.
    EXPECT_TRUE(port.send("\n128\r\n***\r"));
    EXPECT_EQ(port.readLine(), replyLine("04AB0000C214"));
    EXPECT_EQ(port.readLine(), "GYRO VIRTUAL 1\r\n");
}

TEST_F(VirtualGyroTest, TakesTheLowEightBitsOfADecimalCommand)
{
    startGyro();
    const struct {
        const char *line;
        int command;
    } cases[] = {{"0", 0},    {"7", 7},      {"255", 255},
                 {"256", 0},  {"300", 44},   {"007", 7},
                 {"-1", 255}, {"-128", 128}, {"99999999999999999999999", 255}};
    std::vector<std::string> rows;
    for (const auto &c : cases) {
        EXPECT_EQ(exchange(c.line).size(), 14u) << c.line;
    }
    std::vector<std::string> lines = readLines(tracePath());
    for (const std::string &line : lines) {
        // Drops the comment rows, which begin with '#', and the header, which begins with the 's'
        // of "seq".
        if (!line.empty() && line[0] != '#' && line[0] != 's')
            rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Sequence numbers count from 1. The comma at the end keeps command 7 from matching a row
        // for, say, 77.
        std::string prefix = std::to_string(i + 1) + "," + std::to_string(cases[i].command) + ",";
        EXPECT_EQ(rows[i].rfind(prefix, 0), 0u) << cases[i].line << " gave " << rows[i];
    }
}

TEST_F(VirtualGyroTest, IgnoresOtherLinesWithoutAdvancingTime)
{
    startGyro();
    // Near misses of the accepted forms: a plus sign, a leading blank, a minus with no digits, a
    // greeting with a letter after it. The last is all digits but too long, whereas the 23 or so
    // nines above still count as a command.
    std::string junk[] = {"hello", "", "12a", "+5", "***x", " 7", "-", std::string(2000, '9')};
    for (const std::string &line : junk) {
        EXPECT_TRUE(port.send(line + "\r\n"));
    }
    // The next line the port sees is the first command's reply, and it is
    // the reply of a fresh table.
    EXPECT_EQ(exchange("127"), replyLine("027D000018E3"));
    EXPECT_TRUE(
        waitForLine(tracePath(), "# ignored 8: over-long line (2000 bytes before the line end)"));
    EXPECT_TRUE(waitForLine(tracePath(), "# ignored 1: \"hello\""));
}

TEST_F(VirtualGyroTest, KeepsAnsweringWhenThePortIsClosedAndOpenedAgain)
{
    startGyro();
    EXPECT_EQ(exchange("127"), replyLine("027D000018E3"));
    port.close();
    ASSERT_TRUE(port.open(dir.file("COM5")));
    // The second entry of the sequence, not the first: rate and angle live in the device and
    // outlast a closed port.
    EXPECT_EQ(exchange("127"), replyLine("04EE00004A2D"));
    port.close();
    ASSERT_TRUE(port.open(dir.file("COM5")));
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n");
}

TEST_F(VirtualGyroTest, ClampsTheRateCountToInt16)
{
    // Noise of this size drives the rate far beyond int16 in both directions. The rate count must
    // stop at 7FFF or 8000, unlike the angle count, which wraps.
    startGyro({"--noise", "1000000"});
    for (int i = 0; i < 20; ++i) {
        std::string reply = exchange(std::to_string(i * 13));
        ASSERT_EQ(reply.size(), 14u);
        std::string rate = reply.substr(0, 4);
        EXPECT_TRUE(rate == "7FFF" || rate == "8000") << reply;
    }
}

// ---- determinism ---------------------------------------------------------

std::vector<std::string> repliesOf(const std::vector<std::string> &options)
{
    TempDir dir;
    GyroProcess gyro;
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> replies;
    if (!gyro.start(args, dir.path())) {
        return replies;
    }
    Client port;
    if (!port.open(dir.file("COM5"))) {
        return replies;
    }
    for (int i = 0; i < 50; ++i) {
        // 37 is odd, so the 50 commands are all different modulo 256.
        port.send(std::to_string((i * 37) % 256) + "\r\n");
        replies.push_back(port.readLine());
    }
    return replies;
}

TEST(VirtualGyroDeterminism, SameSeedSameBytesOtherSeedOtherBytes)
{
    std::vector<std::string> first = repliesOf({"--seed", "42", "--noise", "0.5"});
    // Needed before the comparisons: two runs that both failed to start would give equal empty
    // lists and pass as deterministic.
    ASSERT_EQ(first.size(), 50u);
    EXPECT_EQ(repliesOf({"--seed", "42", "--noise", "0.5"}), first);
    EXPECT_NE(repliesOf({"--seed", "43", "--noise", "0.5"}), first);
    EXPECT_NE(repliesOf({"--seed", "42", "--noise", "0.5", "--dt", "0.02"}), first);
}

// The test above compares runs with one another and would still pass if the noise generator
// changed; this one holds it to fixed bytes. The angle sums the noisy rates: it goes from -535
// (FFFFFDE9) to -692 (FFFFFD4C), a step of -157 that is ten times the second rate of about -15.7,
// sent rounded as -16 = FFF0.
TEST_F(VirtualGyroTest, NoiseOfASeedIsPinned)
{
    startGyro({"--seed", "42", "--noise", "0.5"});
    EXPECT_EQ(exchange("1"), replyLine("FFCAFFFFFDE9"));
    EXPECT_EQ(exchange("2"), replyLine("FFF0FFFFFD4C"));
    EXPECT_EQ(exchange("3"), replyLine("008600000289"));
}

// ---- trace ---------------------------------------------------------------

int16_t hexToInt16(const std::string &digits)
{
    return static_cast<int16_t>(static_cast<uint16_t>(std::stoul(digits, nullptr, 16)));
}

// As above for 32 bits. unsigned long may be 64 bits wide, so without the narrowing "FFFFFDE9"
// would stay 4294966761 and not become -535.
int32_t hexToInt32(const std::string &digits)
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
}

TEST_F(VirtualGyroTest, TraceHoldsEveryReplyAsSent)
{
    startGyro({"--noise", "2", "--seed", "7", "--dt", "3"});
    EXPECT_EQ(exchange("***"), "GYRO VIRTUAL 1\r\n");
    std::vector<std::string> replies;
    std::vector<int> commands;
    for (int i = 0; i < 40; ++i) {
        int command = (i * 71 + 5) % 256;
        commands.push_back(command);
        replies.push_back(exchange(std::to_string(command)));
        // A row is in the file before its reply's first byte is sent.
        std::vector<std::string> lines = readLines(tracePath());
        ASSERT_FALSE(lines.empty());
        // Read straight after the reply arrived, the last row must already be this command's. The
        // first 12 characters are the reply without its CR LF.
        EXPECT_EQ(test_support::fieldsOf(lines.back()).back(), replies.back().substr(0, 12));
    }
    std::vector<std::string> lines = readLines(tracePath());
    // The two extra lines are the header and the note of the greeting, which takes no sequence
    // number.
    ASSERT_EQ(lines.size(), 2 + replies.size());
    EXPECT_EQ(lines[0], "seq,command,rateCount,angleCount,reply");
    EXPECT_EQ(lines[1], "# greeting answered: \"GYRO VIRTUAL 1\"");
    bool negative = false;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(lines[i + 2]);
        std::vector<std::string> row = test_support::fieldsOf(lines[i + 2]);
        ASSERT_EQ(row.size(), 5u);
        // The lengths are asserted first because the checks below index the row up to field 4 and
        // cut the reply at fixed places.
        ASSERT_EQ(replies[i].size(), 14u);
        EXPECT_EQ(row[0], std::to_string(i + 1));
        EXPECT_EQ(row[1], std::to_string(commands[i]));
        EXPECT_EQ(std::stoi(row[2]), hexToInt16(replies[i].substr(0, 4)));
        EXPECT_EQ(std::stol(row[3]), hexToInt32(replies[i].substr(4, 8)));
        EXPECT_EQ(row[4], replies[i].substr(0, 12));
        // Remembers whether a count below zero was seen; with positive counts alone, the sign
        // handling in the trace and in the hex would go untested.
        negative = negative || std::stol(row[3]) < 0 || std::stoi(row[2]) < 0;
    }
    EXPECT_TRUE(negative) << "the sequence should give negative counts too";
}

}  // namespace
}  // namespace vgyro_test
