#include "options.h"

#include <cctype>
#include <cmath>

#include "cli.h"
#include "escape.h"
#include "gnuplot.h"
#include "port_info.h"
#include "virtual_gyro.h"

namespace gsim {

namespace {

const char *const PARAM_CLASSES[] = {"int8",  "double",  "single", "int16",
                                     "uint8", "logical", "char"};

// What the options read so far say, beyond the options themselves.
struct Parsed {
    Options *options = nullptr;
    bool gyroOptionGiven = false;
    std::string firstGyroOption;
    std::string why;  // what a bad value lacks, where the option can say more than "bad value"
};

bool isParamClass(const std::string &name)
{
    for (const char *known : PARAM_CLASSES) {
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
bool parsePortList(const char *text, std::vector<int> *ports, std::string *error)
{
    std::vector<int> read;
    std::string list = text;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = list.find(',', from);
        int port = 0;
        std::string name =
            list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!portinfo::parsePortName(name, &port, error)) {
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

// Where a row of the help is shown: the Windows build has no virtual gyro
// and drives a serial port only, and is interrupted by Ctrl-C.
enum class Shown { everywhere, posixOnly, windowsOnly };

#if defined(_WIN32)
const bool WINDOWS = true;
#else
const bool WINDOWS = false;
#endif

// The options, what each does with its value and what --help says of it,
// and between them the help's other text, in the order the help shows
// them. A row of text has no name; an option without a taker (--help,
// --version) is the command-line reader's own.
struct OptionEntry {
    const char *name;
    const char *value;  // what its value is, in the help ("PATH")
    bool (*take)(const char *value, Parsed *parsed);
    bool forGyro;  // passed on to the virtual gyro as it is
    Shown shown;
    // Its help, from the help's column; nullptr: told together with the
    // option after it. For a row of text, the text.
    const char *help;
    const char *windowsHelp = nullptr;  // where the Windows build says it otherwise
};

bool passToGyro(const char *name, const char *value, Parsed *parsed)
{
    parsed->options->gyroArgs.push_back(name);
    parsed->options->gyroArgs.push_back(value);
    return true;
}

// clang-format off
const OptionEntry OPTIONS[] = {
    {nullptr, nullptr, nullptr, false, Shown::posixOnly, "Usage: gyrotap-sim [OPTION]...\n"},
    {nullptr, nullptr, nullptr, false, Shown::windowsOnly, "Usage: gyrotap-sim.exe --port N [OPTION]...\n"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere,
     "Loads the gyrotap module and drives it through a simulation as the host\n"
     "does: the initialisation request, then per run the sample times, work\n"
     "widths, start, initial conditions, outputs and update at every step, and\n"},
    {nullptr, nullptr, nullptr, false, Shown::posixOnly,
     "terminate. Prints a CSV row for every block at every step on stdout:\n"},
    {nullptr, nullptr, nullptr, false, Shown::windowsOnly,
     "terminate. The block talks to the serial port \\\\.\\COMN. Prints a CSV\n"
     "row for every block at every step on stdout:\n"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere,
     "  step,commandA,commandB,stepTime,rate,angle,state\n"
     "(with a leading instance column for --instances N and a leading run\n"
     "column for --runs N, N > 1), numbers in shortest round-trip form, and a\n"},
    {nullptr, nullptr, nullptr, false, Shown::posixOnly,
     "short summary on stderr. Without --port it starts the virtual gyro on a\n"
     "pseudo-terminal in the current folder and uses that.\n"},
    {nullptr, nullptr, nullptr, false, Shown::windowsOnly, "short summary on stderr.\n"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "\nThe block:\n"},
    {"--module", "PATH",
     [](const char *value, Parsed *p) {
         p->options->module = value;
         return !p->options->module.empty();
     },
     false, Shown::everywhere,
     "the module to load (default: the one built with\n"
     "this program, else gyrotap.mexa64 beside it)",
     "the module to load (default: gyrotap.mexw64 beside\n"
     "this program, with libmx.dll and libmex.dll)"},
    {"--port", "P[,P...]",
     [](const char *value, Parsed *p) { return parsePortList(value, &p->options->ports, &p->why); }, false,
     Shown::everywhere,
     "the block's dialog parameter, -128 to 127: use the\n"
     "serial port COM N as it is (a COMN link in the\n"
     "current folder, or the /dev mapping); no virtual\n"
     "gyro is started. P is N, COMN or a device path\n"
     "(/dev/ttyUSB0 is 33). One port for every instance, or\n"
     "a list of one port for each (the list's length is\n"
     "the number of instances)",
     "the block's dialog parameter, -128 to 127: the\n"
     "serial port COM N, given as N or COMN. One port for every instance,\n"
     "or a list of one port for each (the list's length\n"
     "is the number of instances)"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "\nInputs, either constant commands:\n"},
    // NaN and infinities too: the block's inputs are plain doubles and
    // these are the cases worth playing.
    {"--a", "X",
     [](const char *value, Parsed *p) {
         p->options->haveConstantInputs = true;
         return cli::parseDouble(value, &p->options->commandA);
     },
     false, Shown::everywhere, "command part A (default 0)"},
    {"--b", "Y",
     [](const char *value, Parsed *p) {
         p->options->haveConstantInputs = true;
         return cli::parseDouble(value, &p->options->commandB);
     },
     false, Shown::everywhere, "command part B (default 0)"},
    {"--dt", "D",
     [](const char *value, Parsed *p) {
         p->options->haveDt = true;
         return cli::parseFiniteDouble(value, &p->options->dt) && p->options->dt > 0.0;
     },
     false, Shown::everywhere, "step time of step k is k * D (default 0.01)"},
    {"--steps", "N",
     [](const char *value, Parsed *p) {
         p->options->haveConstantInputs = true;
         return cli::parseLong(value, 0, 100000000L, &p->options->steps);
     },
     false, Shown::everywhere, "number of steps (default 100)"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "or a file:\n"},
    {"--inputs", "FILE.csv",
     [](const char *value, Parsed *p) {
         p->options->inputs = value;
         return !p->options->inputs.empty();
     },
     false, Shown::everywhere,
     "header commandA,commandB,stepTime, one row a step;\n"
     "values as strtod reads them (nan, inf, -inf work)"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "\n"},
    {"--runs", "N", [](const char *value, Parsed *p) { return cli::parseLong(value, 1, 1000000L, &p->options->runs); },
     false, Shown::everywhere, "play the sequence in N runs in one process"},
    {"--instances", "N",
     [](const char *value, Parsed *p) {
         p->options->haveInstances = true;
         return cli::parseLong(value, 1, 1000L, &p->options->instances);
     },
     false, Shown::everywhere,
     "N blocks of the one loaded module, each called at\n"
     "every step, in order"},
    {"--plot", "FILE",
     [](const char *value, Parsed *p) {
         p->options->plot = value;
         return !p->options->plot.empty();
     },
     false, Shown::everywhere,
     "draw rate and angle over step time with gnuplot,\n"
     "as PNG (FILE.png) or SVG (FILE.svg)",
     "draw rate and angle over step time with gnuplot\n"
     "(gnuplot.exe on PATH), as PNG (FILE.png) or SVG\n"
     "(FILE.svg)"},
    {nullptr, nullptr, nullptr, false, Shown::posixOnly, "\nThe virtual gyro (not with --port):\n"},
    {"--gyro", "PATH",
     [](const char *value, Parsed *p) {
         p->options->gyro = value;
         return !p->options->gyro.empty();
     },
     true, Shown::posixOnly,
     "the virtual-gyro program (default: the one built\n"
     "with this program, else virtual-gyro beside it)"},
    {"--gyro-port", "N", [](const char *value, Parsed *p) { return parsePort(value, &p->options->gyroPort); }, true,
     Shown::posixOnly, "its port number, the block's parameter (default 5)"},
    {"--seed", "S", [](const char *value, Parsed *p) { return passToGyro("--seed", value, p); }, true,
     Shown::posixOnly, nullptr},
    {"--noise", "DPS", [](const char *value, Parsed *p) { return passToGyro("--noise", value, p); }, true,
     Shown::posixOnly, nullptr},
    {"--fault", "MODE", [](const char *value, Parsed *p) { return passToGyro("--fault", value, p); }, true,
     Shown::posixOnly, nullptr},
    {"--fault-after", "N", [](const char *value, Parsed *p) { return passToGyro("--fault-after", value, p); },
     true, Shown::posixOnly, nullptr},
    {"--trace", "FILE", [](const char *value, Parsed *p) { return passToGyro("--trace", value, p); }, true,
     Shown::posixOnly, "passed to the virtual gyro (see virtual-gyro --help)"},
    {nullptr, nullptr, nullptr, false, Shown::posixOnly,
     "  Its simulated time per request is --dt, else the step of the inputs\n"
     "  file's step times, else 0.01 s; the summary says which.\n"
     "\n"
     "Replaying a recorded run (a block's debug.txt, copied elsewhere first):\n"},
    {"--replay", "LOG",
     [](const char *value, Parsed *p) {
         p->options->replay = value;
         return !p->options->replay.empty() && passToGyro("--replay", value, p);
     },
     true, Shown::posixOnly,
     "the log's step times as the inputs, the virtual gyro\n"
     "answering each request as LOG says the sensor did;\n"
     "the outputs are compared with the log's, step by\n"
     "step, and the last line says whether they are the\n"
     "same (status 1 names the first step that is not).\n"
     "The log holds no commands: --a and --b, or\n"
     "--inputs (row k for step k), give them. With --plot,\n"
     "the replayed and the logged readings together"},
    {"--replay-speed", "X", [](const char *value, Parsed *p) { return passToGyro("--replay-speed", value, p); },
     true, Shown::posixOnly,
     "the logged round trips times X (default 1; 0:\n"
     "answered at once)"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "\nShowing the host's side of a refused block:\n"},
    {"--param-class", "NAME",
     [](const char *value, Parsed *p) {
         p->options->paramClass = value;
         return isParamClass(p->options->paramClass);
     },
     false, Shown::everywhere,
     "class of the dialog parameter: int8 (default),\n"
     "double, single, int16, uint8, logical or char"},
    {"--block-name", "NAME",
     [](const char *value, Parsed *p) {
         p->options->blockName = value;
         return true;
     },
     false, Shown::everywhere,
     "the block name in the handover record (default\n"
     "gyrotap)"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "\n"},
    {"--help", nullptr, nullptr, false, Shown::everywhere, "show this text (alone)"},
    {"--version", nullptr, nullptr, false, Shown::everywhere, "the version of gyrotap (alone)"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere, "\n"},
    {nullptr, nullptr, nullptr, false, Shown::posixOnly,
     "On a terminal, stderr shows what the block's start is doing and then the\n"
     "steps' progress. SIGINT or SIGTERM ends the run after the current step:\n"
     "the blocks are terminated, the rows so far are whole and the summary\n"
     "says \"interrupted\"; a second one ends the program at once.\n"},
    {nullptr, nullptr, nullptr, false, Shown::windowsOnly,
     "In a console, stderr shows what the block's start is doing and then the\n"
     "steps' progress. Ctrl-C or Ctrl-Break ends the run after the current\n"
     "step: the blocks are terminated, the rows so far are whole and the\n"
     "summary says \"interrupted\"; a second one ends the program at once.\n"},
    {nullptr, nullptr, nullptr, false, Shown::everywhere,
     "\n"
     "Exit status: 0 when the simulation ran to its end; 1 when the block\n"},
    {nullptr, nullptr, nullptr, false, Shown::posixOnly,
     "reported an error, a run could not be made, the plot failed or a replay\n"
     "gave other readings than its log; 2 for a bad command line or a log\n"
     "that cannot be replayed; 130 after SIGINT, 143 after SIGTERM.\n"},
    {nullptr, nullptr, nullptr, false, Shown::windowsOnly,
     "reported an error, a run could not be made or the plot failed; 2 for a\n"
     "bad command line; 130 after Ctrl-C.\n"},
};
// clang-format on

// The column at which the help of each option begins.
const std::size_t HELP_COLUMN = 22;

bool shownHere(const OptionEntry &entry)
{
    return entry.shown == Shown::everywhere || (entry.shown == Shown::windowsOnly) == WINDOWS;
}

std::string makeUsageText()
{
    std::string text;
    std::string head;  // options told together with the one after them
    for (const OptionEntry &entry : OPTIONS) {
        if (!shownHere(entry)) {
            continue;
        }
        if (entry.name == nullptr) {
            text += entry.help;
            continue;
        }
        head += (head.empty() ? "  " : ", ") + std::string(entry.name) +
                (entry.value != nullptr ? std::string(" ") + entry.value : "");
        if (entry.help != nullptr) {
            const char *help =
                WINDOWS && entry.windowsHelp != nullptr ? entry.windowsHelp : entry.help;
            text += cli::optionHelp(head, help, HELP_COLUMN);
            head.clear();
        }
    }
    return text;
}

// A replay takes its step times from the log, and is one run of one block.
bool checkReplay(const Options &options, std::string *error)
{
    if (options.replay.empty()) {
        bool speed = false;
        for (const std::string &arg : options.gyroArgs) {
            speed = speed || arg == "--replay-speed";
        }
        if (speed) {
            *error = "--replay-speed is for --replay LOG";
        }
        return !speed;
    }
    if (options.haveDt || options.steps != Options().steps) {
        *error = "--replay takes the step times from the log: no --dt or --steps with it";
        return false;
    }
    if (options.runs != 1 || options.instances != 1) {
        *error = "--replay replays one run of one block: no --runs or --instances with it";
        return false;
    }
    return true;
}

// Checks that the options given make one consistent request.
bool checkCombination(const Parsed &parsed, std::string *error)
{
    Options &options = *parsed.options;
    if (!options.inputs.empty() && options.haveConstantInputs) {
        *error = "--inputs cannot be combined with --a, --b or --steps";
        return false;
    }
    if (!virtualGyroAvailable() && parsed.gyroOptionGiven) {
        *error = parsed.firstGyroOption +
                 " sets up the virtual gyro, which this build does not have; give --port N to use "
                 "the serial port COM N";
        return false;
    }
    if (!virtualGyroAvailable() && !options.havePort()) {
        *error = "give --port N: this build has no virtual gyro, and drives the serial port COM N";
        return false;
    }
    if (options.havePort() && parsed.gyroOptionGiven) {
        *error =
            parsed.firstGyroOption + " sets up the virtual gyro, which is not started with --port";
        return false;
    }
    if (options.ports.size() > 1) {
        long listed = static_cast<long>(options.ports.size());
        if (options.haveInstances && options.instances != listed) {
            *error = "--port names " + std::to_string(listed) + " ports for " +
                     std::to_string(options.instances) +
                     " instances: give one port for all of them, or one for each";
            return false;
        }
        options.instances = listed;
    }
    if (!checkReplay(options, error)) {
        return false;
    }
    if (!options.plot.empty() && !parsePlotFormat(options.plot, &options.plotFormat)) {
        *error = "--plot draws PNG or SVG: its file must end in .png or .svg, not " +
                 text::quoted(options.plot, 60);
        return false;
    }
    // The virtual gyro's own options, as it will read them, so that a bad
    // one is a bad command line here and not a device that fails to start.
    if (!options.havePort() && !checkGyroArgs(options.gyroArgs, error)) {
        return false;
    }
    return true;
}

}  // namespace

const char *usageText()
{
    static const std::string text = makeUsageText();
    return text.c_str();
}

int Options::portOf(long instance) const
{
    if (ports.empty()) {
        return gyroPort;
    }
    return ports.size() == 1 ? ports[0] : ports[static_cast<std::size_t>(instance)];
}

ParseResult parseOptions(int argc, char **argv, Options *options, std::string *error)
{
    Parsed parsed;
    parsed.options = options;
    ParseResult result = cli::parseArguments(
        argc, argv, "unexpected argument ",
        [&parsed](const std::string &name) -> cli::TakeValue {
            for (const OptionEntry &entry : OPTIONS) {
                if (entry.take == nullptr || name != entry.name) {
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
        error);
    if (result == ParseResult::error && !parsed.why.empty()) {
        *error = "--port: " + parsed.why;
    }
    if (result == ParseResult::run && !checkCombination(parsed, error)) {
        return ParseResult::error;
    }
    return result;
}

}  // namespace gsim
