/*
 * Turns the command line into one consistent Options and makes the --help text from the same
 * table. cli::parse() fills a Parsed through the table's functions, which store each value and in
 * places also note that the option was given at all. checkCombination() then looks at the options
 * together, after all of them are read, so those rules don't depend on the order in which the user
 * gives them. Options for the virtual gyro travel as text in gyroArgs, and the name of the first
 * one is kept so that a refusal can name it.
 */
#include "options.h"

#include <algorithm>

#include "cli.h"
#include "escape.h"
#include "gnuplot.h"
#include "port_info.h"
#include "simulation.h"
#include "virtual_gyro.h"

namespace gsim {

namespace {

// The options read so far, and what they say beyond the options themselves.
struct Parsed : Options {
    // Both the flag that the virtual gyro was asked for and the name that the messages in
    // checkCombination() begin with.
    std::string firstGyroOption;  // "": none given
    // Filled by --port alone, which is why parseOptions() can put "--port: " before it.
    std::string why;  // what a bad value lacks, where the option can say more than "bad value"
};

// "3", "COM3,/dev/ttyUSB0": each a port as a user names it, nothing empty
// between the commas.
bool parsePortList(const char *text, std::vector<int> *ports, std::string *error)
{
    // With "3,COM4" the first pass finds the comma at 1 and reads "3"; the second starts at 2,
    // finds no comma and reads "COM4", which also ends the loop.
    std::string list = text;
    // Starts from an empty list, so that another call replaces the ports and does not add to them.
    ports->clear();
    for (std::size_t from = 0, comma = 0; comma != std::string::npos; from = comma + 1) {
        comma = list.find(',', from);
        int port = 0;
        // With no comma left, comma - from is far longer than the text, and substr() stops at its
        // end. An empty text still makes one pass, so parsePortName() judges the empty piece as it
        // does any other.
        if (!portinfo::parsePortName(list.substr(from, comma - from), &port, error)) {
            return false;
        }
        ports->push_back(port);
    }
    return true;
}

// An option meant for the virtual gyro: the first one given is named when
// it cannot be used.
void noteGyroOption(Parsed *parsed, const char *name)
{
    if (parsed->firstGyroOption.empty()) {
        parsed->firstGyroOption = name;
    }
}

// An option passed on to the virtual gyro as it is.
bool passToGyro(const char *name, const char *value, Parsed *parsed)
{
    // The value is not judged here: true means only that it was kept. checkGyroArgs() reads it at
    // the end of checkCombination(), once all the options are known.
    noteGyroOption(parsed, name);
    // Name and value are two entries, one after the other, as on a command line. An option given
    // twice is kept twice, in the order given.
    parsed->gyroArgs.push_back(name);
    parsed->gyroArgs.push_back(value);
    return true;
}

using cli::Shown;
using Option = cli::Option<Parsed>;

// The options, what each does with its value and what --help says of it,
// and between them the help's other text, in the order the help shows
// them. The Windows build has no virtual gyro and drives a serial port
// only, and is interrupted by Ctrl-C.
// clang-format off
const Option OPTIONS[] = {
    {nullptr, nullptr, nullptr, "Usage: gyrotap-sim [OPTION]...\n", {}, nullptr, Shown::posixOnly},
    {nullptr, nullptr, nullptr, "Usage: gyrotap-sim.exe --port N [OPTION]...\n", {}, nullptr, Shown::windowsOnly},
    {nullptr, nullptr, nullptr,
     "Loads the gyrotap module and drives it through a simulation as the host\n"
     "does: the initialisation request, then per run the sample times, work\n"
     "widths, start, initial conditions, outputs and update at every step, and\n"},
    {nullptr, nullptr, nullptr,
     "terminate. Prints a CSV row for every block at every step on stdout:\n", {}, nullptr, Shown::posixOnly},
    {nullptr, nullptr, nullptr,
     "terminate. The block talks to the serial port \\\\.\\COMN. Prints a CSV\n"
     "row for every block at every step on stdout:\n", {}, nullptr, Shown::windowsOnly},
    {nullptr, nullptr, nullptr,
     "  step,commandA,commandB,stepTime,rate,angle,state\n"
     "(with a leading instance column for --instances N and a leading run\n"
     "column for --runs N, N > 1), numbers in shortest round-trip form, and a\n"},
    {nullptr, nullptr, nullptr,
     "short summary on stderr. Without --port it starts the virtual gyro on a\n"
     "pseudo-terminal in the current folder and uses that.\n", {}, nullptr, Shown::posixOnly},
    {nullptr, nullptr, nullptr, "short summary on stderr.\n", {}, nullptr, Shown::windowsOnly},
    {nullptr, nullptr, nullptr, "\nThe block:\n"},
    {"--module", "PATH", cli::keepText<&Options::module>,
     "the module to load (default: the one built with\n"
     "this program, else gyrotap.mexa64 beside it)", {}, nullptr, Shown::everywhere,
     "the module to load (default: gyrotap.mexw64 beside\n"
     "this program, with libmx.dll and libmex.dll)"},
    {"--port", "P[,P...]",
     [](Parsed *p, const char *value, double) { return parsePortList(value, &p->ports, &p->why); },
     "the block's dialog parameter, -128 to 127: use the\n"
     "serial port COM N as it is (a COMN link in the\n"
     "current folder, or the /dev mapping); no virtual\n"
     "gyro is started. P is N, COMN or a device path\n"
     "(/dev/ttyUSB0 is 33). One port for every instance, or\n"
     "a list of one port for each (the list's length is\n"
     "the number of instances)", {}, nullptr, Shown::everywhere,
     "the block's dialog parameter, -128 to 127: the\n"
     "serial port COM N, given as N or COMN. One port for every instance,\n"
     "or a list of one port for each (the list's length\n"
     "is the number of instances)"},
    {nullptr, nullptr, nullptr, "\nInputs, either constant commands:\n"},
    // NaN and infinities too: the block's inputs are plain doubles and
    // these are the cases worth playing.
    {"--a", "X",
     [](Parsed *p, const char *value, double) {
         // Set whatever the value is, so that "--a 0" counts as given although 0 is the default,
         // and is refused beside --inputs.
         p->haveConstantInputs = true;
         return cli::parseDouble(value, &p->commandA);
     },
     "command part A", {}, "0"},
    {"--b", "Y",
     [](Parsed *p, const char *value, double) {
         p->haveConstantInputs = true;
         return cli::parseDouble(value, &p->commandB);
     },
     "command part B", {}, "0"},
    {"--dt", "D",
     [](Parsed *p, const char *value, double) {
         // A flag, since the value can't tell "--dt 0.01" from no --dt at all; a replay refuses
         // the first and accepts the second.
         p->haveDt = true;
         // A zero or negative D would make the step times k * D stand still or run backwards.
         return cli::parseFiniteDouble(value, &p->dt) && p->dt > 0.0;
     },
     "step time of step k is k * D", {}, "0.01"},
    {"--steps", "N",
     [](Parsed *p, const char *, double number) {
         // Counts as a constant input like --a and --b, because an inputs file settles the number
         // of steps itself by its rows.
         p->haveConstantInputs = true;
         // The upper bound of this entry, 100000000, fits a 32-bit long, which is what Windows
         // has, and a double holds every whole number up to it exactly.
         p->steps = (long)number;
         return true;
     },
     "number of steps", cli::whole(0, 100000000L), "100"},
    {nullptr, nullptr, nullptr, "or a file:\n"},
    {"--inputs", "FILE.csv", cli::keepText<&Options::inputs>,
     "header commandA,commandB,stepTime, one row a step;\n"
     "values as strtod reads them (nan, inf, -inf work)"},
    {nullptr, nullptr, nullptr, "\n"},
    {"--runs", "N", cli::keepNumber<&Options::runs>,
     "play the sequence in N runs in one process", cli::whole(1, 1000000L), "1"},
    {"--instances", "N",
     [](Parsed *p, const char *, double number) {
         // Tells "--instances 1" from no --instances: with "--port 3,4" the first contradicts the
         // list and is refused, while the second lets the list make it two.
         p->haveInstances = true;
         p->instances = (long)number;
         return true;
     },
     "N blocks of the one loaded module, each called at\n"
     "every step, in order", cli::whole(1, 1000L), "1"},
    {"--plot", "FILE", cli::keepText<&Options::plot>,
     "draw rate and angle over step time with gnuplot,\n"
     "as PNG (FILE.png) or SVG (FILE.svg)", {}, nullptr, Shown::everywhere,
     "draw rate and angle over step time with gnuplot\n"
     "(gnuplot.exe on PATH), as PNG (FILE.png) or SVG\n"
     "(FILE.svg)"},
    {nullptr, nullptr, nullptr, "\nThe virtual gyro (not with --port):\n", {}, nullptr, Shown::posixOnly},
    {"--gyro", "PATH",
     [](Parsed *p, const char *value, double) {
         // The path has a field of its own and does not go into gyroArgs, so it must be noted here
         // for "--port 3 --gyro PATH" to be refused.
         noteGyroOption(p, "--gyro");
         p->gyro = value;
         // In Options an empty path stands for the gyro built alongside, so an empty value would
         // pass for the option not being given.
         return !p->gyro.empty();
     },
     "the virtual-gyro program (default: the one built\n"
     "with this program, else virtual-gyro beside it)", {}, nullptr, Shown::posixOnly},
    {"--gyro-port", "N",
     [](Parsed *p, const char *, double number) {
         noteGyroOption(p, "--gyro-port");
         // Options::portOf() gives this port for every instance when there is no --port.
         p->gyroPort = (int)number;
         return true;
     },
     "its port number, the block's parameter", cli::whole(-128, 127), "5", Shown::posixOnly},
    {"--seed", "S", [](Parsed *p, const char *value, double) { return passToGyro("--seed", value, p); },
     nullptr, {}, nullptr, Shown::posixOnly},
    {"--noise", "DPS", [](Parsed *p, const char *value, double) { return passToGyro("--noise", value, p); },
     nullptr, {}, nullptr, Shown::posixOnly},
    {"--fault", "MODE", [](Parsed *p, const char *value, double) { return passToGyro("--fault", value, p); },
     nullptr, {}, nullptr, Shown::posixOnly},
    {"--fault-after", "N", [](Parsed *p, const char *value, double) { return passToGyro("--fault-after", value, p); },
     nullptr, {}, nullptr, Shown::posixOnly},
    {"--trace", "FILE", [](Parsed *p, const char *value, double) { return passToGyro("--trace", value, p); },
     "passed to the virtual gyro (see virtual-gyro --help)", {}, nullptr, Shown::posixOnly},
    {nullptr, nullptr, nullptr,
     "  Its simulated time per request is --dt, else the step of the inputs\n"
     "  file's step times, else 0.01 s; the summary says which.\n"
     "\n"
     "Replaying a recorded run (a block's debug.txt, copied elsewhere first):\n", {}, nullptr, Shown::posixOnly},
    {"--replay", "LOG",
     [](Parsed *p, const char *value, double) {
         // The log is kept twice: in replay, where an empty text means no replay, and in gyroArgs
         // for the gyro that answers from it. The empty value is refused first, so it never gets
         // into gyroArgs.
         p->replay = value;
         return !p->replay.empty() && passToGyro("--replay", value, p);
     },
     "the log's step times as the inputs, the virtual gyro\n"
     "answering each request as LOG says the sensor did;\n"
     "the outputs are compared with the log's, step by\n"
     "step, and the last line says whether they are the\n"
     "same (status 1 names the first step that is not).\n"
     "The log holds no commands: --a and --b, or\n"
     "--inputs (row k for step k), give them. A log of\n"
     "several runs is replayed run by run. With --plot,\n"
     "the replayed and the logged readings together", {}, nullptr, Shown::posixOnly},
    {"--replay-speed", "X", [](Parsed *p, const char *value, double) { return passToGyro("--replay-speed", value, p); },
     "the logged round trips times X (0: answered at\n"
     "once)", {}, "1", Shown::posixOnly},
    {nullptr, nullptr, nullptr, "\nShowing the host's side of a refused block:\n"},
    {"--param-class", "NAME",
     [](Parsed *p, const char *value, double) {
         p->paramClass = value;
         return isDialogParameterClass(p->paramClass);
     },
     "class of the dialog parameter: int8 (default),\n"
     "double, single, int16, uint8, logical or char"},
    {"--block-name", "NAME",
     [](Parsed *p, const char *value, double) { p->blockName = value; return true; },
     "the block name in the handover record", {}, "gyrotap"},
    {nullptr, nullptr, nullptr, "\n"},
    {"--help", nullptr, nullptr, "show this text (alone)"},
    {"--version", nullptr, nullptr, "the version of gyrotap (alone)"},
    {nullptr, nullptr, nullptr, "\n"},
    {nullptr, nullptr, nullptr,
     "On a terminal, stderr shows what the block's start is doing and then the\n"
     "steps' progress. SIGINT or SIGTERM ends the run after the current step:\n"
     "the blocks are terminated, the rows so far are whole and the summary\n"
     "says \"interrupted\"; a second one ends the program at once.\n", {}, nullptr, Shown::posixOnly},
    {nullptr, nullptr, nullptr,
     "In a console, stderr shows what the block's start is doing and then the\n"
     "steps' progress. Ctrl-C or Ctrl-Break ends the run after the current\n"
     "step: the blocks are terminated, the rows so far are whole and the\n"
     "summary says \"interrupted\"; a second one ends the program at once.\n", {}, nullptr, Shown::windowsOnly},
    {nullptr, nullptr, nullptr,
     "\n"
     "Exit status: 0 when the simulation ran to its end; 1 when the block\n"},
    {nullptr, nullptr, nullptr,
     "reported an error, a run could not be made, the plot failed or a replay\n"
     "gave other readings than its log; 2 for a bad command line or a log\n"
     "that cannot be replayed; 130 after SIGINT, 143 after SIGTERM.\n", {}, nullptr, Shown::posixOnly},
    {nullptr, nullptr, nullptr,
     "reported an error, a run could not be made or the plot failed; 2 for a\n"
     "bad command line; 130 after Ctrl-C.\n", {}, nullptr, Shown::windowsOnly},
};
// clang-format on

// The column at which the help of each option begins.
const std::size_t HELP_COLUMN = 22;

// Checks that the options given make one consistent request.
bool checkCombination(Parsed &parsed, std::string *error)
{
    // A reference and not a copy, so the number of instances set below reaches the caller's
    // Parsed.
    Options &options = parsed;
    // Both would settle the commands and the number of steps. --dt has its own flag and may stand
    // beside --inputs, where it still sets the virtual gyro's simulated time per request.
    if (!options.inputs.empty() && options.haveConstantInputs) {
        *error = "--inputs cannot be combined with --a, --b or --steps";
        return false;
    }
    // Comes before the check for a missing port, so that "--seed 1" alone is answered by naming
    // --seed and not by the general request for --port.
    if (!virtualGyroAvailable() && !parsed.firstGyroOption.empty()) {
        *error = parsed.firstGyroOption +
                 " sets up the virtual gyro, which this build does not have; give --port N to use "
                 "the serial port COM N";
        return false;
    }
    // Past this point a build without the virtual gyro has at least one port, so checkGyroArgs()
    // below is reached only in a build that has the gyro.
    if (!virtualGyroAvailable() && !options.havePort()) {
        *error = "give --port N: this build has no virtual gyro, and drives the serial port COM N";
        return false;
    }
    // Past this point a given port means that gyroArgs is empty and that there is no replay, since
    // passToGyro() notes each option it adds and --replay goes through it.
    if (options.havePort() && !parsed.firstGyroOption.empty()) {
        *error =
            parsed.firstGyroOption + " sets up the virtual gyro, which is not started with --port";
        return false;
    }
    // A single port leaves the number of instances alone: portOf() gives it to all of them.
    if (options.ports.size() > 1) {
        long listed = static_cast<long>(options.ports.size());
        // "--port 3,4" goes with "--instances 2" or with no --instances; with "--instances 3" the
        // third block would have no port.
        if (options.haveInstances && options.instances != listed) {
            *error = "--port names " + std::to_string(listed) + " ports for " +
                     std::to_string(options.instances) +
                     " instances: give one port for all of them, or one for each";
            return false;
        }
        // Keeps one port for each instance, so that portOf() finds an entry for every index from 0
        // to instances - 1.
        options.instances = listed;
    }
    // A replay takes its step times from the log, and is one run of one block.
    const std::vector<std::string> &args = options.gyroArgs;
    // --replay-speed has no field in Options, so the only trace of it is its name among the gyro's
    // arguments.
    if (options.replay.empty() &&
        std::find(args.begin(), args.end(), "--replay-speed") != args.end()) {
        *error = "--replay-speed is for --replay LOG";
        return false;
    }
    bool replay = !options.replay.empty();
    if (replay && (options.haveDt || options.steps != Options().steps)) {
        *error = "--replay takes the step times from the log: no --dt or --steps with it";
        return false;
    }
    // The numbers count here and not whether the options were given: "--runs 1 --instances 1" is
    // what a replay is anyway, and passes. A list of ports can't be what raised the number, as
    // --port with --replay was refused above.
    if (replay && (options.runs != 1 || options.instances != 1)) {
        *error = "--replay replays one run of one block: no --runs or --instances with it";
        return false;
    }
    // Told by the file's ending alone, before anything is simulated. An empty plot means that none
    // was asked for.
    if (!options.plot.empty() && plotFileOf(options.plot) == PlotFile::other) {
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
    // Made at the first call and kept until the program ends, so the pointer returned stays valid
    // and the caller must not free it.
    static const std::string text = cli::helpOf(OPTIONS, HELP_COLUMN);
    return text.c_str();
}

ParseResult parseOptions(int argc, char **argv, Options *options, std::string *error)
{
    // Begins with the defaults of Options; what the caller's *options held before is not read.
    // Only the Options part is copied out at the end, so the two extra fields end with this call.
    Parsed parsed;
    ParseResult result = cli::parse(OPTIONS, argc, argv, "unexpected argument ", &parsed, error);
    // The reason that parsePortList() left takes the place of the general message. For a bad value
    // of another option why is empty, and the message of cli::parse() stands.
    if (result == ParseResult::error && !parsed.why.empty()) {
        *error = "--port: " + parsed.why;
    }
    // Only a request to run is checked, so that a rule such as the one for a missing --port does
    // not turn another result into an error.
    if (result == ParseResult::run && !checkCombination(parsed, error)) {
        // Leaves *options as the caller had it.
        return ParseResult::error;
    }
    *options = parsed;
    return result;
}

}  // namespace gsim
