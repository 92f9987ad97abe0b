#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {

bool isOptionName(const std::string &name)
{
    return name.rfind("--", 0) == 0;
}

Option readOption(int argc, char **argv, int i)
{
    Option option;
    option.name = argv[i];
    std::size_t equals = option.name.find('=');
    if (isOptionName(option.name) && equals != std::string::npos) {
        option.value = option.name.substr(equals + 1);
        option.name.erase(equals);
        option.hasValue = true;
    } else if (i + 1 < argc) {
        option.value = argv[i + 1];
        option.hasValue = true;
        option.valueIsNext = true;
    }
    return option;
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
