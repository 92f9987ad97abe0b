// gyrotap-sim's command line and what it shows a person: the host's errors,
// the start progress on a terminal, the plot, and a device that goes away.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "other_user.h"
#include "sim_harness.h"

namespace sim_test {
namespace {

bool exists(const std::string &path)
{
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0;
}

struct FailureCase {
    const char *name;
    std::vector<std::string> args;  // after --module with the fast module
    int exitCode;
    const char *message;  // on stderr
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimFailure : public ::testing::TestWithParam<FailureCase> {};

// Files the cases read; each is wrong in one way.
void writeInputFiles(const TempDir &dir)
{
    const std::string header = "commandA,commandB,stepTime\n";
    writeFile(dir.file("bad.csv"), header + "1,2,0\n1,x,0.01\n");
    writeFile(dir.file("long.csv"), header + std::string(5000, '1') + ",0,0\n");
    writeFile(dir.file("short.csv"), header + "1,2\n");
    writeFile(dir.file("wide.csv"), header + "1,2,3,4\n");
    writeFile(dir.file("header.csv"), "commandA,commandC,stepTime\n1,2,3\n");
    writeFile(dir.file("empty.csv"), "# only a comment\n\n");
    writeFile(dir.file("slow.csv"), header + "1,0,0\n1,0,5000\n1,0,10000\n");
    mkfifo(dir.file("fifo.csv").c_str(), 0600);
}

// Each failure ends the program with its message and status, leaves no
// virtual gyro behind (its link gone, its stderr closed) and no rows.
TEST_P(SimFailure, EndsWithTheMessageAndStatus)
{
    const FailureCase &c = GetParam();
    TempDir dir;
    writeInputFiles(dir);
    SimResult result = runSim({fastArgs(c.args), dir.path()});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(exists(dir.file("COM5")));
    std::size_t lines = 0;
    for (char ch : result.out) {
        lines += ch == '\n' ? 1 : 0;
    }
    EXPECT_LE(lines, 1u) << result.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SimFailure,
    ::testing::Values(
        // The block's parameter check sets the error status; the host shows it.
        FailureCase{"ParameterOfClassDouble",
                    {"--param-class", "double"},
                    1,
                    "Error in 'gyrotap': The data type and or complexity of parameter 1 does not match the "
                    "information specified in the S-function Builder dialog."},
        FailureCase{"LogicalParameter", {"--param-class", "logical"}, 1, "Error in 'gyrotap': The data type"},
        FailureCase{"ErrorStatusNamesTheRequest", {"--param-class", "uint8"}, 1,
                    "reported by the initialisation request (mdlInitializeSizes), run 1"},
        // The block raises an error for a record of another name.
        FailureCase{"BlockNameMismatch", {"--block-name", "gyrotap2"}, 1, "SimStructSFunctionNameMismatch"},
        FailureCase{"ModuleMissing", {"--module", "/nonexistent/gyrotap.mexa64"}, 1, "cannot load the module"},
        FailureCase{"GyroMissing", {"--gyro", "/nonexistent/virtual-gyro"}, 1, "cannot run the virtual gyro"},
        // Values for the virtual gyro are checked as it reads them, before
        // anything starts: a bad one is a bad command line.
        FailureCase{"GyroRefusesItsOptions", {"--noise", "-1"}, 2, "bad value for --noise: \"-1\""},
        FailureCase{"SeedNotANumber", {"--seed", "x"}, 2, "bad value for --seed: \"x\""},
        FailureCase{"FaultUnknown", {"--fault", "x"}, 2, "bad value for --fault: \"x\""},
        FailureCase{"DtBeyondTheGyro", {"--dt", "5000"}, 2, "bad value for --dt: \"5000\""},
        FailureCase{"InputsStepBeyondTheGyro", {"--inputs", "slow.csv"}, 2,
                    "the virtual gyro cannot take the step of slow.csv, 5000 s, as its time per request"},
        FailureCase{"InputsMissing", {"--inputs", "missing.csv"}, 2, "cannot read the inputs missing.csv"},
        FailureCase{"InputsRowBad", {"--inputs", "bad.csv"}, 2, "bad.csv:3:3: commandB is not a number: \"x\""},
        FailureCase{"InputsValueMissing", {"--inputs", "short.csv"}, 2,
                    "short.csv:2:4: a row has three values, commandA,commandB,stepTime; this one has 2"},
        FailureCase{"InputsValueTooMany", {"--inputs", "wide.csv"}, 2,
                    "wide.csv:2:7: a row has three values, commandA,commandB,stepTime; this one has 4"},
        FailureCase{"InputsHeaderWrong", {"--inputs", "header.csv"}, 2,
                    "header.csv:1:10: the first line must be commandA,commandB,stepTime; column commandB is "
                    "\"commandC\""},
        FailureCase{"InputsWithoutHeader", {"--inputs", "empty.csv"}, 2, "empty.csv: no header line"},
        FailureCase{"InputsLineTooLong", {"--inputs", "long.csv"}, 2, "long.csv:2: the line is longer than 4096 bytes"},
        // Read without end before, or never opened: refused at once.
        FailureCase{"InputsDevice", {"--inputs", "/dev/zero"}, 2, "cannot read the inputs /dev/zero: not a regular file"},
        FailureCase{"InputsFifo", {"--inputs", "fifo.csv"}, 2, "cannot read the inputs fifo.csv: not a regular file"},
        FailureCase{"InputsFolder", {"--inputs", "."}, 2, "cannot read the inputs .: not a regular file"},
        FailureCase{"InputsAndConstants", {"--inputs", "bad.csv", "--a", "1"}, 2, "--inputs cannot be combined"},
        FailureCase{"GyroOptionWithPort", {"--port", "5", "--seed", "2"}, 2, "--seed sets up the virtual gyro, which is not started with --port"},
        FailureCase{"PortOutOfRange", {"--port", "128"}, 2,
                    "--port: \"128\" is no port: give a number from -128 to 127, COMn, or a device path"},
        FailureCase{"PortComOutOfRange", {"--port", "COM128"}, 2, "--port: \"COM128\" is no port"},
        FailureCase{"PortListWithAGap", {"--port", "3,,4"}, 2, "--port: an empty port name"},
        FailureCase{"PortPathMissing", {"--port", "/dev/nonexistent-tty"}, 2,
                    "--port: \"/dev/nonexistent-tty\": no such device"},
        // A path no link would make a serial port.
        FailureCase{"PortPathNoSerialDevice", {"--port", "/dev/null"}, 2,
                    "--port: \"/dev/null\" is not a serial device (no terminal device); give a serial "
                    "port: a number from -128 to 127, COMn, or a device path such as /dev/ttyUSB0"},
        FailureCase{"PortListOfAnotherLength", {"--port", "3,4", "--instances", "3"}, 2,
                    "--port names 2 ports for 3 instances"},
        FailureCase{"PlotOfAnotherFormat", {"--plot", "out.jpg"}, 2, "its file must end in .png or .svg"},
        FailureCase{"UnknownOption", {"--speed", "3"}, 2, "unknown option --speed"},
        // An unknown option is unknown, whether or not a value follows.
        FailureCase{"UnknownOptionLast", {"--speed"}, 2, "unknown option --speed"},
        FailureCase{"ValueMissing", {"--steps"}, 2, "option --steps needs a value"},
        FailureCase{"HelpWithOtherWords", {"--help"}, 2, "--help takes no other arguments"},
        FailureCase{"StrayWord", {"5"}, 2, "unexpected argument 5"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });
// clang-format on

// Bytes of a bad inputs file are shown escaped, never as they are: a
// terminal would take them for its own commands.
TEST(SimInputs, ErrorsShowNoRawBytes)
{
    const std::string header = "commandA,commandB,stepTime\n";
    struct Case {
        const char *name;
        std::string content;
        const char *shown;  // in the message
    };
    // clang-format off
    const Case cases[] = {
        {"escape sequence in a value", header + "1,\x1b[2J\x01\xff,0\n", "commandB is not a number: \"\\x1B[2J\\x01\\xFF\""},
        {"NUL inside a value", header + std::string("1,2\0x,0\n", 9), "commandB is not a number: \"2\\x00x\""},
        {"escape sequence in the header", "\x1b]0;owned\x07" "commandA,commandB,stepTime\n",
         "column commandA is \"\\x1B]0;owned\\x07commandA\""},
        {"a long run of junk", header + "1,2," + std::string(300, '\x9b') + "\n", "..."},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.csv"), c.content);
        SimResult result = runSim({fastArgs({"--inputs", "in.csv"}), dir.path()});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
        EXPECT_LT(result.err.size(), 400u);
        for (char ch : result.err) {
            unsigned char byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f))
                << "byte " << static_cast<int>(byte);
        }
    }
}

TEST(SimProgress, ShownOnATerminalAndClearedAfterTheStart)
{
    TempDir dir;
    SimRun run{fastArgs({"--steps", "2"}), dir.path()};
    run.stderrOnTerminal = true;
    run.terminalColumns = 200;
    SimResult result = runSim(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::size_t shown = result.err.find("\rgyrotap-sim: starting the block on COM5: ");
    ASSERT_NE(shown, std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" s left", shown), std::string::npos) << result.err;
    // Drawn at once when the steps begin, with as many done as there are
    // by the time it is drawn.
    EXPECT_TRUE(
        std::regex_search(result.err.substr(shown), std::regex("\rgyrotap-sim: step [0-2] of 2")))
        << result.err;
    // Blanked out with spaces before the summary begins.
    std::size_t summary = result.err.find("gyrotap-sim: module ");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_EQ(result.err.substr(summary - 2, 2), " \r");
}

// Everything drawn in place, up to the summary: the pieces between the
// carriage returns.
std::vector<std::string> redrawnLines(const std::string &err)
{
    std::vector<std::string> pieces;
    std::string shown = err.substr(0, err.find("gyrotap-sim: module "));
    std::size_t from = 0;
    while (from < shown.size()) {
        std::size_t next = shown.find('\r', from);
        std::size_t end = next == std::string::npos ? shown.size() : next;
        if (end > from) {
            pieces.push_back(shown.substr(from, end - from));
        }
        from = end + 1;
    }
    return pieces;
}

// The start's line and the steps' line always fit the terminal, whatever
// its width (0: the terminal does not say, and 80 columns are assumed),
// never reaching its last column; and both come, even when narrow.
TEST(SimProgress, EveryLineFitsTheTerminal)
{
    for (int columns : {0, 200, 80, 40, 16}) {
        SCOPED_TRACE(columns);
        TempDir dir;
        SimRun run{fastArgs({"--steps", "400", "--runs", "2"}), dir.path()};
        run.stderrOnTerminal = true;
        run.terminalColumns = columns;
        SimResult result = runSim(run);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> lines = redrawnLines(result.err);
        ASSERT_FALSE(lines.empty()) << result.err;
        std::size_t room = static_cast<std::size_t>((columns > 0 ? columns : 80) - 1);
        bool start = false;
        bool steps = false;
        for (const std::string &line : lines) {
            EXPECT_LE(line.size(), room) << "\"" << line << "\"";
            start = start || line.find("COM5") != std::string::npos;
            steps = steps || line.find("/400") != std::string::npos ||
                    line.find(" of 400") != std::string::npos;
        }
        EXPECT_TRUE(start) << result.err;
        if (columns == 0 || columns >= 40) {
            EXPECT_TRUE(steps) << result.err;
        }
    }
}

// The steps' line, redrawn while they run: how many are done, their rate
// and the time left.
TEST(SimProgress, StepsShowTheirRateAndTheTimeLeft)
{
    TempDir dir;
    SimRun run{fastArgs({"--steps", "20000", "--runs", "2"}), dir.path()};
    run.stderrOnTerminal = true;
    run.terminalColumns = 120;
    run.timeoutMs = 60000;
    SimResult result = runSim(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::regex line("gyrotap-sim: run ([12]) of 2: step ([0-9]+) of 20000, ([0-9.]+) steps/s, "
                    "([0-9.]+ s|[0-9]+ min [0-9]+ s) left");
    std::smatch match;
    std::string err = result.err;
    std::vector<long> runsSeen;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
        EXPECT_GT(std::stol((*it)[2].str()), 0);
        EXPECT_GT(std::stod((*it)[3].str()), 0.0);
        runsSeen.push_back(std::stol((*it)[1].str()));
    }
    ASSERT_FALSE(runsSeen.empty()) << err;
}

TEST(SimProgress, NothingOfItWhenStderrIsNotATerminal)
{
    TempDir dir;
    SimResult result = runSim({fastArgs({"--steps", "2"}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("starting the block"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("step 0 of"), std::string::npos) << result.err;
}

bool haveGnuplot()
{
    return exists("/usr/bin/gnuplot") || exists("/usr/local/bin/gnuplot");
}

struct PlotCase {
    const char *file;
    std::string magic;  // the file's first bytes
};

// The format follows the file's extension.
TEST(SimPlot, DrawsAPngOrAnSvgWithGnuplot)
{
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    for (const PlotCase &c :
         {PlotCase{"out.png", std::string("\x89PNG\r\n\x1a\n", 8)},
          PlotCase{"out.PNG", std::string("\x89PNG\r\n\x1a\n", 8)}, PlotCase{"out.svg", "<?xml"}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        SimResult result =
            runSim({fastArgs({"--a", "127", "--steps", "300", "--runs", "2", "--plot", c.file}),
                    dir.path()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::string bytes = test_support::readFile(dir.file(c.file));
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
        EXPECT_NE(result.err.find(std::string("plot ") + c.file), std::string::npos);
    }
}

// Without gnuplot nothing runs: the plot that was asked for could not be
// drawn at the end.
TEST(SimPlot, WithoutGnuplotNothingRunsAndTheProgramSaysWhy)
{
    TempDir dir;
    SimRun run{fastArgs({"--steps", "3", "--plot", "out.png", "--trace", "trace.csv"}), dir.path()};
    run.path = dir.file("nothing-here");
    SimResult result = runSim(run);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("gnuplot is not installed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("apt-get install gnuplot-nox"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(exists(dir.file("out.png")));
    EXPECT_FALSE(exists(dir.file("trace.csv")));
}

// A plot that could not be written is said before the run, and the file
// is left as it was.
TEST(SimPlot, AFileThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0700), 0);
    for (const char *plot : {"missing/out.png", "folder.png"}) {
        SCOPED_TRACE(plot);
        SimResult result = runSim(
            {fastArgs({"--steps", "3", "--plot", plot, "--trace", "trace.csv"}), dir.path()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(std::string("cannot draw the plot into ") + plot),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(exists(dir.file("trace.csv")));
    }
    // A file that is there is checked without being changed.
    writeFile(dir.file("kept.png"), "keep me");
    SimResult result = runSim(
        {fastArgs({"--steps", "3", "--plot", "kept.png", "--module", "/nonexistent"}), dir.path()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(test_support::readFile(dir.file("kept.png")), "keep me");
}

// The plot's folder goes away during the run: gnuplot cannot open the file
// and draws to its own stdout instead, which must never reach the CSV.
TEST(SimPlot, GnuplotNeverWritesIntoTheCsv)
{
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("plots").c_str(), 0700), 0);
    SimRun run{fastArgs({"--a", "50", "--steps", "3000", "--plot", "plots/out.png"}), dir.path()};
    bool removed = false;
    run.watch = [&](const test_support::Running &running) {
        if (!removed && !running.out.empty()) {
            removed = rmdir(dir.file("plots").c_str()) == 0;
        }
    };
    SimResult result = runSim(run);
    ASSERT_TRUE(removed);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("the plot failed"), std::string::npos) << result.err;
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(rows.size(), 3001u);
    for (const CsvRow &row : rows) {
        ASSERT_EQ(row.size(), 7u);
    }
    EXPECT_EQ(result.out.find("PNG"), std::string::npos);
}

// No reading at all (no device): gnuplot cannot draw a line of nothing, so
// each panel is drawn empty with a note instead of gnuplot's error.
TEST(SimPlot, EveryReadingNaNGivesEmptyPanelsWithANote)
{
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TempDir dir;
    SimResult result =
        runSim({fastArgs({"--port", "-7", "--steps", "20", "--plot", "out.svg"}), dir.path()});
    // The setup failed, which ends the run with status 1; its plot is drawn all the same.
    ASSERT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.find("undefined"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("gnuplot>"), std::string::npos) << result.err;
    std::string svg = test_support::readFile(dir.file("out.svg"));
    EXPECT_NE(svg.find("no reading: every rate is NaN"), std::string::npos);
    EXPECT_NE(svg.find("no reading: every angle is NaN"), std::string::npos);
    // Zero steps: the same, with a note that says so.
    result = runSim({fastArgs({"--steps", "0", "--plot", "none.svg"}), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(test_support::readFile(dir.file("none.svg")).find("no steps"), std::string::npos);
}

// As a user for whom permissions hold (65534 when the tests run as root,
// from copies of the programs it can reach): a plot into a folder it cannot
// write and an inputs file it cannot read are refused before the run, with
// the system's reason.
TEST(SimPermissions, WhatTheUserCannotWriteOrReadIsRefusedBeforeTheRun)
{
    uid_t user = test_support::unprivilegedUser();
    test_support::ProgramsFor programs(
        user, {simPath(), fastModulePath(), test_support::libmxPath(), test_support::libmexPath()});
    ASSERT_TRUE(programs.ok());
    std::string sim = programs.path(simPath());
    std::string module = programs.path(fastModulePath());
    std::vector<std::string> env = programs.env();
    TempDir dir(true);
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    writeFile(dir.file("secret.csv"), "commandA,commandB,stepTime\n1,2,0\n");
    ASSERT_EQ(chmod(dir.file("secret.csv").c_str(), 0), 0);

    struct Case {
        std::vector<std::string> args;
        const char *message;
        bool needsGnuplot;
    };
    // clang-format off
    const Case cases[] = {
        {{"--plot", "locked/out.png", "--steps", "3"}, "cannot draw the plot into locked/out.png: Permission denied",
         true},
        {{"--inputs", "secret.csv"}, "cannot read the inputs secret.csv: Permission denied", false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        if (c.needsGnuplot && !haveGnuplot()) {
            continue;
        }
        test_support::Child child{{sim, "--module", module}, dir.path(), 20000, user};
        child.args.insert(child.args.end(), c.args.begin(), c.args.end());
        child.env = env;
        SimResult result = test_support::run(child);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(exists(dir.file("COM5")));
    }
}

// A device that disconnects mid-run: the block carries on without it (its
// outputs carry no reading), and the simulation still ends by itself.
TEST(SimDevice, GoneMidRunTheSimulationStillEnds)
{
    TempDir dir;
    SimResult result = runSim({fastArgs({"--a", "5", "--steps", "6", "--fault", "disconnect",
                                         "--fault-after", "3", "--trace", "trace.csv"}),
                               dir.path()});
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readTraceRows(dir.file("trace.csv")).size(), 3u);
    std::vector<CsvRow> rows = parseCsv(result.out);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_NE(rows[3][4], "nan");
    EXPECT_EQ(rows[4][4], "nan");
    EXPECT_FALSE(exists(dir.file("COM5")));
}

std::string linkTarget(const std::string &path)
{
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// Another virtual gyro already serves COM5 in the folder: the one a run
// would start leaves that link alone, and the run does not begin.
TEST(SimDevice, AnotherDevicesLinkIsLeftAlone)
{
    TempDir dir;
    Device other;
    ASSERT_TRUE(other.start(dir.path(), {"--port", "5"}));
    std::string target = linkTarget(dir.file("COM5"));
    ASSERT_NE(target, "");
    SimResult result = runSim({fastArgs({"--steps", "3"}), dir.path()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("will not replace ./COM5 -> " + target), std::string::npos)
        << result.err;
    // Another folder first: another number in this one shares its log.
    EXPECT_NE(result.err.find("; run in another folder, or stop that process or remove the link "
                              "(gyrotap-sim: --gyro-port N takes another number in this folder, "
                              "but then both runs write its one debug.txt, and the second start "
                              "empties it under the first)"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("the virtual gyro ended before it was ready"), std::string::npos)
        << result.err;
    EXPECT_EQ(linkTarget(dir.file("COM5")), target);
    // It still serves a run that is pointed at it.
    result = runSim({fastArgs({"--steps", "3", "--port", "5"}), dir.path()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("3 rows, 3 readings, 0 NaN"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace sim_test
