#include "options.h"

#include <cmath>

#include "cli.h"

namespace gsim {

namespace {

const char kUsage[] =
    "Usage: gyrotap-sim [OPTION]...\n"
    "Loads the gyrotap module and drives it through a simulation as the host\n"
    "does: the initialisation request, then per run the sample times, work\n"
    "widths, start, initial conditions, outputs and update at every step, and\n"
    "terminate. Prints a CSV row for every block at every step on stdout:\n"
    "  step,commandA,commandB,stepTime,rate,angle,state\n"
    "(with a leading instance column for --instances N and a leading run\n"
    "column for --runs N, N > 1), numbers in shortest round-trip form, and a\n"
    "short summary on stderr. Without --port it starts the virtual gyro on a\n"
    "pseudo-terminal in the current folder and uses that.\n"
    "\n"
    "The block:\n"
    "  --module PATH       the module to load (default: the one built with\n"
    "                      this program, else gyrotap.mexa64 beside it)\n"
    "  --port N            the block's dialog parameter, -128 to 127: use the\n"
    "                      serial port COM N as it is (a COMN link in the\n"
    "                      current folder, or the /dev mapping); no virtual\n"
    "                      gyro is started\n"
    "\n"
    "Inputs, either constant commands:\n"
    "  --a X               command part A (default 0)\n"
    "  --b Y               command part B (default 0)\n"
    "  --dt D              step time of step k is k * D (default 0.01; also\n"
    "                      the virtual gyro's time per request)\n"
    "  --steps N           number of steps (default 100)\n"
    "or a file:\n"
    "  --inputs FILE.csv   header commandA,commandB,stepTime, one row a step;\n"
    "                      values as strtod reads them (nan, inf, -inf work)\n"
    "\n"
    "  --runs N            play the sequence in N runs in one process\n"
    "  --instances N       N blocks of the one loaded module, each called at\n"
    "                      every step, in order\n"
    "  --plot FILE.png     draw rate and angle over step time with gnuplot\n"
    "\n"
    "The virtual gyro (not with --port):\n"
    "  --gyro PATH         the virtual-gyro program (default: the one built\n"
    "                      with this program, else virtual-gyro beside it)\n"
    "  --gyro-port N       its port number, the block's parameter (default 5)\n"
    "  --seed S, --noise DPS, --fault MODE, --fault-after N, --trace FILE\n"
    "                      passed to the virtual gyro (see virtual-gyro --help)\n"
    "\n"
    "Showing the host's side of a refused block:\n"
    "  --param-class NAME  class of the dialog parameter: int8 (default),\n"
    "                      double, single, int16, uint8, logical or char\n"
    "  --block-name NAME   the block name in the handover record (default\n"
    "                      gyrotap)\n"
    "\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 when the simulation ran to its end; 1 when the block\n"
    "reported an error, a run could not be made or the plot failed; 2 for a\n"
    "bad command line.\n";

const char *const kParamClasses[] = {"int8", "double", "single", "int16", "uint8", "logical", "char"};

// The virtual gyro's options that gyrotap-sim passes through unchanged.
const char *const kGyroOptions[] = {"--seed", "--noise", "--fault", "--fault-after", "--trace"};

bool isGyroOption(const std::string &name)
{
    for (const char *option : kGyroOptions) {
        if (name == option) {
            return true;
        }
    }
    return false;
}

bool isParamClass(const std::string &name)
{
    for (const char *known : kParamClasses) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// Checks that the options given make one consistent request.
bool checkCombination(const Options &options, bool gyroOptionGiven, std::string *message)
{
    if (!options.inputs.empty() && options.haveConstantInputs) {
        *message = "--inputs cannot be combined with --a, --b, --dt or --steps";
        return false;
    }
    if (options.havePort && (gyroOptionGiven || !options.gyro.empty())) {
        *message = "--gyro, --gyro-port, --seed, --noise, --fault, --fault-after and --trace "
                   "set up the virtual gyro, which is not started with --port";
        return false;
    }
    return true;
}

// Takes one option into *options; a virtual gyro option sets
// *gyroOptionGiven.
cli::Taken takeOption(const std::string &name, const char *value, Options *options,
                      bool *gyroOptionGiven)
{
    bool ok = true;
    long number = 0;
    if (name == "--module") {
        options->module = value;
        ok = !options->module.empty();
    } else if (name == "--port") {
        ok = cli::parseLong(value, -128, 127, &number);
        options->port = static_cast<int>(number);
        options->havePort = true;
    } else if (name == "--a") {
        // NaN and infinities too: the block's inputs are plain doubles
        // and these are the cases worth playing.
        ok = cli::parseDouble(value, &options->commandA);
        options->haveConstantInputs = true;
    } else if (name == "--b") {
        ok = cli::parseDouble(value, &options->commandB);
        options->haveConstantInputs = true;
    } else if (name == "--dt") {
        ok = cli::parseDouble(value, &options->dt) && std::isfinite(options->dt) &&
             options->dt > 0.0;
        options->haveDt = true;
        options->haveConstantInputs = true;
    } else if (name == "--steps") {
        ok = cli::parseLong(value, 0, 100000000L, &options->steps);
        options->haveConstantInputs = true;
    } else if (name == "--inputs") {
        options->inputs = value;
        ok = !options->inputs.empty();
    } else if (name == "--runs") {
        ok = cli::parseLong(value, 1, 1000000L, &options->runs);
    } else if (name == "--instances") {
        ok = cli::parseLong(value, 1, 1000L, &options->instances);
    } else if (name == "--gyro") {
        options->gyro = value;
        ok = !options->gyro.empty();
    } else if (name == "--gyro-port") {
        ok = cli::parseLong(value, -128, 127, &number);
        options->gyroPort = static_cast<int>(number);
        *gyroOptionGiven = true;
    } else if (isGyroOption(name)) {
        options->gyroArgs.push_back(name);
        options->gyroArgs.push_back(value);
        *gyroOptionGiven = true;
    } else if (name == "--plot") {
        options->plot = value;
        ok = !options->plot.empty();
    } else if (name == "--param-class") {
        options->paramClass = value;
        ok = isParamClass(options->paramClass);
    } else if (name == "--block-name") {
        options->blockName = value;
    } else {
        return cli::Taken::unknown;
    }
    return ok ? cli::Taken::ok : cli::Taken::badValue;
}

}  // namespace

const char *usageText()
{
    return kUsage;
}

ParseResult parseOptions(int argc, char **argv, Options *options, std::string *message)
{
    bool gyroOptionGiven = false;
    ParseResult result = cli::parseArguments(
        argc, argv, "unexpected argument ",
        [&](const std::string &name, const char *value) {
            return takeOption(name, value, options, &gyroOptionGiven);
        },
        message);
    if (result == ParseResult::run && !checkCombination(*options, gyroOptionGiven, message)) {
        return ParseResult::error;
    }
    return result;
}

}  // namespace gsim
