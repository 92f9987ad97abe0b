// The progress line of one of the block's waits ("letting the device
// settle, 6.4 s left"), drawn on stderr while the wait lasts and erased at
// stop().
#pragma once

#include <string>

#include "progress_line.h"

namespace gcheck {

class Progress {
public:
    void start(const std::string &text, int totalMs);
    void stop() { line_.stop(); }

private:
    ProgressLine line_;  // erased when it goes
};

}  // namespace gcheck
