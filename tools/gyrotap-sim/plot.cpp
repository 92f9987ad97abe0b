#include "plot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "csv_output.h"
#include "gnuplot.h"
#include "platform.h"

namespace gsim {

namespace {

const char kPngTerminal[] =
    "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
    "  set terminal pngcairo size 1000,720 font 'sans,10'\n"
    "} else {\n"
    "  set terminal png size 1000,720\n"
    "}\n";
const char kSvgTerminal[] = "set terminal svg size 1000,720 font 'sans,10'\n";

std::string gnuplotProgram()
{
    return findProgram("gnuplot");
}

std::string gnuplotMissing()
{
    return std::string("gnuplot is not installed, so no plot can be drawn (") + gnuplotHint() + ")";
}

// A wrap of the angle from near +180 to near -180 (or back) is not motion:
// the line is broken there instead of drawn across the plot.
const double WRAP_JUMP_DEGREES = 180.0;

double valueOf(const PlotPoint &point, bool angle)
{
    return angle ? point.angle : point.rate;
}

// A value as gnuplot reads it: NaN (and so a gap in the line) for
// everything that is not finite.
std::string dataNumber(double value)
{
    return std::isfinite(value) ? formatNumber(value) : std::string("NaN");
}

// Step time and rate (or angle), one data block a run, two blank lines
// apart, so that "index" picks a run.
std::string dataBlock(const char *name, const std::vector<PlotPoint> &points, bool angle)
{
    std::string block = std::string(name) + " << EOD\n";
    long current = 0;
    double previous = 0.0;
    for (const PlotPoint &point : points) {
        double value = valueOf(point, angle);
        if (point.run != current && current != 0) {
            block += "\n\n";
        } else if (angle && current != 0 && std::fabs(value - previous) > WRAP_JUMP_DEGREES) {
            block += "\n";
        }
        current = point.run;
        previous = value;
        block += dataNumber(point.stepTime) + " " + dataNumber(value) + "\n";
    }
    return block + "EOD\n";
}

// The range of the finite step times; false when there is none.
bool stepTimeRange(const std::vector<PlotPoint> &points, double *low, double *high)
{
    bool any = false;
    for (const PlotPoint &point : points) {
        if (!std::isfinite(point.stepTime)) {
            continue;
        }
        *low = any ? std::fmin(*low, point.stepTime) : point.stepTime;
        *high = any ? std::fmax(*high, point.stepTime) : point.stepTime;
        any = true;
    }
    return any;
}

// Whether the panel has one point to draw: gnuplot refuses to draw a plot
// whose every point is undefined.
bool anyFinite(const std::vector<PlotPoint> &points, bool angle)
{
    for (const PlotPoint &point : points) {
        if (std::isfinite(point.stepTime) && std::isfinite(valueOf(point, angle))) {
            return true;
        }
    }
    return false;
}

// An empty panel: fixed ranges, so that gnuplot draws the frame, and a note.
std::string emptyPanel(const std::vector<PlotPoint> &points, bool angle)
{
    double low = 0.0;
    double high = 1.0;
    if (!stepTimeRange(points, &low, &high)) {
        low = 0.0;
        high = 1.0;
    } else if (low == high) {
        low -= 0.5;
        high += 0.5;
    }
    std::string note = points.empty() ? "no steps"
                                      : std::string("no reading: every ") + (angle ? "angle" : "rate") + " is NaN";
    std::string panel = "set xrange [" + formatNumber(low) + ":" + formatNumber(high) + "]\n";
    if (!angle) {
        panel += "set yrange [-1:1]\n";
    }
    panel += "set label 1 " + gnuplotQuoted(note) + " at graph 0.5,0.5 center\n";
    panel += "plot NaN notitle\n";
    panel += "unset label 1\nset autoscale x\n";
    return panel;
}

std::string panel(const char *data, const std::vector<PlotPoint> &points, long runs, bool angle)
{
    if (!anyFinite(points, angle)) {
        return emptyPanel(points, angle);
    }
    std::string each = runs > 1 ? "for [i=0:" + std::to_string(runs - 1) + "] " : "";
    std::string index = runs > 1 ? " index i" : "";
    std::string name = runs > 1 ? "title sprintf('run %d', i+1)" : "notitle";
    return std::string("plot ") + each + data + index + " using 1:2 with lines lw 1.5 " + name + "\n";
}

}  // namespace

bool checkPlot(const std::string &path, std::string *error, bool *usage)
{
    *usage = false;
    if (gnuplotProgram().empty()) {
        *error = gnuplotMissing();
        return false;
    }
    *usage = true;
    std::error_code failed;
    std::filesystem::file_status status = std::filesystem::status(path, failed);
    bool existed = std::filesystem::exists(status);
    if (existed && !std::filesystem::is_regular_file(status)) {
        *error = "cannot draw the plot into " + path + ": not a regular file";
        return false;
    }
    // Opened as gnuplot will open it, but without emptying it; a file made
    // only for the look goes again.
    FILE *file = std::fopen(path.c_str(), existed ? "ab" : "wb");
    if (file == nullptr) {
        *error = "cannot draw the plot into " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    if (!existed) {
        std::remove(path.c_str());
    }
    *usage = false;
    return true;
}

std::string plotScript(const std::string &path, PlotFormat format, const std::vector<PlotPoint> &points, long runs,
                       const std::string &title)
{
    std::string script = format == PlotFormat::svg ? kSvgTerminal : kPngTerminal;
    script += "set output " + gnuplotQuoted(path) + "\n";
    script += dataBlock("$rate", points, false);
    script += dataBlock("$angle", points, true);
    script += "set multiplot layout 2,1 title " + gnuplotQuoted(title) + "\n";
    script += "set grid\nset key top right\nset xlabel 'step time (s)'\n";
    script += "set ylabel 'rate (deg/s)'\n";
    script += panel("$rate", points, runs, false);
    script += "set ylabel 'angle (deg)'\nset yrange [-180:180]\nset ytics 90\n";
    script += panel("$angle", points, runs, true);
    script += "unset multiplot\nset output\n";
    return script;
}

bool drawPlot(const std::string &path, PlotFormat format, const std::vector<PlotPoint> &points, long runs,
              const std::string &title, std::string *error)
{
    std::string gnuplot = gnuplotProgram();
    if (gnuplot.empty()) {
        *error = gnuplotMissing();
        return false;
    }
    std::string failure;
    if (!runWithInput(gnuplot, plotScript(path, format, points, runs, title), &failure)) {
        *error = "the plot failed: " + failure + "; " + path + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gsim
