// gyrotap-check: finds the sensor's port, checks that it answers, and reads
// a debug.txt, with the link's own code, so that its verdict is the block's.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "escape.h"
#include "commands.h"
#include "gnuplot.h"
#include "port_info.h"
#include "os.h"

namespace {

// What the command line sets for the command it names.
struct Choices : gcheck::ProbeOptions, gcheck::LogOptions {};

using Option = cli::Option<Choices>;

// The options of each command, with what the help says between them.
// clang-format off
const Option PROBE_OPTIONS[] = {
    {nullptr, nullptr, nullptr,
     "usage: gyrotap-check ports\n"
     "       gyrotap-check probe PORT [--quick] [--exchanges K] [--command C]\n"
     "       gyrotap-check log FILE [--csv] [--plot FILE.png|FILE.svg]\n"
     "       gyrotap-check log --diff A B\n"
     "\n"
     "ports      the COM numbers that name a device now, and what is known of each\n"
     "probe PORT opens the port as the block does, greets the device, makes a few exchanges\n"
     "           and says in one line whether it answers like the gyro, and if not, why;\n"},
    {nullptr, nullptr, nullptr,
     "           PORT is a COM number (33), COMn (COM33) or a device path (/dev/ttyUSB0),\n"
     "           also as --port PORT\n", {}, nullptr, cli::Shown::posixOnly},
    {nullptr, nullptr, nullptr,
     "           PORT is a COM number (5) or COMn (COM5), also as --port PORT\n", {}, nullptr,
     cli::Shown::windowsOnly},
    {"--quick", nullptr,
     [](Choices *c, const char *, double) { return c->quick = true; },
     "no pauses before and after the greeting (a real device may not be\n"
     "ready); by default the block's 2 s and 8 s"},
    {"--exchanges", "K", cli::keepNumber<&Choices::exchanges>,
     "exchanges to make", cli::whole(1, 100000), "10"},
    {"--command", "C", cli::keepNumber<&Choices::command>, "command value sent", cli::whole(0, 255),
     "0, which holds the table\n"
     "still; any other value drives the table: 1-127 one way, 128-255 the other"},
};

const Option LOG_OPTIONS[] = {
    {nullptr, nullptr, nullptr, "log FILE   what a debug.txt of the block says happened\n"},
    {"--csv", nullptr,
     [](Choices *c, const char *, double) { return c->csv = true; },
     "the exchanges as CSV instead of the report"},
    {"--plot", "F.png", cli::keepText<&Choices::plot>,
     "also draw rate, angle and round trip with gnuplot (PNG, or SVG for F.svg)"},
    {nullptr, nullptr, nullptr,
     "log --diff A B   compares two logs of the same step times (a replay's and its original,\n"
     "                 or two runs): the same readings at every exchange, or the first that\n"
     "                 differs (status 1)\n"
     "\n"
     "--version  the version of gyrotap\n"
     "\n"
     "Exit status: 0 all is as the block needs it, 1 the check found trouble, 2 the command\n"
     "could not run (its command line, a file, gnuplot).\n"},
};
// clang-format on

// The column at which each option's help begins.
const std::size_t HELP_COLUMN = 17;

// One line that says what is wrong, and where to read more, as the other
// tools say it.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "gyrotap-check: %s\nTry 'gyrotap-check --help'.\n", message.c_str());
    return gcheck::EXIT_CANNOT;
}

int help()
{
    std::string text =
        cli::helpOf(PROBE_OPTIONS, HELP_COLUMN) + cli::helpOf(LOG_OPTIONS, HELP_COLUMN);
    std::fputs(text.c_str(), stdout);
    return gcheck::EXIT_FINE;
}

bool isHelp(const std::string &arg)
{
    return arg == "--help" || arg == "-h";
}

// Takes a command's flags out of `args` wherever they stand, so that its
// operand is the first of what is left.
template <std::size_t N>
std::vector<std::string> takeFlags(const Option (&rows)[N], const std::vector<std::string> &args,
                                   Choices *choices)
{
    std::vector<std::string> rest;
    for (const std::string &arg : args) {
        bool taken = false;
        for (const Option &row : rows) {
            if (row.name != nullptr && row.value == nullptr && row.take != nullptr &&
                arg == row.name) {
                row.take(choices, "", 0.0);
                taken = true;
            }
        }
        if (!taken) {
            rest.push_back(arg);
        }
    }
    return rest;
}

// Reads the options after a command's operand by the command's table.
// Returns -1 to go on, else the exit status.
template <std::size_t N>
int readOptions(const Option (&rows)[N], const std::vector<std::string> &options, Choices *choices)
{
    std::vector<std::string> args = {"gyrotap-check"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(&arg[0]);
    }
    std::string message;
    const Option *bad = nullptr;
    cli::ParseResult parsed = cli::parse(rows, (int)argv.size(), argv.data(),
                                         "unexpected argument ", choices, &message, &bad);
    if (bad != nullptr && bad->range.kind != cli::Range::text) {
        message += std::string(" (") +
                   (bad->range.kind == cli::Range::whole ? "a whole number, " : "a number, ") +
                   cli::rangeText(bad->range, bad->value) + ")";
    }
    if (parsed == cli::ParseResult::version) {
        std::fputs(cli::versionText("gyrotap-check").c_str(), stdout);
        return gcheck::EXIT_FINE;
    }
    if (parsed == cli::ParseResult::help) {
        return help();
    }
    if (parsed == cli::ParseResult::error) {
        return usageError(message);
    }
    return -1;
}

