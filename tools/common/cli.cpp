/*
 * Turns an option's Range into both the help text that states it and the check that enforces it,
 * so the two agree. withRange() joins the text from rangeText() and the default to the help, and
 * optionHelp() then lays the result out in columns. readValue() applies the same Range to what the
 * user typed, through parseLong() or parseFiniteDouble(). No state is kept between calls.
 */
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// A bound as the help writes it: "-128", "3600", "0.5".
std::string bound(double value)
{
    char text[32];
    // %g drops trailing zeros, so 3600.0 gives "3600", and 15 digits keep 0.1 from showing its
    // binary rounding.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

Range whole(long low, long high)
{
    return Range{Range::whole, (double)low, (double)high, false};
}

Range real(double low, double high)
{
    return Range{Range::real, low, high, false};
}

Range above(double low, double high)
{
    return Range{Range::real, low, high, true};
}

bool shownHere(Shown shown)
{
#if defined(_WIN32)
    return shown != Shown::posixOnly;
#else
    return shown != Shown::windowsOnly;
#endif
}

std::string withRange(const char *help, const Range &range, const char *value, const char *fallback,
                      std::size_t column)
{
    const std::size_t WIDTH = 79;
    std::string text = help;
    std::string bounds = rangeText(range, value);
    std::string said = fallback != nullptr ? std::string("(default ") + fallback + ")" : "";
    std::string tail = bounds.empty() ? said : said.empty() ? bounds : bounds + " " + said;
    if (tail.empty()) {
        return text;
    }
    // npos + 1 is 0: a help of one line is its last.
    std::size_t lastLine = text.size() - (text.rfind('\n') + 1);
    std::string joint = bounds.empty() ? " " : ", ";
    // find() gives npos for a tail of one line, and min() turns that into the tail's whole length.
    std::size_t tailFirstLine = std::min(tail.find('\n'), tail.size());
    // With column 24, a last line of 31 and the tail "0 to 3600 (default 60)", 24 + 31 + 2 + 22 =
    // 79 still fits; one character more moves the tail to its own line.
    if (column + lastLine + joint.size() + tailFirstLine <= WIDTH) {
        return text + joint + tail;
    }
    return text + (bounds.empty() ? "" : ",") + "\n" + tail;
}

std::string rangeText(const Range &range, const char *value)
{
    if (range.kind == Range::text) {
        return {};
    }
    return range.lowExcluded ? bound(range.low) + " < " + value + " <= " + bound(range.high)
                             : bound(range.low) + " to " + bound(range.high);
}

bool readValue(const Range &range, const char *text, double *number)
{
    *number = 0.0;
    if (range.kind == Range::whole) {
        long value = 0;
        bool ok = parseLong(text, (long)range.low, (long)range.high, &value);
        *number = (double)value;
        return ok;
    }
    if (range.kind == Range::real) {
        return parseFiniteDouble(text, number) &&
               (range.lowExcluded ? *number > range.low : *number >= range.low) &&
               *number <= range.high;
    }
    return true;
}

std::string needsAValue(const std::string &name)
{
    return "option " + name + " needs a value";
}

std::string optionHelp(const std::string &head, const std::string &help, std::size_t column)
{
    std::string text = head;
    // At least two spaces part head and help: for column 24 a head of 22 characters stays beside
    // its help, one of 23 does not.
    if (text.size() + 2 > column) {
        text += "\n";
        text.append(column, ' ');
    } else {
        text.append(column - text.size(), ' ');
    }
    for (char c : help) {
        text += c;
        if (c == '\n') {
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
    // strtol sets errno on overflow but never clears it, so an old error would reject a good
    // number. Empty text shows as end == text, and "12x" as a leftover at *end.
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
    // Cleared here because parseDouble() leaves errno to its caller. errno then catches "1e999",
    // while isfinite() catches "inf" and "nan", which strtod accepts without an error.
    errno = 0;
    double parsed = 0.0;
    if (!parseDouble(text, &parsed) || errno != 0 || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

}  // namespace cli
