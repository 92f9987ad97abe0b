// Runs the Windows port and clock backends against a real COM device under
// Wine. The device is a pseudo-terminal driven by run_port_smoke.py, which
// answers the steps below and checks what reaches it:
//   1. open COM n and apply queue sizes, purge, line settings, time-outs;
//      close it and do the same again;
//   2. read with the device silent: the read must come back empty, bounded;
//   3. send the greeting; the device checks bytes and line settings, then
//      answers with one line that the program must read back unchanged;
//   4. send "bye\r\n"; the device hangs up, and reads must stay bounded.
// Sole use of the device is not checked here: Wine lets a second CreateFileA
// of an open COM port succeed whatever the share mode, so that check lives
// with the POSIX backend's tests.
// Usage: port_smoke.exe N   (N: the COM number the device is linked as)
// Prints one line per check; the exit status is the number of failures.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "line_settings.h"
#include "port/port.h"

namespace {

// Generous: a read's own wait is READ_WAIT_MS; this only tells a
// bounded read from one that blocks.
const int64_t READ_BOUND_MS = 3000;
// How long one read or write of this test may wait for the device.
const int READ_WAIT_MS = 100;
// How long the device may take to answer over Wine's serial layer.
const int64_t REPLY_DEADLINE_MS = 10000;

const char GREETING[] = "***\r\n";
const char BYE[] = "bye\r\n";
// Must match run_port_smoke.py. The control bytes (NUL, ^C, ^D, DEL, 0xff,
// a bare CR) would be eaten or changed by a line not in raw binary mode.
// XON and XOFF are left out on purpose: software flow control stays as the
// driver reported it, and a pseudo-terminal reports it on.
const char REPLY[] = "0123456789AB\x00\x03\x04\x7f\xff\r\n";
const int REPLY_LENGTH = sizeof REPLY - 1;

int failures = 0;

void check(bool ok, const char *what, const std::string &detail = "")
{
    printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
    fflush(stdout);
    if (!ok) {
        ++failures;
    }
}

std::string number(long long value)
{
    return std::to_string(value);
}

void checkDevicePaths()
{
    struct Case {
        int port;
        const char *path;
    };
    const Case cases[] = {
        {5, "\\\\.\\COM5"},     {0, "\\\\.\\COM0"},       {-5, "\\\\.\\COM-5"},
        {127, "\\\\.\\COM127"}, {-128, "\\\\.\\COM-128"},
    };
    for (const Case &c : cases) {
        char path[64];
        memset(path, 'x', sizeof path);
        portFormatDevicePath(c.port, path, sizeof path);
        check(strcmp(path, c.path) == 0, ("device path of " + number(c.port)).c_str(), path);
    }
}

// Opens, configures and checks the settings the driver now holds.
PortHandle openAndConfigure(int comNumber)
{
    char path[64];
    portFormatDevicePath(comNumber, path, sizeof path);
    PortHandle port = portOpen(path);
    check(port != PORT_NOT_OPEN, "open", path);
    if (port == PORT_NOT_OPEN) {
        return port;
    }
    portSetQueueSizes(port, 1024, 1024);
    portPurge(port);

    HANDLE handle = (HANDLE)port;
    DCB before = emptyLineSettings();
    GetCommState(handle, &before);
    check(portApplyLineSettings(port) == 1, "line settings taken");
    DCB after = emptyLineSettings();
    check(GetCommState(handle, &after) != 0, "line settings read back");
    check(after.BaudRate == 115200, "baud rate", number(after.BaudRate));
    check(after.ByteSize == 8, "data bits", number(after.ByteSize));
    check(after.StopBits == ONESTOPBIT, "stop bits", number(after.StopBits));
    check(after.fBinary == 1 && after.fParity == 0, "binary, no parity check");
    // Everything but the six members written must be as the driver had it.
    DCB expected = linkLineSettingsFrom(before);
    check(memcmp(&expected, &after, sizeof after) == 0, "other line settings kept");

    check(portApplyTimeouts(port) == 1, "time-outs taken");
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    GetCommTimeouts(handle, &timeouts);
    // Reads return at once with what has come; every wait is the caller's.
    check(timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == 0 &&
              timeouts.ReadTotalTimeoutConstant == 0,
          "read time-outs", number(timeouts.ReadTotalTimeoutConstant));
    check(timeouts.WriteTotalTimeoutConstant > 0 && timeouts.WriteTotalTimeoutConstant <= 1000,
          "write time-out bounded", number(timeouts.WriteTotalTimeoutConstant));
    return port;
}

void checkSilentRead(PortHandle port, const char *what)
{
    char byte = 0;
    int got = -1;
    int64_t start = portSteadyMs();
    int ok = portRead(port, &byte, 1, READ_WAIT_MS, &got);
    int64_t elapsed = portSteadyMs() - start;
    // A hung-up device may be reported either way; only the bound matters.
    check((ok == 1 && got == 0) || ok == 0, what, "result " + number(ok) + " got " + number(got));
    check(elapsed < READ_BOUND_MS, (std::string(what) + " is bounded").c_str(),
          number(elapsed) + " ms");
}

bool writeAll(PortHandle port, const char *bytes, int count)
{
    int sent = 0;
    int64_t deadline = portSteadyMs() + REPLY_DEADLINE_MS;
    while (sent < count && portSteadyMs() < deadline) {
        int written = 0;
        if (portWrite(port, bytes + sent, count - sent, READ_WAIT_MS, &written)) {
            sent += written;
        }
    }
    return sent == count;
}

std::string readLine(PortHandle port)
{
    std::string line;
    int64_t deadline = portSteadyMs() + REPLY_DEADLINE_MS;
    while (portSteadyMs() < deadline && (line.empty() || line.back() != '\n')) {
        char bytes[64];
        int got = 0;
        if (portRead(port, bytes, (int)sizeof bytes, READ_WAIT_MS, &got)) {
            line.append(bytes, (size_t)got);
        }
    }
    return line;
}

std::string hex(const std::string &bytes)
{
    std::string text;
    char two[4];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02x", c);
        text += two;
    }
    return text;
}

