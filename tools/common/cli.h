// What gyrotap-sim and the virtual gyro share in reading their command
// lines: options as "--name=value" or "--name value", and numbers that
// must be the whole of their text.
#pragma once

#include <string>

namespace cli {

// One option of a command line, read at argv[i].
struct Option {
    std::string name;          // "--name"; an argument without "--" stays whole
    bool hasValue = false;     // false: "--name" was the last argument
    std::string value;         // the text after '=', else the next argument
    bool valueIsNext = false;  // the value is argv[i + 1], which the caller skips
};

// Splits argv[i] at its first '=' when it starts with "--"; without an '='
// the option's value is the next argument, if there is one.
Option readOption(int argc, char **argv, int i);

// Whether the name has the form of an option ("--" and more).
bool isOptionName(const std::string &name);

// A decimal integer from low to high, nothing before or after it.
bool parseLong(const char *text, long low, long high, long *value);

// Any value strtod takes, NaN and infinities included, nothing after it.
bool parseDouble(const char *text, double *value);

// A finite value that strtod takes without overflow or underflow.
bool parseFiniteDouble(const char *text, double *value);

}  // namespace cli
