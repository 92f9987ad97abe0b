// What gyrotap-sim and the virtual gyro share in reading their command
// lines: options as "--name=value" or "--name value", the messages for a
// command line that is wrong, and numbers that must be the whole of their
// text.
#pragma once

#include <functional>
#include <string>

namespace cli {

enum class ParseResult { run, help, error };

// What a tool made of one option and its value.
enum class Taken { ok, badValue, unknown };

using TakeOption = std::function<Taken(const std::string &name, const char *value)>;

// Reads argv[1..] as options, "--name=value" or "--name" followed by its
// value, and hands each to `take`. Ends at --help or -h (help), or at the
// first argument that is no option, lacks its value, is unknown or has a
// bad value (error; *message says which, the text for an argument without
// "--" beginning with `notAnOption`).
ParseResult parseArguments(int argc, char **argv, const char *notAnOption, const TakeOption &take,
                           std::string *message);

// A decimal integer from low to high, nothing before or after it.
bool parseLong(const char *text, long low, long high, long *value);

// Any value strtod takes, NaN and infinities included, nothing after it.
bool parseDouble(const char *text, double *value);

// A finite value that strtod takes without overflow or underflow.
bool parseFiniteDouble(const char *text, double *value);

}  // namespace cli
