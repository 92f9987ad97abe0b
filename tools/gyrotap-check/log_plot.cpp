#include "log_plot.h"

#include <cmath>
#include <cstdio>

#include "gnuplot.h"

namespace gcheck {

namespace {

// A value gnuplot leaves out (a NaN output, a gap) is "?", its missing mark.
std::string value(double number, const char *format)
{
    // Infinity is treated as NaN is. The mark must match the "set datafile missing" setting that
    // drawLogPlot() passes to begin().
    if (!std::isfinite(number)) {
        return "?";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// One data block: x and y a line; for an angle, a blank line (a break in
// the line drawn) where it wraps, as gyrotap-sim's plot breaks it.
void writeData(GnuplotScript *script, const char *name, const plot::Reduction &series,
               const char *xFormat, const char *yFormat, bool angle = false)
{
    script->write(std::string(name) + " << EOD\n");
    bool first = true;
    double previous = 0.0;
    for (const plot::Point &point : series.points()) {
        if (angle && !first && angleWraps(previous, point.y)) {
            script->write("\n");
        }
        first = false;
        previous = point.y;
        script->write(value(point.x, xFormat) + " " + value(point.y, yFormat) + "\n");
    }
    script->write("EOD\n");
}

}  // namespace

bool drawLogPlot(const std::string &gnuplot, const std::string &pngPath, const std::string &title,
                 const LogReport &log, std::string *error)
{
    if (log.exchanges() == 0) {
        *error = "no exchanges in the log, so no plot was drawn";
        return false;
    }
    // gnuplot is run without a shell, and nothing of it reaches stdout,
    // which holds the report alone.
    GnuplotScript script;
    std::string failure;
    if (!script.start(gnuplot, &failure)) {
        *error = "gnuplot failed (" + failure + ")";
        return false;
    }
    script.begin(plotFileOf(pngPath), pngPath, 1000, 900, "set datafile missing '?'\n");
    writeData(&script, "$rate", log.rates(), "%.6f", "%.6f");
    writeData(&script, "$angle", log.angles(), "%.6f", "%.6f", true);
    writeData(&script, "$trip", log.roundTrips(), "%.0f", "%.0f");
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
    script.write(panels);
    if (!script.finish(&failure)) {
        *error = "gnuplot failed (" + failure + "); " + pngPath + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gcheck
