// The block against devices that misbehave, end to end: gyrotap-sim loads
// the module and runs whole simulations, steps back to back, against a
// scripted device on a pseudo-terminal, one misbehaviour a row. The device
// answers the requests in order, as a real one does, each a few
// milliseconds after it came. Step k sends command k, and the device's
// reading for command c is one of its own (rate count 100 c), so a step that
// showed another request's reading would show another rate. For every row:
// each step's outputs are the reading of its own request or NaN (a row that
// sends a copy of a reply may cost the one step that takes it), each
// exchange ends within its bound, and the log's lines are whole and say
// what was dropped and why.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_harness.h"
#include "log_lines.h"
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

void pauseMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The reply a few milliseconds after the request, as a device that has to
// ask its sensor first sends it.
std::string answerSoon(const std::string &line, PtyDevice &device)
{
    pauseMs(3);
    return answerAtOnce(line, device);
}

// Command 4 gets `garbled` in place of its reading.
Behaviour garbledAt4(const std::string &garbled)
{
    return [garbled](const std::string &line, PtyDevice &device) {
        if (!isGreeting(line) && commandOf(line) == 4) {
            return garbled;
        }
        return answerAtOnce(line, device);
    };
}

// The reply to each of `commands` comes `ms` late; the others as they come.
Behaviour lateAt(std::vector<int> commands, int ms)
{
    return [commands, ms](const std::string &line, PtyDevice &device) {
        int command = isGreeting(line) ? -1 : commandOf(line);
        for (int late : commands) {
            if (command == late) {
                pauseMs(ms);
            }
        }
        return answerSoon(line, device);
    };
}

// What the device sends on its own, beside its answers, from a thread of
// its own: started by a row's script, stopped when the run has ended.
class Sender {
public:
    ~Sender() { stop(); }
    void start(std::function<void(const std::atomic<bool> &)> body)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this, body] { body(stop_); });
        }
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

std::string readingLines(int count, int firstCommand)
{
    std::string lines;
    for (int k = 0; k < count; ++k) {
        lines += readingFor(firstCommand + k % 50);
    }
    return lines;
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
    int minReadings;      // steps that must show their reading (the others may be NaN)
    const char *logSays;  // a text the log must hold after an exchange line ("" for none)
    double maxSeconds;
    int mayTakeOthers = 0;  // steps that may show another request's reading (a copy)
    int steps = STEPS;
    // From one request to the next at most, by the log's stamps: the reply's
    // second, and the second before a request in which the line must go
    // quiet or a late reply may still come.
    int maxGapMs = 2300;
};

// A round trip of 1 to 30 ms that changes from request to request, its
// slowest first and again once in every 15: a device that answers within
// the time it has shown.
int jitteryMs(int command)
{
    return command % 15 == 1 ? 30 : 1 + (command * 37 + 11) % 30;
}

std::string answerJittery(const std::string &line, PtyDevice &device)
{
    if (!isGreeting(line)) {
        pauseMs(jitteryMs(commandOf(line)));
    }
    return answerAtOnce(line, device);
}

// Command `at`'s reply `ms` after its request, and `copyMs` later the same
// line again; the device takes the next request only after both.
Behaviour copiedAt(std::vector<int> commands, int ms, int copyMs)
{
    return [commands, ms, copyMs](const std::string &line, PtyDevice &device) {
        if (isGreeting(line)) {
            return answerAtOnce(line, device);
        }
        pauseMs(ms);
        std::string reply = answerAtOnce(line, device);
        for (int copied : commands) {
            if (copied == 0 || copied == commandOf(line)) {
                device.send(reply);
                pauseMs(copyMs);
                break;
            }
        }
        return reply;
    };
}

// The scripts that need a sender of their own get it through this.
std::shared_ptr<Sender> currentSender;

