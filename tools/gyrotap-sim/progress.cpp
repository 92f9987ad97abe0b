/*
 * Words the progress line and keeps the clock behind it. startBegins() and stepsBegin() store
 * their numbers and call begin(), which hands line_ a function that asks startLines() or
 * stepLines() for the text at each redraw. Both return several wordings of the same state, longest
 * first, for terminals of different widths. The loop over the steps only stores an atomic count,
 * which the next redraw picks up.
 */
#include "progress.h"

#include <cstdio>

#include "block_log.h"
#include "device_protocol.h"

namespace gsim {

namespace {

// The start's two pauses, which make up nearly all of its time when the
// device answers the greeting at once.
const double START_PAUSES_SECONDS = (SETTLE_BEFORE_GREETING_MS + SETTLE_AFTER_GREETING_MS) / 1000.0;

const int REDRAW_PERIOD_MS = 200;

std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// 4.2 s, 3 min 07 s, 2 h 05 min.
std::string duration(double seconds)
{
    if (seconds < 60.0) {
        return format("%.1f s", seconds);
    }
    // Cuts off the fraction: 187.9 s becomes 187 and reads "3 min 07 s".
    long whole = static_cast<long>(seconds);
    char text[64];
    if (whole < 3600) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, (whole % 3600) / 60);
    }
    return text;
}

}  // namespace

void Progress::startBegins(long run, long runs, int port)
{
    port_ = port;
    begin(Phase::start, run, runs);
}

void Progress::stepsBegin(long run, long runs, long steps)
{
    steps_ = steps;
    // Back to zero before the line starts, so that its first redraw doesn't show the previous
    // run's count.
    stepsDone_.store(0);
    begin(Phase::steps, run, runs);
}

void Progress::begin(Phase phase, long run, long runs)
{
    if (!enabled_) {
        return;
    }
    // Ends a line still running before the phase, run and clock that its function reads are
    // changed.
    end();
    phase_ = phase;
    run_ = run;
    runs_ = runs;
    began_ = std::chrono::steady_clock::now();
    // Started last, as the function reads the fields set above. The steady clock keeps the elapsed
    // time right when the system time is changed.
    line_.start(REDRAW_PERIOD_MS, [this]() {
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        return phase_ == Phase::start ? startLines(elapsed) : stepLines(elapsed);
    });
}

void Progress::end()
{
    // With no phase open there is nothing to stop, so the destructor may follow an earlier end().
    if (!enabled_ || phase_ == Phase::none) {
        return;
    }
    line_.stop();
    phase_ = Phase::none;
}

std::vector<std::string> Progress::startLines(double elapsed) const
{
    StartPhase phase = startPhase();
    double left = START_PAUSES_SECONDS - elapsed;
    // With pauses of 10 s in all, 3.5 s gives "6.5 s left" and 12 s gives "12.0 s, waiting for the
    // device".
    std::string timing =
        left > 0.0 ? duration(left) + " left" : duration(elapsed) + ", waiting for the device";
    std::string brief = left > 0.0 ? duration(left) : duration(elapsed);
    std::string com = "COM" + std::to_string(port_);
    std::string run = runs_ > 1 ? "run " + std::to_string(run_) + ", " : "";
    return {
        "gyrotap-sim: " + run + "starting the block on " + com + ": " + phase.text + ", " + timing,
        "starting " + com + ": " + phase.text + ", " + timing,
        "starting " + com + ": " + phase.brief + ", " + brief,
        com + " " + phase.brief + " " + brief,
    };
}

std::vector<std::string> Progress::stepLines(double elapsed) const
{
    // Read once, so that all the wordings and the speed agree on one count.
    long done = stepsDone_.load();
    std::string counts = std::to_string(done) + " of " + std::to_string(steps_);
    std::string slash = std::to_string(done) + "/" + std::to_string(steps_);
    std::string speed;
    std::string left;
    // Without a finished step there is no speed to divide by, and both parts stay empty. 50 of 200
    // steps in 5 s give "10 steps/s" and 150 / 10 = "15.0 s left".
    if (done > 0 && elapsed > 0.0) {
        double perSecond = static_cast<double>(done) / elapsed;
        speed = ", " + format(perSecond < 10.0 ? "%.1f" : "%.0f", perSecond);
        left = ", " + duration(static_cast<double>(steps_ - done) / perSecond) + " left";
    }
    std::string rate = speed.empty() ? "" : speed + " steps/s";
    std::string brief = speed.empty() ? "" : speed + "/s";
    std::string run =
        runs_ > 1 ? "run " + std::to_string(run_) + " of " + std::to_string(runs_) + ": " : "";
    std::string runBrief = runs_ > 1 ? "r" + std::to_string(run_) + " " : "";
    return {
        "gyrotap-sim: " + run + "step " + counts + rate + left,
        run + "step " + counts + rate + left,
        runBrief + "step " + slash + brief + left,
        runBrief + slash + left,
        slash,
    };
}

}  // namespace gsim
