// The exchanges of a block's log drawn with gnuplot: rate and angle over
// step time, and the round trip over the exchanges, each series reduced to
// what the picture can show.
#pragma once

#include <string>

#include "log_report.h"

namespace gcheck {

// Runs gnuplot and writes it the script, with the data inline (so that no
// file is left behind), as it is made; gnuplot's own output goes to stderr
// so that stdout holds the report alone. False with a message when gnuplot
// failed.
bool drawLogPlot(const std::string &gnuplot, const std::string &pngPath, const std::string &title,
                 const LogReport &log, std::string *error);

}  // namespace gcheck
