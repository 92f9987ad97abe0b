// gyrotap-check: finds the sensor's port, checks that it answers, and reads
// a debug.txt, with the link's own code, so that its verdict is the block's.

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

const char USAGE[] =
    "usage: gyrotap-check ports\n"
    "       gyrotap-check probe PORT [--quick] [--exchanges K] [--command C]\n"
    "       gyrotap-check log FILE [--csv] [--plot FILE.png|FILE.svg]\n"
    "       gyrotap-check log --diff A B\n"
    "\n"
    "ports      the COM numbers that name a device now, and what is known of each\n"
    "probe PORT opens the port as the block does, greets the device, makes a few exchanges\n"
    "           and says in one line whether it answers like the gyro, and if not, why;\n"
    "           PORT is a COM number (33), COMn (COM33) or a device path (/dev/ttyUSB0)\n"
    "  --quick        no pauses before and after the greeting (a real device may not be\n"
    "                 ready); by default the block's 2 s and 8 s\n"
    "  --exchanges K  exchanges to make, 1 to 100000 (default 10)\n"
    "  --command C    command value sent, 0 to 255 (default 0, which holds the table\n"
    "                 still; any other value drives the table: 1-127 one way, 128-255 the other)\n"
    "log FILE   what a debug.txt of the block says happened\n"
    "  --csv          the exchanges as CSV instead of the report\n"
    "  --plot F.png   also draw rate, angle and round trip with gnuplot (PNG, or SVG for F.svg)\n"
    "log --diff A B   compares two logs of the same step times (a replay's and its original,\n"
    "                 or two runs): the same readings at every exchange, or the first that\n"
    "                 differs (status 1)\n"
    "\n"
    "--version  the version of gyrotap\n"
    "\n"
    "Exit status: 0 all is as the block needs it, 1 the check found trouble, 2 the command\n"
    "could not run (its command line, a file, gnuplot).\n";

int usageError(const std::string &message)
{
    std::fprintf(stderr, "gyrotap-check: %s\n%s", message.c_str(), USAGE);
    return gcheck::EXIT_CANNOT;
}

// Takes the options without a value out of `args`, setting their flags.
std::vector<std::string> takeFlags(const std::vector<std::string> &args,
                                   const std::vector<std::pair<const char *, bool *>> &flags)
{
    std::vector<std::string> rest;
    for (const std::string &arg : args) {
        bool taken = false;
        for (const auto &flag : flags) {
            if (arg == flag.first) {
                *flag.second = true;
                taken = true;
            }
        }
        if (!taken) {
            rest.push_back(arg);
        }
    }
    return rest;
}

// Reads the options after a command's operand with the tools' shared
// reader. Returns -1 to go on, else the exit status.
int readOptions(const std::vector<std::string> &options, const cli::FindOption &find)
{
    std::vector<std::string> args = {"gyrotap-check"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(&arg[0]);
    }
    std::string message;
    cli::ParseResult parsed =
        cli::parseArguments((int)argv.size(), argv.data(), "unexpected argument ", find, &message);
    if (parsed == cli::ParseResult::version) {
        std::fputs(cli::versionText("gyrotap-check").c_str(), stdout);
        return gcheck::EXIT_FINE;
    }
    if (parsed == cli::ParseResult::help) {
        std::fputs(USAGE, stdout);
        return gcheck::EXIT_FINE;
    }
    if (parsed == cli::ParseResult::error) {
        return usageError(message);
    }
    return -1;
}

bool isHelp(const std::string &arg)
{
    return arg == "--help" || arg == "-h";
}

int runProbe(std::vector<std::string> args)
{
    gcheck::ProbeOptions options;
    args = takeFlags(args, {{"--quick", &options.quick}});
    if (!args.empty() && isHelp(args[0])) {
        std::fputs(USAGE, stdout);
        return gcheck::EXIT_FINE;
    }
    if (args.empty()) {
        return usageError("probe needs a port: a number, COMn or a device path");
    }
    std::string why;
    if (!portinfo::parsePortName(args[0], &options.port, &why)) {
        return usageError(why);
    }
    int status = readOptions({args.begin() + 1, args.end()}, [&options](const std::string &name) {
        cli::TakeValue take;
        if (name == "--exchanges") {
            take = [&options](const char *value) {
                long number = 0;
                if (!cli::parseLong(value, 1, 100000, &number)) {
                    return false;
                }
                options.exchanges = number;
                return true;
            };
        } else if (name == "--command") {
            take = [&options](const char *value) {
                long number = 0;
                if (!cli::parseLong(value, 0, 255, &number)) {
                    return false;
                }
                options.command = (int)number;
                return true;
            };
        }
        return take;
    });
    return status >= 0 ? status : gcheck::probeCommand(options);
}

int runLog(std::vector<std::string> args)
{
    gcheck::LogOptions options;
    args = takeFlags(args, {{"--csv", &options.csv}});
    if (!args.empty() && isHelp(args[0])) {
        std::fputs(USAGE, stdout);
        return gcheck::EXIT_FINE;
    }
    if (!args.empty() && args[0] == "--diff") {
        if (args.size() != 3) {
            return usageError("log --diff needs the two logs to compare, for example: "
                              "gyrotap-check log --diff debug.txt recorded.txt");
        }
        return gcheck::logDiffCommand(args[1], args[2]);
    }
    if (args.empty() || args[0].rfind("--", 0) == 0) {
        return usageError("log needs the file to read, for example: gyrotap-check log debug.txt");
    }
    options.path = args[0];
    int status = readOptions({args.begin() + 1, args.end()}, [&options](const std::string &name) {
        cli::TakeValue take;
        if (name == "--plot") {
            take = [&options](const char *value) {
                if (*value == '\0') {
                    return false;
                }
                options.plot = value;
                return true;
            };
        }
        return take;
    });
    if (status < 0 && !options.plot.empty() && plotFileOf(options.plot) == PlotFile::other) {
        std::fprintf(stderr,
                     "gyrotap-check: --plot draws PNG or SVG: its file must end in .png or .svg, "
                     "not %s\n",
                     text::quoted(options.plot, 60).c_str());
        return gcheck::EXIT_CANNOT;
    }
    return status >= 0 ? status : gcheck::logCommand(options);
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
        std::fputs(USAGE, stdout);
        return gcheck::EXIT_FINE;
    }
    if (command == "--version") {
        if (!args.empty()) {
            return usageError("--version takes no other arguments");
        }
        std::fputs(cli::versionText("gyrotap-check").c_str(), stdout);
        return gcheck::EXIT_FINE;
    }
    if (command == "ports") {
        if (!args.empty()) {
            return isHelp(args[0]) ? (std::fputs(USAGE, stdout), gcheck::EXIT_FINE)
                                   : usageError("ports takes no arguments");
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
