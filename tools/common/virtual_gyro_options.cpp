#include "virtual_gyro_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace vgyro {

namespace {

// Each fault mode and what --help says of it, as it acts once engaged.
struct FaultEntry {
    const char *name;
    Fault fault;
    const char *help;
};

const FaultEntry FAULTS[] = {
    {"none", Fault::none, ""},
    {"silent", Fault::silent, "answers nothing, the greeting included"},
    {"no-greeting-reply", Fault::noGreetingReply, "does not answer the greeting; answers commands"},
    {"garbage", Fault::garbage, "command replies are \"????????????\\r\\n\""},
    {"no-linefeed", Fault::noLinefeed, "command replies end with \"\\r\" only"},
    {"two-lines", Fault::twoLines, "each command reply is sent twice in one write"},
    {"long-line", Fault::longLine,
     "each command reply is 300 bytes with no line end:\n"
     "its twelve hex digits repeated 25 times"},
    {"slow", Fault::slow,
     "all output is sent one byte at a time, with\n"
     "--byte-delay-ms between bytes"},
    {"disconnect", Fault::disconnect,
     "the next command request is not answered: the\n"
     "device closes both sides of the pseudo-terminal,\n"
     "removes its link and exits"},
    {"silence-after", Fault::silenceAfter, "answers greetings but no command request"},
    {"echo", Fault::echo, "sends each command request back, then its reply"},
    {"junk-before", Fault::junkBefore, "sends \"WARN\\r\\n\" just before each command reply"},
    {"late", Fault::late, "sends each command reply 1.3 s after its request"},
};

// The column at which the help of each fault mode begins.
const std::size_t FAULT_HELP_COLUMN = 21;

bool parseSeed(const char *text, uint64_t *value)
{
    if (*text < '0' || *text > '9') {
        return false;  // strtoull would take "-1" as 2^64-1
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *value = parsed;
    return true;
}

bool parseFault(const char *text, Fault *fault)
{
    for (const FaultEntry &entry : FAULTS) {
        if (std::strcmp(entry.name, text) == 0) {
            *fault = entry.fault;
            return true;
        }
    }
    return false;
}

// Each option, what it does with its value and what --help says of it, in
// the order the help shows them; --help and --version, which have no
// taker, are the command-line reader's own.
struct OptionEntry {
    const char *name;
    const char *value;  // what its value is, in the help ("DIR")
    bool (*take)(const char *value, Options *options);
    const char *help;  // from the help's column, lines apart by "\n"
};

const OptionEntry OPTIONS[] = {
    {"--dir", "DIR",
     [](const char *value, Options *options) {
         options->dir = value;
         return !options->dir.empty();
     },
     "folder of the COMn link (default .)"},
    {"--port", "N",
     [](const char *value, Options *options) {
         long number = 0;
         bool ok = cli::parseLong(value, -128, 127, &number);
         options->port = static_cast<int>(number);
         return ok;
     },
     "n of the link COMn, -128 to 127 (default 5)"},
    {"--seed", "S",
     [](const char *value, Options *options) { return parseSeed(value, &options->seed); },
     "seed of the rate noise, 0 to 2^64-1 (default 1)"},
    {"--noise", "DPS",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->noise) && options->noise >= 0.0;
     },
     "sigma of the rate noise in deg/s (default 0.05;\n"
     "0 gives the exact model values)"},
    {"--dt", "SEC",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->dt) && options->dt > 0.0 &&
                options->dt <= MAX_DT;
     },
     "simulated time per command request, 0 < SEC <= 3600\n"
     "(default 0.01)"},
    {"--trace", "FILE",
     [](const char *value, Options *options) {
         options->trace = value;
         return !options->trace.empty();
     },
     "CSV of every reply: seq,command,rateCount,\n"
     "angleCount,reply; lines starting with # record\n"
     "greetings, ignored lines and unanswered requests"},
    {"--fault", "MODE",
     [](const char *value, Options *options) { return parseFault(value, &options->fault); },
     "misbehave once the fault engages (see below)"},
    {"--fault-after", "N",
     [](const char *value, Options *options) {
         return cli::parseLong(value, 0, 1000000000L, &options->faultAfter);
     },
     "the fault engages once N command replies have\n"
     "been sent normally (default 0: from the start)"},
    {"--byte-delay-ms", "MS",
     [](const char *value, Options *options) {
         long number = 0;
         bool ok = cli::parseLong(value, 0, 60000, &number);
         options->byteDelayMs = static_cast<int>(number);
         return ok;
     },
     "pause between bytes in slow mode (default 20)"},
    {"--exit-after-idle", "SEC",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->exitAfterIdle) &&
                options->exitAfterIdle > 0.0 && options->exitAfterIdle <= 1e6;
     },
     "end when no byte has come for SEC seconds of\n"
     "wall-clock time (default: never)"},
    {"--replay", "LOG",
     [](const char *value, Options *options) {
         options->replay = value;
         return !options->replay.empty();
     },
     "answer as the block's log LOG says the sensor did,\n"
     "instead of the turntable: the k-th request gets\n"
     "the reply of the log's k-th exchange"},
    {"--replay-speed", "X",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->replaySpeed) &&
                options->replaySpeed >= 0.0 && options->replaySpeed <= 10.0;
     },
     "the logged round trips times X, 0 to 10\n"
     "(default 1; 0 answers at once)"},
    {"--help", nullptr, nullptr, "show this text"},
    {"--version", nullptr, nullptr, "the version of gyrotap"},
};

