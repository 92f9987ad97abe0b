// What the fault tests share: child processes run to their end within a
// bound, the virtual gyro started by a test, and the readers of what a run
// leaves (gyrotap-sim's CSV, the gyro's trace, the block's log).
//
// The oracle is what the device sent, as its trace tells it: each exchange
// shows the reading of its own request's reply when that reply is one (its
// line exactly twelve hex digits and a line end), decoded from the counts
// the trace gives, and NaN when it is not or none came.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "gyro_counts.h"
#include "temp_dir.h"
#include "test_files.h"

namespace faults {

// The programs built in this tree.
const char *simPath();
const char *fastModulePath();
const char *gyroPath();

using test_support::TempDir;

// The user a test runs its children as when it runs as root, for whom
// permissions hold (65534, "nobody"); -1 when the test is not root.
uid_t unprivilegedUser();

// The programs, the fast module and the host libraries where `user` can run
// them: the build tree's own for the test's own user (-1), copies in a
// folder open to all for another user, who may not reach a clone in a
// private folder. env() is what a child run as `user` needs in its
// environment to load the copies.
class ProgramsFor {
public:
    explicit ProgramsFor(uid_t user);
    bool ok() const { return copies_ == nullptr || copies_->ok(); }
    std::string sim() const;
    std::string fastModule() const;
    std::string gyro() const;
    std::vector<std::string> env() const;

private:
    std::string find(const char *built) const;
    std::unique_ptr<test_support::ReachableCopies> copies_;
};

// Runs of gyrotap-sim, each to its end within a bound.
using test_support::Child;
using test_support::Outcome;
using test_support::run;

// The virtual gyro started by a test itself, publishing COM<port> in `dir`.
class Gyro {
public:
    // Starts it and waits for its ready line. False on failure.
    bool start(const std::string &dir, int port, const std::vector<std::string> &more,
               uid_t user = (uid_t)-1, const ProgramsFor *programs = nullptr);
    const std::string &slavePath() const { return slave_; }

private:
    test_support::Background process_;  // stopped when the test ends
    std::string slave_;
};

// ---- what a run leaves --------------------------------------------------------

struct SimRow {
    double stepTime = 0.0;
    double rate = 0.0;
    double angle = 0.0;
};
// gyrotap-sim's CSV (one run, one instance). Empty when the header is not
// the expected one.
std::vector<SimRow> parseSimCsv(const std::string &text);

struct TraceReply {
    long seq = 0;
    bool hasCounts = false;  // false for a garbage reply
    long rateCount = 0;
    long angleCount = 0;
    std::string bytes;  // as sent, less a final CR LF, unescaped
};
std::vector<TraceReply> readTrace(const std::string &path);

using test_support::readLines;

// An exchange line of the block's log, split into the step times and the
// printed outputs; false when the line does not have the whole shape.
struct ExchangeLine {
    std::string stepTimes;  // "%f(%f)"
    std::string rate;       // as printed, "%f"
    std::string angle;
};
bool parseExchangeLine(const std::string &line, ExchangeLine *parsed);

// ---- the oracle ---------------------------------------------------------------

struct Reading {
    std::string line;  // the line of the reply that the exchange takes
    double rate = 0.0;
    double angle = 0.0;  // wrapped, before the zero offset
    size_t surplus = 0;  // bytes of the reply beyond that line, which are dropped
};

struct DeviceModel {
    // The replies the device sent, by request number.
    std::vector<TraceReply> replies;
    // Replies to requests after this one had no final CR LF in the fault
    // (long-line, no-linefeed); the trace cannot tell, since it leaves a
    // final CR LF out.
    long lineEndsUntil = -1;  // -1: every reply ended in CR LF
    // From this request on the port is gone: nothing more is read.
    long lostFrom = -1;
};

// The readings of exchanges 1..count, each from its own request's reply.
std::vector<Reading> modelReadings(const DeviceModel &device, long count);

struct Expected {
    double rate = 0.0;
    double angle = 0.0;
};
// The block's outputs at each exchange: the first reading's angle (or the
// first that is a number, while the offset is NaN) is the run's zero.
std::vector<Expected> modelOutputs(const std::vector<Reading> &readings);

// What the device's counts stand for (gyro_counts.h).
using test_support::angleOf;
using test_support::rateOf;
using test_support::wrapAngle;

std::string printedF(double value);   // as the log prints it, "%f"
bool sameNumber(double a, double b);  // equal, or both NaN

}  // namespace faults
