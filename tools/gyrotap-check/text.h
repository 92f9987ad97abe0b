// Small pieces of text and arithmetic that the commands share.
#pragma once

#include <string>
#include <vector>

namespace gcheck {

// Bytes as a quoted text a person can read and copy: printable ASCII as it
// is, CR, LF, tab, quote and backslash as \r \n \t \" \\, any other byte as
// \xHH. Beyond `limit` bytes the text is cut and says how long it was.
std::string quoted(const std::string &bytes, size_t limit = 64);

// Text from outside (a path, a link's target, a device's name) as it may
// be printed on a terminal: printable ASCII as it is, backslashes too (so
// that a Windows path reads as one), every other byte as \xHH, so that
// no escape sequence or line end it holds reaches the terminal.
std::string escaped(const std::string &bytes);

// Milliseconds: "0.05 ms", "1.70 ms", "261.5 ms".
std::string milliseconds(double ms);

// The median and the nearest-rank percentile of the values (not empty).
double median(std::vector<double> values);
double percentile(std::vector<double> values, double percent);
double maximum(const std::vector<double> &values);

// "1 exchange", "3 exchanges".
std::string counted(long count, const char *one, const char *many);

}  // namespace gcheck
