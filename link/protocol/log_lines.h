// Reading the debug log back, one line at a time, with the table of its
// kinds of line (log_kinds.h) as the grammar: the one place that knows what
// a line of the log looks like, for the tools and the tests that read logs.
// log_reader.h reads a whole log file with it.
//
// A line is the block's only when it is one of those texts exactly, with
// every field in range: a stamp is 00:00:00.000 to 23:59:59.999 with
// exactly two, two, two and three digits, a byte or millisecond count is
// 0 to INT_MAX, a number is what %f prints. Anything else, however close,
// is not the block's: a reader that took `99:99:99.999` or a 20-digit
// count would report figures the block never measured.
//
// Nothing is allocated: the texts a parsed line holds point into the line
// given, so a reader can stream a log of any size.
#pragma once

#include <stddef.h>

#include "log_kinds.h"

// No line the block writes is longer: a step time of the largest double
// prints about 320 characters, twice, and a device path is short. A longer
// line is not the block's; a reader keeps only its head.
constexpr size_t LOG_LINE_LIMIT_BYTES = 4096;

// A piece of the line that was parsed; not terminated.
struct LogText {
    const char *at;
    size_t size;
};

// A stamp's time of day.
struct LogStamp {
    int hours;
    int minutes;
    int seconds;
    int milliseconds;
};

struct LogLine {
    LogLineKind kind;
    bool crLf;  // the line ended with CR before its LF

    LogText devicePath;  // LOG_LINE_SETUP_OPENING
    long handle;         // LOG_LINE_SETUP_SUCCESS

    // the exchanges: each number as the log prints it, and its value (NaN
    // for "nan" and the other forms a C runtime prints for NaN)
    LogText stepTimeText;
    LogText previousText;
    double stepTime;
    double previous;
    LogStamp sent;
    LogStamp received;
    LogText rateText;
    LogText angleText;
    double rate;
    double angle;
    bool reading;  // an exchange or its rest: rate and angle are both finite numbers

    long bytes;   // the input dropped lines
    long lateMs;  // LOG_LINE_INPUT_DROPPED_LATE_REPLY
};

// Parses one line, given without its LF (a CR before it is taken off and
// noted in crLf). Returns the line's kind, also left in parsed->kind.
LogLineKind parseLogLine(const char *line, size_t size, LogLine *parsed);

// Milliseconds since midnight.
long logStampMs(LogStamp stamp);

// The milliseconds from `sent` to `received`, a day added when the reply
// came after midnight: 0 to a day less 1 ms.
long logRoundTripMs(LogStamp sent, LogStamp received);

// "14:03:07.263" into text (at least LOG_STAMP_TEXT_BYTES).
constexpr int LOG_STAMP_TEXT_BYTES = 13;
void formatLogStamp(LogStamp stamp, char *text);

// Whether the kind is one of the lines that say input was dropped.
bool logLineDropsInput(LogLineKind kind);

// Whether the kind is one of the port setup's lines.
bool logLineIsSetup(LogLineKind kind);

// The n of a setup's "fopen failure n" line, 0 for any other kind.
int logLineSetupFailure(LogLineKind kind);