// The column at which the help of each option begins.
const std::size_t HELP_COLUMN = 25;

std::string makeUsageText()
{
    std::string text = "Usage: virtual-gyro [OPTION]...\n"
                       "A simulated gyro on a pseudo-terminal, published as the link DIR/COMn\n"
                       "to the slave side. Prints \"ready COMn SLAVE\" on stdout when it can be\n"
                       "opened, and nothing else there. Ends on SIGTERM, SIGINT or SIGHUP.\n"
                       "\n";
    for (const OptionEntry &entry : OPTIONS) {
        std::string head = std::string("  ") + entry.name;
        if (entry.value != nullptr) {
            head += std::string(" ") + entry.value;
        }
        text += cli::optionHelp(head, entry.help, HELP_COLUMN);
    }
    text += "\nFault modes, as they act once engaged:\n";
    for (const FaultEntry &entry : FAULTS) {
        if (entry.fault != Fault::none) {
            text += cli::optionHelp(std::string("  ") + entry.name, entry.help, FAULT_HELP_COLUMN);
        }
    }
    return text + "With --fault-after N the first N command replies are normal; greetings\n"
                  "do not count. Every command request advances the simulated time,\n"
                  "answered or not.\n";
}

}  // namespace

const char *usageText()
{
    static const std::string text = makeUsageText();
    return text.c_str();
}

const char *faultName(Fault fault)
{
    for (const FaultEntry &entry : FAULTS) {
        if (entry.fault == fault) {
            return entry.name;
        }
    }
    return "?";
}

ParseResult parseOptions(int argc, char **argv, Options *options, std::string *error)
{
    bool badFault = false;
    ParseResult result = cli::parseArguments(
        argc, argv, "unknown option ",
        [options, &badFault](const std::string &name) -> cli::TakeValue {
            for (const OptionEntry &entry : OPTIONS) {
                if (entry.take != nullptr && name == entry.name) {
                    return [options, &entry, &badFault](const char *value) {
                        bool taken = entry.take(value, options);
                        badFault = !taken && std::strcmp(entry.name, "--fault") == 0;
                        return taken;
                    };
                }
            }
            return {};
        },
        error);
    if (result == ParseResult::error && badFault) {
        std::string modes;
        for (const FaultEntry &entry : FAULTS) {
            modes += (modes.empty() ? "" : ", ") + std::string(entry.name);
        }
        *error += "; the modes are " + modes;
    }
    // A replay answers as its log says; a fault mode would answer otherwise.
    if (result == ParseResult::run && !options->replay.empty() && options->fault != Fault::none) {
        *error = "--fault does not go with --replay: the log says how the device answered";
        return ParseResult::error;
    }
    return result;
}

}  // namespace vgyro
