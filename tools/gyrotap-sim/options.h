// Command line of gyrotap-sim.
#pragma once

#include <string>
#include <vector>

#include "cli.h"

namespace gsim {

struct Options {
    std::string module;        // empty: the module built alongside
    bool havePort = false;     // --port: use COM n as it is
    int port = 0;              // -128 to 127

    // Constant commands; step time k * dt for k = 0 .. steps-1.
    double commandA = 0.0;
    double commandB = 0.0;
    double dt = 0.01;
    long steps = 100;
    bool haveDt = false;
    bool haveConstantInputs = false;  // any of --a, --b, --dt, --steps given
    std::string inputs;               // --inputs FILE.csv instead

    long runs = 1;
    long instances = 1;

    // The virtual gyro, started when --port is not given. Its own options
    // are passed through as text; it checks them itself.
    std::string gyro;  // empty: the one built alongside
    int gyroPort = 5;
    std::vector<std::string> gyroArgs;  // --seed, --noise, --fault, ... with values

    std::string plot;  // PNG file; empty: none

    // For showing the host's side of a refused block: the dialog
    // parameter's class and the block's name in the handover record.
    std::string paramClass = "int8";
    std::string blockName = "gyrotap";
};

using ParseResult = cli::ParseResult;

// Parses argv into *options. On error, *message says what was wrong.
ParseResult parseOptions(int argc, char **argv, Options *options, std::string *message);

// The text that --help prints.
const char *usageText();

}  // namespace gsim
