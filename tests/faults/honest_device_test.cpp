// The block against devices that do just what the protocol asks, end to
// end: gyrotap-sim loads the module and runs steps back to back against a
// scripted device on a pseudo-terminal, one device a row, each answering
// every request with one reading in its own time: at once, paced as a
// line at 115200 or 9600 baud takes on the wire, jittery, warming up, in
// two modes, or slow at its first reply only. Every step must show its
// own reading, and no step may wait past the device's reply window:
// judged by the log's stamps, from a reply to the next request, with a few
// milliseconds for the host's own work between them.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fault_harness.h"
#include "log_lines.h"
#include "pty_device.h"

namespace faults {
namespace {

long rateCountOf(int command)
{
    return 100L * command;
}

long angleCountOf(int command)
{
    return 1000L * (7000L * command - 20000L);
}

void sleepUs(long us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

struct HonestCase {
    const char *name;
    int steps;
    std::function<int(int command)> delayMs;  // before the reply
    long usPerByte;                           // 0: the line at once
    bool atRest;                              // every reading the same
    // The most a step waits after its reply, beyond the host's own work:
    // the spread of the device's replies (its window less this reply).
    int windowSpreadMs;
};

// 10 bits a byte.
const long AT_115200 = 87;
const long AT_9600 = 1042;

int atOnce(int)
{
    return 0;
}

int jittery(int command)
{
    return command % 15 == 1 ? 30 : 1 + (command * 37 + 11) % 30;
}

std::vector<HonestCase> honestCases()
{
    // clang-format off
    return {
        {"changing_readings", 30, atOnce, 0, false, 0},
        {"at_rest", 30, atOnce, 0, true, 0},
        {"at_rest_at_115200_baud", 30, atOnce, AT_115200, true, 0},
        {"at_rest_at_9600_baud", 20, atOnce, AT_9600, true, 0},
        {"changing_at_9600_baud", 20, atOnce, AT_9600, false, 0},
        {"jitter_1_to_30_ms", 30, jittery, 0, false, 30},
        {"warming_up_from_60_to_2_ms", 30, [](int c) { return std::max(2, 60 - 3 * c); }, 0, false, 60},
        {"bimodal_40_or_2_ms", 25, [](int c) { return c % 5 == 0 ? 2 : 40; }, 0, true, 40},
        {"slow_first_reply", 25, [](int c) { return c == 1 ? 400 : 3; }, 0, false, 0},
    };
    // clang-format on
}

// A row prints as its name in gtest's messages.
void PrintTo(const HonestCase &row, std::ostream *out)
{
    *out << row.name;
}

class HonestDevice : public testing::TestWithParam<HonestCase> {};

TEST_P(HonestDevice, EachStepShowsItsReadingAndWaitsOnlyForItsReply)
{
    const HonestCase &c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NE(device.linkAs(dir.path(), 5), "");
    device.startResponder([&c, &device](const std::string &line) {
        if (line == "***\r\n") {
            return std::string("OK\r\n");
        }
        int command = std::atoi(line.c_str());
        int value = c.atRest ? 1 : command;
        sleepUs(1000L * c.delayMs(command));
        std::string reply = test_support::replyLine(rateCountOf(value), angleCountOf(value));
        if (c.usPerByte == 0) {
            return reply;
        }
        for (char byte : reply) {
            sleepUs(c.usPerByte);
            device.send(std::string(1, byte));
        }
        return std::string();
    });
    Child child{{simPath(), "--module", fastModulePath(), "--port", "5", "--inputs",
                 commandPerStepInputs(dir, c.steps)},
                dir.path(),
                60000};
    Outcome outcome = run(child);
    device.stopResponder();
    ASSERT_FALSE(outcome.timedOut) << outcome.err;
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    std::vector<SimRow> rows = parseSimCsv(outcome.out);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.steps)) << outcome.out << outcome.err;
    for (int k = 0; k < c.steps; ++k) {
        int value = c.atRest ? 1 : k + 1;
        EXPECT_EQ(rows[static_cast<size_t>(k)].rate, rateOf(rateCountOf(value))) << "step " << k;
    }

    // From each reply to the next request: the watch after the reply, and
    // the host's own work between its steps (a few ms on a busy machine).
    // While the run has had fewer than three replies, the watch is for the
    // line's quiet, 50 ms.
    const long HOST_MS = 8;
    std::vector<LogLine> exchanges;
    std::vector<std::string> log = readLines(dir.file("debug.txt"));
    for (const std::string &text : log) {
        LogLine line;
        if (parseLogLine(text.data(), text.size(), &line) == LOG_LINE_EXCHANGE) {
            exchanges.push_back(line);
        }
    }
    ASSERT_EQ(exchanges.size(), static_cast<size_t>(c.steps));
    for (size_t k = 0; k + 1 < exchanges.size(); ++k) {
        long waited = logRoundTripMs(exchanges[k].received, exchanges[k + 1].sent);
        long allowed = (k < 3 ? 50 : c.windowSpreadMs) + HOST_MS;
        EXPECT_LE(waited, allowed) << "after step " << k;
    }
    if (HasFailure()) {
        std::string whole;
        for (const std::string &line : log) {
            whole += line + "\n";
        }
        ADD_FAILURE() << "the log:\n" << whole;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HonestDevice, testing::ValuesIn(honestCases()),
                         [](const testing::TestParamInfo<HonestCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
