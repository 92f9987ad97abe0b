#include "progress_line.h"

#include <algorithm>
#include <cstdio>

namespace {

// What a line may fill of the terminal's width (80 when it does not say)
// without reaching the last column: a line that fills it makes some
// terminals wrap.
std::size_t room()
{
    int columns = os::terminalColumns();
    if (columns <= 0) {
        columns = 80;
    }
    return columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
}

}  // namespace

void ProgressLine::start(int periodMs, Lines lines)
{
    stop();
    ticker_.start(periodMs, [this, lines]() { draw(lines()); });
}

void ProgressLine::stop()
{
    ticker_.stop();
    if (shown_ > 0) {
        std::size_t cover = std::min(shown_, room());
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(cover), "");
        std::fflush(stderr);
        shown_ = 0;
    }
}

void ProgressLine::draw(const std::vector<std::string> &lines)
{
    std::size_t fits = room();
    // The longest line that fits (they come longest first), or the last one
    // cut to fit.
    std::string text = lines.empty() ? std::string() : lines.back().substr(0, fits);
    for (const std::string &line : lines) {
        if (line.size() <= fits) {
            text = line;
            break;
        }
    }
    // Back to the line's start and blanks over the rest of a longer line
    // drawn before (no terminal escape, which not every Windows console
    // takes), but never into the last column of a terminal that has become
    // narrower since.
    std::size_t width = text.size();
    std::size_t cover = std::min(shown_, fits);
    if (cover > width) {
        text.append(cover - width, ' ');
    }
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    shown_ = std::max(shown_, width);
}
