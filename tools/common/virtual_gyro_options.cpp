/*
 * Turns the virtual gyro's command line into an Options and makes its help text, both from the
 * same two tables, one of options and one of fault modes. parseOptions() hands the option table to
 * the shared command-line reader; the functions in its rows store a value in Options and return
 * false to refuse it. Rules that join two options are checked after that, once the whole line is
 * read. The fault table serves the parsing of a mode, the list of modes in an error, the help and
 * the way back from a Fault to its name.
 */
#include "virtual_gyro_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vgyro {

namespace {

// Each fault mode and what --help says of it, as it acts once engaged.
struct FaultEntry {
    const char *name;
    Fault fault;
    // Empty for "none", which usageText() leaves out.
    const char *help;
};

// Rows are found by name or by fault, not by position, so their order may differ from the enum's;
// it sets the order in the help and in the error's list of modes. A new Fault needs a row here, or
// takeFault() refuses its name and faultName() gives "?" for it.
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
    {"too-late", Fault::tooLate, "sends each command reply 2.1 s after its request"},
    {"stall", Fault::stall, "answers one request 2.5 s late and the next 50 ms after"},
    {"copied", Fault::copied, "sends each command reply again 20 ms after it"},
    {"echo-after", Fault::echoAfter, "sends each command reply, then its request back"},
    {"garbage-alternate", Fault::garbageAlternate,
     "every second command reply is \"????????????\\r\\n\""},
    {"jitter", Fault::jitter, "sends each command reply 1 to 30 ms after its request"},
    {"stray-reading", Fault::strayReading,
     "as jitter, and a reading 12 ms after every 10th request"},
    {"stream", Fault::stream, "as jitter, and an unasked reading every 200 ms"},
};

// The column at which the help of each fault mode begins.
const std::size_t FAULT_HELP_COLUMN = 21;

// Works from the text and ignores the double, which cannot hold every whole number above 2^53: a
// large seed passed through it could be rounded to another one.
bool takeSeed(Options *options, const char *text, double)
{
    // This also refuses an empty text, which strtoull would turn into 0 with end at the
    // terminator, and leading blanks or a plus sign, which it would skip.
    if (*text < '0' || *text > '9') {
        return false;  // strtoull would take "-1" as 2^64-1
    }
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would refuse a good seed.
    errno = 0;
    char *end = nullptr;
    options->seed = std::strtoull(text, &end, 10);
    // 2^64 fails by errno and "12x" by end stopping at the x. The seed has been overwritten by
    // then, so it counts only when this returns true.
    return errno == 0 && *end == '\0';
}

// The whole name must match, in the same case: "lat" and "Late" are both refused, and
// options->fault then keeps its value. "none" is a mode like the others here.
bool takeFault(Options *options, const char *text, double)
{
    for (const FaultEntry &entry : FAULTS) {
        if (std::strcmp(entry.name, text) == 0) {
            options->fault = entry.fault;
            return true;
        }
    }
    return false;
}

// Each option, what it does with its value and what --help says of it, in
// the order the help shows them; --help and --version, which have no
// taker, are the command-line reader's own.
using Option = cli::Option<Options>;

