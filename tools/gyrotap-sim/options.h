// Command line of gyrotap-sim.
#pragma once

#include <string>
#include <vector>

#include "cli.h"

namespace gsim {

struct Options {
    std::string module;  // empty: the module built alongside
    // --port: the serial ports COM n as they are, one for each instance, or
    // one for all of them. Empty: the virtual gyro is started.
    std::vector<int> ports;  // each -128 to 127

    // Constant commands; step time k * dt for k = 0 .. steps-1.
    double commandA = 0.0;
    double commandB = 0.0;
    double dt = 0.01;
    long steps = 100;
    bool haveDt = false;
    bool haveConstantInputs = false;  // any of --a, --b, --steps given
    std::string inputs;               // --inputs FILE.csv instead

    long runs = 1;
    long instances = 1;
    bool haveInstances = false;

    // The virtual gyro, started when --port is not given. Its own options
    // are passed through as text; they are checked as it reads them.
    std::string gyro;  // empty: the one built alongside
    int gyroPort = 5;
    std::vector<std::string> gyroArgs;  // --seed, --noise, --fault, ... with values

    // A block's log to replay: its step times as the inputs, the virtual
    // gyro answering as it says, and the outputs compared with it.
    std::string replay;  // empty: none

    std::string plot;  // empty: none; else a .png or .svg (gnuplot.h)

    // For showing the host's side of a refused block: the dialog
    // parameter's class and the block's name in the handover record.
    std::string paramClass = "int8";
    std::string blockName = "gyrotap";

    bool havePort() const { return !ports.empty(); }
    // The port of instance i (from 0).
    int portOf(long instance) const
    {
        return ports.empty() ? gyroPort : ports[ports.size() == 1 ? 0 : (std::size_t)instance];
    }
};

using ParseResult = cli::ParseResult;

// Parses argv into *options. On error, *error says what was wrong.
ParseResult parseOptions(int argc, char **argv, Options *options, std::string *error);

// The text that --help prints, made from the option table: the Windows
// build's tells of the serial port only.
const char *usageText();

}  // namespace gsim
