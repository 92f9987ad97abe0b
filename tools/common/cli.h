// What the three tools share in reading their command lines: one table type
// for a program's options, from whose rows its --help is printed and its
// command line read, each option's range written once in its row (its
// default as the help says it stands in the row too, beside the field's
// initial value in the program's options); options as "--name=value" or
// "--name value", flags as "--name"; the messages for a command line that
// is wrong; and numbers that must be the whole of their text.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "escape.h"

namespace cli {

enum class ParseResult { run, help, version, error };

// How an option's value is checked before its row takes it, and how its
// help says so.
struct Range {
    enum Kind { text, whole, real } kind = text;
    double low = 0.0;
    double high = 0.0;
    bool lowExcluded = false;  // "0 < SEC <= 3600" rather than "0 to 3600"
};
Range whole(long low, long high);
Range real(double low, double high);
Range above(double low, double high);  // low excluded

// Where a row is shown in the help: the Windows build's tools differ. An
// option is read in every build, so that one a build cannot use is told
// apart from one that is unknown.
enum class Shown { everywhere, posixOnly, windowsOnly };

// One row of a program's table: an option, or a line of its help's text.
template <class Target>
struct Option {
    const char *name;   // "--port"; nullptr: a row of text
    const char *value;  // its value in the help ("N"); nullptr: a flag
    // Takes the value (its number, for a whole or real range, checked
    // already); false when it is bad. A flag is taken with "" and 0.
    // nullptr: --help and --version, the reader's own.
    bool (*take)(Target *target, const char *text, double number);
    // Its help from the help's column, lines apart by "\n"; nullptr: told
    // with the option after it. For a row of text, the text.
    const char *help;
    Range range = {};
    const char *fallback = nullptr;  // the default, as its help says it
    Shown shown = Shown::everywhere;
    const char *windowsHelp = nullptr;  // where the Windows build says it otherwise
};

// Takers for a row that only keeps its value in `field` of the target:
// a text, which must not be empty, or a number its range has checked.
template <auto field, class Target>
bool keepText(Target *target, const char *text, double)
{
    target->*field = text;
    return !(target->*field).empty();
}
template <auto field, class Target>
bool keepNumber(Target *target, const char *, double number)
{
    target->*field = static_cast<std::remove_reference_t<decltype(target->*field)>>(number);
    return true;
}

// Whether a row belongs to this build.
bool shownHere(Shown shown);

// An option's help, `help` and then its range ("-128 to 127", "0 < SEC <=
// 3600") and its default, on a line of their own where the help's last
// line, from `column`, has no room for them.
std::string withRange(const char *help, const Range &range, const char *value, const char *fallback,
                      std::size_t column);

// A range as the help writes it: "-128 to 127", "0 < SEC <= 3600" (with
// the option's `value` name); "" for text.
std::string rangeText(const Range &range, const char *value);

// Reads a value as `range` says; false when it is not in it.
bool readValue(const Range &range, const char *text, double *number);

// "option --port needs a value".
std::string needsAValue(const std::string &name);

// One option's lines in a tool's --help: `head` ("  --dt D", or several
// options "  --seed S, --noise DPS") and then its help, each line of
// `help` (lines apart by "\n") from column `column`; the first beside the
// head when the head leaves room for it, else on a line of its own.
std::string optionHelp(const std::string &head, const std::string &help, std::size_t column);

// The help of a table: its rows in order, each option's help from `column`.
template <class Target, std::size_t N>
std::string helpOf(const Option<Target> (&rows)[N], std::size_t column)
{
    std::string text;
    std::string head;  // options told together with the one after them
    for (const Option<Target> &row : rows) {
        if (!shownHere(row.shown)) {
            continue;
        }
        if (row.name == nullptr) {
            text += row.help;
            continue;
        }
        head += (head.empty() ? "  " : ", ") + std::string(row.name) +
                (row.value != nullptr ? std::string(" ") + row.value : "");
        if (row.help != nullptr) {
            bool windows = !shownHere(Shown::posixOnly);
            const char *help = windows && row.windowsHelp != nullptr ? row.windowsHelp : row.help;
            text += optionHelp(head, withRange(help, row.range, row.value, row.fallback, column),
                               column);
            head.clear();
        }
    }
    return text;
}

// Reads argv[1..] against a table: each option's value checked by its
// range and handed to its row. --help or -h alone gives help, --version
// alone version. Stops at the first argument that is no option, is
// unknown, lacks its value or has a bad value, and at --help with other
// arguments (error; *error says which, the text for an argument without
// "--" beginning with `notAnOption`; *bad is the row of a bad value).
template <class Target, std::size_t N>
ParseResult parse(const Option<Target> (&rows)[N], int argc, char **argv, const char *notAnOption,
                  Target *target, std::string *error, const Option<Target> **bad = nullptr)
{
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h" || name == "--version") {
            if (argc != 2) {
                *error = name + " takes no other arguments";
                return ParseResult::error;
            }
            return name == "--version" ? ParseResult::version : ParseResult::help;
        }
        if (name.rfind("--", 0) != 0) {
            *error = notAnOption + name;
            return ParseResult::error;
        }
        // "--name=value", or "--name" and the value as the next argument.
        std::size_t equals = name.find('=');
        bool valueIsNext = equals == std::string::npos;
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        const char *value = valueIsNext ? next : argv[i] + equals + 1;
        name = name.substr(0, equals);
        const Option<Target> *row = nullptr;
        for (const Option<Target> &candidate : rows) {
            if (candidate.name != nullptr && candidate.take != nullptr && name == candidate.name) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            *error = "unknown option " + name;
            return ParseResult::error;
        }
        if (row->value == nullptr) {
            // A flag: "--quick=no" must not quietly mean --quick.
            if (!valueIsNext) {
                *error = "option " + name + " takes no value";
                return ParseResult::error;
            }
            row->take(target, "", 0.0);
            continue;
        }
        if (value == nullptr) {
            *error = needsAValue(name);
            return ParseResult::error;
        }
        double number = 0.0;
        if (!readValue(row->range, value, &number) || !row->take(target, value, number)) {
            *error = "bad value for " + name + ": " + text::quoted(value, 60);
            if (bad != nullptr) {
                *bad = row;
            }
            return ParseResult::error;
        }
        i += valueIsNext ? 1 : 0;
    }
    return ParseResult::run;
}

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
