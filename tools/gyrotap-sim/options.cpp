#include "options.h"

#include <cctype>
#include <cmath>

#include "cli.h"
#include "gnuplot.h"
#include "port_info.h"
#include "virtual_gyro.h"

namespace gsim {

namespace {

const char *const kParamClasses[] = {"int8", "double", "single", "int16", "uint8", "logical", "char"};

// What the options read so far say, beyond the options themselves.
struct Parsed {
    Options *options = nullptr;
    bool gyroOptionGiven = false;
    std::string firstGyroOption;
    std::string why;  // what a bad value lacks, where the option can say more than "bad value"
};

bool isParamClass(const std::string &name)
{
    for (const char *known : kParamClasses) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

bool parsePort(const std::string &text, int *port)
{
    long number = 0;
    bool ok = cli::parseLong(text.c_str(), -128, 127, &number);
    *port = static_cast<int>(number);
    return ok;
}

// "3", "COM3,/dev/ttyUSB0": each a port as a user names it, nothing empty
// between the commas.
bool parsePortList(const char *text, std::vector<int> *ports, std::string *why)
{
    std::vector<int> read;
    std::string list = text;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = list.find(',', from);
        int port = 0;
        std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!portinfo::parsePortName(name, &port, why)) {
            return false;
        }
        read.push_back(port);
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    *ports = read;
    return true;
}

// The plot's format, told by the file's extension in either case.
bool parsePlotFormat(const std::string &path, PlotFormat *format)
{
    PlotFile file = plotFileOf(path);
    if (file == PlotFile::other) {
        return false;
    }
    *format = file == PlotFile::svg ? PlotFormat::svg : PlotFormat::png;
    return true;
}

// Each option and what it does with its value.
struct OptionEntry {
    const char *name;
    bool (*take)(const char *value, Parsed *parsed);
    bool forGyro;  // passed on to the virtual gyro as it is
};

bool passToGyro(const char *name, const char *value, Parsed *parsed)
{
    parsed->options->gyroArgs.push_back(name);
    parsed->options->gyroArgs.push_back(value);
    return true;
}

const OptionEntry kOptions[] = {
    {"--module",
     [](const char *value, Parsed *p) {
         p->options->module = value;
         return !p->options->module.empty();
     },
     false},
    {"--port", [](const char *value, Parsed *p) { return parsePortList(value, &p->options->ports, &p->why); },
     false},
    // NaN and infinities too: the block's inputs are plain doubles and
    // these are the cases worth playing.
    {"--a",
     [](const char *value, Parsed *p) {
         p->options->haveConstantInputs = true;
         return cli::parseDouble(value, &p->options->commandA);
     },
     false},
    {"--b",
     [](const char *value, Parsed *p) {
         p->options->haveConstantInputs = true;
         return cli::parseDouble(value, &p->options->commandB);
     },
     false},
    {"--dt",
     [](const char *value, Parsed *p) {
         p->options->haveDt = true;
         return cli::parseFiniteDouble(value, &p->options->dt) && p->options->dt > 0.0;
     },
     false},
    {"--steps",
     [](const char *value, Parsed *p) {
         p->options->haveConstantInputs = true;
         return cli::parseLong(value, 0, 100000000L, &p->options->steps);
     },
     false},
    {"--inputs",
     [](const char *value, Parsed *p) {
         p->options->inputs = value;
         return !p->options->inputs.empty();
     },
     false},
    {"--runs", [](const char *value, Parsed *p) { return cli::parseLong(value, 1, 1000000L, &p->options->runs); },
     false},
    {"--instances",
     [](const char *value, Parsed *p) {
         p->options->haveInstances = true;
         return cli::parseLong(value, 1, 1000L, &p->options->instances);
     },
     false},
    {"--plot",
     [](const char *value, Parsed *p) {
         p->options->plot = value;
         return !p->options->plot.empty();
     },
     false},
    {"--param-class",
     [](const char *value, Parsed *p) {
         p->options->paramClass = value;
         return isParamClass(p->options->paramClass);
     },
     false},
    {"--block-name",
     [](const char *value, Parsed *p) {
         p->options->blockName = value;
         return true;
     },
     false},
    {"--gyro",
     [](const char *value, Parsed *p) {
         p->options->gyro = value;
         return !p->options->gyro.empty();
     },
     true},
    {"--gyro-port", [](const char *value, Parsed *p) { return parsePort(value, &p->options->gyroPort); }, true},
    {"--seed", [](const char *value, Parsed *p) { return passToGyro("--seed", value, p); }, true},
    {"--noise", [](const char *value, Parsed *p) { return passToGyro("--noise", value, p); }, true},
    {"--fault", [](const char *value, Parsed *p) { return passToGyro("--fault", value, p); }, true},
    {"--fault-after", [](const char *value, Parsed *p) { return passToGyro("--fault-after", value, p); }, true},
    {"--trace", [](const char *value, Parsed *p) { return passToGyro("--trace", value, p); }, true},
    {"--replay",
     [](const char *value, Parsed *p) {
         p->options->replay = value;
         return !p->options->replay.empty() && passToGyro("--replay", value, p);
     },
     true},
    {"--replay-speed", [](const char *value, Parsed *p) { return passToGyro("--replay-speed", value, p); },
     true},
};

// A replay takes its step times from the log, and is one run of one block.
bool checkReplay(const Options &options, std::string *message)
{
    if (options.replay.empty()) {
        bool speed = false;
        for (const std::string &arg : options.gyroArgs) {
            speed = speed || arg == "--replay-speed";
        }
        if (speed) {
            *message = "--replay-speed is for --replay LOG";
        }
        return !speed;
    }
    if (options.haveDt || options.steps != Options().steps) {
        *message = "--replay takes the step times from the log: no --dt or --steps with it";
        return false;
    }
    if (options.runs != 1 || options.instances != 1) {
        *message = "--replay replays one run of one block: no --runs or --instances with it";
        return false;
    }
    return true;
}

// Checks that the options given make one consistent request.
bool checkCombination(const Parsed &parsed, std::string *message)
{
    Options &options = *parsed.options;
    if (!options.inputs.empty() && options.haveConstantInputs) {
        *message = "--inputs cannot be combined with --a, --b or --steps";
        return false;
    }
    if (!virtualGyroAvailable() && parsed.gyroOptionGiven) {
        *message = parsed.firstGyroOption +
                   " sets up the virtual gyro, which this build does not have; give --port N to use "
                   "the serial port COM N";
        return false;
    }
    if (!virtualGyroAvailable() && !options.havePort()) {
        *message = "give --port N: this build has no virtual gyro, and drives the serial port COM N";
        return false;
    }
    if (options.havePort() && parsed.gyroOptionGiven) {
        *message = "--gyro, --gyro-port, --seed, --noise, --fault, --fault-after and --trace "
                   "set up the virtual gyro, which is not started with --port";
        return false;
    }
    if (options.ports.size() > 1) {
        long listed = static_cast<long>(options.ports.size());
        if (options.haveInstances && options.instances != listed) {
            *message = "--port names " + std::to_string(listed) + " ports for " + std::to_string(options.instances) +
                       " instances: give one port for all of them, or one for each";
            return false;
        }
        options.instances = listed;
    }
    if (!checkReplay(options, message)) {
        return false;
    }
    if (!options.plot.empty() && !parsePlotFormat(options.plot, &options.plotFormat)) {
        *message = "--plot draws PNG or SVG: its file must end in .png or .svg, not \"" +
                   cli::printable(options.plot) + "\"";
        return false;
    }
    // The virtual gyro's own options, as it will read them, so that a bad
    // one is a bad command line here and not a device that fails to start.
    if (!options.havePort() && !checkGyroArgs(options.gyroArgs, message)) {
        return false;
    }
    return true;
}

}  // namespace

int Options::portOf(long instance) const
{
    if (ports.empty()) {
        return gyroPort;
    }
    return ports.size() == 1 ? ports[0] : ports[static_cast<std::size_t>(instance)];
}

ParseResult parseOptions(int argc, char **argv, Options *options, std::string *message)
{
    Parsed parsed;
    parsed.options = options;
    ParseResult result = cli::parseArguments(
        argc, argv, "unexpected argument ",
        [&parsed](const std::string &name) -> cli::TakeValue {
            for (const OptionEntry &entry : kOptions) {
                if (name != entry.name) {
                    continue;
                }
                return [&parsed, &entry](const char *value) {
                    if (entry.forGyro && !parsed.gyroOptionGiven) {
                        parsed.gyroOptionGiven = true;
                        parsed.firstGyroOption = entry.name;
                    }
                    return entry.take(value, &parsed);
                };
            }
            return {};
        },
        message);
    if (result == ParseResult::error && !parsed.why.empty()) {
        *message = "--port: " + parsed.why;
    }
    if (result == ParseResult::run && !checkCombination(parsed, message)) {
        return ParseResult::error;
    }
    return result;
}

}  // namespace gsim