// clang-format off
const Option OPTIONS[] = {
    {nullptr, nullptr, nullptr,
     "Usage: virtual-gyro [OPTION]...\n"
     "A simulated gyro on a pseudo-terminal, published as the link DIR/COMn\n"
     "to the slave side. Prints \"ready COMn SLAVE\" on stdout when it can be\n"
     "opened, and nothing else there. Ends on SIGTERM, SIGINT or SIGHUP.\n"
     "\n"},
    {"--dir", "DIR", cli::keepText<&Options::dir>, "folder of the COMn link", {}, "."},
    {"--port", "N", cli::keepNumber<&Options::port>, "n of the link COMn", cli::whole(-128, 127), "5"},
    {"--seed", "S", takeSeed, "seed of the rate noise, 0 to 2^64-1", {}, "1"},
    {"--noise", "DPS",
     [](Options *options, const char *value, double) {
         // The parse must come first: the sign test reads the value it has just stored, and in the
         // other order would judge the earlier one, such as the default 0.05.
         return cli::parseFiniteDouble(value, &options->noise) && options->noise >= 0.0;
     },
     "sigma of the rate noise in deg/s, 0 or more (0\n"
     "gives the exact model values)", {}, "0.05"},
    {"--dt", "SEC", cli::keepNumber<&Options::dt>, "simulated time per command request",
     cli::above(0.0, MAX_DT), "0.01"},
    {"--trace", "FILE", cli::keepText<&Options::trace>,
     "CSV of every reply: seq,command,rateCount,\n"
     "angleCount,reply; lines starting with # record\n"
     "greetings, ignored lines and unanswered requests"},
    {"--fault", "MODE", takeFault, "misbehave once the fault engages (see below)"},
    {"--fault-after", "N", cli::keepNumber<&Options::faultAfter>,
     "the fault engages once N command replies have\n"
     "been sent normally", cli::whole(0, 1000000000L), "0: from the start"},
    {"--byte-delay-ms", "MS", cli::keepNumber<&Options::byteDelayMs>,
     "pause between bytes in slow mode", cli::whole(0, 60000), "20"},
    {"--exit-after-idle", "SEC", cli::keepNumber<&Options::exitAfterIdle>,
     "end when no byte has come for SEC seconds of\n"
     "wall-clock time", cli::above(0.0, 1e6), "never"},
    {"--replay", "LOG", cli::keepText<&Options::replay>,
     "answer as the block's log LOG says the sensor did,\n"
     "instead of the turntable: the k-th request gets\n"
     "the reply of the log's k-th exchange"},
    {"--replay-speed", "X", cli::keepNumber<&Options::replaySpeed>,
     "the logged round trips times X (0 answers at\n"
     "once)", cli::real(0.0, 10.0), "1"},
    {"--help", nullptr, nullptr, "show this text"},
    {"--version", nullptr, nullptr, "the version of gyrotap"},
};
// clang-format on

// The column at which the help of each option begins.
const std::size_t HELP_COLUMN = 25;

}  // namespace

const char *usageText()
{
    // Built at the first call and kept until the program ends, so the pointer returned stays valid
    // and the caller must not free it.
    static const std::string text = [] {
        std::string usage =
            cli::helpOf(OPTIONS, HELP_COLUMN) + "\nFault modes, as they act once engaged:\n";
        for (const FaultEntry &entry : FAULTS) {
            if (entry.fault != Fault::none) {
                usage +=
                    cli::optionHelp(std::string("  ") + entry.name, entry.help, FAULT_HELP_COLUMN);
            }
        }
        return usage + "With --fault-after N the first N command replies are normal; greetings\n"
                       "do not count. Every command request advances the simulated time,\n"
                       "answered or not.\n";
    }();
    return text.c_str();
}

// The names are string literals from the table, so the result outlives any call.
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
    // Stays null when the reader blames no option of the table, so it is tested before its name is
    // read.
    const Option *bad = nullptr;
    ParseResult result = cli::parse(OPTIONS, argc, argv, "unknown option ", options, error, &bad);
    if (result == ParseResult::error && bad != nullptr && std::strcmp(bad->name, "--fault") == 0) {
        // The reader's message is kept and the names are added to it, joined as "none, silent,
        // no-greeting-reply" and so on, from the table that takeFault() searches.
        std::string modes;
        for (const FaultEntry &entry : FAULTS) {
            modes += (modes.empty() ? "" : ", ") + std::string(entry.name);
        }
        *error += "; the modes are " + modes;
    }
    // A replay answers as its log says; a fault mode would answer otherwise.
    if (result == ParseResult::run && !options->replay.empty() && options->fault != Fault::none) {
        *error = "--fault does not go with --replay: the log says how the device answered";
        // Tested only once the whole line is parsed, so the order of the two options does not
        // matter. "--fault none" passes with a replay, and an empty replay path counts as no
        // replay.
        return ParseResult::error;
    }
    return result;
}

}  // namespace vgyro
