#include "block_log.h"

#include <cstdlib>
#include <cstring>

#include "log_texts.h"
#include "os.h"

#include <vector>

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

// Whether `line` is all of what `format` writes, its line end left out:
// %d a decimal integer, %f a number as %f prints it (nan and inf too), %s
// any text.
bool matchesFormat(const std::string &line, const char *format)
{
    std::size_t at = 0;
    for (const char *f = format; *f != '\0' && *f != '\n'; ++f) {
        if (*f != '%') {
            if (at >= line.size() || line[at] != *f) {
                return false;
            }
            ++at;
            continue;
        }
        ++f;
        if (*f == 's') {
            return true;
        }
        std::size_t begin = at;
        if (at < line.size() && (line[at] == '-' || line[at] == '+')) {
            ++at;
        }
        const char *allowed = *f == 'd' ? "0123456789" : "0123456789.naif";
        while (at < line.size() && std::strchr(allowed, line[at]) != nullptr) {
            ++at;
        }
        if (at == begin) {
            return false;
        }
    }
    return at == line.size();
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

// The lines of `text`, without their line ends; a last line without its
// line feed is still being written and is left out.
std::vector<std::string> wholeLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

bool isStartLine(const std::string &line)
{
    return isLogLine(line, LOG_SETUP_OPENING);
}

bool isExchangeLine(const std::string &line)
{
    return line.find("\t\t:===> ") != std::string::npos;
}

bool isNanExchange(const std::string &line)
{
    std::size_t rate = line.find("===> ");
    if (rate == std::string::npos) {
        return false;
    }
    rate += 5;
    if (rate < line.size() && (line[rate] == '-' || line[rate] == '+')) {
        ++rate;
    }
    return line.compare(rate, 3, "nan") == 0;
}

// Tells one line that follows an exchange line to the counts.
void countCause(const std::string &line, NanCauses *causes, bool *explained)
{
    struct Kind {
        const char *format;
        long NanCauses::*count;
    };
    static const Kind kKinds[] = {
        {LOG_INPUT_DROPPED_LATE_REPLY, &NanCauses::lateReply},
        {LOG_INPUT_DROPPED_UNASKED, &NanCauses::unasked},
        {LOG_INPUT_DROPPED_ECHO, &NanCauses::echo},
        {LOG_INPUT_DROPPED_RESYNC, &NanCauses::resync},
        {LOG_READING_NOT_TAKEN_ANOTHER_LINE, &NanCauses::notTaken},
        {LOG_READING_NOT_TAKEN_TOO_SOON, &NanCauses::notTaken},
        {LOG_DEVICE_STREAMS, &NanCauses::streams},
        {LOG_PORT_LOST, &NanCauses::portLost},
    };
    for (const Kind &kind : kKinds) {
        if (matchesFormat(line, kind.format)) {
            ++(causes->*kind.count);
            *explained = true;
            return;
        }
    }
}

}  // namespace

LogMark markBlockLog()
{
    return os::markFile(LOG_FILE_NAME);
}

StartRecord whatTheStartWrote(const LogMark &before)
{
    StartRecord record;
    LogMark now = markBlockLog();
    record.written = now.exists && now.regular && !now.sameState(before);
    std::string tail;
    if (!record.written || !os::readFileTail(LOG_FILE_NAME, TAIL_BYTES, &tail)) {
        record.written = false;
        record.whyUnwritten = os::whyFileCannotBeWritten(LOG_FILE_NAME);
        return record;
    }
    // The start's lines begin at its last opening line; a refused start
    // appends them to another run's log, a start that holds the port
    // empties the log first.
    std::vector<std::string> lines = wholeLines(tail);
    std::size_t first = lines.size();
    for (std::size_t k = lines.size(); k > 0; --k) {
        if (isStartLine(lines[k - 1])) {
            first = k - 1;
            break;
        }
    }
    for (std::size_t k = first; k < lines.size(); ++k) {
        if (isSetupFailure(lines[k])) {
            record.failure = lines[k];
            record.failureNumber = std::atoi(lines[k].c_str() + std::strlen("fopen failure "));
            break;
        }
    }
    return record;
}

bool countNanCauses(NanCauses *causes)
{
    *causes = NanCauses{};
    std::string pending;
    bool inNan = false;
    bool explained = false;
    auto endExchange = [&]() {
        if (inNan && !explained) {
            ++causes->unexplained;
        }
        inNan = false;
        explained = false;
    };
    auto takeLine = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (isStartLine(line)) {
            endExchange();
            *causes = NanCauses{};  // only the last start's exchanges
            return;
        }
        if (isExchangeLine(line)) {
            endExchange();
            if (isNanExchange(line)) {
                inNan = true;
                ++causes->nanExchanges;
            }
            return;
        }
        if (inNan) {
            countCause(line, causes, &explained);
        }
    };
    os::FileRefusal unread;
    bool read = os::readRegularFile(LOG_FILE_NAME, [&](const char *bytes, std::size_t count) {
        pending.append(bytes, count);
        std::size_t begin = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', begin)) {
            takeLine(pending.substr(begin, end - begin));
            begin = end + 1;
        }
        pending.erase(0, begin);
    }, &unread);
    endExchange();
    return read;
}

std::string lastLineOfBlockLog()
{
    std::string tail;
    if (!os::readFileTail(LOG_FILE_NAME, TAIL_BYTES, &tail)) {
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
