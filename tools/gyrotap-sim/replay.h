// A recorded run replayed: the block's log read as the run's step times
// and as the readings the replayed run must give again, and the comparison
// of the two, step by step.
#pragma once

#include <string>
#include <vector>

#include "inputs.h"
#include "options.h"

namespace gsim {

// What the log says the block gave at one step.
struct LoggedOutputs {
    std::string stepTime;
    double rate = 0.0;
    double angle = 0.0;  // relative to the run's first reading, wrapped, as the block gives it
};

// Reads options.replay: the step times of each of its runs (a run begins
// again at an exchange whose step clock is a new run's), with the commands
// of --inputs (row k for the log's step k) or --a and --b, since the log
// holds none; and the outputs to compare with, in the log's order. False
// and a message when the log cannot be replayed (as the virtual gyro would
// refuse it) or the inputs do not fit.
bool readReplay(const Options &options, std::vector<InputSequence> *runs,
                std::vector<LoggedOutputs> *logged, std::string *error);

// Where the replay's commands come from, which the log does not hold.
std::string replayCommandsText(const Options &options);

// The replayed outputs against the logged, in step order.
class ReplayComparison {
public:
    explicit ReplayComparison(std::vector<LoggedOutputs> logged) : logged_(std::move(logged)) {}

    void add(long step, double rate, double angle);
    // The logged outputs of a step; null past the log's steps.
    const LoggedOutputs *loggedAt(long step) const
    {
        return step >= 0 && step < (long)logged_.size() ? &logged_[(size_t)step] : nullptr;
    }
    bool same() const { return firstDifference_.empty() && compared_ == (long)logged_.size(); }
    // One line: the same readings at every step, or the first that differs.
    std::string verdict(const std::string &logName) const;

private:
    std::vector<LoggedOutputs> logged_;
    long compared_ = 0;
    std::string firstDifference_;
};

}  // namespace gsim
