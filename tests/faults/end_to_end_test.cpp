// The block under faults, end to end: gyrotap-sim loads the module and
// drives whole runs against the virtual gyro misbehaving in each of its
// ways, against no device, a device held by someone else, a folder that
// cannot be written and a log deleted under it. Every case must end by
// itself within its bound (the child is killed there and the case fails),
// must leave a log that tells what happened, and must output at each step
// the reading of that step's own request, or NaN where it was none.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_harness.h"
#include "log_expect.h"
#include "log_lines.h"
#include "port/port.h"

namespace faults {
namespace {

const char *const REAL_MODULE = realModulePath();

std::vector<std::string> simArgs(const char *module, const std::vector<std::string> &more)
{
    std::vector<std::string> args = {simPath(), "--module", module};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Nothing in the run went wrong in the way no fault excuses. A run whose
// port setup failed ends with status 1, having run to its end.
void expectCleanEnd(const Outcome &outcome, int boundMs, int exitCode = 0)
{
    EXPECT_FALSE(outcome.timedOut) << "still running after " << boundMs << " ms; stderr:\n"
                                   << outcome.err;
    EXPECT_EQ(outcome.signal, 0) << outcome.err;
    EXPECT_EQ(outcome.exitCode, exitCode) << outcome.err;
    EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("runtime error"), std::string::npos) << outcome.err;
}

// The rows against the model of what the link reads from the device.
void expectOutputs(const std::vector<SimRow> &rows, const std::vector<Reading> &readings)
{
    std::vector<Expected> want = modelOutputs(readings);
    ASSERT_EQ(rows.size(), want.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_TRUE(sameNumber(rows[k].rate, want[k].rate))
            << "step " << k << ": rate " << rows[k].rate << ", not " << want[k].rate
            << " (reply line \"" << readings[k].line << "\")";
        EXPECT_TRUE(sameNumber(rows[k].angle, want[k].angle))
            << "step " << k << ": angle " << rows[k].angle << ", not " << want[k].angle
            << " (reply line \"" << readings[k].line << "\")";
    }
}

// The exchange lines from `first` on: one whole line per exchange, with the
// readings printed as the link decoded them, the port-lost line right after
// the exchange that lost the port, and after an exchange, where it dropped
// input, one line that says how much. What a reply had beyond its line is
// dropped with it or before the next request, so all of it is said but for
// the last exchange's, which no request follows.
void expectExchangeLines(const std::vector<std::string> &log, size_t first,
                         const std::vector<Reading> &readings, long lostAt)
{
    size_t at = first;
    size_t dropped = 0;
    size_t surplus = 0;
    for (size_t k = 0; k < readings.size(); ++k, ++at) {
        ASSERT_LT(at, log.size()) << "exchange " << k + 1 << " left no line";
        ExchangeLine line;
        ASSERT_TRUE(parseExchangeLine(log[at], &line)) << "not a whole line: " << log[at];
        EXPECT_EQ(line.rate, test_support::logNumber(readings[k].rate)) << log[at];
        EXPECT_EQ(line.angle, test_support::logNumber(readings[k].angle)) << log[at];
        surplus += readings[k].surplus;
        long bytes = 0;
        static const std::regex droppedLine(
            "input dropped; ([1-9][0-9]*) bytes(: (a late reply, [0-9]+ ms after its "
            "request|unasked lines|an echo of the request|while resynchronising))?");
        std::smatch match;
        while (at + 1 < log.size() && std::regex_match(log[at + 1], match, droppedLine)) {
            bytes = std::atol(match[1].str().c_str());
            dropped += static_cast<size_t>(bytes);
            ++at;
        }
        // The run's first replies, before the link knows when the device
        // answers.
        static const std::regex windowNotKnown("reply window not known yet: .*");
        while (at + 1 < log.size() && std::regex_match(log[at + 1], windowNotKnown)) {
            ++at;
        }
        if (static_cast<long>(k + 1) == lostAt) {
            ASSERT_LT(at + 1, log.size());
            EXPECT_EQ(log[++at], "port lost; closed");
        }
    }
    EXPECT_EQ(at, log.size()) << "lines after the last exchange: " << log.back();
    size_t lastSurplus = readings.empty() ? 0 : readings.back().surplus;
    EXPECT_GE(dropped, surplus - lastSurplus);
    EXPECT_LE(dropped, surplus);
}

// For a device whose timing decides which steps are NaN: the k-th exchange
// line from `first` on that sent a request sent the device's request k.
// Each step shows that reply's reading, less the run's zero (the angle of
// the first step that showed one), or NaN for both outputs; its log line
// prints the reading before the zero is taken off, or nan; and every line
// after an exchange line is one of the block's. Returns the number of
// steps that showed their reading.
int expectOwnReadingsOrNaN(const std::vector<SimRow> &rows, const std::vector<TraceRow> &replies,
                           const std::vector<std::string> &log, size_t first)
{
    struct Exchange {
        LogLine line;
        bool sent;
    };
    std::vector<Exchange> exchanges;
    for (size_t at = first; at < log.size(); ++at) {
        LogLine line;
        LogLineKind kind = parseLogLine(log[at].data(), log[at].size(), &line);
        EXPECT_FALSE(kind == LOG_LINE_NOT_THE_BLOCKS || kind == LOG_LINE_EXCHANGE_SENT ||
                     kind == LOG_LINE_EXCHANGE_RECEIVED ||
                     (kind != LOG_LINE_EXCHANGE && exchanges.empty()))
            << "not a line after an exchange: " << log[at];
        if (kind == LOG_LINE_EXCHANGE) {
            exchanges.push_back(Exchange{line, true});
        } else if (kind == LOG_LINE_DEVICE_STREAMS && !exchanges.empty()) {
            exchanges.back().sent = false;
        }
    }
    EXPECT_EQ(exchanges.size(), rows.size()) << "an exchange line for each step";
    long request = 0;
    long lastReplied = 0;
    for (const TraceRow &reply : replies) {
        lastReplied = std::max(lastReplied, reply.seq);
    }
    double zero = NAN;
    int readings = 0;
    for (size_t k = 0; k < rows.size() && k < exchanges.size(); ++k) {
        const LogLine &line = exchanges[k].line;
        const TraceRow *own = nullptr;
        if (exchanges[k].sent) {
            ++request;
            for (const TraceRow &reply : replies) {
                if (reply.seq == request && reply.hasCounts) {
                    own = &reply;
                }
            }
        }
        if (std::isnan(rows[k].rate) && std::isnan(rows[k].angle)) {
            EXPECT_FALSE(line.reading) << "step " << k << " is NaN; its log line is not";
            continue;
        }
        if (own == nullptr) {
            ADD_FAILURE() << "step " << k << " shows " << rows[k].rate << ", " << rows[k].angle
                          << ": request " << request << " had no reading";
            continue;
        }
        double rate = rateOf(own->rateCount);
        double angle = wrapAngle(angleOf(own->angleCount));
        if (std::isnan(zero)) {
            zero = angle;
        }
        EXPECT_EQ(rows[k].rate, rate)
            << "step " << k << " shows another request's reading, not " << request << "'s";
        EXPECT_EQ(rows[k].angle, wrapAngle(angle - zero))
            << "step " << k << " shows another request's reading, not " << request << "'s";
        char printed[2][64];
        std::snprintf(printed[0], sizeof printed[0], "%f", rate);
        std::snprintf(printed[1], sizeof printed[1], "%f", angle);
        EXPECT_EQ(std::string(line.rateText.at, line.rateText.size), printed[0]) << "step " << k;
        EXPECT_EQ(std::string(line.angleText.at, line.angleText.size), printed[1]) << "step " << k;
        ++readings;
    }
    EXPECT_LE(lastReplied, request) << "the device answered more requests than the log sent";
    return readings;
}

// ---- the virtual gyro's fault modes ---------------------------------------------

struct GyroFault {
    const char *name;
    std::vector<std::string> fault;  // the gyro's options, through gyrotap-sim
    long steps;
    bool started;        // the setup got its greeting reply
    long lineEndsUntil;  // replies after this request lack CR LF in the fault (-1: none do)
    long lostFrom;       // the request whose exchange finds the port gone (-1: none)
    double minSeconds;   // the waits the fault must cost...
    double maxSeconds;   // ...and the bound it must stay within
    int boundMs;         // the child is killed after this
    // -1: every exchange as the model above says. Else a device whose
    // timing decides which steps are NaN: each step its own request's
    // reading or NaN, and at least this many readings.
    int minReadings = -1;
};

// The fast module: the setup's two pauses cost nothing, while every wait on
// the device is real, so the bounds below are the link's own.
// clang-format off
const GyroFault GYRO_FAULTS[] = {
    // Nothing comes back from the greeting: the setup gives up after 10 s.
    {"silent_at_greeting", {"--fault", "silent"}, 3, false, -1, -1, 9.5, 20.0, 40000},
    // Three good replies, then each exchange waits its 1 s and gets nothing.
    {"silent_mid_run", {"--fault", "silent", "--fault-after", "3"}, 6, true, -1, -1, 3.0, 15.0, 40000},
    {"garbage_lines", {"--fault", "garbage", "--fault-after", "2"}, 5, true, -1, -1, 0.0, 10.0, 30000},
    // No line feed: each such reply, digits and CR, is whole at its CR, a
    // reading, and costs no wait.
    {"no_line_feed", {"--fault", "no-linefeed", "--fault-after", "1"}, 4, true, 1, -1, 0.0, 5.0, 40000},
    // 300 bytes without a line end: 256 are read and are no reading, the
    // rest is dropped before the next request.
    {"long_line", {"--fault", "long-line", "--fault-after", "1"}, 5, true, 1, -1, 0.0, 10.0, 30000},
    // Each reply twice: the copy is dropped, every exchange reads its own.
    {"two_lines_at_once", {"--fault", "two-lines", "--fault-after", "1"}, 5, true, -1, -1, 0.0, 10.0, 30000},
    // One byte every 20 ms, the greeting reply too.
    {"one_byte_at_a_time", {"--fault", "slow"}, 4, true, -1, -1, 1.0, 15.0, 40000},
    // Three replies, then the device goes away; the exchange that finds it
    // gone closes the port and every later one returns at once (each
    // waiting its 1 s would take a minute).
    {"disconnect_mid_run", {"--fault", "disconnect", "--fault-after", "3"}, 60, true, -1, 4, 0.0, 10.0, 60000},
    // Hostile devices, each after three good replies that teach the link
    // when the device answers. Each step shows its own reading or NaN.
    //
    // Replies 2.1 s late, one after another: every one misses its 2 s, so
    // those steps are NaN, and none shows the request before's reply, which
    // comes in it. Each of those exchanges waits its second, and none more
    // than 2 s and a little.
    {"replies_2_1_s_late_in_a_row", {"--fault", "too-late", "--fault-after", "3"}, 8, true, -1, -1, 5.0, 20.0, 40000, 3},
    // Stopped 2.5 s at one request, then that reply and the one of the
    // request that came meanwhile 50 ms apart: two steps NaN.
    {"stopped_for_2_5_s", {"--fault", "stall", "--fault-after", "3"}, 10, true, -1, -1, 2.4, 10.0, 40000, 8},
    // Each reply again 20 ms later, the next request taken only after the
    // copy: the copy and the next reply come together, and that step is
    // NaN; at most every second one.
    {"each_reply_copied_20_ms_later", {"--fault", "copied", "--fault-after", "3"}, 30, true, -1, -1, 0.0, 10.0, 40000, 16},
    {"echo_after_the_reply", {"--fault", "echo-after", "--fault-after", "3"}, 10, true, -1, -1, 0.0, 10.0, 40000, 10},
    // Every second reply garbled: those steps NaN, each costing the quiet.
    {"garbled_replies_in_a_row", {"--fault", "garbage-alternate", "--fault-after", "3"}, 30, true, -1, -1, 0.0, 10.0, 40000, 16},
    // Replies 1 to 30 ms after their requests, the slowest first: within
    // the time the device has shown, so every step shows its reading.
    {"jittery", {"--fault", "jitter", "--fault-after", "3"}, 30, true, -1, -1, 0.0, 10.0, 40000, 30},
    // The same with an unasked reading after requests 10 and 20: two
    // readings for each of them, which is NaN.
    {"jittery_with_unasked_readings", {"--fault", "stray-reading", "--fault-after", "3"}, 30, true, -1, -1, 0.0, 10.0, 40000, 28},
    // The same beside a reading every 200 ms: a step whose window one
    // falls in is NaN.
    {"jittery_beside_a_stream", {"--fault", "stream", "--fault-after", "3"}, 40, true, -1, -1, 0.0, 15.0, 40000, 20},
};
// clang-format on

// A row prints as its name in gtest's messages.
void PrintTo(const GyroFault &row, std::ostream *out)
{
    *out << row.name;
}

class GyroFaults : public testing::TestWithParam<GyroFault> {};

TEST_P(GyroFaults, RunEndsWithinItsBoundAndOutputsOnlyWhatCame)
{
    const GyroFault &c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string trace = dir.file("trace.csv");
    std::vector<std::string> more = {"--a",     "7",    "--b",     "0",
                                     "--dt",    "0.01", "--steps", std::to_string(c.steps),
                                     "--trace", trace};
    more.insert(more.end(), c.fault.begin(), c.fault.end());
    Outcome outcome = run(Child{simArgs(fastModulePath(), more), dir.path(), c.boundMs});
    expectCleanEnd(outcome, c.boundMs, c.started ? 0 : 1);
    EXPECT_GE(outcome.seconds, c.minSeconds);
    EXPECT_LE(outcome.seconds, c.maxSeconds);

    std::vector<std::string> log = readLines(dir.file("debug.txt"));
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "fopen; COM5, 115200 baud");
    EXPECT_EQ(log[1].rfind("fopen success ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "start sleep");
    EXPECT_EQ(log[3], "end sleep");
    EXPECT_EQ(log[4], c.started ? "end init" : "fopen failure 4");

    if (c.minReadings >= 0) {
        int readings =
            expectOwnReadingsOrNaN(parseSimCsv(outcome.out), readTraceRows(trace), log, 5);
        EXPECT_GE(readings, c.minReadings);
        if (HasFailure()) {
            std::string whole;
            for (const std::string &line : log) {
                whole += line + "\n";
            }
            ADD_FAILURE() << "the log:\n" << whole << "the run:\n" << outcome.out << outcome.err;
        }
        return;
    }
    DeviceModel device;
    device.replies = readTraceRows(trace);
    device.lineEndsUntil = c.lineEndsUntil;
    device.lostFrom = c.lostFrom;
    std::vector<Reading> readings = modelReadings(device, c.steps);
    expectOutputs(parseSimCsv(outcome.out), readings);
    expectExchangeLines(log, 5, readings, c.lostFrom);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, GyroFaults, testing::ValuesIn(GYRO_FAULTS),
                         [](const testing::TestParamInfo<GyroFault> &info) {
                             return std::string(info.param.name);
                         });

// ---- ports that cannot be had ------------------------------------------------------

// A failed setup returns at once, with the real module too: no pause, no
// greeting; the run goes on with NaN outputs and a log that says why.
void expectFailedSetupRun(const Outcome &outcome, const std::string &dir, const std::string &path,
                          long steps)
{
    expectCleanEnd(outcome, 20000, 1);
    EXPECT_LT(outcome.seconds, 5.0) << "a failed setup must not pause";
    std::vector<SimRow> rows = parseSimCsv(outcome.out);
    ASSERT_EQ(rows.size(), static_cast<size_t>(steps));
    for (const SimRow &row : rows) {
        EXPECT_TRUE(std::isnan(row.rate) && std::isnan(row.angle));
    }
    std::vector<std::string> log = readLines(dir + "/debug.txt");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "fopen; " + path + ", 115200 baud");
    EXPECT_EQ(log[1], "fopen failure 1");
    std::vector<Reading> none(static_cast<size_t>(steps));
    for (Reading &r : none) {
        r.rate = NAN;
        r.angle = NAN;
    }
    expectExchangeLines(log, 2, none, -1);
}

class NoDevice : public testing::TestWithParam<int> {};

TEST_P(NoDevice, SetupFailsAtOnceAndTheRunGoesOnWithNaN)
{
    int port = GetParam();
    TempDir dir;
    Outcome outcome = run(Child{
        simArgs(REAL_MODULE, {"--port", std::to_string(port), "--steps", "4"}), dir.path(), 20000});
    expectFailedSetupRun(outcome, dir.path(), "COM" + std::to_string(port), 4);
}

// 0 and negative numbers name no port; 127 lies beyond every device family.
INSTANTIATE_TEST_SUITE_P(EndToEnd, NoDevice, testing::Values(0, -5, 127),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param < 0 ? "minus" + std::to_string(-info.param)
                                                   : std::to_string(info.param);
                         });

// Another process holds the port as serial tools hold it (the lock the link
// takes itself): the block neither waits for it nor takes it away.
TEST(EndToEnd, PortHeldByAnotherProcessFailsAtOnceAndStaysWithItsHolder)
{
    TempDir dir;
    std::string trace = dir.file("trace.csv");
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 7, {"--trace", trace}));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        PortHandle port = portOpen(gyro.slavePath().c_str());
        char held = port != PORT_NOT_OPEN ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');

    Outcome outcome =
        run(Child{simArgs(REAL_MODULE, {"--port", "7", "--steps", "3"}), dir.path(), 20000});
    expectFailedSetupRun(outcome, dir.path(), "COM7", 3);

    // The holder still has it; nothing reached the device.
    EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0);
    EXPECT_TRUE(readTraceRows(trace).empty());
    for (const std::string &note : readLines(trace)) {
        EXPECT_EQ(note.find("greeting"), std::string::npos) << note;
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// ---- the log ---------------------------------------------------------------------

// A current folder that cannot be written: no log at all, and the block
// runs exactly as with one. As root permissions do not hold, so the device
// and the run are then another user's.
TEST(EndToEnd, FolderThatCannotBeWrittenGivesNoLogAndTheBlockStillRuns)
{
    uid_t user = unprivilegedUser();
    ProgramsFor programs(user);
    ASSERT_TRUE(programs.ok());
    TempDir gyroDir(true);
    TempDir runDir(true);
    std::string trace = gyroDir.file("trace.csv");
    Gyro gyro;
    ASSERT_TRUE(gyro.start(gyroDir.path(), 5, {"--trace", trace, "--noise", "0"}, user, &programs));
    std::error_code error;
    std::filesystem::create_symlink(gyro.slavePath(), runDir.file("COM5"), error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(chmod(runDir.path().c_str(), 0555), 0);

    const long steps = 5;
    std::vector<std::string> args = {programs.sim(), "--module", programs.fastModule(),
                                     "--port",       "5",        "--a",
                                     "100",          "--steps",  std::to_string(steps)};
    Child child{args, runDir.path(), 20000, user};
    child.env = programs.env();
    Outcome outcome = run(child);
    expectCleanEnd(outcome, child.boundMs);
    EXPECT_FALSE(std::filesystem::exists(runDir.file("debug.txt")));

    DeviceModel device;
    device.replies = readTraceRows(trace);
    ASSERT_EQ(device.replies.size(), static_cast<size_t>(steps));
    expectOutputs(parseSimCsv(outcome.out), modelReadings(device, steps));
}

// debug.txt that is no regular file: a FIFO (with a reader, without one,
// with one that goes away mid-run), a folder. The log is skipped: the run
// neither waits on it nor dies of SIGPIPE, and its outputs are as with a
// log. A link to a regular file is followed, as for any file.
enum class LogKind {
    FIFO_WITHOUT_READER,
    FIFO_WITH_READER,
    FIFO_READER_GOES,
    FOLDER,
    LINK_TO_FILE
};

std::string logKindName(const testing::TestParamInfo<LogKind> &info)
{
    static const char *const names[] = {"fifoWithoutReader", "fifoWithReader",
                                        "fifoWhoseReaderGoes", "folder", "linkToAFile"};
    return names[static_cast<int>(info.param)];
}

class OddLog : public testing::TestWithParam<LogKind> {};

TEST_P(OddLog, IsSkippedAndTheRunEndsNormally)
{
    LogKind kind = GetParam();
    TempDir dir;
    TempDir elsewhere;
    std::string trace = dir.file("trace.csv");
    std::string logPath = dir.file("debug.txt");
    std::string target = elsewhere.file("log.txt");
    int reader = -1;
    if (kind == LogKind::FOLDER) {
        ASSERT_EQ(mkdir(logPath.c_str(), 0755), 0);
    } else if (kind == LogKind::LINK_TO_FILE) {
        test_support::writeFile(target, "");
        ASSERT_EQ(symlink(target.c_str(), logPath.c_str()), 0);
    } else {
        ASSERT_EQ(mkfifo(logPath.c_str(), 0644), 0);
        if (kind != LogKind::FIFO_WITHOUT_READER) {
            reader = open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
    }
    const long steps = 6;
    Child child{simArgs(fastModulePath(), {"--a", "20", "--steps", std::to_string(steps), "--trace",
                                           trace, "--fault", "slow"}),
                dir.path(), 30000};
    bool readerGone = false;
    Outcome outcome = run(child, [&] {
        if (kind == LogKind::FIFO_READER_GOES && !readerGone && readTraceRows(trace).size() >= 2) {
            close(reader);
            reader = -1;
            readerGone = true;
        }
    });
    expectCleanEnd(outcome, child.boundMs);

    DeviceModel device;
    device.replies = readTraceRows(trace);
    ASSERT_EQ(device.replies.size(), static_cast<size_t>(steps));
    std::vector<Reading> readings = modelReadings(device, steps);
    expectOutputs(parseSimCsv(outcome.out), readings);
    if (reader >= 0) {
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0) << "the log was written into the FIFO";
        close(reader);
    }
    if (kind == LogKind::LINK_TO_FILE) {
        std::vector<std::string> log = readLines(target);
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[4], "end init");
        expectExchangeLines(log, 5, readings, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OddLog,
                         testing::Values(LogKind::FIFO_WITHOUT_READER, LogKind::FIFO_WITH_READER,
                                         LogKind::FIFO_READER_GOES, LogKind::FOLDER,
                                         LogKind::LINK_TO_FILE),
                         logKindName);

// ---- a port that is free again -----------------------------------------------------

// Two runs in a row, each its own process, against one virtual gyro that
// holds its side of the tty all along: the second opens the port as the
// first did. Users are not root (for whom a tty's exclusive mode does not
// hold), so as root the runs and the gyro are another user's.
TEST(EndToEnd, SecondRunOfTheSameUserOpensThePortAgain)
{
    uid_t user = unprivilegedUser();
    ProgramsFor programs(user);
    ASSERT_TRUE(programs.ok());
    TempDir dir(true);
    Gyro gyro;
    ASSERT_TRUE(gyro.start(dir.path(), 5, {"--noise", "0"}, user, &programs));
    for (int runNumber = 1; runNumber <= 2; ++runNumber) {
        SCOPED_TRACE(runNumber);
        std::vector<std::string> args = {programs.sim(), "--module", programs.fastModule(),
                                         "--port",       "5",        "--a",
                                         "30",           "--steps",  "3"};
        Child child{args, dir.path(), 20000, user};
        child.env = programs.env();
        Outcome outcome = run(child);
        expectCleanEnd(outcome, child.boundMs);
        std::vector<std::string> log = readLines(dir.file("debug.txt"));
        ASSERT_GE(log.size(), 5u) << outcome.err;
        EXPECT_EQ(log[1].rfind("fopen success ", 0), 0u) << log[1];
        EXPECT_EQ(log[4], "end init");
        for (const SimRow &row : parseSimCsv(outcome.out)) {
            EXPECT_FALSE(std::isnan(row.rate));
        }
    }
}

// debug.txt deleted while the run goes on: the next exchange makes a new
// one and every later line is whole; the outputs do not notice.
TEST(EndToEnd, LogDeletedMidRunIsMadeAgainByTheNextExchange)
{
    TempDir dir;
    std::string trace = dir.file("trace.csv");
    std::string logPath = dir.file("debug.txt");
    const long steps = 10;
    // The slow device makes each exchange last about 0.3 s, time enough to
    // delete the log between two of them.
    Child child{simArgs(fastModulePath(), {"--a", "50", "--steps", std::to_string(steps), "--trace",
                                           trace, "--fault", "slow"}),
                dir.path(), 30000};
    long linesBefore = -1;
    Outcome outcome = run(child, [&] {
        if (linesBefore >= 0) {
            return;
        }
        std::vector<std::string> log = readLines(logPath);
        long exchanges = 0;
        for (const std::string &line : log) {
            exchanges += line.find("===>") != std::string::npos ? 1 : 0;
        }
        if (exchanges >= 2) {
            linesBefore = exchanges;
            unlink(logPath.c_str());
        }
    });
    expectCleanEnd(outcome, child.boundMs);
    ASSERT_GE(linesBefore, 2) << "the run ended before the log could be deleted";

    DeviceModel device;
    device.replies = readTraceRows(trace);
    std::vector<Reading> readings = modelReadings(device, steps);
    expectOutputs(parseSimCsv(outcome.out), readings);

    // The exchange under way at the deletion wrote its line to the deleted
    // file; each one after it starts the new file or adds to it.
    std::vector<std::string> log = readLines(logPath);
    ASSERT_FALSE(log.empty());
    EXPECT_GE(static_cast<long>(log.size()), steps - linesBefore - 1);
    EXPECT_LE(static_cast<long>(log.size()), steps - linesBefore);
    std::vector<Reading> last(readings.end() - static_cast<long>(log.size()), readings.end());
    expectExchangeLines(log, 0, last, -1);
}

}  // namespace
}  // namespace faults
