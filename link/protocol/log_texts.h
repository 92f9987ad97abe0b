// Every text the sensor link writes to its debug log, in one place, so that
// the log format can be checked against the documentation at a glance.
//
// The log is "debug.txt" in the process's current folder. The port setup
// empties it and writes its progress lines; every exchange then appends one
// line, written in three pieces so that the first piece is in the file
// while the exchange waits for the device.
#pragma once

constexpr char LOG_FILE_NAME[] = "debug.txt";
constexpr char LOG_MODE_SETUP[] = "wt";     // create or empty
constexpr char LOG_MODE_EXCHANGE[] = "at";  // create if missing, append
// A start that could not open the port: the log may belong to a host that
// holds it, so the start's lines are appended.
constexpr char LOG_MODE_REFUSED_SETUP[] = "at";

// ---- port setup, in the order the setup writes them ------------------------
constexpr char LOG_SETUP_OPENING[] = "fopen; %s, %d baud\n";  // device path, baud rate
constexpr char LOG_SETUP_OPEN_FAILED[] = "fopen failure 1\n";
constexpr char LOG_SETUP_LINE_SETTINGS_REFUSED[] = "fopen failure 2\n";
constexpr char LOG_SETUP_TIMEOUTS_REFUSED[] = "fopen failure 3\n";
constexpr char LOG_SETUP_DEVICE_SILENT[] = "fopen failure 4\n";  // no greeting reply in time
constexpr char LOG_SETUP_SUCCESS[] = "fopen success %d\n";       // the port's number
constexpr char LOG_SETUP_START_SLEEP[] = "start sleep\n";
constexpr char LOG_SETUP_END_SLEEP[] = "end sleep\n";
constexpr char LOG_SETUP_END_INIT[] = "end init\n";

// ---- one exchange line -----------------------------------------------------
// Piece 1, once the request is sent: step time, previous step time, stamp.
constexpr char LOG_EXCHANGE_SENT[] = "%f(%f)\t%02d:%02d:%02d.%03d\t\t:";
// Piece 2, once the reply line is read: stamp.
constexpr char LOG_EXCHANGE_RECEIVED[] = "%02d:%02d:%02d.%03d\t\t:";
// Piece 3, the decoded rate and angle; ends the line.
constexpr char LOG_EXCHANGE_DECODED[] = "===> %f dps, %f deg\n";
// Pieces 1 and 2 are formatted into a text of the exchange's own first.
constexpr char LOG_TEXT[] = "%s";

// After an exchange line, one line for each kind of input the exchange
// dropped, with the number of bytes, in this order. The plain form is the
// rest of a line too long to be a reply (and all that logs written before
// the kinds were told apart say).
constexpr char LOG_INPUT_DROPPED[] = "input dropped; %d bytes\n";
// The reply to an earlier request, which came after that exchange stopped
// waiting: how long after its request it came.
constexpr char LOG_INPUT_DROPPED_LATE_REPLY[] =
    "input dropped; %d bytes: a late reply, %d ms after its request\n";
// Lines nobody asked for: found before the request, or coming after the
// line the exchange took.
constexpr char LOG_INPUT_DROPPED_UNASKED[] = "input dropped; %d bytes: unasked lines\n";
// The request sent back as it went out (a device or adapter that echoes).
constexpr char LOG_INPUT_DROPPED_ECHO[] = "input dropped; %d bytes: an echo of the request\n";
// What came while the link waited, before its request, for the line to go
// quiet after something made it doubt which reply is whose.
constexpr char LOG_INPUT_DROPPED_RESYNC[] = "input dropped; %d bytes: while resynchronising\n";

// After an exchange line whose step is NaN though a reading came, why the
// reading was not taken.
constexpr char LOG_READING_NOT_TAKEN_ANOTHER_LINE[] =
    "reading not taken: another line came with it\n";
// Written by no link now; logs of earlier ones hold it.
constexpr char LOG_READING_NOT_TAKEN_TOO_SOON[] =
    "reading not taken: it came sooner than any reply of this run\n";
// A reading that came long after the device's replies of the run: the reply
// to an earlier request, or this one's from a device that has become
// slower; the link learns the latter from it.
constexpr char LOG_READING_NOT_TAKEN_LATE[] =
    "reading not taken: it came later than any reply of this run\n";

// After an exchange line, when the line never went quiet within the
// exchange's wait: no request was sent, and the step is NaN.
constexpr char LOG_DEVICE_STREAMS[] =
    "no request sent: the device sends unasked lines without pause\n";

// After an exchange line whose reply came while the run had too few replies
// to tell when this device answers: the line was watched until quiet after
// it, so that a second line for the same request would show.
constexpr char LOG_REPLY_WINDOW_UNKNOWN[] =
    "reply window not known yet: the line was watched until quiet after the reply\n";

// After an exchange line, when the port kept failing until the wait for the
// device ran out (the device was unplugged) and the link closed it.
constexpr char LOG_PORT_LOST[] = "port lost; closed\n";
