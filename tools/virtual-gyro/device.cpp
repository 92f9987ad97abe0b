#include "device.h"

#include <cmath>
#include <cstdio>

#include "device_protocol.h"

namespace vgyro {

namespace {

const char GREETING_LINE[] = "***";
const char GREETING_ANSWER[] = "GYRO VIRTUAL 1\r\n";
const char LINE_END[] = "\r\n";
const char GARBAGE_REPLY[] = "????????????\r\n";
const int LONG_LINE_REPEATS = 25;    // 25 x 12 digits = 300 bytes
const int LATE_REPLY_MS = 1300;      // past the block's second, within the 2 s a reply may take
const int TOO_LATE_REPLY_MS = 2100;  // past the 2 s a reply may take
const int COPY_AFTER_MS = 20;
const int STRAY_AFTER_MS = 12;
const long STRAY_EVERY = 10;
const int STREAM_PERIOD_MS = 200;
const int STALL_MS = 2500;
const int AFTER_STALL_MS = 50;

// The round trip of the n-th request since the fault engaged: 1 to 30 ms,
// changing from request to request, its slowest first and again once in
// every 15 requests, so that the device answers within the time it has
// shown.
int jitterMs(long n)
{
    return n % 15 == 1 ? 30 : 1 + (int)((n * 37 + 11) % 30);
}

using ms = std::chrono::milliseconds;

// Longer than any line the block sends; a peer that sends endless bytes
// without a line feed must not grow the buffer without bound.
const std::size_t MAX_LINE = 1024;

// A line of `bytes` bytes, its line end included, of `fill` before that.
std::string lineOf(long bytes, char fill)
{
    return std::string((std::size_t)(bytes > 2 ? bytes - 2 : 0), fill) + LINE_END;
}

std::string describeLine(const std::string &line)
{
    return "\"" + Trace::escape(line) + "\"";
}

// The command value of a request line: a decimal integer, optionally
// negative, reduced to its low 8 bits (-1 gives 255). Returns -1 when the
// line is not a decimal integer.
int parseCommand(const std::string &line)
{
    std::size_t start = line.compare(0, 1, "-") == 0 ? 1 : 0;
    if (line.size() == start || line.find_first_not_of("0123456789", start) != std::string::npos) {
        return -1;
    }
    int low = 0;
    for (std::size_t i = start; i < line.size(); ++i) {
        low = (low * 10 + (line[i] - '0')) % 256;
    }
    return start == 1 ? (256 - low) % 256 : low;
}

}  // namespace

// A replay has no fault mode (the options refuse both) and never turns the
// table.
Device::Device(const Options &options, Trace &trace, std::unique_ptr<ReplayLog> replay,
               const ReplayStart &start)
    : fault_(options.fault), faultAfter_(options.faultAfter),
      trace_(trace), table_{options.dt, options.noise, options.seed}, replay_(std::move(replay)),
      replayStart_(start), replaySpeed_(options.replaySpeed)
{
    if (replay_) {
        trace_.note("replaying " + options.replay + ": " + std::to_string(start.exchanges) +
                    " exchanges");
        haveReplayed_ = replay_->next(&replayed_);
    } else if (engaged()) {
        trace_.note(std::string("fault ") + faultName(fault_) + " engaged from the start");
    }
}

Action Device::receive(const char *bytes, std::size_t count, std::deque<Chunk> &out)
{
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        // A line ends with CR (what a terminal sends on Enter), LF or CR LF:
        // the LF right after a CR ends nothing more.
        bool afterCr = lastWasCr_;
        lastWasCr_ = c == '\r';
        if (c == '\n' && afterCr) {
            continue;
        }
        if (c != '\n' && c != '\r') {
            if (line_.size() < MAX_LINE) {
                line_ += c;
            } else {
                ++overlongBytes_;
            }
            continue;
        }
        std::string line;
        line.swap(line_);
        if (overlongBytes_ > 0) {
            ignore("over-long line (" + std::to_string(line.size() + overlongBytes_) +
                   " bytes before the line end)");
            overlongBytes_ = 0;
            continue;
        }
        int command = parseCommand(line);
        if (line == GREETING_LINE) {
            answerGreeting(out);
        } else if (command < 0) {
            ignore(describeLine(line));
        } else if (answerCommand(command, out) == Action::disconnect) {
            return Action::disconnect;
        }
        if (fault_ == Fault::stream && engaged() && nextUnasked_ == Clock::time_point::max()) {
            trace_.note("stream started: an unasked reading every " +
                        std::to_string(STREAM_PERIOD_MS) + " ms");
            nextUnasked_ = Clock::now() + ms(STREAM_PERIOD_MS);
        }
    }
    return Action::carryOn;
}

