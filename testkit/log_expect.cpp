/*
 * Compares a log's text with a list of expected lines and explains the first difference in words.
 * The builders fill a LogExpect, in which an empty string or a negative byte count means "not
 * compared". Each line is parsed by parseLogLine and checked for kind first, then for its
 * contents. The mismatch functions all return an empty string for a match, and the outer ones put
 * the line and its number in front of the reason they get from the inner ones.
 */
#include "log_expect.h"

#include <stdio.h>

#include "test_files.h"

namespace test_support {

namespace {

// A null `at` reads as empty text. Otherwise `size` sets the end, not a terminator.
std::string textOf(LogText text)
{
    return text.at == nullptr ? std::string() : std::string(text.at, text.size);
}

// A field the test pins, and what the line has there.
std::string fieldMismatch(const char *name, const std::string &want, LogText got)
{
    // The comparison is of text, not of value: "1.5" does not match "1.500000". An empty `want`
    // accepts whatever the line has, so it cannot demand an empty field.
    if (want.empty() || textOf(got) == want) {
        return {};
    }
    return std::string(name) + " " + textOf(got) + " where " + want + " was expected";
}

// Makes tabs and carriage returns visible, since a message showing them raw would hide the very
// difference it reports.
std::string shown(const std::string &line)
{
    std::string text = "\"";
    for (char c : line) {
        if (c == '\t') {
            text += "\\t";
        } else if (c == '\r') {
            text += "\\r";
        } else {
            text += c;
        }
    }
    return text + "\"";
}

std::string kindMismatch(const std::string &line, const LogLine &parsed, const LogExpect &expected)
{
    // With `anyDroppedInput` set, `expected.kind` is not looked at; logLineDropsInput decides for
    // the parsed kind.
    bool sameKind =
        expected.anyDroppedInput ? logLineDropsInput(parsed.kind) : parsed.kind == expected.kind;
    if (!sameKind) {
        return parsed.kind == LOG_LINE_NOT_THE_BLOCKS ? "not a line of the block's"
                                                      : "a line of another kind";
    }
    if (!expected.text.empty() && line != expected.text) {
        return "not " + shown(expected.text);
    }
    if (expected.bytes >= 0 && parsed.bytes != expected.bytes) {
        return std::to_string(parsed.bytes) + " bytes where " + std::to_string(expected.bytes) +
               " were expected";
    }
    // The order here is the order of reporting: when both rate and angle differ, only the rate is
    // named.
    const std::string fields[] = {
        fieldMismatch("step time", expected.stepTime, parsed.stepTimeText),
        fieldMismatch("previous step time", expected.previous, parsed.previousText),
        fieldMismatch("rate", expected.rate, parsed.rateText),
        fieldMismatch("angle", expected.angle, parsed.angleText),
    };
    for (const std::string &field : fields) {
        if (!field.empty()) {
            return field;
        }
    }
    return {};
}

}  // namespace

// Six decimals, so 0.1 gives "0.100000", and values that differ only beyond the sixth decimal give
// the same text.
std::string logNumber(double value)
{
    char text[400];  // the largest double prints 316 characters
    snprintf(text, sizeof text, "%f", value);
    return text;
}

LogExpect exchangeLine(const std::string &stepTime, const std::string &previous,
                       const std::string &rate, const std::string &angle)
{
    // Filled by position, so this list must follow the order in which LogExpect declares its
    // members.
    return LogExpect{LOG_LINE_EXCHANGE, false, "", stepTime, previous, rate, angle};
}

LogExpect exchangeLine(double stepTime, double previous, const std::string &rate,
                       const std::string &angle)
{
    return exchangeLine(logNumber(stepTime), logNumber(previous), rate, angle);
}

// The empty rate and angle leave those two fields unchecked; only the two times are pinned.
LogExpect sentPiece(double stepTime, double previous)
{
    LogExpect expected = exchangeLine(stepTime, previous, "", "");
    expected.kind = LOG_LINE_EXCHANGE_SENT;
    return expected;
}

// The kind comes from parsing the expected text itself, so a line of another kind is reported as
// such before the texts are compared. `text` must come without its line end, as linesMismatch
// strips the CR before comparing.
LogExpect exactLine(const std::string &text)
{
    LogExpect expected;
    LogLine parsed;
    expected.kind = parseLogLine(text.data(), text.size(), &parsed);
    expected.text = text;
    return expected;
}

LogExpect lineOfKind(LogLineKind kind)
{
    LogExpect expected;
    expected.kind = kind;
    return expected;
}

// A count of 0 is still compared; only a negative one is skipped.
LogExpect droppedLine(LogLineKind kind, long bytes)
{
    LogExpect expected = lineOfKind(kind);
    expected.bytes = bytes;
    return expected;
}

LogExpect droppedInput()
{
    LogExpect expected;
    expected.anyDroppedInput = true;
    return expected;
}

LogExpect windowNotKnownLine()
{
    return lineOfKind(LOG_LINE_REPLY_WINDOW_UNKNOWN);
}

std::vector<std::string> withoutWindowNotes(const std::vector<std::string> &lines)
{
    std::vector<std::string> kept;
    for (const std::string &line : lines) {
        LogLine parsed;
        // The CR is taken off only for parsing. The line is kept as it came, so its line end can
        // still be checked afterwards.
        std::string text =
            !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
        if (parseLogLine(text.data(), text.size(), &parsed) != LOG_LINE_REPLY_WINDOW_UNKNOWN) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::string lineMismatch(const std::string &line, const LogExpect &expected)
{
    LogLine parsed;
    parseLogLine(line.data(), line.size(), &parsed);
    std::string why = kindMismatch(line, parsed, expected);
    return why.empty() ? why : shown(line) + ": " + why;
}

namespace {

// Lines [first, first + expected.size()) of `lines` against `expected`.
std::string linesMismatch(const std::vector<std::string> &lines, size_t first,
                          const std::vector<LogExpect> &expected, bool crLf)
{
    // Callers must have made sure that `first + expected.size()` lines exist; there is no bounds
    // check here.
    for (size_t k = 0; k < expected.size(); ++k) {
        std::string line = lines[first + k];
        bool endsWithCr = !line.empty() && line.back() == '\r';
        // Works both ways: a missing CR fails when `crLf` is set, and a stray one fails when it is
        // not.
        if (endsWithCr != crLf) {
            return "line " + std::to_string(first + k + 1) + " " + shown(line) +
                   (crLf ? " does not end with CR LF" : " ends with CR LF");
        }
        if (endsWithCr) {
            line.pop_back();
        }
        std::string why = lineMismatch(line, expected[k]);
        if (!why.empty()) {
            return "line " + std::to_string(first + k + 1) + " " + why;
        }
    }
    return {};
}

}  // namespace

std::string logMismatch(const std::string &log, const std::vector<LogExpect> &expected, bool crLf)
{
    // A log that stops in mid-line fails here, before lines are counted. An empty log goes on to
    // the count.
    if (!log.empty() && log.back() != '\n') {
        return "the log's last line has no line end";
    }
    std::vector<std::string> lines = linesOf(log);
    if (lines.size() != expected.size()) {
        return std::to_string(lines.size()) + " lines where " + std::to_string(expected.size()) +
               " were expected";
    }
    return linesMismatch(lines, 0, expected, crLf);
}

std::string logEndMismatch(const std::string &log, const std::vector<LogExpect> &expected)
{
    if (!log.empty() && log.back() != '\n') {
        return "the log's last line has no line end";
    }
    std::vector<std::string> lines = linesOf(log);
    if (lines.size() < expected.size()) {
        return std::to_string(lines.size()) + " lines where at least " +
               std::to_string(expected.size()) + " were expected";
    }
    return linesMismatch(lines, lines.size() - expected.size(), expected, false);
}

}  // namespace test_support
