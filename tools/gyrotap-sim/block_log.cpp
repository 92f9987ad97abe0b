#include "block_log.h"

#include <cstring>

#include "log_texts.h"
#include "platform.h"

namespace gsim {

namespace {

// A start's lines are short; this holds the last of them many times over.
const std::size_t TAIL_BYTES = 4096;

// Whether `line` is a line the block writes with `format`: the format's
// text before its first conversion (or all of it) without the line end.
bool isLogLine(const std::string &line, const char *format)
{
    std::size_t fixed = std::strcspn(format, "%\n");
    bool hasFields = format[fixed] == '%';
    if (hasFields) {
        return line.compare(0, fixed, format, fixed) == 0;
    }
    return line.size() == fixed && line.compare(0, fixed, format, fixed) == 0;
}

const char *const kSetupFailures[] = {
    LOG_SETUP_OPEN_FAILED,
    LOG_SETUP_LINE_SETTINGS_REFUSED,
    LOG_SETUP_TIMEOUTS_REFUSED,
    LOG_SETUP_DEVICE_SILENT,
};

struct PhaseLine {
    const char *format;  // the setup's log line that begins the phase
    StartPhase phase;
};

// In the order the setup writes them.
const PhaseLine kPhases[] = {
    {LOG_SETUP_OPENING, {"opening the port", "opening"}},
    {LOG_SETUP_SUCCESS, {"port open", "open"}},
    {LOG_SETUP_START_SLEEP, {"letting the device boot (2 s)", "booting"}},
    {LOG_SETUP_END_SLEEP, {"greeted the device, letting it settle (8 s)", "settling"}},
    {LOG_SETUP_END_INIT, {"settled", "settled"}},
};

}  // namespace

std::string lastLineOfBlockLog()
{
    std::string tail;
    if (!readFileTail(LOG_FILE_NAME, TAIL_BYTES, &tail)) {
        return {};
    }
    // Only a line that has its end is whole; the text after the last line
    // feed is still being written. A line that began before the tail is cut.
    std::size_t end = tail.rfind('\n');
    if (end == std::string::npos) {
        return {};
    }
    std::size_t previous = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
    std::size_t begin = 0;
    if (previous != std::string::npos) {
        begin = previous + 1;
    } else if (tail.size() == TAIL_BYTES) {
        return {};
    }
    std::string line = tail.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool isSetupFailure(const std::string &line)
{
    for (const char *failure : kSetupFailures) {
        if (isLogLine(line, failure)) {
            return true;
        }
    }
    return false;
}

StartPhase describeStartPhase(const std::string &lastLogLine)
{
    if (isSetupFailure(lastLogLine)) {
        return {"the port setup failed", "failed"};
    }
    for (const PhaseLine &known : kPhases) {
        if (isLogLine(lastLogLine, known.format)) {
            return known.phase;
        }
    }
    // No log yet, or the previous run's lines before the setup empties it.
    return kPhases[0].phase;
}

}  // namespace gsim
