// The block against devices that misbehave, end to end: gyrotap-sim loads
// the module and runs whole simulations against a scripted device on a
// pseudo-terminal, one misbehaviour a row. Step k sends command k, and the
// device's reading for command c is one of its own (rate count 100 c), so a
// step that showed another request's reading would show another rate. For
// every row: each step's outputs are the reading of its own request or NaN,
// the run ends within its bound, and the log's lines are whole and say what
// was dropped.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_harness.h"
#include "pty_device.h"

namespace faults {
namespace {

const int STEPS = 8;

long rateCountOf(int command)
{
    return 100L * command;
}

long angleCountOf(int command)
{
    return 1000L * (7000L * command - 20000L);
}

std::string readingFor(int command)
{
    return test_support::replyLine(rateCountOf(command), angleCountOf(command));
}

int commandOf(const std::string &line)
{
    return std::atoi(line.c_str());
}

bool isGreeting(const std::string &line)
{
    return line == "***\r\n";
}

// What a row's device does. It answers each line the block sends with the
// bytes returned; `device` lets it send at its own pace or act on the tty.
using Behaviour = std::function<std::string(const std::string &line, PtyDevice &device)>;

std::string answerAtOnce(const std::string &line, PtyDevice &)
{
    return isGreeting(line) ? std::string("OK\r\n") : readingFor(commandOf(line));
}

// Even commands get `garbled` in place of their reading.
Behaviour garbledOnEven(const std::string &garbled)
{
    return [garbled](const std::string &line, PtyDevice &device) {
        if (!isGreeting(line) && commandOf(line) % 2 == 0) {
            return garbled;
        }
        return answerAtOnce(line, device);
    };
}

// The reply to `command` sent one byte every `gapMs`.
Behaviour tricklingFor(int command, int gapMs)
{
    return [command, gapMs](const std::string &line, PtyDevice &device) {
        if (isGreeting(line) || commandOf(line) != command) {
            return answerAtOnce(line, device);
        }
        for (char byte : readingFor(command)) {
            usleep(static_cast<useconds_t>(gapMs) * 1000);
            device.send(std::string(1, byte));
        }
        return std::string();
    };
}

struct HostileCase {
    const char *name;
    Behaviour behaviour;
    int minReadings;  // steps that must show their reading (the others may be NaN)
    bool dropsInput;  // the log must say input was dropped
    double maxSeconds;
};

std::vector<HostileCase> hostileCases()
{
    return {
        {"healthy", answerAtOnce, STEPS, false, 5.0},
        // One reply 1.3 s late: its own step is NaN; the next step's wait
        // sees the late reply and then its own, and takes its own.
        {"late_reply",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 3) {
                 usleep(1300000);
             }
             return answerAtOnce(line, device);
         },
         STEPS - 1, true, 8.0},
        {"two_lines_at_once",
         [](const std::string &line, PtyDevice &device) {
             std::string reply = answerAtOnce(line, device);
             return isGreeting(line) ? reply : reply + reply;
         },
         STEPS, true, 5.0},
        {"greeting_answered_in_two_lines",
         [](const std::string &line, PtyDevice &device) {
             return isGreeting(line) ? std::string("GYRO v1.2\r\nREADY\r\n") : answerAtOnce(line, device);
         },
         STEPS, false, 5.0},
        // A banner after the greeting's answer, as a device that has only
        // just booted prints it, with a stray reading: with the real settle
        // it is dropped before the first request; here, where the settle
        // costs nothing, it may come during the first exchange's wait and
        // make that step NaN, but never anyone's reading.
        {"banner_after_the_greeting",
         [](const std::string &line, PtyDevice &device) {
             if (isGreeting(line)) {
                 device.send("OK\r\n");
                 return std::string("*** GYRO FIRMWARE 2.1 READY ***\r\n00830001FFB8\r\n");
             }
             return answerAtOnce(line, device);
         },
         STEPS - 1, false, 5.0},
        // A device that echoes what it receives: the echo is the first line
        // of every reply, and no reading.
        {"echo_of_the_request",
         [](const std::string &line, PtyDevice &device) {
             return isGreeting(line) ? answerAtOnce(line, device) : line + answerAtOnce(line, device);
         },
         0, true, 5.0},
        {"digit_lost", garbledOnEven("0830001FFB8\r\n"), STEPS / 2, false, 5.0},
        {"hex_prefixes", garbledOnEven("0x0x0x0x0x0x\r\n"), STEPS / 2, false, 5.0},
        {"signs", garbledOnEven("+1+1+1+1+1+1\r\n"), STEPS / 2, false, 5.0},
        {"spaces", garbledOnEven(" 1 1 1 1 1 1\r\n"), STEPS / 2, false, 5.0},
        {"minus_signs", garbledOnEven("-1-1-1-1-1-1\r\n"), STEPS / 2, false, 5.0},
        {"too_short", garbledOnEven("008\r\n"), STEPS / 2, false, 5.0},
        {"nul_inside", garbledOnEven(std::string("0083\0" "001FFB8\r\n", 14)), STEPS / 2, false, 5.0},
        {"256_bytes_of_A", garbledOnEven(std::string(256, 'A')), STEPS / 2, false, 5.0},
        {"long_line", garbledOnEven(std::string(300, '1')), STEPS / 2,
         true, 5.0},
        // 14 bytes 50 ms apart: 0.7 s, within the exchange's second.
        {"trickle_within_the_deadline", tricklingFor(4, 50), STEPS, false, 6.0},
        // 14 bytes 100 ms apart: 1.4 s. Its step is NaN, and what comes of
        // it after its second is no later step's reading.
        {"trickle_past_the_deadline", tricklingFor(4, 100), STEPS - 1, false, 8.0},
        // A stray XOFF from the device: with software flow control off it
        // stops nothing.
        {"xoff",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 2) {
                 return std::string("\x13") + answerAtOnce(line, device);
             }
             return answerAtOnce(line, device);
         },
         STEPS - 1, false, 5.0},
        // The other side sets the shared tty to VMIN 1, VTIME 0, as a
        // terminal program does, and then stays quiet for a step.
        {"vmin_changed_by_the_other_side",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 3) {
                 termios settings{};
                 tcgetattr(device.slaveFd(), &settings);
                 settings.c_cc[VMIN] = 1;
                 settings.c_cc[VTIME] = 0;
                 tcsetattr(device.slaveFd(), TCSANOW, &settings);
                 return std::string();
             }
             return answerAtOnce(line, device);
         },
         STEPS - 1, false, 6.0},
    };
}

