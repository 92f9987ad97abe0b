// On a terminal, one line on stderr redrawn in place, fitted to the
// terminal's width: while a block's start request holds the simulation (it
// lets the device boot and settle for 2 s + 8 s), what the start is doing
// and how long is left; then, while the steps run, how many are done, at
// what rate and how long is left. Nothing when stderr is not a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "progress_line.h"

namespace gsim {

class Progress {
public:
    // Shows nothing unless `enabled`.
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() { end(); }

    // Before a block's start request on COM `port`; before the steps of a
    // run, and after each of them.
    void startBegins(long run, long runs, int port);
    void stepsBegin(long run, long runs, long steps);
    void stepDone(long stepsDone) { stepsDone_.store(stepsDone); }
    // After the start request, or the run's steps.
    void end();

private:
    enum class Phase { none, start, steps };
    void begin(Phase phase, long run, long runs);
    std::vector<std::string> startLines(double elapsedSeconds) const;
    std::vector<std::string> stepLines(double elapsedSeconds) const;

    bool enabled_;
    Phase phase_ = Phase::none;
    long run_ = 1;
    long runs_ = 1;
    int port_ = 0;
    long steps_ = 0;
    std::atomic<long> stepsDone_{0};
    std::chrono::steady_clock::time_point began_;
    ProgressLine line_;
};

}  // namespace gsim
