// Fuzzes one sample exchange: whatever the device sends back, and whatever
// step times and command inputs the host passes, the exchange must not
// crash, must store the reading of the first line that answers the request
// (an echo of the request and empty lines aside) when that line is one, and
// NaN in both outputs when it is not (never a made-up number, and never
// the reading of another line), and must leave exactly one whole exchange
// line in the debug log, followed only by the block's own lines on what it
// dropped.
//
// Input: one byte of setup, four doubles (step time, previous step time,
// command A, command B; missing bytes are zero), then the device's reply.
//
//   setup bits 0-2  0-3 the device answers; 4 reads fail (unplugged after
//                   the request); 5 writes fail (unplugged before it);
//                   6 no port open; 7 the device answers, and the reply to
//                   the request before this one did not come in time (the
//                   exchange first waits until that one can no longer come)
//   setup bits 3-5  the port takes 1 to 8 bytes per write
//   setup bits 6-7  a read gives at most 1, 3, 16 or any number of bytes
//
// The exchange writes debug.txt into the current folder, so run the fuzzer
// in a folder of its own (run_fuzzer.sh does).

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_port.h"
#include "gyro_counts.h"
#include "link_internal.h"

namespace {

const int REPLY_LIMIT = 256;

[[noreturn]] void fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "exchange fuzzer: %s\n%s\n", what, detail.c_str());
    abort();
}

void check(bool ok, const char *what, const std::string &detail = "")
{
    if (!ok) {
        fail(what, detail);
    }
}

