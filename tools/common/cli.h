// What gyrotap-sim and the virtual gyro share in reading their command
// lines: options as "--name=value" or "--name value", the messages for a
// command line that is wrong, and numbers that must be the whole of their
// text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace cli {

enum class ParseResult { run, help, version, error };

// Takes the value of one option; false when the value is bad.
using TakeValue = std::function<bool(const char *value)>;
// The taker of the option `name`, or an empty function for a name the tool
// does not know.
using FindOption = std::function<TakeValue(const std::string &name)>;

// Reads argv[1..] as options, "--name=value" or "--name" followed by its
// value, and hands each value to the taker that `find` gives for its name.
// --help or -h alone gives help, --version alone version. Stops at the first argument that is no
// option, is unknown, lacks its value or has a bad value, and at --help
// with other arguments (error; *error says which, the text for an
// argument without "--" beginning with `notAnOption`).
ParseResult parseArguments(int argc, char **argv, const char *notAnOption, const FindOption &find,
                           std::string *error);

// One option's lines in a tool's --help: `head` ("  --dt D", or several
// options "  --seed S, --noise DPS") and then its help, each line of
// `help` (lines apart by "\n") from column `column`; the first beside the
// head when the head leaves room for it, else on a line of its own.
std::string optionHelp(const std::string &head, const char *help, std::size_t column);

// What --version prints: "<tool> <version>\n", the project's version
// ("1.0.0") from one place.
std::string versionText(const char *tool);

// A decimal integer from low to high, nothing before or after it.
bool parseLong(const char *text, long low, long high, long *value);

// Any value strtod takes, NaN and infinities included, nothing after it.
bool parseDouble(const char *text, double *value);

// A finite value that strtod takes without overflow or underflow.
bool parseFiniteDouble(const char *text, double *value);

}  // namespace cli