std::vector<HostileCase> hostileCases()
{
    // clang-format off
    return {
        {"healthy", answerAtOnce, STEPS, "", 5.0},
        {"healthy_after_a_few_ms", answerSoon, STEPS, "", 5.0},
        // One reply 1.3 s late: its own step is NaN; the next request waits
        // for it, drops it, and gets its own reply.
        {"late_reply", lateAt({3}, 1300), STEPS - 1, ": a late reply, 13", 8.0},
        // Every reply from the third on 1.2 s late, one after another:
        // those steps are NaN, never another request's reading.
        {"late_replies_in_a_row", lateAt({3, 4, 5}, 1200), STEPS - 3, ": a late reply, 12", 14.0},
        // The device stops for 2.5 s: the requests that came meanwhile are
        // answered in a rush when it goes on.
        {"stopped_for_2_5_s", lateAt({3}, 2500), STEPS - 3, "input dropped", 14.0},
        {"request_never_answered",
         [](const std::string &line, PtyDevice &device) {
             return !isGreeting(line) && commandOf(line) == 3 ? std::string() : answerSoon(line, device);
         },
         STEPS - 1, "", 8.0},
        // A late reply whose LF comes later still.
        {"late_reply_then_late_lf",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 3) {
                 pauseMs(1200);
                 std::string reply = readingFor(3);
                 device.send(reply.substr(0, reply.size() - 1));
                 pauseMs(300);
                 return std::string("\n");
             }
             return answerSoon(line, device);
         },
         STEPS - 1, ": a late reply, 12", 8.0},
        {"replies_end_with_cr_alone",
         [](const std::string &line, PtyDevice &device) {
             std::string reply = answerSoon(line, device);
             return reply.substr(0, reply.size() - 1);
         },
         STEPS, "", 5.0},
        {"two_lines_at_once",
         [](const std::string &line, PtyDevice &device) {
             std::string reply = answerAtOnce(line, device);
             return isGreeting(line) ? reply : reply + reply;
         },
         1, "unasked lines", 5.0},
        // One reply sent twice, the copy a few ms later: the step that
        // takes the copy may show it; the link notices and resynchronises.
        {"one_reply_sent_twice",
         [](const std::string &line, PtyDevice &device) {
             std::string reply = answerSoon(line, device);
             if (!isGreeting(line) && commandOf(line) == 3) {
                 device.send(reply);
                 pauseMs(4);
             }
             return reply;
         },
         STEPS - 3, "input dropped", 6.0, 1},
        {"junk_line_just_before_a_reply",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 3) {
                 device.send("WARN\r\n");
                 pauseMs(2);
             }
             return answerSoon(line, device);
         },
         STEPS - 1, "unasked lines", 6.0},
        {"greeting_answered_in_two_lines",
         [](const std::string &line, PtyDevice &device) {
             return isGreeting(line) ? std::string("GYRO v1.2\r\nREADY\r\n") : answerAtOnce(line, device);
         },
         STEPS, "", 5.0},
        // A banner after the greeting's answer, as a device that has only
        // just booted prints it, with a stray reading. Under the host the
        // start's 8 s let it come before the first request; here, where
        // they cost nothing, a busy machine may let it come after it, into
        // the first request's window: that step may be NaN, no other.
        {"banner_after_the_greeting",
         [](const std::string &line, PtyDevice &device) {
             if (isGreeting(line)) {
                 device.send("OK\r\n");
                 return std::string("*** GYRO FIRMWARE 2.1 READY ***\r\n00830001FFB8\r\n");
             }
             return answerAtOnce(line, device);
         },
         STEPS - 1, "", 5.0},
        // Boot text of several kilobytes while the start lets the device
        // settle, more than one read and more than the pty holds at once.
        // Here, where the settle costs nothing, it may still be coming
        // when the first request goes: that step may be NaN, no other.
        {"boot_text_of_6_kb",
         [](const std::string &line, PtyDevice &device) {
             if (isGreeting(line)) {
                 std::string boot;
                 for (int k = 0; boot.size() < 6000; ++k) {
                     boot += "boot: module " + std::to_string(k) + " ready, checksum 00FF00FF\r\n";
                 }
                 currentSender->start([&device, boot](const std::atomic<bool> &) {
                     pauseMs(2);
                     device.send(boot, 5000);
                 });
                 return std::string("OK\r\n");
             }
             return answerSoon(line, device);
         },
         STEPS - 1, "input dropped", 6.0},
        // Old readings waiting when the run begins: none is step 1's.
        {"backlog_of_old_readings",
         [](const std::string &line, PtyDevice &device) {
             return isGreeting(line) ? "OK\r\n" + readingLines(40, 11) : answerSoon(line, device);
         },
         STEPS, "input dropped", 5.0},
        // Kilobytes of valid lines in a burst before request 4, still
        // arriving when the next request would go.
        {"burst_of_valid_lines_before_a_request",
         [](const std::string &line, PtyDevice &device) {
             std::string reply = answerSoon(line, device);
             if (!isGreeting(line) && commandOf(line) == 3) {
                 currentSender->start([&device](const std::atomic<bool> &) {
                     for (int k = 0; k < 40; ++k) {
                         device.send(readingLines(10, 20 + k));
                         pauseMs(1);
                     }
                 });
             }
             return reply;
         },
         STEPS - 2, "input dropped", 6.0},
        // A device left streaming: a valid line every millisecond, unasked,
        // already while the start lets it settle. Here, where the settle
        // costs nothing, what piles up meanwhile comes as a burst before
        // the greeting's answer. Every step is NaN, and each says why.
        {"stream_of_valid_lines",
         [](const std::string &line, PtyDevice &device) {
             if (isGreeting(line)) {
                 device.send(readingLines(40, 30));
                 currentSender->start([&device](const std::atomic<bool> &stop) {
                     for (int k = 0; !stop; ++k) {
                         device.send(readingFor(30 + k % 50));
                         pauseMs(1);
                     }
                 });
                 return std::string("OK\r\n");
             }
             return answerSoon(line, device);
         },
         0, "no request sent: the device sends unasked lines without pause", 14.0},
        // A device or a half-duplex adapter that sends each request back
        // before the reply: the echo is skipped.
        {"echo_of_the_request",
         [](const std::string &line, PtyDevice &device) {
             return isGreeting(line) ? answerAtOnce(line, device) : line + answerSoon(line, device);
         },
         STEPS, "an echo of the request", 5.0},
        // Garbled replies: the step is NaN, never a number made of the
        // garble, and no later step is shifted.
        {"digit_lost", garbledAt4("0830001FFB8\r\n"), STEPS - 1, "", 7.0},
        {"hex_prefixes", garbledAt4("0x0x0x0x0x0x\r\n"), STEPS - 1, "", 7.0},
        {"signs", garbledAt4("+1+1+1+1+1+1\r\n"), STEPS - 1, "", 7.0},
        {"spaces", garbledAt4(" 1 1 1 1 1 1\r\n"), STEPS - 1, "", 7.0},
        {"minus_signs", garbledAt4("-1-1-1-1-1-1\r\n"), STEPS - 1, "", 7.0},
        {"too_short", garbledAt4("008\r\n"), STEPS - 1, "", 7.0},
        {"nul_inside", garbledAt4(std::string("0083\0" "001FFB8\r\n", 14)), STEPS - 1, "", 7.0},
        {"256_bytes_of_A", garbledAt4(std::string(256, 'A')), STEPS - 1, "", 7.0},
        {"long_line", garbledAt4(std::string(300, '1') + "\r\n"), STEPS - 1, "input dropped; 44 bytes",
         7.0},
        // 14 bytes 50 ms apart: 0.7 s, within the exchange's second.
        {"trickle_within_the_deadline", tricklingFor(4, 50), STEPS, "", 6.0},
        // 14 bytes 100 ms apart: 1.4 s. Its step is NaN, and what comes of
        // it after its second is no later step's reading.
        {"trickle_past_the_deadline", tricklingFor(4, 100), STEPS - 1, "", 8.0},
        // A stray XOFF from the device: with software flow control off it
        // stops nothing; the one line it spoils is NaN.
        {"xoff",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 2) {
                 return std::string("\x13") + answerAtOnce(line, device);
             }
             return answerAtOnce(line, device);
         },
         STEPS - 1, "", 7.0},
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
         STEPS - 1, "", 7.0},
        // A device whose replies take 1 to 30 ms sends one unasked reading
        // 12 ms after request 6: two readings for that request, which is
        // NaN, and no later step shifted.
        {"jittery_with_one_unasked_reading",
         [](const std::string &line, PtyDevice &device) {
             if (!isGreeting(line) && commandOf(line) == 6) {
                 currentSender->start([&device](const std::atomic<bool> &) {
                     pauseMs(12);
                     device.send(readingFor(90));
                 });
             }
             return answerJittery(line, device);
         },
         20 - 1, "", 8.0, 0, 20},
        // The same device streaming a reading every 200 ms: a step whose
        // window a stream line falls in is NaN; none shows it.
        {"jittery_beside_a_stream_every_200_ms",
         [](const std::string &line, PtyDevice &device) {
             if (isGreeting(line)) {
                 currentSender->start([&device](const std::atomic<bool> &stop) {
                     for (int k = 0; !stop; ++k) {
                         pauseMs(200);
                         device.send(readingFor(90 + k % 50));
                     }
                 });
             }
             return answerJittery(line, device);
         },
         60 - 24, "", 20.0, 0, 60},
        // Each reply sent again 20 ms after it by a device whose replies
        // take 55 ms: the copy comes sooner after the next request than the
        // device answers, and is dropped; every step shows its reading.
        {"each_reply_copied_20_ms_later", copiedAt({0}, 55, 20), 12, "unasked lines", 8.0, 0, 12},
        // A device whose replies take 100 ms sends one of them twice.
        {"slow_device_copies_one_reply", copiedAt({5}, 100, 30), 12 - 1, "", 8.0, 0, 12},
        // Every reply from the fourth on 2.1 s late, beyond the 2 s a reply
        // may take: those steps are NaN, never the reading of the request
        // before, whose reply comes in them; the lag does not grow.
        {"replies_2_1_s_late_in_a_row", lateAt({4, 5, 6}, 2100), STEPS - 4,
         "reading not taken: it came later than any reply of this run", 16.0},
        // The device stops for 2.5 s at request 4 and then answers the
        // request that came meanwhile 50 ms after its own.
        {"stopped_for_2_5_s_then_answers_50_ms_apart",
         [](const std::string &line, PtyDevice &device) {
             int command = isGreeting(line) ? -1 : commandOf(line);
             pauseMs(command == 4 ? 2500 : command == 5 ? 50 : 3);
             return answerAtOnce(line, device);
         },
         STEPS - 2, "reading not taken: it came later than any reply of this run", 14.0},
        // A device that echoes each request after its reply.
        {"echo_after_the_reply",
         [](const std::string &line, PtyDevice &device) {
             return isGreeting(line) ? answerAtOnce(line, device) : answerSoon(line, device) + line;
         },
         STEPS, "an echo of the request", 5.0},
        // Garbled replies in a row: each its request's, and the next request
        // waits only for the line's quiet, not for a reply that may still
        // come.
        {"garbled_replies_cost_the_quiet",
         [](const std::string &line, PtyDevice &device) {
             int command = isGreeting(line) ? -1 : commandOf(line);
             return command >= 4 && command % 2 == 0 ? std::string("????????????\r\n")
                                                     : answerSoon(line, device);
         },
         STEPS - 3, "", 5.0, 0, STEPS, 1100},
        // A stream for 1.2 s after the greeting, then none: the first step
        // waits its second for quiet, each later one while it lasts at
        // most the quiet span, and the first after it stops reads again.
        {"stream_that_stops",
         [](const std::string &line, PtyDevice &device) {
             if (isGreeting(line)) {
                 currentSender->start([&device](const std::atomic<bool> &stop) {
                     for (int k = 0; k < 120 && !stop; ++k) {
                         device.send(readingFor(90 + k % 50));
                         pauseMs(10);
                     }
                 });
             }
             return answerSoon(line, device);
         },
         15, "no request sent: the device sends unasked lines without pause", 10.0, 0, 40},
    };
    // clang-format on
}