std::string printed(const char *format, double a, double b)
{
    char text[1024];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

struct Case {
    int mode = 0;
    int bytesPerWrite = 1;
    int bytesPerRead = 1;
    double stepTime = 0.0;
    double previousStepTime = 0.0;
    double commandA = 0.0;
    double commandB = 0.0;
    std::string reply;
};

Case readCase(const uint8_t *data, size_t size)
{
    uint8_t header[33] = {};
    memcpy(header, data, size < sizeof header ? size : sizeof header);
    Case c;
    c.mode = header[0] & 7;
    c.bytesPerWrite = 1 + ((header[0] >> 3) & 7);
    const int readSizes[4] = {1, 3, 16, 1 << 20};
    c.bytesPerRead = readSizes[(header[0] >> 6) & 3];
    memcpy(&c.stepTime, header + 1, 8);
    memcpy(&c.previousStepTime, header + 9, 8);
    memcpy(&c.commandA, header + 17, 8);
    memcpy(&c.commandB, header + 25, 8);
    if (size > sizeof header) {
        c.reply.assign(reinterpret_cast<const char *>(data) + sizeof header, size - sizeof header);
    }
    return c;
}

// The request the device must receive for the two command inputs.
std::string expectedRequest(double a, double b)
{
    double sum = a + b;
    long long value = 0;
    if (isfinite(sum) && trunc(sum) >= -2147483648.0 && trunc(sum) <= 2147483647.0) {
        value = static_cast<long long>(trunc(sum)) & 0xFF;
    }
    return std::to_string(value) + "\r\n";
}

// The device's bytes as lines: each ends at LF, CR or CR LF; what follows
// the last line end is a last, unfinished line.
std::vector<std::string> linesOf(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t k = 0; k < bytes.size(); ++k) {
        char byte = bytes[k];
        if (byte != '\r' && byte != '\n') {
            line += byte;
            continue;
        }
        lines.push_back(line);
        line.clear();
        if (byte == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') {
            ++k;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// A reading: a line of exactly twelve hex digits. The digits are read as
// one 48-bit number, the counts taken from its top 16 and low 32 bits, and
// the counts must make the same digits again through the tests' own reply
// line (gyro_counts.h); their values are the device's wire format from
// there, so that the exchange's decoding is judged by the format rather
// than by a copy of itself.
bool decodeReading(const std::string &line, double *rate, double *angle)
{
    const char *hexDigits = "0123456789abcdefABCDEF";
    if (line.size() != 12 || strspn(line.c_str(), hexDigits) < 12) {
        return false;
    }
    std::string digits = line.substr(0, 12);
    unsigned long long value = strtoull(digits.c_str(), nullptr, 16);
    long long rateCount = static_cast<int16_t>(static_cast<uint16_t>(value >> 32));
    long long angleCount = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFFu));
    std::string again = test_support::replyLine(rateCount, angleCount);
    for (char &c : digits) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    check(again == digits + "\r\n", "the counts do not make their reply line again",
          digits + " / " + again);
    *rate = test_support::rateOf(rateCount);
    *angle = test_support::wrapAngle(test_support::angleOf(angleCount));
    return true;
}

std::string readLog()
{
    std::string text;
    FILE *f = fopen("debug.txt", "rb");
    if (f == nullptr) {
        return text;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
    }
    fclose(f);
    return text;
}

bool digitsAt(const std::string &text, size_t at, size_t count, int limit)
{
    if (at + count > text.size()) {
        return false;
    }
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value < limit;
}

// A time-of-day stamp "hh:mm:ss.mmm" at `at`.
bool stampAt(const std::string &text, size_t at)
{
    return digitsAt(text, at, 2, 24) && text[at + 2] == ':' && digitsAt(text, at + 3, 2, 60) &&
           text[at + 5] == ':' && digitsAt(text, at + 6, 2, 61) && text[at + 8] == '.' &&
           digitsAt(text, at + 9, 3, 1000);
}

// One of the lines the block writes after an exchange line.
bool isAfterLine(const std::string &line)
{
    int bytes = 0;
    int ms = 0;
    char again[256];
    if (sscanf(line.c_str(), "input dropped; %d bytes: a late reply, %d ms after its request",
               &bytes, &ms) == 2) {
        snprintf(again, sizeof again,
                 "input dropped; %d bytes: a late reply, %d ms after its request", bytes, ms);
        return line == again && bytes > 0 && ms >= 0;
    }
    const char *withCount[] = {
        "input dropped; %d bytes: unasked lines", "input dropped; %d bytes: an echo of the request",
        "input dropped; %d bytes: while resynchronising", "input dropped; %d bytes"};
    for (const char *format : withCount) {
        if (sscanf(line.c_str(), format, &bytes) == 1) {
            snprintf(again, sizeof again, format, bytes);
            if (line == again) {
                return bytes > 0;
            }
        }
    }
    return line == "reading not taken: another line came with it" ||
           line == "reading not taken: it came later than any reply of this run" ||
           line == "no request sent: the device sends unasked lines without pause" ||
           line == "reply window not known yet: the line was watched until quiet after the reply";
}

// The log must hold exactly the exchange's line: both step times as given,
// two stamps, the two outputs as stored, and the line end; then only the
// block's lines on what was dropped, and the port-lost line last when the
// link gave the port up.
void checkLog(const Case &c, double rate, double angle, bool portLost)
{
    std::string log = readLog();
    const size_t stampLength = 12;
    std::string head = printed("%f(%f)\t", c.stepTime, c.previousStepTime);
    std::string tail = printed("===> %f dps, %f deg\n", rate, angle);
    size_t lineLength = head.size() + stampLength + 3 + stampLength + 3 + tail.size();
    check(log.size() >= lineLength, "the log is not one whole exchange line", log);
    size_t at = 0;
    check(log.compare(at, head.size(), head) == 0, "step times in the log", log);
    at += head.size();
    check(stampAt(log, at), "first stamp", log);
    at += stampLength;
    check(log.compare(at, 3, "\t\t:") == 0, "separator after the first stamp", log);
    at += 3;
    check(stampAt(log, at), "second stamp", log);
    at += stampLength;
    check(log.compare(at, 3, "\t\t:") == 0, "separator after the second stamp", log);
    at += 3;
    check(log.compare(at, tail.size(), tail) == 0, "outputs in the log", log);
    at += tail.size();
    std::string rest = log.substr(at);
    if (portLost) {
        const std::string lost = "port lost; closed\n";
        check(rest.size() >= lost.size() &&
                  rest.compare(rest.size() - lost.size(), lost.size(), lost) == 0,
              "no port-lost line", log);
        rest.erase(rest.size() - lost.size());
    }
    for (const std::string &line : linesOf(rest)) {
        check(isAfterLine(line), "a line after the exchange that is not the block's", line);
    }
    check(rest.empty() || rest.back() == '\n', "an unfinished line after the exchange", log);
}

// The line that answers the request: of the lines that are neither empty
// nor an echo of it, the first reading (what came before it was no reading,
// such as the rest of an earlier line), or, with no reading among them, the
// first (a garbled reply).
bool answerOf(const Case &c, std::string *answer, std::vector<std::string> *after)
{
    std::string echo = expectedRequest(c.commandA, c.commandB);
    echo.erase(echo.size() - 2);
    std::vector<std::string> lines = linesOf(c.reply);
    long first = -1;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].empty() || lines[k] == echo) {
            continue;
        }
        double rate = 0.0;
        double angle = 0.0;
        if (first < 0) {
            first = static_cast<long>(k);
        }
        if (decodeReading(lines[k], &rate, &angle)) {
            first = static_cast<long>(k);
            break;
        }
    }
    if (first < 0) {
        return false;
    }
    *answer = lines[static_cast<size_t>(first)].substr(0, static_cast<size_t>(REPLY_LIMIT));
    after->assign(lines.begin() + first + 1, lines.end());
    return true;
}