void Device::tick(std::deque<Chunk> &out)
{
    auto now = Clock::now();
    if (now >= nextUnasked_) {
        sendUnasked(out, now);
        // From when it went, so that two lines are never closer than the period.
        nextUnasked_ = now + ms(STREAM_PERIOD_MS);
    }
}

// A reading nobody asked for: the table as it stands, without the noise.
void Device::sendUnasked(std::deque<Chunk> &out, Clock::time_point when)
{
    std::string digits = formatCounts(Counts{rateCountOf(table_.rate), angleCountOf(table_.angle)});
    trace_.note("unasked reading " + digits);
    sendAt(digits + LINE_END, out, when);
}

void Device::answerGreeting(std::deque<Chunk> &out)
{
    if (replay_ && !replayStart_.greetingAnswered) {
        trace_.note("greeting not answered (the log's start had no answer)");
    } else if (engaged() && (fault_ == Fault::silent || fault_ == Fault::noGreetingReply)) {
        trace_.note(std::string("greeting not answered (") + faultName(fault_) + ")");
    } else {
        trace_.note(std::string("greeting answered: ") + describeLine(GREETING_ANSWER));
        send(GREETING_ANSWER, out);
    }
}

Action Device::answerCommand(int command, std::deque<Chunk> &out)
{
    ++seq_;
    std::string request =
        "request " + std::to_string(seq_) + " (command " + std::to_string(command) + ")";
    if (replay_) {
        return answerFromLog(command, request, out);
    }
    // Time advances with every request, answered or not: the table keeps
    // turning while the device is silent.
    Counts counts = table_.step(command);
    std::string digits = formatCounts(counts);
    std::string bytes = digits + LINE_END;
    if (!engaged()) {
        reply(command, bytes, counts, out);
        if (++goodReplies_ == faultAfter_ && fault_ != Fault::none) {
            trace_.note(std::string("fault ") + faultName(fault_) + " engaged after " +
                        std::to_string(goodReplies_) + " replies");
        }
        return Action::carryOn;
    }

    ++faultyRequests_;
    if (fault_ == Fault::silent || fault_ == Fault::silenceAfter) {
        trace_.note(request + " not answered (" + faultName(fault_) + ")");
        return Action::carryOn;
    }
    if (fault_ == Fault::disconnect) {
        trace_.note(request + " not answered: disconnecting");
        return Action::disconnect;
    }
    if (fault_ == Fault::garbage ||
        (fault_ == Fault::garbageAlternate && faultyRequests_ % 2 == 1)) {
        return reply(command, GARBAGE_REPLY, {}, out);
    }
    std::string echo = std::to_string(command) + LINE_END;
    if (fault_ == Fault::echo || fault_ == Fault::junkBefore) {
        send(fault_ == Fault::echo ? echo : "WARN\r\n", out);
    }
    if (fault_ == Fault::noLinefeed) {
        bytes = digits + "\r";
    } else if (fault_ == Fault::twoLines) {
        bytes += bytes;
    } else if (fault_ == Fault::longLine) {
        bytes.clear();
        for (int i = 0; i < LONG_LINE_REPEATS; ++i) {
            bytes += digits;
        }
    }
    trace_.reply(seq_, command, bytes, counts);

    auto now = Clock::now();
    // Taken now, or once the device is done with the request before.
    auto takenAt = freeAt_ > now ? freeAt_ : now;
    auto at = now;
    switch (fault_) {
    case Fault::late:
    case Fault::tooLate:
        at += ms(fault_ == Fault::late ? LATE_REPLY_MS : TOO_LATE_REPLY_MS);
        break;
    case Fault::stall:
        at = takenAt;
        if (!stalled_) {
            stalled_ = true;
            trace_.note(request + " answered after " + std::to_string(STALL_MS) + " ms (stall)");
            at += ms(STALL_MS);
            freeAt_ = at + ms(AFTER_STALL_MS);
        }
        break;
    case Fault::copied:
        sendAt(bytes, out, takenAt);
        trace_.note(request + ": its reply sent again " + std::to_string(COPY_AFTER_MS) +
                    " ms later");
        at = freeAt_ = takenAt + ms(COPY_AFTER_MS);
        break;
    case Fault::jitter:
    case Fault::strayReading:
    case Fault::stream:
        at = freeAt_ = takenAt + ms(jitterMs(faultyRequests_));
        break;
    default:
        break;
    }
    sendAt(bytes, out, at);
    if (fault_ == Fault::strayReading && faultyRequests_ % STRAY_EVERY == 0) {
        sendUnasked(out, takenAt + ms(STRAY_AFTER_MS));
    }
    if (fault_ == Fault::echoAfter) {
        send(echo, out);
    }
    return Action::carryOn;
}

