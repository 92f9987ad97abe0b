// Draws rate and angle over step time with gnuplot, as PNG or SVG.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace gsim {

struct PlotPoint {
    long run = 1;
    double stepTime = 0.0;
    double rate = 0.0;
    double angle = 0.0;
};

// What is checked before a run, so that a plot that cannot be drawn is
// said at once and not after the whole run: gnuplot is found, and the file
// can be written (it is left as it was). False and a message otherwise;
// *usage tells a bad path (a bad command line) from a missing gnuplot.
bool checkPlot(const std::string &path, std::string *error, bool *usage);

// The gnuplot script for `points` (in run order), with the data inline, so
// that no file is left behind. A panel with no finite value at all is drawn
// empty, with a note.
std::string plotScript(const std::string &path, PlotFormat format, const std::vector<PlotPoint> &points, long runs,
                       const std::string &title);

// Runs gnuplot on the script. False and a message when gnuplot is missing
// or failed.
bool drawPlot(const std::string &path, PlotFormat format, const std::vector<PlotPoint> &points, long runs,
              const std::string &title, std::string *error);

}  // namespace gsim
