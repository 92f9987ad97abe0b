// The debug log as the tests judge it: every line read by the link's own
// reader of its log (log_lines.h), so that no test writes the log's format
// again. A test says which lines it expects, and of each only what it pins:
// an exchange's step times and values as the log prints them, with stamps
// of any time of day in range; a setup's or a dropped input's line exactly,
// or by its kind.
//
// Needs no GoogleTest: the Windows test programs use it too. A mismatch is
// a text saying what differs first, "" when there is none, so that a test
// writes EXPECT_EQ(logMismatch(log, {...}), "") << log.
#pragma once

#include <string>
#include <vector>

#include "log_lines.h"

namespace test_support {

// One line a test expects of the log. Made by the functions below.
struct LogExpect {
    LogLineKind kind = LOG_LINE_NOT_THE_BLOCKS;
    bool anyDroppedInput = false;  // any of the lines that say input was dropped
    std::string text;              // the whole line exactly; "" for any line of its kind
    // An exchange's numbers as the log prints them; "" for any.
    std::string stepTime;
    std::string previous;
    std::string rate;
    std::string angle;
    long bytes = -1;  // a dropped input's count; -1 for any
};

// What %f prints of `value`, as the log prints a number.
std::string logNumber(double value);

// A whole exchange line: the step time and the one before it, the rate and
// the angle as the log prints them ("1.000000", "nan").
LogExpect exchangeLine(const std::string &stepTime, const std::string &previous,
                       const std::string &rate, const std::string &angle);
LogExpect exchangeLine(double stepTime, double previous, const std::string &rate,
                       const std::string &angle);

// The exchange line's first piece alone, as the file holds it while the
// exchange waits for its reply.
LogExpect sentPiece(double stepTime, double previous);

// Exactly this line (given without its line end).
LogExpect exactLine(const std::string &text);

// Any line of this kind, whatever its fields ("fopen success n" of any n).
LogExpect lineOfKind(LogLineKind kind);

// A dropped input's line of this kind with this many bytes.
LogExpect droppedLine(LogLineKind kind, long bytes);

// Any line that says input was dropped, of whatever kind and count.
LogExpect droppedInput();

// The line after an exchange made while the run had too few replies to
// know the device's reply window.
LogExpect windowNotKnownLine();

// The log's lines (without their line ends) less those notes: what the
// block wrote of its setup and of what the device did.
std::vector<std::string> withoutWindowNotes(const std::vector<std::string> &lines);

// "" when `line` (without its LF) is the expected one; else how it differs.
std::string lineMismatch(const std::string &line, const LogExpect &expected);

// "" when `log` is exactly the expected lines, in order, each ended by LF,
// or with `crLf` by CR LF; else the first that differs and how.
std::string logMismatch(const std::string &log, const std::vector<LogExpect> &expected,
                        bool crLf = false);

// The same for the log's last lines only: those before them may be any.
std::string logEndMismatch(const std::string &log, const std::vector<LogExpect> &expected);

}  // namespace test_support
