#include "block_log.h"

#include "device_protocol.h"
#include "link_steps.h"
#include "log_lines.h"
#include "log_texts.h"
#include "os.h"

#include <vector>

namespace gsim {

namespace {

// A start's lines are short; this holds the last of them many times over.
const std::size_t TAIL_BYTES = 4096;

// What kind of the block's lines `line` (without its line end) is, as the
// link's own reader of its log tells it.
LogLineKind kindOf(const std::string &line, LogLine *parsed)
{
    return parseLogLine(line.data(), line.size(), parsed);
}

LogLineKind kindOf(const std::string &line)
{
    LogLine parsed;
    return kindOf(line, &parsed);
}

// The failure number of a setup's failure line, 0 for any other line.
int setupFailureNumber(const std::string &line)
{
    return logLineSetupFailure(kindOf(line));
}

struct PhaseLine {
    LogLineKind kind;  // the setup's log line that begins the phase
    std::string text;
    const char *brief;
};

// A pause of the setup, as a phase names it: "2 s".
std::string pause(int ms)
{
    return std::to_string(ms / 1000) + " s";
}

// In the order the setup writes them.
const std::vector<PhaseLine> &phases()
{
    static const std::vector<PhaseLine> known = {
        {LOG_LINE_SETUP_OPENING, "opening the port", "opening"},
        {LOG_LINE_SETUP_SUCCESS, "port open", "open"},
        {LOG_LINE_SETUP_START_SLEEP,
         "letting the device boot (" + pause(SETTLE_BEFORE_GREETING_MS) + ")", "booting"},
        {LOG_LINE_SETUP_END_SLEEP,
         "greeted the device, letting it settle (" + pause(SETTLE_AFTER_GREETING_MS) + ")",
         "settling"},
        {LOG_LINE_SETUP_END_INIT, "settled", "settled"},
    };
    return known;
}

StartPhase phaseOf(const PhaseLine &line)
{
    return {line.text.c_str(), line.brief};
}

// The lines of `text`, without their line ends; a last line without its
// line feed is still being written and is left out.
std::vector<std::string> wholeLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', begin)) {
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
    return kindOf(line) == LOG_LINE_SETUP_OPENING;
}

// Tells one line that follows an exchange line to the counts.
void countCause(LogLineKind kind, NanCauses *causes, bool *explained)
{
    struct Kind {
        LogLineKind kind;
        long NanCauses::*count;
    };
    static const Kind KINDS[] = {
        {LOG_LINE_INPUT_DROPPED_LATE_REPLY, &NanCauses::lateReply},
        {LOG_LINE_INPUT_DROPPED_UNASKED, &NanCauses::unasked},
        {LOG_LINE_INPUT_DROPPED_ECHO, &NanCauses::echo},
        {LOG_LINE_INPUT_DROPPED_RESYNC, &NanCauses::resync},
        {LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE, &NanCauses::notTaken},
        {LOG_LINE_READING_NOT_TAKEN_TOO_SOON, &NanCauses::notTaken},
        {LOG_LINE_READING_NOT_TAKEN_LATE, &NanCauses::notTaken},
        {LOG_LINE_DEVICE_STREAMS, &NanCauses::streams},
        {LOG_LINE_PORT_LOST, &NanCauses::portLost},
    };
    for (const Kind &known : KINDS) {
        if (kind == known.kind) {
            ++(causes->*known.count);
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
        int number = setupFailureNumber(lines[k]);
        if (number != 0) {
            record.failure = lines[k];
            record.failureNumber = number;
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
    auto takeLine = [&](const std::string &line) {
        LogLine parsed;
        LogLineKind kind = kindOf(line, &parsed);
        if (kind == LOG_LINE_SETUP_OPENING) {
            endExchange();
            *causes = NanCauses{};  // only the last start's exchanges
            return;
        }
        if (kind == LOG_LINE_EXCHANGE) {
            endExchange();
            if (!parsed.reading) {
                inNan = true;
                ++causes->nanExchanges;
            }
            return;
        }
        if (inNan) {
            countCause(kind, causes, &explained);
        }
    };
    os::FileRefusal unread;
    bool read = os::readRegularFile(
        LOG_FILE_NAME,
        [&](const char *bytes, std::size_t count) {
            pending.append(bytes, count);
            std::size_t begin = 0;
            for (std::size_t end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n', begin)) {
                takeLine(pending.substr(begin, end - begin));
                begin = end + 1;
            }
            pending.erase(0, begin);
        },
        &unread);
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
    return setupFailureNumber(line) != 0;
}

StartPhase describeStartPhase(const std::string &lastLogLine)
{
    if (isSetupFailure(lastLogLine)) {
        return {"the port setup failed", "failed"};
    }
    LogLineKind kind = kindOf(lastLogLine);
    for (const PhaseLine &known : phases()) {
        if (kind == known.kind) {
            return phaseOf(known);
        }
    }
    // No log yet, or the previous run's lines before the setup empties it.
    return phaseOf(phases()[0]);
}

}  // namespace gsim