void checkOutputs(const Case &c, double rate, double angle)
{
    std::string shown = printed("rate %.17g angle %.17g", rate, angle);
    bool answers = c.mode < 4 || c.mode == 7;
    std::string answer;
    std::vector<std::string> after;
    double wantRate = 0.0;
    double wantAngle = 0.0;
    if (!answers || !answerOf(c, &answer, &after) ||
        !decodeReading(answer, &wantRate, &wantAngle)) {
        check(isnan(rate) && isnan(angle), "no reading, yet the outputs are not NaN", shown);
        return;
    }
    // A different reading after the answer may make the link doubt it, if
    // the link saw it in time: then NaN. Never another line's reading.
    bool doubtful = false;
    for (const std::string &line : after) {
        double otherRate = 0.0;
        double otherAngle = 0.0;
        if (line != answer && decodeReading(line, &otherRate, &otherAngle)) {
            doubtful = true;
        }
    }
    bool nan = isnan(rate) && isnan(angle);
    check((rate == wantRate && angle == wantAngle) || (doubtful && nan),
          "a reading decoded wrongly, or not the answer's", shown + " from " + answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Case c = readCase(data, size);
    bool readsFail = c.mode == 4;   // unplugged after the request
    bool writesFail = c.mode == 5;  // unplugged before it
    bool answers = !readsFail && !writesFail;
    bool portOpen = c.mode != 6;
    bool owed = c.mode == 7;
    fakePort = FakePort{};
    fakePort.failingReads = readsFail ? -1 : 0;
    fakePort.failingWrites = writesFail ? -1 : 0;
    // The error a real port reports once its device has gone.
    fakePort.systemError = answers ? 0 : EIO;
    fakePort.maxBytesPerWrite = c.bytesPerWrite;
    fakePort.maxBytesPerRead = c.bytesPerRead;
    fakePort.input = c.reply;
    adoptLinkPort(portOpen ? fakePort.handle : PORT_NOT_OPEN);
    linkState.lastStepTime = c.previousStepTime;
    if (owed) {
        // The request before missed its wait: its reply may still come.
        syncOn(&linkState.sync, SYNC_REQUEST_SENT);
        syncOn(&linkState.sync, SYNC_REPLY_MISSED);
        linkState.sync.owedSinceMs = portSteadyMs() - EXCHANGE_DEVICE_WAIT_MS;
    }
    unlink("debug.txt");

    double rate = 12345.0;
    double angle = 12345.0;
    exchangeSample(c.stepTime, c.commandB, c.commandA, &rate, &angle);

    checkOutputs(c, rate, angle);
    bool portLost = portOpen && !answers;
    size_t replyRead = fakePort.inputRead;
    checkLog(c, rate, angle, portLost);

    if (!portOpen) {
        check(fakePort.output.empty() && replyRead == 0, "bytes moved on a port that is not open");
        check(linkState.portHandle == PORT_NOT_OPEN, "a port appeared");
    } else if (answers) {
        check(fakePort.output == expectedRequest(c.commandA, c.commandB),
              "the device received the wrong request", fakePort.output);
        check(fakePort.closed.empty() && linkState.portHandle == fakePort.handle,
              "a quiet device lost its port");
    } else {
        check(fakePort.closed.size() == 1 && linkState.portHandle == PORT_NOT_OPEN,
              "a failing port was not closed once");
        if (writesFail) {
            check(fakePort.output.empty(), "bytes written through a failing port");
        }
    }
    return 0;
}
