// A recorded run played back: the block's debug log read, streaming, as
// the steps the device is to answer again, one for each exchange line, in
// the log's order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "turntable.h"

namespace vgyro {

// What one logged exchange asks of the device.
struct ReplayStep {
    long line = 0;  // of the exchange line, from 1
    // As logged: the texts, and their values.
    std::string stepTime;
    double stepTimeValue = 0.0;
    double previous = 0.0;  // the step time before it; negative at a run's start
    std::string rateText;
    std::string angleText;
    double rate = 0.0;
    double angle = 0.0;
    bool reading = false;  // a reply that decodes to the logged rate and angle
    Counts counts{};
    bool timedOut = false;  // no reply within the exchange's wait
    long tripMs = 0;        // the logged round trip
    // Input the link dropped at this exchange, by kind, in bytes.
    long echoBytes = 0;
    long unaskedBytes = 0;
    long overlongBytes = 0;  // the rest of a line too long to be a reply
    long lateBytes = 0;      // an earlier request's reply, this late after it
    long lateMs = 0;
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
    ReplayLog() = default;
    ReplayLog(const ReplayLog &) = delete;
    ReplayLog &operator=(const ReplayLog &) = delete;
    ~ReplayLog();

    // Reads the whole log once, in flat memory, and refuses what cannot be
    // replayed: not a regular file (a FIFO would hang the reading), a line
    // that is not the block's, a reading the sensor cannot send, no
    // exchange at all. False and a message then.
    static bool check(const std::string &path, ReplayStart *start, std::string *error);

    bool open(const std::string &path, std::string *error);
    // The next logged step; false at the log's end (or a line that is not
    // the block's, which check() refuses).
    bool next(ReplayStep *step);

private:
    bool readLine(std::string *line, bool *ended);

    std::FILE *file_ = nullptr;
    long lines_ = 0;
    std::string pending_;  // the exchange line read ahead, to be parsed again
    long pendingLine_ = 0;
    bool havePending_ = false;
    std::string problem_;
};

// The angle wrapped into (-180, 180] as the link wraps a decoded one.
double wrappedAngle(double angle);

// The counts whose decoding the log prints as `rateText` and `angleText`
// (the angle wrapped into (-180, 180] as the link wraps it). False when no
// count gives that text.
bool countsOfLogged(const std::string &rateText, double rate, const std::string &angleText,
                    double angle, Counts *counts);

}  // namespace vgyro
