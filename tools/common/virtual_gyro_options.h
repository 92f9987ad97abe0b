// The virtual gyro's command line and its --help, made from one option
// table. gyrotap-sim reads the options it passes on to the virtual gyro
// with it too, so that a bad one is a bad command line there.
#pragma once

#include <cstdint>
#include <string>

#include "cli.h"

namespace vgyro {

enum class Fault {
    none,
    silent,            // nothing answered once engaged, the greeting included
    noGreetingReply,   // greetings go unanswered; commands are answered
    garbage,           // command replies are a line of non-hex characters
    noLinefeed,        // command replies end with "\r" only
    twoLines,          // each command reply is sent twice in one write
    longLine,          // each command reply is 300 bytes with no line end
    slow,              // all output goes one byte at a time
    disconnect,        // the next command request closes the device
    silenceAfter,      // greetings answered, command requests not
    echo,              // each command request is sent back before its reply
    junkBefore,        // an unasked line comes just before each command reply
    late,              // each command reply comes 1.3 s after its request
    copied,            // each command reply is sent again 20 ms after it
    jitter,            // each command reply comes 1 to 30 ms after its request
    strayReading,      // jitter, and an unasked reading 12 ms after every 10th request
    stream,            // jitter, and an unasked reading every 200 ms
    tooLate,           // each command reply comes 2.1 s after its request
    stall,             // one request answered 2.5 s late, the next 50 ms after it
    echoAfter,         // each command request is sent back after its reply
    garbageAlternate,  // every second command reply is a line of non-hex characters
};

struct Options {
    std::string dir = ".";
    int port = 5;
    uint64_t seed = 1;
    double noise = 0.05;  // deg/s, sigma of the rate noise
    double dt = 0.01;     // simulated seconds per command request
    std::string trace;    // empty: no trace
    Fault fault = Fault::none;
    long faultAfter = 0;  // good command replies before the fault engages
    int byteDelayMs = 20;
    double exitAfterIdle = 0.0;  // seconds; 0: never
    std::string replay;          // a block's log to answer as; empty: the turntable
    double replaySpeed = 1.0;    // 1: the logged round trips; 0: at once
};

// The longest simulated time per request that --dt takes, in seconds.
constexpr double MAX_DT = 3600.0;

using ParseResult = cli::ParseResult;

// Parses argv into *options. On error, *error says what was wrong.
ParseResult parseOptions(int argc, char **argv, Options *options, std::string *error);

const char *faultName(Fault fault);

// The text that --help prints.
const char *usageText();

}  // namespace vgyro
