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
#include "gyro_child.h"
#include "gyro_trace.h"
#include "other_user.h"
#include "programs.h"
#include "gyro_counts.h"
#include "temp_dir.h"
#include "test_files.h"

namespace faults {

// The programs built in this tree (programs.h).
using test_support::fastModulePath;
using test_support::gyroPath;
using test_support::realModulePath;
using test_support::simPath;

using test_support::TempDir;

using test_support::unprivilegedUser;

// The programs, the fast module and the host libraries where `user` can run
// them (test_support::ProgramsFor): env() is what a child run as `user`
// needs to load the copies.
class ProgramsFor : public test_support::ProgramsFor {
public:
    explicit ProgramsFor(uid_t user);
    std::string sim() const;
    std::string fastModule() const;
    std::string gyro() const;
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

    const std::string &slavePath() const { return gyro_.slavePath(); }

private:
    test_support::GyroChild gyro_;  // stopped when the test ends
};

// gyrotap-sim's inputs for `steps` steps, in `dir`: step k (from 0) sends
// command k + 1 at step time k * 0.01, so that each step's reading tells
// its request. Returns the file's path.
std::string commandPerStepInputs(const TempDir &dir, int steps);

// ---- what a run leaves --------------------------------------------------------

struct SimRow {
    double stepTime = 0.0;
    double rate = 0.0;
    double angle = 0.0;
};
// gyrotap-sim's CSV (one run, one instance). Empty when the header is not
// the expected one.
std::vector<SimRow> parseSimCsv(const std::string &text);

using test_support::readTraceRows;
using test_support::TraceRow;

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
    std::vector<TraceRow> replies;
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

bool sameNumber(double a, double b);  // equal, or both NaN

}  // namespace faults