std::string inputsFile(const TempDir &dir)
{
    std::string text = "commandA,commandB,stepTime\n";
    for (int k = 0; k < STEPS; ++k) {
        text += std::to_string(k + 1) + ",0," + std::to_string(k * 0.01) + "\n";
    }
    std::string path = dir.file("inputs.csv");
    test_support::writeFile(path, text);
    return path;
}

class HostileDevice : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileDevice, EachStepShowsItsOwnReadingOrNaNAndTheRunEnds)
{
    const HostileCase &c = GetParam();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    PtyDevice device;
    ASSERT_TRUE(device.ok());
    ASSERT_NE(device.linkAs(dir.path(), 5), "");
    Behaviour behaviour = c.behaviour;
    device.startResponder([&behaviour, &device](const std::string &line) { return behaviour(line, device); });

    Child child{{simPath(), "--module", fastModulePath(), "--port", "5", "--inputs", inputsFile(dir)},
                dir.path(),
                30000};
    Outcome outcome = run(child);
    device.stopResponder();
    EXPECT_FALSE(outcome.timedOut) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_LE(outcome.seconds, c.maxSeconds);

    std::vector<SimRow> rows = parseSimCsv(outcome.out);
    ASSERT_EQ(rows.size(), static_cast<size_t>(STEPS)) << outcome.out << outcome.err;
    int readings = 0;
    double zero = NAN;
    for (int k = 0; k < STEPS; ++k) {
        int command = k + 1;
        double rate = rateOf(rateCountOf(command));
        double angle = wrapAngle(angleOf(angleCountOf(command)));
        const SimRow &row = rows[static_cast<size_t>(k)];
        if (std::isnan(row.rate)) {
            EXPECT_TRUE(std::isnan(row.angle)) << "step " << k << ": a rate without an angle";
            continue;
        }
        ++readings;
        EXPECT_EQ(row.rate, rate) << "step " << k << " shows another request's reading";
        if (std::isnan(zero)) {
            zero = angle;
        }
        EXPECT_EQ(row.angle, wrapAngle(angle - zero)) << "step " << k;
    }
    EXPECT_GE(readings, c.minReadings);

    std::vector<std::string> log = readLines(dir.file("debug.txt"));
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[4], "end init");
    int exchanges = 0;
    bool dropped = false;
    for (size_t at = 5; at < log.size(); ++at) {
        ExchangeLine line;
        if (parseExchangeLine(log[at], &line)) {
            ++exchanges;
            continue;
        }
        long bytes = 0;
        ASSERT_EQ(std::sscanf(log[at].c_str(), "input dropped; %ld bytes", &bytes), 1) << log[at];
        EXPECT_EQ(log[at], "input dropped; " + std::to_string(bytes) + " bytes");
        EXPECT_GT(bytes, 0);
        ASSERT_TRUE(parseExchangeLine(log[at - 1], &line)) << "not after an exchange line: " << log[at];
        dropped = true;
    }
    EXPECT_EQ(exchanges, STEPS);
    if (c.dropsInput) {
        EXPECT_TRUE(dropped) << "the log does not say what was dropped";
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HostileDevice, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
