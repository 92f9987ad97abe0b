// The device's side of the protocol: splits the bytes from the block into
// lines, answers the greeting and each command, and misbehaves as the
// chosen fault mode says once it engages.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "virtual_gyro_options.h"
#include "replay_log.h"
#include "trace.h"
#include "turntable.h"

namespace vgyro {

using Clock = std::chrono::steady_clock;

// Bytes to send. A paced chunk goes one byte at a time; no chunk goes
// before its time.
struct Chunk {
    std::string bytes;
    bool paced;
    Clock::time_point notBefore{};
};

enum class Action { carryOn, disconnect };

class Device {
public:
    // With `replay` (the log open), answers as the log says instead of the
    // turntable.
    Device(const Options &options, Trace &trace, std::unique_ptr<ReplayLog> replay,
           const ReplayStart &start);

    // Takes bytes read from the wire; queues any replies on `out`. Returns
    // disconnect when the device is to go away now.
    Action receive(const char *bytes, std::size_t count, std::deque<Chunk> &out);

    // When the device next sends something of its own accord (a stream's
    // line), or time_point::max() while it has nothing to send unasked.
    Clock::time_point wakeAt() const { return nextUnasked_; }
    // Queues on `out` what the device sends of its own accord by now.
    void tick(std::deque<Chunk> &out);

private:
    void answerGreeting(std::deque<Chunk> &out);
    Action answerCommand(int command, std::deque<Chunk> &out);
    Action answerFromLog(int command, std::string request, std::deque<Chunk> &out);
    // Records the reply in the trace and sends it, `then` after it.
    Action reply(int command, const std::string &bytes, std::optional<Counts> counts,
                 std::deque<Chunk> &out, const std::string &then = "", int afterMs = 0);
    void ignore(const std::string &description);
    bool engaged() const { return fault_ != Fault::none && goodReplies_ >= faultAfter_; }
    void send(std::string bytes, std::deque<Chunk> &out, int afterMs = 0) const;
    void sendAt(std::string bytes, std::deque<Chunk> &out, Clock::time_point when) const;
    void sendUnasked(std::deque<Chunk> &out, Clock::time_point when);

    Fault fault_;
    long faultAfter_;
    Trace &trace_;
    Turntable table_;
    std::unique_ptr<ReplayLog> replay_;
    ReplayStart replayStart_;
    double replaySpeed_;
    ReplayStep replayed_;  // the step read ahead: its late reply is logged at the next one
    bool haveReplayed_ = false;
    bool toldLogRanOut_ = false;  // that a request came after the log's last exchange

    std::string line_;
    bool lastWasCr_ = false;         // the last byte received ended a line with CR
    std::size_t overlongBytes_ = 0;  // of the line, past MAX_LINE
    long seq_ = 0;                   // command requests so far
    long goodReplies_ = 0;           // command replies sent normally
    long ignored_ = 0;
    long faultyRequests_ = 0;  // command requests since the fault engaged
    // The device takes the next request only once it is done with the last:
    // a request that comes sooner waits until then.
    Clock::time_point freeAt_{};
    bool stalled_ = false;  // the stall has come: it comes once
    Clock::time_point nextUnasked_ = Clock::time_point::max();
};

}  // namespace vgyro
