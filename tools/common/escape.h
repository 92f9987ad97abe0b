// Text from outside (a path, a device's name, a value given, a line of a
// log) as the tools show it: one escaping for all of them, so that no
// escape sequence or line end a text holds reaches the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace text {

// Printable ASCII as it is, backslashes too (so that a Windows path reads
// as one), every other byte as \xHH; beyond `limit` bytes cut, with "...".
std::string escaped(const std::string &bytes, std::size_t limit = std::string::npos);

// The bytes as a quoted text a person can read and copy: as escaped(),
// but CR, LF, tab, quote and backslash as \r \n \t \" \\; beyond `limit`
// bytes cut, saying how long the whole was: `wholeSize`, for bytes that are
// the head of a longer text, else their own size.
std::string quoted(const std::string &bytes, std::size_t limit = 64,
                   std::size_t wholeSize = std::string::npos);

// "1 exchange", "3 exchanges": `many` is `one` with an "s" unless given.
std::string counted(long count, const std::string &one, const std::string &many = "");

// A number as the block's log prints it (printf's %f).
std::string fixed(double value);

}  // namespace text
