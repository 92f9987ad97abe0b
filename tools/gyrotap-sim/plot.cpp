#include "plot.h"

#include <cmath>
#include <cstdio>

#include "csv_output.h"
#include "platform.h"

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

namespace gsim {

namespace {

// gnuplot's single-quoted strings take a quote as two.
std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

const char kTerminal[] =
    "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
    "  set terminal pngcairo size 1000,720 font 'sans,10'\n"
    "} else {\n"
    "  set terminal png size 1000,720\n"
    "}\n";

}  // namespace

namespace {

// A wrap of the angle from near +180 to near -180 (or back) is not motion:
// the line is broken there instead of drawn across the plot.
const double WRAP_JUMP_DEGREES = 180.0;

// Step time and rate (or angle), one data block a run, two blank lines
// apart, so that "index" picks a run.
std::string dataBlock(const char *name, const std::vector<PlotPoint> &points, bool angle)
{
    std::string block = std::string(name) + " << EOD\n";
    long current = 0;
    double previous = 0.0;
    for (const PlotPoint &point : points) {
        double value = angle ? point.angle : point.rate;
        if (point.run != current && current != 0) {
            block += "\n\n";
        } else if (angle && current != 0 && std::fabs(value - previous) > WRAP_JUMP_DEGREES) {
            block += "\n";
        }
        current = point.run;
        previous = value;
        block += formatNumber(point.stepTime) + " " + formatNumber(value) + "\n";
    }
    return block + "EOD\n";
}

}  // namespace

std::string plotScript(const std::string &pngPath, const std::vector<PlotPoint> &points, long runs,
                       const std::string &title)
{
    std::string script = kTerminal;
    script += "set output " + quoted(pngPath) + "\n";
    script += dataBlock("$rate", points, false);
    script += dataBlock("$angle", points, true);
    script += "set multiplot layout 2,1 title " + quoted(title) + "\n";
    script += "set grid\nset key top right\nset xlabel 'step time (s)'\n";
    std::string each = runs > 1 ? "for [i=0:" + std::to_string(runs - 1) + "] " : "";
    std::string index = runs > 1 ? " index i" : "";
    std::string name = runs > 1 ? "title sprintf('run %d', i+1)" : "notitle";
    script += "set ylabel 'rate (deg/s)'\n";
    script += "plot " + each + "$rate" + index + " using 1:2 with lines lw 1.5 " + name + "\n";
    script += "set ylabel 'angle (deg)'\nset yrange [-180:180]\nset ytics 90\n";
    script += "plot " + each + "$angle" + index + " using 1:2 with lines lw 1.5 " + name + "\n";
    script += "unset multiplot\nset output\n";
    return script;
}

bool drawPlot(const std::string &pngPath, const std::vector<PlotPoint> &points, long runs,
              const std::string &title, std::string *error)
{
    std::string gnuplot = findProgram("gnuplot");
    if (gnuplot.empty()) {
        *error = "gnuplot is not installed, so no plot was drawn (Debian: apt-get install gnuplot-nox)";
        return false;
    }
    if (points.empty()) {
        *error = "no steps to plot";
        return false;
    }
    std::string command = "\"" + gnuplot + "\"";
    FILE *pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        *error = "cannot run " + gnuplot;
        return false;
    }
    std::string script = plotScript(pngPath, points, runs, title);
    std::fwrite(script.data(), 1, script.size(), pipe);
    int status = pclose(pipe);
    if (status != 0) {
        *error = "gnuplot failed (status " + std::to_string(status) + "); " + pngPath + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gsim
