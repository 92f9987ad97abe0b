#include "log_plot.h"

#include <cmath>
#include <cstdio>

#include "gnuplot.h"
#include "os.h"

namespace gcheck {

namespace {

// A value gnuplot leaves out (a NaN output, a gap) is "?", its missing mark.
std::string value(double number, const char *format)
{
    if (!std::isfinite(number)) {
        return "?";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// One data block: x and y a line, written to gnuplot a block of lines at
// a time.
bool writeData(os::ProgramInput *gnuplot, const char *name, const plot::Reduction &series,
               const char *xFormat, const char *yFormat)
{
    std::string text = std::string(name) + " << EOD\n";
    for (const plot::Point &point : series.points()) {
        text += value(point.x, xFormat) + " " + value(point.y, yFormat) + "\n";
        if (text.size() > 60000) {
            if (!gnuplot->write(text)) {
                return false;
            }
            text.clear();
        }
    }
    return gnuplot->write(text + "EOD\n");
}

}  // namespace

bool drawLogPlot(const std::string &gnuplot, const std::string &pngPath, const std::string &title,
                 const LogReader &log, std::string *error)
{
    if (log.exchanges() == 0) {
        *error = "no exchanges in the log, so no plot was drawn";
        return false;
    }
    // gnuplot is run without a shell, and nothing of it reaches stdout,
    // which holds the report alone.
    os::ProgramInput run;
    std::string failure;
    if (!run.start(gnuplot, &failure)) {
        *error = "gnuplot failed (" + failure + ")";
        return false;
    }
    std::string head = plotFileOf(pngPath) == PlotFile::svg
                           ? "set terminal svg size 1000,900 font 'sans,10'\n"
                           : "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
                             "  set terminal pngcairo size 1000,900 font 'sans,10'\n"
                             "} else {\n"
                             "  set terminal png size 1000,900\n"
                             "}\n";
    head += "set datafile missing '?'\n";
    head += "set output " + gnuplotQuoted(pngPath) + "\n";
    bool fed = run.write(head) && writeData(&run, "$rate", log.rates(), "%.6f", "%.6f") &&
               writeData(&run, "$angle", log.angles(), "%.6f", "%.6f") &&
               writeData(&run, "$trip", log.roundTrips(), "%.0f", "%.0f");
    std::string panels = "set multiplot layout 3,1 title " + gnuplotQuoted(title) + "\n";
    panels += "set grid\nunset key\n";
    panels += "set xlabel 'step time (s)'\nset ylabel 'rate (deg/s)'\n";
    panels += "plot $rate using 1:2 with linespoints pt 7 ps 0.3\n";
    panels +=
        "set ylabel 'angle (deg, before the run''s zero)'\nset yrange [-180:180]\nset ytics 90\n";
    panels += "plot $angle using 1:2 with linespoints pt 7 ps 0.3\n";
    panels += "set autoscale y\nset ytics autofreq\n";
    panels += "set xlabel 'exchange'\nset ylabel 'round trip (ms)'\n";
    panels += "plot $trip using 1:2 with impulses\n";
    panels += "unset multiplot\nset output\n";
    fed = fed && run.write(panels);
    if (!run.finish(&failure) || !fed) {
        *error = "gnuplot failed (" +
                 (failure.empty() ? std::string("it took not all of its input") : failure) + "); " +
                 pngPath + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gcheck
