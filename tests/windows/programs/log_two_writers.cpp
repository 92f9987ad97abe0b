// The debug log's Win32 backend with two writers in one folder, as two
// hosts run there: this program, and copies of itself started as the other
// host ("log_two_writers.exe append TEXT" appends TEXT in one open of its
// own and ends). Every line of either lands whole at the end of the file,
// nothing of one is written over by the other, and a line another writer
// left open is ended rather than joined. Run from an empty folder: the
// cases write debug.txt there. Prints one line per failed check and "ok"
// at the end; the exit status is the number of failed checks.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debug_log.h"

namespace {

int failures = 0;

// Line ends and tabs shown, so that a mismatch reads on one line.
std::string shown(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += c == '\r'   ? std::string("\\r")
               : c == '\n' ? std::string("\\n")
               : c == '\t' ? std::string("\\t")
                           : std::string(1, c);
    }
    return out;
}

void check(const char *caseName, bool ok, const std::string &what)
{
    if (!ok) {
        printf("FAIL %s: %s\n", caseName, shown(what).c_str());
        fflush(stdout);
        ++failures;
    }
}

std::string readLog()
{
    std::ifstream in("debug.txt", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeLog(const std::string &bytes)
{
    std::ofstream("debug.txt", std::ios::binary | std::ios::trunc) << bytes;
}

// What the other host does: one open, its text, and the close.
void append(const char *text)
{
    LogFile log = logOpen("at");
    logWrite(log, text);
    logClose(log);
}

std::string selfPath()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    return std::string(path, length);
}

// Starts copies of this program as other hosts, each appending its texts
// one open at a time; returns their process handles (none on failure).
std::vector<HANDLE> startOthers(const std::vector<std::string> &arguments)
{
    std::vector<HANDLE> started;
    for (const std::string &argument : arguments) {
        std::string command = "\"" + selfPath() + "\" " + argument;
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                            &process)) {
            printf("FAIL could not start another writer: error %lu\n", GetLastError());
            ++failures;
            continue;
        }
        CloseHandle(process.hThread);
        started.push_back(process.hProcess);
    }
    return started;
}

void waitFor(const std::vector<HANDLE> &others)
{
    for (HANDLE other : others) {
        WaitForSingleObject(other, 60000);
        CloseHandle(other);
    }
}

// The other host appends TEXT (its "\n" written as "~") in a process of its own.
void otherHostAppends(const std::string &text)
{
    waitFor(startOthers({"append " + text}));
}

// A start empties the log once; its later lines follow those another host
// appended meanwhile.
void startsLaterLinesFollowTheOtherHosts()
{
    writeLog("left from an earlier run\r\n");
    LogFile log = logOpen("wt");
    logWrite(log, "fopen; \\\\.\\COM5, 115200 baud\n");
    logFlush(log);
    otherHostAppends("refused~");
    logWrite(log, "end init\n");
    logClose(log);
    std::string got = readLog();
    check("startsLaterLinesFollowTheOtherHosts",
          got == "fopen; \\\\.\\COM5, 115200 baud\r\nrefused\r\nend init\r\n", got);
}

// A line left open while its writer waits (an exchange's first piece) is
// ended by the next writer's line, and goes on after it on a line of its
// own: nothing of either is lost or joined.
void waitingLineGoesOnAfterTheOtherHostsLine()
{
    writeLog("");
    LogFile log = logOpen("at");
    logWrite(log, "piece one\t\t:");
    logFlush(log);
    otherHostAppends("whole~");
    logWrite(log, "piece two\n");
    logClose(log);
    std::string got = readLog();
    check("waitingLineGoesOnAfterTheOtherHostsLine",
          got == "piece one\t\t:\r\nwhole\r\npiece two\r\n", got);
}

// A line that a full disk or an ended host left without its line end is
// not joined by the next line; one still open goes on where it is.
void lineLeftOpenIsEnded()
{
    writeLog("cut short");
    append("next\n");
    LogFile log = logOpen("at");
    logWrite(log, "first");
    logFlush(log);
    logWrite(log, " and rest\n");
    logClose(log);
    std::string got = readLog();
    check("lineLeftOpenIsEnded", got == "cut short\r\nnext\r\nfirst and rest\r\n", got);
}

// Two other hosts appending at the same time, one line an open each: every
// line of both is in the file, whole, each host's in its own order.
void twoHostsAppendingAtOnce()
{
    const int LINES = 300;
    writeLog("");
    waitFor(startOthers({"many a " + std::to_string(LINES), "many b " + std::to_string(LINES)}));
    std::string got = readLog();
    int next[2] = {0, 0};
    size_t at = 0;
    while (at < got.size()) {
        size_t end = got.find("\r\n", at);
        std::string line = got.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? got.size() : end + 2;
        int host = line.size() > 2 && line[1] == ' ' ? line[0] - 'a' : -1;
        if (end == std::string::npos || host < 0 || host > 1 ||
            line.substr(2) != std::to_string(next[host])) {
            check("twoHostsAppendingAtOnce", false,
                  "a line not whole, lost or out of order: " + line);
            return;
        }
        next[host]++;
    }
    check("twoHostsAppendingAtOnce", next[0] == LINES && next[1] == LINES,
          "lines of the two hosts: " + std::to_string(next[0]) + " and " + std::to_string(next[1]) +
              " of " + std::to_string(LINES) + " each");
}

// As the other host: "append TEXT" ("~" in TEXT for each line feed), or
// "many NAME COUNT": COUNT lines "NAME k", each in an open of its own.
int otherHost(int argc, char **argv)
{
    std::string what = argv[1];
    if (what == "append" && argc == 3) {
        std::string text = argv[2];
        for (char &c : text) {
            c = c == '~' ? '\n' : c;
        }
        append(text.c_str());
        return 0;
    }
    if (what == "many" && argc == 4) {
        int count = atoi(argv[3]);
        for (int k = 0; k < count; k++) {
            append((std::string(argv[2]) + " " + std::to_string(k) + "\n").c_str());
        }
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        return otherHost(argc, argv);
    }
    startsLaterLinesFollowTheOtherHosts();
    waitingLineGoesOnAfterTheOtherHostsLine();
    lineLeftOpenIsEnded();
    twoHostsAppendingAtOnce();
    if (failures == 0) {
        printf("ok\n");
    }
    return failures;
}
