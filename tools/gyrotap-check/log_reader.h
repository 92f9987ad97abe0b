// Reading a debug.txt that the block wrote: its starts and exchanges, with
// the link's own texts as the grammar, and what they say in a few lines.
#pragma once

#include <string>
#include <vector>

namespace gcheck {

struct LogStart {
    enum Stage {
        OPENING,    // "fopen; <path>, 115200 baud" and nothing more yet
        OPENED,     // "fopen success <n>"
        BOOTING,    // "start sleep": the pause before the greeting
        GREETING,   // "end sleep": the greeting went out, its answer awaited
        SETTLED,    // "end init"
        FAILED,     // "fopen failure <n>"
    };
    long line = 0;
    std::string devicePath;
    Stage stage = OPENING;
    int failure = 0;
    std::string handle;
};

struct LogExchange {
    long line = 0;
    std::string stepTimeText;  // as the log prints them
    std::string previousText;
    std::string sentText;      // "14:03:07.263"
    std::string receivedText;
    std::string rateText;
    std::string angleText;
    double stepTime = 0.0;
    double previous = 0.0;
    double roundTripMs = 0.0;  // from the two stamps, across midnight too
    bool reading = false;      // rate and angle are numbers
    bool portOpen = true;      // the log shows an open port for it
    long dropped = 0;          // "input dropped; <n> bytes" after it
    bool portLost = false;     // "port lost; closed" after it
};

struct ParsedLog {
    std::vector<LogStart> starts;
    std::vector<LogExchange> exchanges;
    long lines = 0;
    bool crLf = false;                 // its lines end with CR LF
    std::vector<long> strangeLines;    // lines the block does not write
    std::string firstStrangeLine;
    bool cut = false;                  // the last line has no line end
    std::string cutText;
    bool cutExchange = false;          // ...and is the first piece of an exchange line
    LogExchange cutExchangeStart;      // its step times and request stamp
};

ParsedLog parseLog(const std::string &content);

// The report, a few lines; *trouble is set when the log shows what kept
// the block from working (a failed or unfinished start, no readings, a
// lost port, lines that are not the block's).
std::vector<std::string> reportLog(const ParsedLog &log, const std::string &name, bool *trouble);

// The exchanges as CSV:
// stepTime,previousStepTime,sent,received,roundTripMs,rate,angle
std::string exchangesCsv(const ParsedLog &log);

// The COM number of a device path the log shows, -1000 when it cannot be
// told: the number a path ending in "COM<n>" names, or the one whose device
// path (on this machine, from the current folder) it is.
int portNumberOfPath(const std::string &path);

}  // namespace gcheck