void checkClock()
{
    int64_t start = portSteadyMs();
    portSleep(200);
    int64_t slept = portSteadyMs() - start;
    // Only that the sleep counts; Sleep may end a timer tick early.
    check(slept >= 150 && slept < READ_BOUND_MS, "sleep counts on the steady clock",
          number(slept) + " ms");

    PortTimeOfDay now;
    portLocalTime(&now);
    check(now.hour >= 0 && now.hour < 24 && now.minute >= 0 && now.minute < 60 && now.second >= 0 &&
              now.second < 61 && now.millisecond >= 0 && now.millisecond < 1000,
          "local time in range");
    // The driver compares this with its own clock.
    printf("localtime %02d:%02d:%02d.%03d\n", now.hour, now.minute, now.second, now.millisecond);
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: port_smoke.exe COM-NUMBER\n");
        return 100;
    }
    int comNumber = atoi(argv[1]);

    checkDevicePaths();
    checkClock();

    char missing[64];
    portFormatDevicePath(comNumber + 1, missing, sizeof missing);
    check(portOpen(missing) == PORT_NOT_OPEN, "open of a missing device fails", missing);

    // A closed port is released: the same device opens again at once.
    PortHandle first = openAndConfigure(comNumber);
    portClose(first);
    PortHandle port = openAndConfigure(comNumber);
    if (port == PORT_NOT_OPEN) {
        return failures;
    }
    checkSilentRead(port, "read with the device silent");

    check(writeAll(port, GREETING, sizeof GREETING - 1), "greeting sent");
    std::string reply = readLine(port);
    check(reply == std::string(REPLY, REPLY_LENGTH), "reply read unchanged", hex(reply));

    check(writeAll(port, BYE, sizeof BYE - 1), "bye sent");
    for (int i = 0; i < 3; ++i) {
        checkSilentRead(port, "read after the device hung up");
    }
    portClose(port);
    return failures;
}
