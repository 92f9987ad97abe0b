#include "plot.h"

#include <cmath>

#include "csv_output.h"
#include "gnuplot.h"
#include "os.h"

namespace gsim {

namespace {

std::string gnuplotMissing()
{
    return std::string("gnuplot is not installed, so no plot can be drawn (") +
           gnuplotInstallHint() + ")";
}

const plot::Reduction &seriesOf(const PlotSeries::Run &run, bool angle)
{
    return angle ? run.angle : run.rate;
}

// A value as gnuplot reads it: NaN (and so a gap in the line) for
// everything that is not finite.
std::string dataNumber(double value)
{
    return std::isfinite(value) ? formatNumber(value) : std::string("NaN");
}

// Step time and rate (or angle), one data block a run, two blank lines
// apart, so that "index" picks a run.
void writeDataBlock(GnuplotScript *feed, const char *name, const PlotSeries &series, bool angle)
{
    feed->write(std::string(name) + " << EOD\n");
    for (const PlotSeries::Run &run : series.runs) {
        if (&run != &series.runs.front()) {
            feed->write("\n\n");
        }
        bool first = true;
        double previous = 0.0;
        for (const plot::Point &point : seriesOf(run, angle).points()) {
            if (angle && !first && angleWraps(previous, point.y)) {
                feed->write("\n");
            }
            first = false;
            previous = point.y;
            feed->write(dataNumber(point.x) + " " + dataNumber(point.y) + "\n");
        }
    }
    feed->write("EOD\n");
}

// The range of the finite step times; false when there is none.
bool stepTimeRange(const PlotSeries &series, double *low, double *high)
{
    bool any = false;
    for (const PlotSeries::Run &run : series.runs) {
        for (const plot::Point &point : run.rate.points()) {
            *low = any ? std::fmin(*low, point.x) : point.x;
            *high = any ? std::fmax(*high, point.x) : point.x;
            any = true;
        }
    }
    return any;
}

// Whether the panel has one point to draw: gnuplot refuses to draw a plot
// whose every point is undefined.
bool anyFinite(const PlotSeries &series, bool angle)
{
    for (const PlotSeries::Run &run : series.runs) {
        for (const plot::Point &point : seriesOf(run, angle).points()) {
            if (std::isfinite(point.y)) {
                return true;
            }
        }
    }
    return false;
}

// An empty panel: fixed ranges, so that gnuplot draws the frame, and a note.
std::string emptyPanel(const PlotSeries &series, bool angle)
{
    double low = 0.0;
    double high = 1.0;
    // A series keeps every step whose step time is finite.
    bool steps = stepTimeRange(series, &low, &high);
    if (steps && low == high) {
        low -= 0.5;
        high += 0.5;
    }
    std::string note =
        !steps ? "no steps"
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

std::string panel(const char *data, const PlotSeries &series, bool angle)
{
    if (!anyFinite(series, angle)) {
        return emptyPanel(series, angle);
    }
    long runs = (long)series.runs.size();
    std::string each = runs > 1 ? "for [i=0:" + std::to_string(runs - 1) + "] " : "";
    std::string index = runs > 1 ? " index i" : "";
    std::string name = runs > 1 ? "title sprintf('run %d', i+1)" : "notitle";
    if (runs > 1 && !series.names.empty()) {
        name = "title word(" + gnuplotQuoted(series.names) + ", i+1)";
    }
    return std::string("plot ") + each + data + index + " using 1:2 with lines lw 1.5 " + name +
           "\n";
}

}  // namespace

bool checkPlot(const std::string &path, std::string *error, bool *usage)
{
    *usage = false;
    if (findGnuplot().empty()) {
        *error = gnuplotMissing();
        return false;
    }
    os::FileRefusal why;
    if (!os::canWriteFile(path, &why)) {
        *error = "cannot draw the plot into " + path + ": " +
                 (why.kind.empty() ? why.error : "not a regular file");
        *usage = true;
        return false;
    }
    return true;
}

void PlotSeries::add(long run, double stepTime, double rate, double angle)
{
    while ((long)runs.size() < run) {
        runs.emplace_back();
    }
    runs[run - 1].rate.add(stepTime, rate);
    runs[run - 1].angle.add(stepTime, angle);
}

bool drawPlot(const std::string &path, const PlotSeries &series, const std::string &title,
              std::string *error)
{
    std::string program = findGnuplot();
    if (program.empty()) {
        *error = gnuplotMissing();
        return false;
    }
    GnuplotScript script;
    std::string failure;
    if (!script.start(program, &failure)) {
        *error = "the plot failed: " + failure;
        return false;
    }
    script.begin(plotFileOf(path), path, 1000, 720);
    writeDataBlock(&script, "$rate", series, false);
    writeDataBlock(&script, "$angle", series, true);
    script.write("set multiplot layout 2,1 title " + gnuplotQuoted(title) + "\n");
    // The key beside the panel, where it covers none of the data.
    script.write("set grid\nset key outside right top\nset xlabel 'step time (s)'\n");
    script.write("set ylabel 'rate (deg/s)'\n");
    script.write(panel("$rate", series, false));
    script.write("set ylabel 'angle (deg)'\nset yrange [-180:180]\nset ytics 90\n");
    script.write(panel("$angle", series, true));
    script.write("unset multiplot\nset output\n");
    if (!script.finish(&failure)) {
        *error = "the plot failed: " + failure + "; " + path + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gsim
