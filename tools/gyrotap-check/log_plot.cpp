#include "log_plot.h"

#include <cstdio>

#include "gnuplot.h"
#include "os.h"

namespace gcheck {

namespace {

// A value gnuplot leaves out (a NaN output) is "?", its missing mark.
std::string value(const std::string &text, bool reading)
{
    return reading ? text : std::string("?");
}

}  // namespace

std::string logPlotScript(const std::string &pngPath, const std::string &title,
                          const ParsedLog &log)
{
    std::string script =
        plotFileOf(pngPath) == PlotFile::svg
            ? "set terminal svg size 1000,900 font 'sans,10'\n"
            : "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
              "  set terminal pngcairo size 1000,900 font 'sans,10'\n"
              "} else {\n"
              "  set terminal png size 1000,900\n"
              "}\n";
    script += "set datafile missing '?'\n";
    script += "set output " + gnuplotQuoted(pngPath) + "\n";
    script += "$exchanges << EOD\n";
    long number = 0;
    for (const LogExchange &exchange : log.exchanges) {
        char trip[32];
        std::snprintf(trip, sizeof trip, "%.0f", exchange.roundTripMs);
        script += std::to_string(++number) + " " + exchange.stepTimeText + " " +
                  value(exchange.rateText, exchange.reading) + " " +
                  value(exchange.angleText, exchange.reading) + " " + trip + "\n";
    }
    script += "EOD\n";
    script += "set multiplot layout 3,1 title " + gnuplotQuoted(title) + "\n";
    script += "set grid\nunset key\n";
    script += "set xlabel 'step time (s)'\nset ylabel 'rate (deg/s)'\n";
    script += "plot $exchanges using 2:3 with linespoints pt 7 ps 0.3\n";
    script += "set ylabel 'angle (deg, before the run''s zero)'\nset yrange [-180:180]\nset ytics 90\n";
    script += "plot $exchanges using 2:4 with linespoints pt 7 ps 0.3\n";
    script += "set autoscale y\nset ytics autofreq\n";
    script += "set xlabel 'exchange'\nset ylabel 'round trip (ms)'\n";
    script += "plot $exchanges using 1:5 with impulses\n";
    script += "unset multiplot\nset output\n";
    return script;
}

bool drawLogPlot(const std::string &gnuplot, const std::string &pngPath, const std::string &title,
                 const ParsedLog &log, std::string *error)
{
    if (log.exchanges.empty()) {
        *error = "no exchanges in the log, so no plot was drawn";
        return false;
    }
    // gnuplot is run without a shell, and nothing of it reaches stdout,
    // which holds the report alone.
    std::string failure;
    if (!os::runWithInput(gnuplot, logPlotScript(pngPath, title, log), &failure)) {
        *error = "gnuplot failed (" + failure + "); " + pngPath + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gcheck
