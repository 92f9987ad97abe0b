#include "log_plot.h"

#include <cstdio>

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

namespace gcheck {

namespace {

// gnuplot's single-quoted strings take a quote as two.
std::string gnuplotText(const std::string &text)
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
        "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
        "  set terminal pngcairo size 1000,900 font 'sans,10'\n"
        "} else {\n"
        "  set terminal png size 1000,900\n"
        "}\n"
        "set datafile missing '?'\n";
    script += "set output " + gnuplotText(pngPath) + "\n";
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
    script += "set multiplot layout 3,1 title " + gnuplotText(title) + "\n";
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
    std::string command = "\"" + gnuplot + "\" 1>&2";
    FILE *pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        *error = "cannot run " + gnuplot;
        return false;
    }
    std::string script = logPlotScript(pngPath, title, log);
    std::fwrite(script.data(), 1, script.size(), pipe);
    int status = pclose(pipe);
    if (status != 0) {
        *error = "gnuplot failed (status " + std::to_string(status) + "); " + pngPath +
                 " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gcheck
