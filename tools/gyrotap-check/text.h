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
using text::counted;
using text::escaped;
using text::fixed;
using text::quoted;

// Milliseconds: "0.05 ms", "1.70 ms", "261.5 ms".
std::string milliseconds(double ms);

}  // namespace gcheck
