// The progress line of a wait, redrawn every tenth of a second.

#include "progress.h"

#include <chrono>
#include <cstdio>

namespace gcheck {

namespace {

const int REDRAW_MS = 100;

}  // namespace

void Progress::start(const std::string &text, int totalMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    line_.start(REDRAW_MS, [text, end]() -> std::vector<std::string> {
        double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        char line[512];
        std::snprintf(line, sizeof line, "%s, %.1f s left", text.c_str(), left < 0 ? 0.0 : left);
        return {line};
    });
}

}  // namespace gcheck
