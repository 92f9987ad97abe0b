// Small pieces of text that the commands share, and the tools' own
// escaping and figures (escape.h, statistics.h) under the names the
// commands use.
#pragma once

#include <string>

#include "escape.h"
#include "statistics.h"

namespace gcheck {

using stats::maximum;
using stats::median;
using text::escaped;
using text::quoted;

// Milliseconds: "0.05 ms", "1.70 ms", "261.5 ms".
std::string milliseconds(double ms);

// "1 exchange", "3 exchanges".
std::string counted(long count, const char *one, const char *many);

}  // namespace gcheck
