// The Win32 serial backend and the sensor link over it, built for Windows
// and run under Wine, against a double of the KERNEL32 serial calls
// (serial_double.h) for what Wine's serial layer never does: line errors
// that abort transfers, an unplugged adapter's errors, a port held by
// another program, short writes and empty reads as a real driver gives
// them. The link, the backend and the log file backend are the real
// ones; time is the fast clock's.
//
// Each setup case starts the link on COM5. Each exchange case starts it on
// a well-behaved device, then runs one exchange with the case's device and
// one more with a well-behaved one again (or none, once the port is lost),
// and checks the outputs, the debug log (CR LF line ends, as the C
// runtime's text mode writes them), the port and the time taken.
// Run from an empty folder: the link writes debug.txt there. Prints one
// line per case and one per failed check; the exit status is the number of
// failed checks.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock_fast_win32.h"
#include "line_settings.h"
#include "link_internal.h"
#include "log_expect.h"
#include "serial_double.h"

namespace {

using test_support::droppedInput;
using test_support::exactLine;
using test_support::lineMismatch;
using test_support::lineOfKind;
using test_support::LogExpect;

const char REPLY[] = "00830001FFB8\r\n";
const double ONE = 1.000000003259629;  // the rate and the angle of REPLY
// The rate and angle of a reading, and of none, as the log prints them.
const char READING[] = "1.000000";
const char NO_READING[] = "nan";
// An exchange waits at most this long from its request for its reply. The
// time an exchange took (on the steady clock) is what it slept and waited
// through the double plus the real time it ran; what it slept alone must
// stay within its wait, whatever the load of the machine.
const int64_t EXCHANGE_WAIT_MS = 1000;

int failures = 0;

// Long enough to show a run of calls, short enough for a report.
const size_t DETAIL_CHARS = 240;

void check(const char *caseName, bool ok, const std::string &what, const std::string &detail = "")
{
    if (!ok) {
        std::string shown =
            detail.size() > DETAIL_CHARS ? detail.substr(0, DETAIL_CHARS) + "..." : detail;
        printf("FAIL %s: %s%s%s\n", caseName, what.c_str(), shown.empty() ? "" : ": ",
               shown.c_str());
        fflush(stdout);
        ++failures;
    }
}

DoubleDevice wellBehaved()
{
    DoubleDevice device;
    device.reply = REPLY;
    return device;
}

// The log's lines; every line must end with CR LF.
std::vector<std::string> logLines(const char *caseName)
{
    std::ifstream in("debug.txt", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            check(caseName, false, "the log ends without CR LF", text.substr(start));
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        check(caseName, line.find_first_of("\r\n") == std::string::npos,
              "a log line with a bare line end", line);
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

void checkLog(const char *caseName, const std::vector<std::string> &lines,
              const std::vector<LogExpect> &expected)
{
    std::string all;
    for (const std::string &line : lines) {
        all += line + " | ";
    }
    std::string why;
    if (lines.size() != expected.size()) {
        why = std::to_string(lines.size()) + " lines where " + std::to_string(expected.size()) +
              " were expected";
    }
    for (size_t k = 0; why.empty() && k < lines.size(); k++) {
        why = lineMismatch(lines[k], expected[k]);
    }
    check(caseName, why.empty(), "the log", why + ": " + all);
}

LogExpect exchangeLine(const char *stepTime, const char *value)
{
    return test_support::exchangeLine(stepTime, "-1.000000", value, value);
}

const LogExpect OPENING = exactLine("fopen; \\\\.\\COM5, 115200 baud");
const std::vector<LogExpect> SET_UP = {OPENING, lineOfKind(LOG_LINE_SETUP_SUCCESS),
                                       exactLine("start sleep"), exactLine("end sleep"),
                                       exactLine("end init")};

// Each WriteFile the backend made since the `from`th, as offset+count, the
// offset counted from the first byte written since then.
std::string writesSince(size_t from, int outputBefore)
{
    std::string text;
    for (size_t k = from; k < serialDouble.writes.size(); k++) {
        const DoubleWrite &w = serialDouble.writes[k];
        text += (text.empty() ? "" : " ") + std::to_string(w.offset - outputBefore) + "+" +
                std::to_string(w.count);
    }
    return text;
}

// A transfer that failed must be followed by ClearCommError before the
// next transfer is tried.
void checkClearedAfterFailures(const char *caseName, size_t from)
{
    const std::vector<DoubleCall> &calls = serialDouble.calls;
    for (size_t k = from; k < calls.size(); k++) {
        bool transfer = calls[k].name == "ReadFile" || calls[k].name == "WriteFile";
        if (!transfer || calls[k].ok) {
            continue;
        }
        size_t next = k + 1;
        while (next < calls.size() && calls[next].name != "ClearCommError" &&
               calls[next].name != "ReadFile" && calls[next].name != "WriteFile") {
            next++;
        }
        if (next < calls.size() && calls[next].name != "ClearCommError") {
            check(caseName, false, "a failed " + calls[k].name + " was tried again uncleared",
                  serialDoubleCallNames(k));
            return;
        }
    }
}

void checkNoProblems(const char *caseName)
{
    for (const std::string &problem : serialDouble.problems) {
        check(caseName, false, "the double was used as no driver is", problem);
    }
}

void endCase(const char *caseName, int failuresBefore)
{
    if (linkState.portHandle != PORT_NOT_OPEN) {
        portClose(linkState.portHandle);
    }
    linkState = linkStateAtLoad();
    printf("%s %s\n", failures == failuresBefore ? "ok" : "FAIL", caseName);
    fflush(stdout);
}

// ---- setup -----------------------------------------------------------------

struct SetupCase {
    const char *name;
    DoubleDevice device;
    const char *lastLine;  // "end init" when the setup succeeds
    const char *writes;    // the WriteFile calls of the greeting; nullptr: not checked
};

DoubleDevice openFails(DWORD error)
{
    DoubleDevice device = wellBehaved();
    device.openError = error;
    return device;
}

DoubleDevice withFault(DoubleFault fault, DoubleTrigger trigger, DWORD unplugError = 0,
                       DWORD bytesBeforeFault = 0)
{
    DoubleDevice device = wellBehaved();
    device.fault = fault;
    device.trigger = trigger;
    device.unplugError = unplugError;
    device.bytesBeforeFault = bytesBeforeFault;
    return device;
}

DoubleDevice oneBytePerWrite()
{
    DoubleDevice device = wellBehaved();
    device.maxBytesPerWrite = 1;
    return device;
}

// What the setup must ask the driver for, whatever comes of it: the port
// for this process alone (share mode 0, which Wine does not enforce),
// synchronous transfers, and line settings that change six members of what
// the driver reported and keep the rest, abort on error among them.
void checkSetupRequests(const char *caseName, bool opened)
{
    check(caseName, serialDouble.opens.size() == 1, "one CreateFileA",
          std::to_string(serialDouble.opens.size()));
    if (!serialDouble.opens.empty()) {
        const DoubleOpen &open = serialDouble.opens[0];
        check(caseName, open.path == "\\\\.\\COM5", "the device path", open.path);
        check(caseName, open.access == (GENERIC_READ | GENERIC_WRITE), "read and write access");
        check(caseName, open.shareMode == 0, "share mode 0", std::to_string(open.shareMode));
        check(caseName, open.creation == OPEN_EXISTING, "an existing device only");
        check(caseName, open.flags == FILE_ATTRIBUTE_NORMAL, "synchronous transfers",
              std::to_string(open.flags));
        check(caseName, !open.securityAttributes && !open.templateFile,
              "no security attributes, no template");
    }
    if (!opened) {
        return;
    }
    check(caseName, serialDouble.queueIn == 1024 && serialDouble.queueOut == 1024,
          "queues of 1024 bytes");
    check(caseName,
          serialDouble.purgeFlags ==
              (PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR),
          "a purge of both directions", std::to_string(serialDouble.purgeFlags));
    DCB expected = linkLineSettingsFrom(serialDouble.reported);
    check(caseName, serialDouble.stateApplied == 1, "the line settings written once");
    check(caseName, memcmp(&expected, &serialDouble.applied, sizeof expected) == 0,
          "six members set, the rest as the driver reported them");
    check(caseName, serialDouble.applied.fAbortOnError == 1, "abort on error as reported");
}

void runSetupCase(const SetupCase &c)
{
    int failuresBefore = failures;
    serialDoubleReset(c.device);
    linkState = linkStateAtLoad();
    remove("debug.txt");  // a start refused at the open adds to the log it finds
    int64_t sleptBefore = clockFastSleptMs();
    openSensorPort(5);
    int64_t slept = clockFastSleptMs() - sleptBefore;

    bool setUp = strcmp(c.lastLine, "end init") == 0;
    std::vector<LogExpect> expected = SET_UP;
    if (strcmp(c.lastLine, "fopen failure 1") == 0) {
        expected = {OPENING, exactLine(c.lastLine)};
    } else if (!setUp) {
        expected.back() = exactLine(c.lastLine);
    }
    checkLog(c.name, logLines(c.name), expected);
    checkSetupRequests(c.name, c.device.openError == 0);
    if (c.device.openError != 0) {
        // Refused at once: nothing else asked of the driver, no pause.
        check(c.name, serialDoubleCallNames(0) == "CreateFileA", "only the open",
              serialDoubleCallNames(0));
        check(c.name, slept == 0, "no pause", std::to_string(slept) + " ms");
    }
    check(c.name, (linkState.portHandle != PORT_NOT_OPEN) == setUp,
          setUp ? "the port is open" : "no port is left open");
    if (c.device.openError == 0 && !setUp) {
        check(c.name, serialDouble.closed == std::vector<HANDLE>{DOUBLE_PORT}, "the port closed");
    }
    if (setUp) {
        check(c.name, serialDouble.output == "***\r\n", "the greeting sent once, whole",
              serialDouble.output);
    }
    if (c.writes != nullptr) {
        check(c.name, writesSince(0, 0) == c.writes, "the greeting's writes", writesSince(0, 0));
    }
    if (c.device.fault != FAULT_NONE) {
        checkClearedAfterFailures(c.name, 0);
    }
    checkNoProblems(c.name);
    endCase(c.name, failuresBefore);
}

const SetupCase SETUP_CASES[] = {
    // A port another program holds, as real Windows refuses it.
    {"setup_port_held_elsewhere", openFails(ERROR_ACCESS_DENIED), "fopen failure 1", nullptr},
    {"setup_no_such_port", openFails(ERROR_FILE_NOT_FOUND), "fopen failure 1", nullptr},
    {"setup_on_a_well_behaved_device", wellBehaved(), "end init", "0+5"},
    {"setup_greeting_in_one_byte_writes", oneBytePerWrite(), "end init", "0+5 1+4 2+3 3+2 4+1"},
    // Line noise while the greeting goes out, or as its answer comes.
    {"setup_line_error_while_greeting", withFault(FAULT_LINE_ERROR, AT_NEXT_WRITE, 0, 2),
     "end init", "0+5 2+3"},
    {"setup_line_error_in_the_answer", withFault(FAULT_LINE_ERROR, AT_NEXT_READ), "end init",
     "0+5"},
    // Unplugged before the answer: the setup gives up within its wait.
    {"setup_unplugged_before_the_answer",
     withFault(FAULT_UNPLUGGED, AT_NEXT_READ, ERROR_DEVICE_REMOVED), "fopen failure 4", "0+5"},
    // A driver that can no longer report the line fails every read, though
    // the answer is there: no answer is taken from a port in that state.
    {"setup_line_status_fails_after_the_greeting",
     withFault(FAULT_STATUS_FAILS, AT_NEXT_WRITE, ERROR_BAD_COMMAND), "fopen failure 4", "0+5"},
};

// ---- exchanges -------------------------------------------------------------

enum Outcome {
    OUTCOME_READING,     // the reading, the port kept
    OUTCOME_NO_READING,  // NaN, the port kept: a device that is slow or holds the line
    OUTCOME_LOST,        // NaN, the port closed as lost; later steps return at once
};

struct ExchangeCase {
    const char *name;
    DoubleDevice device;
    Outcome outcome;
    const char *sent;    // the bytes the device gets
    const char *writes;  // the exchange's WriteFile calls; nullptr: not checked
    // The reply still trickles in during the next step, which takes its
    // tail for its own garbled reply: NaN; the step after that reads.
    bool tailInTheNextStep = false;
};

DoubleDevice replyLate(int afterMs, int msPerByte)
{
    DoubleDevice device = wellBehaved();
    device.replyAfterMs = afterMs;
    device.msPerReplyByte = msPerByte;
    return device;
}

DoubleDevice silent()
{
    DoubleDevice device = wellBehaved();
    device.reply.clear();
    return device;
}

// A device that goes quiet as its driver stops reporting the line.
DoubleDevice silentWithFailingStatus()
{
    DoubleDevice device = silent();
    device.fault = FAULT_STATUS_FAILS;
    device.trigger = AT_NEXT_WRITE;
    device.unplugError = ERROR_BAD_COMMAND;
    return device;
}

DoubleDevice writesTakeNothing()
{
    DoubleDevice device = wellBehaved();
    device.writesTakeNothing = true;
    return device;
}

// The step after the one under test, on a device that works again: its
// reading must come, so the port was rightly kept.
void checkLaterReading(const char *caseName)
{
    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(2.0, 0.0, 7.0, &rate, &angle);
    check(caseName, rate == ONE && angle == ONE, "the next step's reading",
          std::to_string(rate) + ", " + std::to_string(angle));
}

// The step after a lost port: no call on the port, no wait, NaN.
void checkLaterStepAtOnce(const char *caseName)
{
    size_t calls = serialDouble.calls.size();
    int64_t slept = clockFastSleptMs();
    int64_t start = portSteadyMs();
    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(2.0, 0.0, 7.0, &rate, &angle);
    int64_t took = portSteadyMs() - start;
    check(caseName, isnan(rate) && isnan(angle), "NaN from the next step");
    check(caseName, serialDouble.calls.size() == calls, "no call on the lost port",
          serialDoubleCallNames(calls));
    check(caseName, clockFastSleptMs() == slept && took < EXCHANGE_WAIT_MS,
          "the next step returns at once", std::to_string(took) + " ms");
}

void runExchangeCase(const ExchangeCase &c)
{
    int failuresBefore = failures;
    serialDoubleReset(wellBehaved());
    linkState = linkStateAtLoad();
    openSensorPort(5);
    if (linkState.portHandle == PORT_NOT_OPEN) {
        check(c.name, false, "the setup did not open the port");
        endCase(c.name, failuresBefore);
        return;
    }

    serialDoubleChange(c.device);
    size_t callsBefore = serialDouble.calls.size();
    size_t writesBefore = serialDouble.writes.size();
    int outputBefore = (int)serialDouble.output.size();
    int64_t sleptBefore = clockFastSleptMs();
    int64_t start = portSteadyMs();
    double rate = 0.0;
    double angle = 0.0;
    exchangeSample(1.0, 0.0, 7.0, &rate, &angle);
    int64_t took = portSteadyMs() - start;
    int64_t slept = clockFastSleptMs() - sleptBefore;

    std::string sent = serialDouble.output.substr((size_t)outputBefore);
    check(c.name, sent == c.sent, "the bytes the device got", sent);
    if (c.writes != nullptr) {
        std::string writes = writesSince(writesBefore, outputBefore);
        check(c.name, writes == c.writes, "the request's writes", writes);
    }
    if (c.device.fault != FAULT_NONE) {
        checkClearedAfterFailures(c.name, callsBefore);
    }
    std::vector<LogExpect> expected = SET_UP;
    if (c.outcome == OUTCOME_READING) {
        check(c.name, rate == ONE && angle == ONE, "the reading",
              std::to_string(rate) + ", " + std::to_string(angle));
    } else {
        check(c.name, isnan(rate) && isnan(angle), "NaN",
              std::to_string(rate) + ", " + std::to_string(angle));
    }
    if (c.outcome == OUTCOME_LOST) {
        // It tried until its deadline, no longer, and gave the port up then.
        check(c.name, took >= EXCHANGE_WAIT_MS && slept <= EXCHANGE_WAIT_MS,
              "lost at the exchange's deadline",
              std::to_string(took) + " ms, " + std::to_string(slept) + " ms of it waiting");
        check(c.name, linkState.portHandle == PORT_NOT_OPEN, "the port given up");
        check(c.name, serialDouble.closed == std::vector<HANDLE>{DOUBLE_PORT}, "the port closed");
        checkLaterStepAtOnce(c.name);
        expected.push_back(exchangeLine("1.000000", NO_READING));
        expected.push_back(exactLine("port lost; closed"));
        expected.push_back(exchangeLine("2.000000", NO_READING));
    } else {
        check(c.name, slept <= EXCHANGE_WAIT_MS, "within the exchange's wait",
              std::to_string(slept) + " ms");
        check(c.name, linkState.portHandle != PORT_NOT_OPEN && serialDouble.closed.empty(),
              "the port kept");
        serialDoubleChange(wellBehaved());
        bool reading = c.outcome == OUTCOME_READING;
        expected.push_back(exchangeLine("1.000000", reading ? READING : NO_READING));
        if (c.tailInTheNextStep) {
            double rate = 0.0;
            double angle = 0.0;
            exchangeSample(1.5, 0.0, 7.0, &rate, &angle);
            check(c.name, isnan(rate) && isnan(angle), "the tail taken for a garbled reply",
                  std::to_string(rate) + ", " + std::to_string(angle));
            expected.push_back(exchangeLine("1.500000", NO_READING));
            checkLaterReading(c.name);
            expected.push_back(exchangeLine("2.000000", READING));
            expected.push_back(droppedInput());  // that step's reply, while the line went quiet
        } else {
            checkLaterReading(c.name);
            expected.push_back(exchangeLine("2.000000", READING));
        }
    }
    // The exchanges are the port's first, each noted as made before the
    // link knew the device's reply window: the notes are left out here.
    std::vector<std::string> lines = test_support::withoutWindowNotes(logLines(c.name));
    // The rest of a reply that came too late is dropped by the next step.
    if (c.outcome == OUTCOME_NO_READING && lines.size() == expected.size() + 1) {
        expected.push_back(droppedInput());
    }
    checkLog(c.name, lines, expected);
    checkNoProblems(c.name);
    endCase(c.name, failuresBefore);
}

const ExchangeCase EXCHANGE_CASES[] = {
    // A line error aborts transfers until it is cleared: cleared, the
    // exchange goes on within its wait and gets its reading.
    {"line_error_at_the_request", withFault(FAULT_LINE_ERROR, AT_NEXT_WRITE), OUTCOME_READING,
     "7\r\n", "0+3 0+3"},
    {"line_error_in_the_middle_of_the_request", withFault(FAULT_LINE_ERROR, AT_NEXT_WRITE, 0, 1),
     OUTCOME_READING, "7\r\n", "0+3 1+2"},
    {"line_error_in_the_reply", withFault(FAULT_LINE_ERROR, AT_NEXT_READ), OUTCOME_READING, "7\r\n",
     nullptr},
    // An abort that clearing does not end, and the errors of an unplugged
    // adapter: the port is lost at the exchange's deadline.
    {"abort_that_does_not_clear_at_the_request", withFault(FAULT_STUCK_ABORT, AT_NEXT_WRITE),
     OUTCOME_LOST, "", nullptr},
    {"abort_that_does_not_clear_in_the_reply", withFault(FAULT_STUCK_ABORT, AT_NEXT_READ),
     OUTCOME_LOST, "7\r\n", nullptr},
    {"unplugged_bad_command_at_the_request",
     withFault(FAULT_UNPLUGGED, AT_NEXT_WRITE, ERROR_BAD_COMMAND), OUTCOME_LOST, "", nullptr},
    {"unplugged_bad_command_in_the_reply",
     withFault(FAULT_UNPLUGGED, AT_NEXT_READ, ERROR_BAD_COMMAND), OUTCOME_LOST, "7\r\n", nullptr},
    {"unplugged_device_removed_at_the_request",
     withFault(FAULT_UNPLUGGED, AT_NEXT_WRITE, ERROR_DEVICE_REMOVED), OUTCOME_LOST, "", nullptr},
    {"unplugged_device_removed_in_the_reply",
     withFault(FAULT_UNPLUGGED, AT_NEXT_READ, ERROR_DEVICE_REMOVED), OUTCOME_LOST, "7\r\n",
     nullptr},
    {"unplugged_access_denied_at_the_request",
     withFault(FAULT_UNPLUGGED, AT_NEXT_WRITE, ERROR_ACCESS_DENIED), OUTCOME_LOST, "", nullptr},
    {"unplugged_access_denied_in_the_reply",
     withFault(FAULT_UNPLUGGED, AT_NEXT_READ, ERROR_ACCESS_DENIED), OUTCOME_LOST, "7\r\n", nullptr},
    // Every look at the line fails from the request on, and nothing comes:
    // each read fails, so the port is lost at the deadline, not kept as a
    // silent one.
    {"line_status_fails_from_the_request", silentWithFailingStatus(), OUTCOME_LOST, "7\r\n",
     nullptr},
    // Short writes resume at the first unsent byte; a write held off until
    // the deadline is a device that holds the line, not a lost one.
    {"request_in_one_byte_writes", oneBytePerWrite(), OUTCOME_READING, "7\r\n", "0+3 1+2 2+1"},
    {"writes_take_nothing", writesTakeNothing(), OUTCOME_NO_READING, "", nullptr},
    // Reads that come back empty are waited through to the deadline: a
    // reply within it is the reading, none is NaN and keeps the port.
    {"reply_after_600ms", replyLate(600, 0), OUTCOME_READING, "7\r\n", nullptr},
    {"reply_a_byte_every_50ms", replyLate(0, 50), OUTCOME_READING, "7\r\n", nullptr},
    {"reply_a_byte_every_100ms", replyLate(0, 100), OUTCOME_NO_READING, "7\r\n", nullptr, true},
    {"silent_device", silent(), OUTCOME_NO_READING, "7\r\n", nullptr},
};

}  // namespace

int main()
{
    for (const SetupCase &c : SETUP_CASES) {
        runSetupCase(c);
    }
    for (const ExchangeCase &c : EXCHANGE_CASES) {
        runExchangeCase(c);
    }
    return failures;
}
