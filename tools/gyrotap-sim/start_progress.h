// While the block's start request holds the simulation (it lets the device
// boot and settle for 2 s + 8 s before the first step), shows on a terminal
// what the start is doing and how long is left, on one line redrawn in
// place. The phase is read from the block's own debug.txt, which the start
// writes as it goes; the block itself is not touched.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform.h"

namespace gsim {

// The phase of a start, told from the last line of its debug.txt.
std::string describeStartPhase(const std::string &lastLogLine);

// The line shown after `elapsed` seconds of a start in `phase`.
std::string formatStartProgress(int port, const std::string &phase, double elapsedSeconds);

class StartProgress {
public:
    // Shows nothing unless `enabled` (stderr is a terminal).
    StartProgress(int port, bool enabled);
    ~StartProgress();

    void begin();
    void end();

private:
    void draw();

    int port_;
    bool enabled_;
    std::chrono::steady_clock::time_point began_;
    // Written by the ticker's thread only, read once it has stopped.
    std::size_t shownLength_ = 0;
    Ticker ticker_;
};

}  // namespace gsim
