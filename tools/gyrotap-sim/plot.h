// Draws rate and angle over step time with gnuplot, as PNG or SVG.
#pragma once

#include <string>
#include <vector>

#include "plot_reduction.h"

namespace gsim {

// Rate and angle over step time, one series of each a run, each reduced
// as the rows come to what the picture can show, so that a run of any
// length is plotted in the same small memory.
struct PlotSeries {
    struct Run {
        plot::Reduction rate;
        plot::Reduction angle;
    };
    std::vector<Run> runs;  // run 1 first
    // The key's name of each series instead of "run N", one word each,
    // spaces between.
    std::string names;

    void add(long run, double stepTime, double rate, double angle);
};

// What is checked before a run, so that a plot that cannot be drawn is
// said at once and not after the whole run: gnuplot is found, and the file
// can be written (it is left as it was). False and a message otherwise;
// *usage tells a bad path (a bad command line) from a missing gnuplot.
bool checkPlot(const std::string &path, std::string *error, bool *usage);

// Runs gnuplot and writes it the script for `path` (PNG or SVG by its
// extension) as it is made, the data inline (so that no file is left
// behind) and the runs in order. A panel with no finite value at all is
// drawn empty, with a note. False and a message when gnuplot is missing or
// failed.
bool drawPlot(const std::string &path, const PlotSeries &series, const std::string &title,
              std::string *error);

}  // namespace gsim
