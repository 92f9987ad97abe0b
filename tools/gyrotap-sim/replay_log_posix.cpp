// Reading the log to replay, with the virtual gyro's own reading of it, so
// that both take the same steps from it.
#include <cmath>
#include <filesystem>
#include <utility>

#include "link_steps.h"
#include "log_texts.h"
#include "replay.h"
#include "replay_log.h"

namespace gsim {

// The step clock of a run before its first exchange, as the log prints it.
const double RUN_STEP_CLOCK = -1.0;

bool readReplay(const Options &options, std::vector<InputSequence> *runs,
                std::vector<LoggedOutputs> *logged, std::string *error)
{
    std::error_code failed;
    if (std::filesystem::equivalent(options.replay, LOG_FILE_NAME, failed)) {
        *error = options.replay + " is the log the replayed run writes in this folder, which its "
                                  "start empties: copy it elsewhere first and replay the copy";
        return false;
    }
    vgyro::ReplayStart start;
    if (!vgyro::ReplayLog::check(options.replay, &start, error)) {
        return false;
    }
    InputSequence commands;
    if (!options.inputs.empty()) {
        if (!InputSequence::readCsv(options.inputs, &commands, error)) {
            return false;
        }
        if (commands.size() < start.exchanges) {
            *error = options.inputs + " has " + std::to_string(commands.size()) +
                     " rows for the commands of the " + std::to_string(start.exchanges) +
                     " steps of " + options.replay + ": give one row a step";
            return false;
        }
    }
    vgyro::ReplayLog log;
    if (!log.open(options.replay, error)) {
        return false;
    }
    std::vector<StepInput> rows;
    long steps = 0;
    runs->clear();
    logged->clear();
    vgyro::ReplayStep step;
    double zero = NAN;
    while (log.next(&step)) {
        // A run begins again where the step clock is the one of a run
        // that has made no exchange yet: the block was terminated between.
        if (step.previous == RUN_STEP_CLOCK && !rows.empty()) {
            runs->push_back(InputSequence::ofRows(std::move(rows)));
            rows.clear();
        }
        StepInput input = options.inputs.empty()
                              ? StepInput{options.commandA, options.commandB, 0.0}
                              : commands.at(steps);
        input.stepTime = step.stepTimeValue;
        rows.push_back(input);
        ++steps;
        // The block's zero: the angle of each exchange while its step clock
        // is still negative (a run's first), else the first reading after a
        // reply without one.
        if (!(step.previous >= 0.0) || std::isnan(zero)) {
            zero = step.angle;
        }
        logged->push_back({step.stepTime, step.rate, wrapAngle(step.angle - zero)});
    }
    runs->push_back(InputSequence::ofRows(std::move(rows)));
    return true;
}

}  // namespace gsim
