/*
 * Checks a replayed run against its log and words the outcome. Each add() counts one step and
 * compares it with the logged outputs at that index; the first mismatch is kept as text. verdict()
 * reports that text first, then a wrong step count, and only then agreement.
 */
#include "replay.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "escape.h"

namespace gsim {

using text::fixed;

namespace {

// The same to the log's precision: as it prints them, or within its last
// digit (the zero offset is taken from the wrapped angle the log holds).
bool sameValue(double replayed, double logged)
{
    // NaN compares unequal even to itself, so two NaNs are matched here; NaN on one side only is a
    // difference.
    if (std::isnan(replayed) || std::isnan(logged)) {
        return std::isnan(replayed) && std::isnan(logged);
    }
    return fixed(replayed) == fixed(logged) || std::fabs(replayed - logged) <= 1.5e-6;
}

}  // namespace

std::string replayCommandsText(const Options &options)
{
    std::string text = "the log holds no commands: the replay sends ";
    if (!options.inputs.empty()) {
        return text + "those of " + options.inputs + ", row k at step k";
    }
    char values[128];
    std::snprintf(values, sizeof values, "commandA %.17g and commandB %.17g", options.commandA,
                  options.commandB);
    return text + values + " at every step (--a, --b, or --inputs FILE.csv)";
}

void ReplayComparison::add(long step, double rate, double angle)
{
    // Counted before the early return, so steps past the log's end still show: 11 calls against 10
    // logged steps give "11 of its 10 steps were replayed".
    compared_++;
    if (!firstDifference_.empty() || step < 0 || step >= (long)logged_.size()) {
        return;
    }
    const LoggedOutputs &expected = logged_[(size_t)step];
    if (sameValue(rate, expected.rate) && sameValue(angle, expected.angle)) {
        return;
    }
    // Never empty once set, which makes later calls stop at the check above and keeps the earliest
    // difference.
    firstDifference_ = "step " + std::to_string(step) + " (step time " + expected.stepTime +
                       ") differs: replayed " + fixed(rate) + " dps, " + fixed(angle) +
                       " deg; logged " + fixed(expected.rate) + " dps, " + fixed(expected.angle) +
                       " deg";
}

std::string ReplayComparison::verdict(const std::string &logName) const
{
    std::string head = "replay of " + logName + ": ";
    if (!firstDifference_.empty()) {
        return head + firstDifference_;
    }
    if (compared_ != (long)logged_.size()) {
        return head + std::to_string(compared_) + " of its " + std::to_string(logged_.size()) +
               " steps were replayed";
    }
    return head + "the same readings at every step (" +
           text::counted((long)logged_.size(), "step") + ")";
}

}  // namespace gsim