// The lines the block writes after an exchange line: what it dropped, each
// with a count of one byte or more, why a reading was not taken, and why no
// request went. Each ended by LF alone, as the block ends its lines here.
bool isLineAfterAnExchange(const LogLine &line)
{
    if (line.crLf) {
        return false;
    }
    if (logLineDropsInput(line.kind)) {
        return line.bytes > 0;
    }
    return line.kind == LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE ||
           line.kind == LOG_LINE_READING_NOT_TAKEN_LATE || line.kind == LOG_LINE_DEVICE_STREAMS ||
           line.kind == LOG_LINE_REPLY_WINDOW_UNKNOWN || line.kind == LOG_LINE_PORT_LOST;
}

// A row prints as its name in gtest's messages.
void PrintTo(const HostileCase &row, std::ostream *out)
{
    *out << row.name;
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
    currentSender = std::make_shared<Sender>();
    Behaviour behaviour = c.behaviour;
    device.startResponder(
        [&behaviour, &device](const std::string &line) { return behaviour(line, device); });

    Child child{{simPath(), "--module", fastModulePath(), "--port", "5", "--inputs",
                 commandPerStepInputs(dir, c.steps)},
                dir.path(),
                30000};
    Outcome outcome = run(child);
    currentSender->stop();
    device.stopResponder();
    currentSender.reset();
    EXPECT_FALSE(outcome.timedOut) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_LE(outcome.seconds, c.maxSeconds);

    std::vector<SimRow> rows = parseSimCsv(outcome.out);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.steps)) << outcome.out << outcome.err;
    int readings = 0;
    int others = 0;
    double zero = NAN;
    for (int k = 0; k < c.steps; ++k) {
        int command = k + 1;
        double rate = rateOf(rateCountOf(command));
        double angle = wrapAngle(angleOf(angleCountOf(command)));
        const SimRow &row = rows[static_cast<size_t>(k)];
        if (std::isnan(row.rate)) {
            EXPECT_TRUE(std::isnan(row.angle)) << "step " << k << ": a rate without an angle";
            continue;
        }
        if (row.rate != rate) {
            ++others;
            EXPECT_LE(others, c.mayTakeOthers)
                << "step " << k << " shows another request's reading";
            continue;
        }
        ++readings;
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
    bool anySent = false;
    LogStamp lastSent{};
    std::string after;
    for (size_t at = 5; at < log.size(); ++at) {
        LogLine line;
        if (parseLogLine(log[at].data(), log[at].size(), &line) == LOG_LINE_EXCHANGE) {
            ++exchanges;
            // Ended by LF alone, with step times that are numbers, as the
            // inputs give them.
            ASSERT_FALSE(line.crLf) << log[at];
            ASSERT_FALSE(std::isnan(line.stepTime) || std::isnan(line.previous)) << log[at];
            // The reply's wait is one second from the request; the wait for
            // quiet before a request one more, and a little. Both across
            // midnight too, the stamps being times of day.
            EXPECT_LE(logRoundTripMs(line.sent, line.received), 1100) << log[at];
            if (anySent) {
                // From one request to the next: the same wrap as a round trip's.
                EXPECT_LE(logRoundTripMs(lastSent, line.sent), c.maxGapMs) << log[at];
            }
            anySent = true;
            lastSent = line.sent;
            continue;
        }
        EXPECT_TRUE(isLineAfterAnExchange(line)) << log[at];
        EXPECT_GT(exchanges, 0) << "not after an exchange line: " << log[at];
        after += log[at] + "\n";
    }
    EXPECT_EQ(exchanges, c.steps);
    if (HasFailure()) {
        std::string whole;
        for (const std::string &line : log) {
            whole += line + "\n";
        }
        ADD_FAILURE() << "the log:\n" << whole << "the run:\n" << outcome.out << outcome.err;
    }
    EXPECT_NE(after.find(c.logSays), std::string::npos)
        << "the log does not say what was dropped:\n"
        << after;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HostileDevice, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace faults