// Replies as the log's next exchange says the sensor replied: what the link
// dropped there comes again around the reply, so that the link drops it
// again and logs the same lines.
Action Device::answerFromLog(int command, std::string request, std::deque<Chunk> &out)
{
    if (!haveReplayed_) {
        trace_.note(request + " not answered: past the log's last exchange");
        // A host that goes on asking after the log has run out waits in
        // vain from here on: said once, where a person running the replay
        // looks.
        if (!toldLogRanOut_) {
            toldLogRanOut_ = true;
            std::fprintf(stderr,
                         "virtual-gyro: the replayed log has run out: %s came after its %ld "
                         "exchanges and gets no reply, nor does any request after it\n",
                         request.c_str(), replayStart_.exchanges);
        }
        return Action::carryOn;
    }
    ReplayStep step = replayed_;
    haveReplayed_ = replay_->next(&replayed_);
    request +=
        ", the log's line " + std::to_string(step.line) + " (step time " + step.stepTime + ")";
    if (step.dropped[DROP_ECHO] > 0) {
        send(std::to_string(command) + LINE_END, out);
    }
    if (step.portLost) {
        trace_.note(request + " not answered: the port was lost there; disconnecting");
        return Action::disconnect;
    }
    int afterMs = (int)std::lround((double)step.tripMs * replaySpeed_);
    // What the link dropped unasked comes after the reply.
    std::string unasked =
        step.dropped[DROP_UNASKED] > 0 ? lineOf(step.dropped[DROP_UNASKED], 'U') : "";
    if (haveReplayed_ && replayed_.dropped[DROP_LATE_REPLY] > 0) {
        // The link logged this reply as late at the next exchange: it keeps
        // its lateness, which is what made it so, at any speed.
        return reply(command, lineOf(replayed_.dropped[DROP_LATE_REPLY], '0'), {}, out, "",
                     (int)replayed_.lateMs);
    }
    if (step.dropped[DROP_OVERLONG] > 0) {
        // A line too long to be a reply: the link drops what came past its
        // longest reply.
        std::string bytes((std::size_t)(REPLY_MAX_BYTES + step.dropped[DROP_OVERLONG]), '0');
        return reply(command, bytes, {}, out, "", step.timedOut ? 0 : afterMs);
    }
    if (step.timedOut) {
        trace_.note(request + " not answered: the logged step timed out");
        if (!unasked.empty()) {
            send(unasked, out, afterMs);
        }
        return Action::carryOn;
    }
    if (step.notTakenAnotherLine || step.notTakenTooSoon) {
        // A reading the link did not take, whose values the log does not
        // keep; with another reading after it when that was why.
        std::string bytes = formatCounts(Counts{}) + LINE_END;
        if (step.notTakenAnotherLine) {
            long rest = step.dropped[DROP_UNASKED] - (long)bytes.size();
            unasked = formatCounts(Counts{1, 0}) + LINE_END + (rest > 2 ? lineOf(rest, 'U') : "");
        }
        return reply(command, bytes, Counts{}, out, unasked, afterMs);
    }
    if (!step.reading) {
        return reply(command, GARBAGE_REPLY + unasked, {}, out, "", afterMs);
    }
    Counts counts = {step.rateCount, step.angleCount};
    return reply(command, formatCounts(counts) + LINE_END, counts, out, unasked, afterMs);
}

Action Device::reply(int command, const std::string &bytes, std::optional<Counts> counts,
                     std::deque<Chunk> &out, const std::string &then, int afterMs)
{
    trace_.reply(seq_, command, bytes, counts);
    send(bytes + then, out, afterMs);
    return Action::carryOn;
}

void Device::ignore(const std::string &description)
{
    ++ignored_;
    trace_.note("ignored " + std::to_string(ignored_) + ": " + description);
}

void Device::send(std::string bytes, std::deque<Chunk> &out, int afterMs) const
{
    sendAt(std::move(bytes), out, Clock::now() + ms(afterMs));
}

// Chunks go in the order of their times, and in the order queued at one
// time, so that a line due sooner is not held back by a later one.
void Device::sendAt(std::string bytes, std::deque<Chunk> &out, Clock::time_point when) const
{
    bool paced = fault_ == Fault::slow && engaged();
    auto at = out.end();
    while (at != out.begin() && when < (at - 1)->notBefore) {
        --at;
    }
    out.insert(at, Chunk{std::move(bytes), paced, when});
}

}  // namespace vgyro
