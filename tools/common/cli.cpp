#include "cli.h"
#include "escape.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

bool isOptionName(const std::string &name)
{
    return name.rfind("--", 0) == 0;
}

}  // namespace

ParseResult parseArguments(int argc, char **argv, const char *notAnOption, const FindOption &find,
                           std::string *error)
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
        std::string value;
        bool hasValue = false;
        bool valueIsNext = false;
        std::size_t equals = name.find('=');
        if (isOptionName(name) && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        } else if (i + 1 < argc) {
            value = argv[i + 1];
            hasValue = true;
            valueIsNext = true;
        }
        if (!isOptionName(name)) {
            *error = notAnOption + name;
            return ParseResult::error;
        }
        TakeValue take = find(name);
        if (!take) {
            *error = "unknown option " + name;
            return ParseResult::error;
        }
        if (!hasValue) {
            *error = "option " + name + " needs a value";
            return ParseResult::error;
        }
        if (!take(value.c_str())) {
            *error = "bad value for " + name + ": " + text::quoted(value, 60);
            return ParseResult::error;
        }
        if (valueIsNext) {
            ++i;
        }
    }
    return ParseResult::run;
}

std::string optionHelp(const std::string &head, const char *help, std::size_t column)
{
    std::string text = head;
    if (text.size() + 2 > column) {
        text += "\n";
        text.append(column, ' ');
    } else {
        text.append(column - text.size(), ' ');
    }
    for (const char *c = help; *c != '\0'; ++c) {
        text += *c;
        if (*c == '\n') {
            text.append(column, ' ');
        }
    }
    return text + "\n";
}

std::string versionText(const char *tool)
{
    return std::string(tool) + " " + GYROTAP_VERSION + "\n";
}

bool parseLong(const char *text, long low, long high, long *value)
{
    errno = 0;
    char *end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

bool parseDouble(const char *text, double *value)
{
    char *end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0') {
        return false;
    }
    *value = parsed;
    return true;
}

bool parseFiniteDouble(const char *text, double *value)
{
    errno = 0;
    double parsed = 0.0;
    if (!parseDouble(text, &parsed) || errno != 0 || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

}  // namespace cli
