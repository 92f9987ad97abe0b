// One line on stderr redrawn in place while something lasts, and erased
// when it is over: what the tools show on a terminal while a wait or a run
// goes on. It is drawn from a thread of its own, since the wait it shows
// may be one call that does not return until it is over.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "os.h"

class ProgressLine {
public:
    // What the line may say now, longest first; the longest that fits the
    // terminal's width is drawn.
    using Lines = std::function<std::vector<std::string>()>;

    ~ProgressLine() { stop(); }

    // Draws the line at once, so that a wait that is over at once is still
    // shown, and then every `periodMs` until stop(). `lines` is called on
    // the drawing thread.
    void start(int periodMs, Lines lines);
    // Returns once the drawing has stopped, with the line blanked out and
    // the cursor back at its start.
    void stop();

private:
    void draw(const std::vector<std::string> &lines);

    os::Ticker ticker_;
    // The longest line drawn: the drawing thread's until stop() has joined it.
    std::size_t shown_ = 0;
};
