// The virtual gyro's command line and its --help, made from one option
// table. gyrotap-sim reads the options it passes on to the virtual gyro
// with it too, so that a bad one is a bad command line there.
#pragma once

#include <cstdint>
#include <string>

#include "cli.h"

namespace vgyro {

// The fault modes; what each does once engaged its help says
// (virtual_gyro_options.cpp).
enum class Fault {
    none,
    silent,
    noGreetingReply,
    garbage,
    noLinefeed,
    twoLines,
    longLine,
    slow,
    disconnect,
    silenceAfter,
    echo,
    junkBefore,
    late,
    copied,
    jitter,
    strayReading,
    stream,
    tooLate,
    stall,
    echoAfter,
    garbageAlternate,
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
