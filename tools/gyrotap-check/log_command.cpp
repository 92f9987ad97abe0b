// `gyrotap-check log debug.txt`: what a block's log says happened, and
// with --plot its exchanges drawn with gnuplot: rate and angle over step
// time, and the round trip over the exchanges, each series reduced to what
// the picture can show.

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "commands.h"
#include "log_report.h"
#include "gnuplot.h"
#include "os.h"
#include "escape.h"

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

// One data block: x and y a line, both in `format`; for an angle, a blank
// line (a break in the line drawn) where it wraps, as gyrotap-sim's plot
// breaks it.
void writeData(GnuplotScript *script, const char *name, const plot::Reduction &series,
               const char *format, bool angle = false)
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
        script->write(value(point.x, format) + " " + value(point.y, format) + "\n");
    }
    script->write("EOD\n");
}

// Runs gnuplot, without a shell, and writes it the script, with the data
// inline (so that no file is left behind), as it is made; gnuplot's own
// output goes to stderr so that stdout holds the report alone. False with
// a message when gnuplot failed.
bool drawLogPlot(const std::string &gnuplot, const std::string &pngPath, const std::string &title,
                 const LogReport &log, std::string *error)
{
    if (log.exchanges() == 0) {
        *error = "no exchanges in the log, so no plot was drawn";
        return false;
    }
    GnuplotScript script;
    std::string failure;
    if (!script.start(gnuplot, &failure)) {
        *error = "gnuplot failed (" + failure + ")";
        return false;
    }
    script.begin(plotFileOf(pngPath), pngPath, 1000, 900, "set datafile missing '?'\n");
    writeData(&script, "$rate", log.rates(), "%.6f");
    writeData(&script, "$angle", log.angles(), "%.6f", true);
    writeData(&script, "$trip", log.roundTrips(), "%.0f");
    script.write("set multiplot layout 3,1 title " + gnuplotQuoted(title) +
                 "\nset grid\nunset key\n"
                 "set xlabel 'step time (s)'\nset ylabel 'rate (deg/s)'\n"
                 "plot $rate using 1:2 with linespoints pt 7 ps 0.3\n"
                 "set ylabel 'angle (deg, before the run''s zero)'\nset yrange [-180:180]\n"
                 "set ytics 90\n"
                 "plot $angle using 1:2 with linespoints pt 7 ps 0.3\n"
                 "set autoscale y\nset ytics autofreq\n"
                 "set xlabel 'exchange'\nset ylabel 'round trip (ms)'\n"
                 "plot $trip using 1:2 with impulses\n"
                 "unset multiplot\nset output\n");
    if (!script.finish(&failure)) {
        *error = "gnuplot failed (" + failure + "); " + pngPath + " may be incomplete";
        return false;
    }
    return true;
}

int readAndReport(const LogOptions &options, const std::string &gnuplot)
{
    // The CSV's rows go out as the exchanges are read; the report, made of
    // the running figures, once the log is read.
    std::function<void(const std::string &)> row;
    if (options.csv) {
        std::fputs(LogReport::CSV_HEADER, stdout);
        row = [](const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    }
    LogReport log(row, !options.plot.empty());
    auto reader = std::make_unique<LogReader>();
    if (!openLog(reader.get(), options.path)) {
        return EXIT_CANNOT;
    }
    LogReadLine line;
    LogLine parsed;
    while (readLogLine(reader.get(), &line, &parsed)) {
        log.line(line, parsed);
    }
    closeLogReader(reader.get());
    if (logReadFailed(*reader, options.path)) {
        return EXIT_CANNOT;
    }
    bool trouble = false;
    std::vector<std::string> report = log.report(options.path, &trouble);
    if (!options.csv) {
        for (const std::string &line : report) {
            std::printf("%s\n", line.c_str());
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gyrotap-check: cannot write the report to stdout\n");
        return EXIT_CANNOT;
    }

    if (!options.plot.empty()) {
        std::string error;
        if (!drawLogPlot(gnuplot, options.plot, text::escaped(options.path), log, &error)) {
            std::fprintf(stderr, "gyrotap-check: %s\n", error.c_str());
            return EXIT_CANNOT;
        }
    }
    return trouble ? EXIT_TROUBLE : EXIT_FINE;
}

}  // namespace

int logCommand(const LogOptions &options)
{
    // What could stop the plot is said before any work is done.
    std::string gnuplot;
    if (!options.plot.empty()) {
        gnuplot = findGnuplot();
        if (gnuplot.empty()) {
            std::fprintf(stderr,
                         "gyrotap-check: --plot needs gnuplot, which is not installed (%s)\n",
                         gnuplotInstallHint());
            return EXIT_CANNOT;
        }
        os::FileRefusal why;
        if (!os::canWriteFile(options.plot, &why)) {
            std::fprintf(stderr, "gyrotap-check: cannot write the plot %s: %s\n",
                         text::escaped(options.plot).c_str(),
                         (why.kind.empty() ? why.error : "it is " + why.kind).c_str());
            return EXIT_CANNOT;
        }
    }
    // The reader's memory is small and fixed; should even that not be
    // had, it is said, not an abort.
    try {
        return readAndReport(options, gnuplot);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "gyrotap-check: out of memory while reading %s\n",
                     text::escaped(options.path).c_str());
        return EXIT_CANNOT;
    }
}

}  // namespace gcheck
