// The progress line of a wait, drawn by the tools' ticker: at once, so that
// a wait that is over at once is still shown, then every tenth of a second.

#include <chrono>
#include <cstdio>

#include "system.h"

namespace gcheck {

namespace {

const int REDRAW_MS = 100;

// The line is redrawn in place: back to its start, and blanks over what is
// left of a longer line before (no terminal escape, which not every Windows
// console takes). Returns the length drawn.
size_t drawProgress(const std::string &text, double secondsLeft, size_t shownBefore)
{
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s, %.1f s left", text.c_str(),
                               secondsLeft < 0 ? 0.0 : secondsLeft);
    size_t shown = length < 0 ? 0 : (size_t)length < sizeof line ? (size_t)length : sizeof line - 1;
    int blanks = shownBefore > shown ? (int)(shownBefore - shown) : 0;
    std::fprintf(stderr, "\r%s%*s", line, blanks, "");
    std::fflush(stderr);
    return shown;
}

}  // namespace

Progress::Progress() = default;

Progress::~Progress()
{
    stop();
}

void Progress::start(const std::string &text, int totalMs)
{
    stop();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    // shown_ is the ticker thread's until stop() has joined it.
    ticker_.start(REDRAW_MS, [this, text, end] {
        double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        shown_ = drawProgress(text, left, shown_);
    });
}

void Progress::stop()
{
    ticker_.stop();
    if (shown_ > 0) {
        std::fprintf(stderr, "\r%*s\r", (int)shown_, "");
        std::fflush(stderr);
        shown_ = 0;
    }
}

}  // namespace gcheck
