// The kinds of line the sensor link writes to its debug log, in one table:
// each line's text (log_texts.h), the fields its conversions fill in, and
// what it tells (a step of the setup, how a setup failed, which kind of
// input an exchange dropped). The link writes by it where it picks a line
// by number; the log's one reader (log_lines.h) reads by it; the tools say
// what a line means by it. A kind of line is added here, as one row.
#pragma once

#include "log_texts.h"

enum LogLineKind {
    LOG_LINE_NOT_THE_BLOCKS,

    // the port setup
    LOG_LINE_SETUP_OPENING,  // devicePath
    LOG_LINE_SETUP_OPEN_FAILED,
    LOG_LINE_SETUP_LINE_SETTINGS_REFUSED,
    LOG_LINE_SETUP_TIMEOUTS_REFUSED,
    LOG_LINE_SETUP_DEVICE_SILENT,
    LOG_LINE_SETUP_SUCCESS,  // handle
    LOG_LINE_SETUP_START_SLEEP,
    LOG_LINE_SETUP_END_SLEEP,
    LOG_LINE_SETUP_END_INIT,

    // an exchange: all three pieces, and the first piece or two alone (all
    // a line holds when the process ended while the exchange waited)
    LOG_LINE_EXCHANGE,           // step times, sent, received, rate, angle
    LOG_LINE_EXCHANGE_SENT,      // step times, sent
    LOG_LINE_EXCHANGE_RECEIVED,  // step times, sent, received
    // the rest of an exchange's line, pieces 2 and 3, on a line of its own:
    // another host in the same folder wrote whole lines while piece 1
    // waited, and the line piece 1 left open was ended before them
    LOG_LINE_EXCHANGE_REST,  // received, rate, angle

    // after an exchange line
    LOG_LINE_INPUT_DROPPED,             // bytes
    LOG_LINE_INPUT_DROPPED_LATE_REPLY,  // bytes, lateMs
    LOG_LINE_INPUT_DROPPED_UNASKED,     // bytes
    LOG_LINE_INPUT_DROPPED_ECHO,        // bytes
    LOG_LINE_INPUT_DROPPED_RESYNC,      // bytes
    LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE,
    LOG_LINE_READING_NOT_TAKEN_TOO_SOON,
    LOG_LINE_READING_NOT_TAKEN_LATE,
    LOG_LINE_DEVICE_STREAMS,
    LOG_LINE_REPLY_WINDOW_UNKNOWN,
    LOG_LINE_PORT_LOST,

    LOG_LINE_KIND_COUNT
};

// The kinds of input an exchange drops, in the order the log names them
// after its exchange line.
enum DropKind {
    DROP_LATE_REPLY,  // the reply to the request before, come after its wait
    DROP_UNASKED,     // lines found before the request, or after the line taken
    DROP_ECHO,        // the request sent back as it went out
    DROP_RESYNC,      // what came while the link waited for quiet
    DROP_OVERLONG,    // the rest of a line too long for any reply
    DROP_KINDS,
};

// What a line tells, beyond its fields.
enum LogLineRole {
    LOG_ROLE_SETUP,           // a step of the port setup
    LOG_ROLE_SETUP_FAILURE,   // the setup's last line: it failed, `number` says how
    LOG_ROLE_EXCHANGE,        // an exchange, whole or cut after a piece
    LOG_ROLE_EXCHANGE_REST,   // the rest of an exchange whose first piece is on a line before
    LOG_ROLE_INPUT_DROPPED,   // after an exchange: input of the DropKind `number` dropped
    LOG_ROLE_NOT_TAKEN,       // after an exchange: a reading that came was not taken
    LOG_ROLE_AFTER_EXCHANGE,  // after an exchange: anything else that happened at it
};

// What a conversion of a line's text is read into (LogLine, log_lines.h).
enum LogField {
    LOG_FIELD_NONE,
    LOG_FIELD_DEVICE_PATH,  // %s
    LOG_FIELD_BAUD_RATE,    // %d, the link's own
    LOG_FIELD_HANDLE,       // %d
    LOG_FIELD_STEP_TIME,    // %f
    LOG_FIELD_PREVIOUS,     // %f
    LOG_FIELD_SENT,         // a stamp, %02d:%02d:%02d.%03d
    LOG_FIELD_RECEIVED,     // a stamp
    LOG_FIELD_RATE,         // %f
    LOG_FIELD_ANGLE,        // %f
    LOG_FIELD_BYTES,        // %d, 0 or more
    LOG_FIELD_LATE_MS,      // %d, 0 or more
};

