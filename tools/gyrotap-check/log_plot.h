// The exchanges of a block's log drawn with gnuplot: rate and angle over
// step time, and the round trip over the exchanges.
#pragma once

#include <string>

#include "log_reader.h"

namespace gcheck {

#if defined(_WIN32)
constexpr char GNUPLOT_NAME[] = "gnuplot.exe";
#else
constexpr char GNUPLOT_NAME[] = "gnuplot";
#endif

// The gnuplot script, its data inline so that no file is left behind.
std::string logPlotScript(const std::string &pngPath, const std::string &title,
                          const ParsedLog &log);

// Runs gnuplot on it, its own output sent to stderr so that stdout holds
// the report alone. False with a message when gnuplot failed.
bool drawLogPlot(const std::string &gnuplot, const std::string &pngPath, const std::string &title,
                 const ParsedLog &log, std::string *error);

}  // namespace gcheck