// The probe's port, given as its operand or as --port PORT (or
// --port=PORT), as gyrotap-sim takes it: taken out of `args`. False with
// the message when it is given twice or --port lacks its value.
bool takePortOption(std::vector<std::string> *args, std::string *port, std::string *message)
{
    const std::string option = "--port";
    for (std::size_t k = 0; k < args->size(); ++k) {
        const std::string &arg = (*args)[k];
        std::string value;
        std::size_t taken = 1;
        if (arg == option) {
            if (k + 1 == args->size()) {
                *message = cli::needsAValue(option);
                return false;
            }
            value = (*args)[k + 1];
            taken = 2;
        } else if (arg.rfind(option + "=", 0) == 0) {
            value = arg.substr(option.size() + 1);
        } else {
            continue;
        }
        if (!port->empty()) {
            *message = "probe takes one port";
            return false;
        }
        *port = value;
        args->erase(args->begin() + (long)k, args->begin() + (long)(k + taken));
        --k;
    }
    return true;
}

int runProbe(std::vector<std::string> args)
{
    Choices choices;
    args = takeFlags(PROBE_OPTIONS, args, &choices);
    if (!args.empty() && isHelp(args[0])) {
        return help();
    }
    std::string port;
    std::string message;
    if (!takePortOption(&args, &port, &message)) {
        return usageError(message);
    }
    // Else the first argument that is neither an option nor an option's value.
    for (std::size_t k = 0; port.empty() && k < args.size(); ++k) {
        if (args[k].rfind("--", 0) != 0) {
            port = args[k];
            args.erase(args.begin() + (long)k);
            break;
        }
        for (const Option &row : PROBE_OPTIONS) {
            if (row.name != nullptr && row.value != nullptr && args[k] == row.name) {
                ++k;  // its value
            }
        }
    }
    if (port.empty()) {
#if defined(_WIN32)
        return usageError("probe needs a port: a number or COMn");
#else
        return usageError("probe needs a port: a number, COMn or a device path");
#endif
    }
    std::string why;
    if (!portinfo::parsePortName(port, &choices.port, &why)) {
        return usageError(why);
    }
    int status = readOptions(PROBE_OPTIONS, args, &choices);
    return status >= 0 ? status : gcheck::probeCommand(choices);
}

// log --diff A B: the two logs and nothing else; an option of the report
// (--csv, --plot) would be silently left out, so it is refused.
int runLogDiff(std::vector<std::string> args)
{
    args.erase(std::find(args.begin(), args.end(), std::string("--diff")));
    for (const std::string &arg : args) {
        if (arg.rfind("--", 0) == 0) {
            return usageError("log --diff takes the two logs and no option: " +
                              text::quoted(arg, 60));
        }
    }
    if (args.size() != 2) {
        return usageError("log --diff needs the two logs to compare, for example: "
                          "gyrotap-check log --diff debug.txt recorded.txt");
    }
    return gcheck::logDiffCommand(args[0], args[1]);
}

int runLog(std::vector<std::string> args)
{
    if (!args.empty() && isHelp(args[0])) {
        return help();
    }
    if (std::find(args.begin(), args.end(), std::string("--diff")) != args.end()) {
        return runLogDiff(args);
    }
    Choices choices;
    args = takeFlags(LOG_OPTIONS, args, &choices);
    if (!args.empty() && isHelp(args[0])) {
        return help();
    }
    if (args.empty() || args[0].rfind("--", 0) == 0) {
        return usageError("log needs the file to read, for example: gyrotap-check log debug.txt");
    }
    choices.path = args[0];
    int status = readOptions(LOG_OPTIONS, {args.begin() + 1, args.end()}, &choices);
    const std::string &plot = choices.plot;
    if (status < 0 && !plot.empty() && plotFileOf(plot) == PlotFile::other) {
        std::fprintf(stderr,
                     "gyrotap-check: --plot draws PNG or SVG: its file must end in .png or .svg, "
                     "not %s\n",
                     text::quoted(plot, 60).c_str());
        return gcheck::EXIT_CANNOT;
    }
    return status >= 0 ? status : gcheck::logCommand(choices);
}

}  // namespace

int main(int argc, char **argv)
{
    os::useBinaryStdout();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usageError("which command: ports, probe or log?");
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (isHelp(command)) {
        return help();
    }
    if (command == "--version") {
        // Read as an option of any command, which takes it alone.
        Choices choices;
        return readOptions(LOG_OPTIONS, std::vector<std::string>(argv + 1, argv + argc), &choices);
    }
    if (command == "ports") {
        if (!args.empty()) {
            return isHelp(args[0]) ? help() : usageError("ports takes no arguments");
        }
        return gcheck::listPortsCommand();
    }
    if (command == "probe") {
        return runProbe(args);
    }
    if (command == "log") {
        return runLog(args);
    }
    return usageError("unknown command \"" + command + "\"");
}