constexpr int LOG_PIECES_MAX = 3;
constexpr int LOG_FIELDS_MAX = 6;

// One kind of line. Its text is written in up to three pieces, one after
// the other; a line that holds only the first piece or two (the process
// ended between them) is of the kind given for that many pieces. A
// conversion's field comes from `fields`, in the order of the conversions.
struct LogLineForm {
    const char *pieces[LOG_PIECES_MAX];
    LogLineKind kinds[LOG_PIECES_MAX];  // LOG_LINE_NOT_THE_BLOCKS: it cannot end there
    LogField fields[LOG_FIELDS_MAX];
    LogLineRole role;
    int number;  // the failure's n of "fopen failure n"; the DropKind
    // What a line after an exchange says happened, in a report's words (the
    // setup's failures are told with the system's own reasons, port_info.h).
    const char *meaning;
};

// The exchange first: nearly every line of a long log is one; then its
// rest, where another writer's lines came between its pieces. The setup's
// lines in the order it writes them, then the lines after an exchange in
// the order the exchange writes them.
// clang-format off
constexpr LogLineForm LOG_LINE_FORMS[] = {
    {{LOG_EXCHANGE_SENT, LOG_EXCHANGE_RECEIVED, LOG_EXCHANGE_DECODED},
     {LOG_LINE_EXCHANGE_SENT, LOG_LINE_EXCHANGE_RECEIVED, LOG_LINE_EXCHANGE},
     {LOG_FIELD_STEP_TIME, LOG_FIELD_PREVIOUS, LOG_FIELD_SENT, LOG_FIELD_RECEIVED, LOG_FIELD_RATE,
      LOG_FIELD_ANGLE},
     LOG_ROLE_EXCHANGE, 0, nullptr},
    {{LOG_EXCHANGE_RECEIVED, LOG_EXCHANGE_DECODED},
     {LOG_LINE_NOT_THE_BLOCKS, LOG_LINE_EXCHANGE_REST},
     {LOG_FIELD_RECEIVED, LOG_FIELD_RATE, LOG_FIELD_ANGLE},
     LOG_ROLE_EXCHANGE_REST, 0, nullptr},

    {{LOG_SETUP_OPENING}, {LOG_LINE_SETUP_OPENING}, {LOG_FIELD_DEVICE_PATH, LOG_FIELD_BAUD_RATE},
     LOG_ROLE_SETUP, 0, nullptr},
    {{LOG_SETUP_OPEN_FAILED}, {LOG_LINE_SETUP_OPEN_FAILED}, {},
     LOG_ROLE_SETUP_FAILURE, 1, nullptr},
    {{LOG_SETUP_LINE_SETTINGS_REFUSED}, {LOG_LINE_SETUP_LINE_SETTINGS_REFUSED}, {},
     LOG_ROLE_SETUP_FAILURE, 2, nullptr},
    {{LOG_SETUP_TIMEOUTS_REFUSED}, {LOG_LINE_SETUP_TIMEOUTS_REFUSED}, {},
     LOG_ROLE_SETUP_FAILURE, 3, nullptr},
    {{LOG_SETUP_DEVICE_SILENT}, {LOG_LINE_SETUP_DEVICE_SILENT}, {},
     LOG_ROLE_SETUP_FAILURE, 4, nullptr},
    {{LOG_SETUP_SUCCESS}, {LOG_LINE_SETUP_SUCCESS}, {LOG_FIELD_HANDLE},
     LOG_ROLE_SETUP, 0, nullptr},
    {{LOG_SETUP_START_SLEEP}, {LOG_LINE_SETUP_START_SLEEP}, {},
     LOG_ROLE_SETUP, 0, nullptr},
    {{LOG_SETUP_END_SLEEP}, {LOG_LINE_SETUP_END_SLEEP}, {},
     LOG_ROLE_SETUP, 0, nullptr},
    {{LOG_SETUP_END_INIT}, {LOG_LINE_SETUP_END_INIT}, {},
     LOG_ROLE_SETUP, 0, nullptr},

    {{LOG_INPUT_DROPPED_LATE_REPLY}, {LOG_LINE_INPUT_DROPPED_LATE_REPLY},
     {LOG_FIELD_BYTES, LOG_FIELD_LATE_MS},
     LOG_ROLE_INPUT_DROPPED, DROP_LATE_REPLY, "as late replies to earlier requests"},
    {{LOG_INPUT_DROPPED_UNASKED}, {LOG_LINE_INPUT_DROPPED_UNASKED}, {LOG_FIELD_BYTES},
     LOG_ROLE_INPUT_DROPPED, DROP_UNASKED, "as lines nobody asked for"},
    {{LOG_INPUT_DROPPED_ECHO}, {LOG_LINE_INPUT_DROPPED_ECHO}, {LOG_FIELD_BYTES},
     LOG_ROLE_INPUT_DROPPED, DROP_ECHO, "as echoes of the request"},
    {{LOG_INPUT_DROPPED_RESYNC}, {LOG_LINE_INPUT_DROPPED_RESYNC}, {LOG_FIELD_BYTES},
     LOG_ROLE_INPUT_DROPPED, DROP_RESYNC, "while the link resynchronised"},
    {{LOG_INPUT_DROPPED}, {LOG_LINE_INPUT_DROPPED}, {LOG_FIELD_BYTES},
     LOG_ROLE_INPUT_DROPPED, DROP_OVERLONG,
     "that answered no request (a late or doubled reply, junk)"},
    {{LOG_READING_NOT_TAKEN_ANOTHER_LINE}, {LOG_LINE_READING_NOT_TAKEN_ANOTHER_LINE}, {},
     LOG_ROLE_NOT_TAKEN, 0, "another line came with it"},
    {{LOG_READING_NOT_TAKEN_TOO_SOON}, {LOG_LINE_READING_NOT_TAKEN_TOO_SOON}, {},
     LOG_ROLE_NOT_TAKEN, 0, "it came sooner than any reply of its run"},
    {{LOG_READING_NOT_TAKEN_LATE}, {LOG_LINE_READING_NOT_TAKEN_LATE}, {},
     LOG_ROLE_NOT_TAKEN, 0, "it came later than any reply of its run"},
    {{LOG_DEVICE_STREAMS}, {LOG_LINE_DEVICE_STREAMS}, {},
     LOG_ROLE_AFTER_EXCHANGE, 0, "the device sends unasked lines without pause"},
    {{LOG_REPLY_WINDOW_UNKNOWN}, {LOG_LINE_REPLY_WINDOW_UNKNOWN}, {},
     LOG_ROLE_AFTER_EXCHANGE, 0,
     "a run's first replies, each watched until the line was quiet"},
    {{LOG_PORT_LOST}, {LOG_LINE_PORT_LOST}, {},
     LOG_ROLE_AFTER_EXCHANGE, 0, "the device went away, and the link closed the port"},
};
// clang-format on

constexpr int LOG_LINE_FORM_COUNT = (int)(sizeof LOG_LINE_FORMS / sizeof LOG_LINE_FORMS[0]);

// The form of a kind of line; null for LOG_LINE_NOT_THE_BLOCKS.
static constexpr const LogLineForm *logLineForm(LogLineKind kind)
{
    for (const LogLineForm &form : LOG_LINE_FORMS) {
        for (LogLineKind formKind : form.kinds) {
            if (formKind == kind && kind != LOG_LINE_NOT_THE_BLOCKS) {
                return &form;
            }
        }
    }
    return nullptr;
}

// The line of a setup that failed in the way numbered n; null for another n.
static constexpr const char *logSetupFailureLine(int n)
{
    for (const LogLineForm &form : LOG_LINE_FORMS) {
        if (form.role == LOG_ROLE_SETUP_FAILURE && form.number == n) {
            return form.pieces[0];
        }
    }
    return nullptr;
}
