/*
 * Turns the command line into an Options value and holds the texts that go with it. Two constant
 * tables drive the work: one maps fault names to Fault values and back, the other pairs each
 * option with a function that checks its value and stores it. parseOptions hands the walk over the
 * arguments to cli::parseArguments, looks each name up in the option table, and then applies the
 * one rule that spans two options. Its caller prints the help or version text, stops with the
 * message, or starts the device, according to the result.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace vgyro {

namespace {

// Plain text that nothing checks against the code: the ranges quoted here are enforced by the
// entries of kOptions and the mode names by kFaults, so a change there needs the matching edit
// here.
const char kUsage[] =
    "Usage: virtual-gyro [OPTION]...\n"
    "A simulated gyro on a pseudo-terminal, published as the link DIR/COMn\n"
    "to the slave side. Prints \"ready COMn SLAVE\" on stdout when it can be\n"
    "opened, and nothing else there. Ends on SIGTERM, SIGINT or SIGHUP.\n"
    "\n"
    "  --dir DIR              folder of the COMn link (default .)\n"
    "  --port N               n of the link COMn, -128 to 127 (default 5)\n"
    "  --seed S               seed of the rate noise, 0 to 2^64-1 (default 1)\n"
    "  --noise DPS            sigma of the rate noise in deg/s (default 0.05;\n"
    "                         0 gives the exact model values)\n"
    "  --dt SEC               simulated time per command request, 0 < SEC <= 3600\n"
    "                         (default 0.01)\n"
    "  --trace FILE           CSV of every reply: seq,command,rateCount,\n"
    "                         angleCount,reply; lines starting with # record\n"
    "                         greetings, ignored lines and unanswered requests\n"
    "  --fault MODE           misbehave once the fault engages (see below)\n"
    "  --fault-after N        the fault engages once N command replies have\n"
    "                         been sent normally (default 0: from the start)\n"
    "  --byte-delay-ms MS     pause between bytes in slow mode (default 20)\n"
    "  --exit-after-idle SEC  end when no byte has come for SEC seconds of\n"
    "                         wall-clock time (default: never)\n"
    "  --replay LOG           answer as the block's log LOG says the sensor did,\n"
    "                         instead of the turntable: the k-th request gets\n"
    "                         the reply of the log's k-th exchange\n"
    "  --replay-speed X       the logged round trips times X, 0 to 10\n"
    "                         (default 1; 0 answers at once)\n"
    "  --help                 show this text\n"
    "  --version              the version of gyrotap\n"
    "\n"
    "Fault modes, as they act once engaged:\n"
    "  silent             answers nothing, the greeting included\n"
    "  no-greeting-reply  does not answer the greeting; answers commands\n"
    "  garbage            command replies are \"????????????\\r\\n\"\n"
    "  no-linefeed        command replies end with \"\\r\" only\n"
    "  two-lines          each command reply is sent twice in one write\n"
    "  long-line          each command reply is 300 bytes with no line end:\n"
    "                     its twelve hex digits repeated 25 times\n"
    "  slow               all output is sent one byte at a time, with\n"
    "                     --byte-delay-ms between bytes\n"
    "  disconnect         the next command request is not answered: the\n"
    "                     device closes both sides of the pseudo-terminal,\n"
    "                     removes its link and exits\n"
    "  silence-after      answers greetings but no command request\n"
    "  echo               sends each command request back, then its reply\n"
    "  junk-before        sends \"WARN\\r\\n\" just before each command reply\n"
    "  late               sends each command reply 1.3 s after its request\n"
    "With --fault-after N the first N command replies are normal; greetings\n"
    "do not count. Every command request advances the simulated time,\n"
    "answered or not.\n";

struct FaultEntry {
    const char *name;
    Fault fault;
};

// Read in both directions: parseFault goes from name to value, faultName from value to name. The
// order here is also the order in which parseOptions lists the modes after a bad --fault.
const FaultEntry kFaults[] = {
    {"none", Fault::none},
    {"silent", Fault::silent},
    {"no-greeting-reply", Fault::noGreetingReply},
    {"garbage", Fault::garbage},
    {"no-linefeed", Fault::noLinefeed},
    {"two-lines", Fault::twoLines},
    {"long-line", Fault::longLine},
    {"slow", Fault::slow},
    {"disconnect", Fault::disconnect},
    {"silence-after", Fault::silenceAfter},
    {"echo", Fault::echo},
    {"junk-before", Fault::junkBefore},
    {"late", Fault::late},
};

// Accepts decimal digits only, over the whole 64-bit range. The test of the first character also
// turns away an empty string, leading blanks and a plus sign, which strtoull would otherwise let
// through or read as 0.
bool parseSeed(const char *text, uint64_t *value)
{
    if (*text < '0' || *text > '9') {
        return false;  // strtoull would take "-1" as 2^64-1
    }
    // strtoull reports overflow only through errno and never clears it, so a leftover error would
    // make a good seed fail. 18446744073709551615 passes; one more sets ERANGE and is refused.
    errno = 0;
    char *end = nullptr;
    unsigned long long parsed = std::strtoull(text, &end, 10);
    // The end pointer must have reached the terminator: for "12x" it stops at the x, and the seed
    // is refused instead of becoming 12.
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *value = parsed;
    return true;
}

// The match is exact and case-sensitive. On failure *fault keeps its earlier value.
bool parseFault(const char *text, Fault *fault)
{
    for (const FaultEntry &entry : kFaults) {
        if (std::strcmp(entry.name, text) == 0) {
            *fault = entry.fault;
            return true;
        }
    }
    return false;
}

// Each option and what it does with its value.
struct OptionEntry {
    const char *name;
    // Returns false to refuse the value. Several entries store before they check the range, so
    // after a refusal the Options may hold the bad value and must not be used.
    bool (*take)(const char *value, Options *options);
};

const OptionEntry kOptions[] = {
    {"--dir",
     [](const char *value, Options *options) {
         options->dir = value;
         return !options->dir.empty();
     }},
    {"--port",
     [](const char *value, Options *options) {
         long number = 0;
         bool ok = cli::parseLong(value, -128, 127, &number);
         // An accepted number lies within -128 to 127, so narrowing it to int loses nothing.
         options->port = static_cast<int>(number);
         return ok;
     }},
    {"--seed",
     [](const char *value, Options *options) { return parseSeed(value, &options->seed); }},
    {"--noise",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->noise) && options->noise >= 0.0;
     }},
    {"--dt",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->dt) && options->dt > 0.0 &&
                options->dt <= MAX_DT;
     }},
    {"--trace",
     [](const char *value, Options *options) {
         options->trace = value;
         return !options->trace.empty();
     }},
    {"--fault",
     [](const char *value, Options *options) { return parseFault(value, &options->fault); }},
    {"--fault-after",
     [](const char *value, Options *options) {
         return cli::parseLong(value, 0, 1000000000L, &options->faultAfter);
     }},
    {"--byte-delay-ms",
     [](const char *value, Options *options) {
         long number = 0;
         bool ok = cli::parseLong(value, 0, 60000, &number);
         options->byteDelayMs = static_cast<int>(number);
         return ok;
     }},
    {"--exit-after-idle",
     [](const char *value, Options *options) {
         // Zero is refused because serve() takes an idle time of 0 as no limit. The upper bound
         // keeps the wait within poll()'s int timeout: 1e6 s is 1e9 ms, below 2147483647.
         return cli::parseFiniteDouble(value, &options->exitAfterIdle) &&
                options->exitAfterIdle > 0.0 && options->exitAfterIdle <= 1e6;
     }},
    {"--replay",
     [](const char *value, Options *options) {
         options->replay = value;
         // An empty path is how parseOptions and main recognise that no replay was asked for, so
         // an empty value is an error here and not a silent fallback to the turntable.
         return !options->replay.empty();
     }},
    {"--replay-speed",
     [](const char *value, Options *options) {
         return cli::parseFiniteDouble(value, &options->replaySpeed) &&
                options->replaySpeed >= 0.0 && options->replaySpeed <= 10.0;
     }},
};

}  // namespace

const char *usageText()
{
    return kUsage;
}

const char *faultName(Fault fault)
{
    for (const FaultEntry &entry : kFaults) {
        if (entry.fault == fault) {
            return entry.name;
        }
    }
    // Reached only for a value that has no entry in kFaults.
    return "?";
}

ParseResult parseOptions(int argc, char **argv, Options *options, std::string *message)
{
    bool badFault = false;
    ParseResult result = cli::parseArguments(
        argc, argv, "unknown option ",
        [options, &badFault](const std::string &name) -> cli::TakeValue {
            for (const OptionEntry &entry : kOptions) {
                if (name == entry.name) {
                    // The entry lives in the static table, so holding it by reference is sound
                    // after the lookup returns; badFault is a local of parseOptions, so this
                    // function must not be kept beyond that call.
                    return [options, &entry, &badFault](const char *value) {
                        bool taken = entry.take(value, options);
                        // Set afresh for each value taken, so it describes the latest one: a good
                        // --fault followed by a bad --port leaves it false, and the list of modes
                        // is not added to the port's message.
                        badFault = !taken && std::strcmp(entry.name, "--fault") == 0;
                        return taken;
                    };
                }
            }
            return {};
        },
        message);
    if (result == ParseResult::error && badFault) {
        std::string modes;
        for (const FaultEntry &entry : kFaults) {
            // The separator goes before every name but the first, giving "none, silent, ..." with
            // no trailing comma.
            modes += (modes.empty() ? "" : ", ") + std::string(entry.name);
        }
        *message += "; the modes are " + modes;
    }
    // A replay answers as its log says; a fault mode would answer otherwise.
    if (result == ParseResult::run && !options->replay.empty() && options->fault != Fault::none) {
        *message = "--fault does not go with --replay: the log says how the device answered";
        // Tested after all arguments have been taken, so the order of the two options does not
        // matter. An explicit "--fault none" passes, since it equals the value compared with.
        return ParseResult::error;
    }
    return result;
}

}  // namespace vgyro
