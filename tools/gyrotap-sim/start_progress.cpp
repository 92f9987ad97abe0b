#include "start_progress.h"

#include <cstdio>
#include <fstream>

namespace gsim {

namespace {

// The start's two pauses, which make up nearly all of its time when the
// device answers the greeting at once.
const double START_PAUSES_SECONDS = 2.0 + 8.0;

const int REDRAW_PERIOD_MS = 200;

const char kLogName[] = "debug.txt";

struct Phase {
    const char *linePrefix;  // the start's log line that begins the phase
    const char *text;
};

// In the order the start writes them.
const Phase kPhases[] = {
    {"fopen;", "opening the port"},
    {"fopen success", "port open"},
    {"start sleep", "letting the device boot (2 s)"},
    {"end sleep", "greeted the device, letting it settle (8 s)"},
    {"fopen failure", "the port setup failed"},
    {"end init", "settled"},
};

std::string lastLineOf(const char *path)
{
    std::ifstream file(path);
    std::string line;
    std::string last;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

}  // namespace

std::string describeStartPhase(const std::string &lastLogLine)
{
    for (const Phase &phase : kPhases) {
        if (lastLogLine.rfind(phase.linePrefix, 0) == 0) {
            return phase.text;
        }
    }
    // No log yet, or the previous run's lines before the start empties it.
    return "opening the port";
}

std::string formatStartProgress(int port, const std::string &phase, double elapsedSeconds)
{
    char timing[96];
    double left = START_PAUSES_SECONDS - elapsedSeconds;
    if (left > 0.0) {
        std::snprintf(timing, sizeof timing, "%.1f s left", left);
    } else {
        std::snprintf(timing, sizeof timing, "%.1f s, waiting for the device", elapsedSeconds);
    }
    return "gyrotap-sim: starting the block on COM" + std::to_string(port) + ": " + phase + ", " + timing;
}

StartProgress::StartProgress(int port, bool enabled) : port_(port), enabled_(enabled) {}

StartProgress::~StartProgress()
{
    end();
}

void StartProgress::begin()
{
    if (!enabled_) {
        return;
    }
    began_ = std::chrono::steady_clock::now();
    ticker_.start(REDRAW_PERIOD_MS, [this]() { draw(); });
}

void StartProgress::end()
{
    if (!enabled_) {
        return;
    }
    ticker_.stop();
    if (shownLength_ > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownLength_), "");
        std::fflush(stderr);
        shownLength_ = 0;
    }
}

void StartProgress::draw()
{
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began_;
    std::string text = formatStartProgress(port_, describeStartPhase(lastLineOf(kLogName)), elapsed.count());
    // Pad over the rest of a longer line drawn before.
    std::size_t width = text.size();
    if (shownLength_ > width) {
        text.append(shownLength_ - width, ' ');
    }
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    shownLength_ = width > shownLength_ ? width : shownLength_;
}

}  // namespace gsim
