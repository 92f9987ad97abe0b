// A recorded run played back, as the virtual gyro answers it and as
// gyrotap-sim compares with it: the block's debug log read, streaming by
// the link's reader of logs, as the steps the device is to answer again,
// one for each exchange line, in the log's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "log_reader.h"

namespace vgyro {

// What one logged exchange asks of the device.
struct ReplayStep {
    long line = 0;  // of the exchange line, from 1
    // As logged: the step time's text, and the values.
    std::string stepTime;
    double stepTimeValue = 0.0;
    double previous = 0.0;  // the step time before it; negative at a run's start
    double rate = 0.0;
    double angle = 0.0;
    bool reading = false;   // a reply that decodes to the logged rate and angle...
    int16_t rateCount = 0;  // ...from these counts
    int32_t angleCount = 0;
    bool timedOut = false;  // no reply within the exchange's wait
    long tripMs = 0;        // the logged round trip
    // Input the link dropped at this exchange, by kind, in bytes.
    long dropped[DROP_KINDS] = {};
    long lateMs = 0;  // of a late reply dropped: this late after its request
    bool portLost = false;
    // A reading came but was not taken: another reading came with it, or
    // it came too soon to be this request's.
    bool notTakenAnotherLine = false;
    bool notTakenTooSoon = false;  // or too late: not taken for when it came
};

// How the log's start went, as far as the device's part in it shows.
struct ReplayStart {
    bool greetingAnswered = true;  // false: the log's start ended "fopen failure 4"
    long exchanges = 0;
};

class ReplayLog {
public:
    ~ReplayLog() { closeLogReader(reader_.get()); }

    // Reads the whole log once, in flat memory, and refuses what cannot be
    // replayed: not a regular file (a FIFO would hang the reading), a line
    // that is not the block's, a reading the sensor cannot send, no
    // exchange at all. False and a message then.
    static bool check(const std::string &path, ReplayStart *start, std::string *error);

    bool open(const std::string &path, std::string *error);
    // The next logged step; false at the log's end (or a line that is not
    // the block's, which check() refuses).
    bool next(ReplayStep *step) { return readStep(step, false); }

private:
    // The next step; only its kind when the log's steps are only counted.
    bool readStep(ReplayStep *step, bool counting);

    std::unique_ptr<LogReader> reader_{new LogReader{}};  // not opened
    LogReadLine line_{};
    LogLine parsed_{};
    bool havePending_ = false;  // the exchange line read ahead
    std::string problem_;
    bool greetingAnswered_ = true;
    bool exchangeSeen_ = false;
};

}  // namespace vgyro
