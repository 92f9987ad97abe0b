// Draws rate and angle over step time into a PNG with gnuplot.
#pragma once

#include <string>
#include <vector>

namespace gsim {

struct PlotPoint {
    long run = 1;
    double stepTime = 0.0;
    double rate = 0.0;
    double angle = 0.0;
};

// The gnuplot script for `points` (in run order), with the data inline, so
// that no file is left behind.
std::string plotScript(const std::string &pngPath, const std::vector<PlotPoint> &points, long runs,
                       const std::string &title);

// Runs gnuplot on the script. False and a message when gnuplot is missing
// or failed.
bool drawPlot(const std::string &pngPath, const std::vector<PlotPoint> &points, long runs,
              const std::string &title, std::string *error);

}  // namespace gsim
