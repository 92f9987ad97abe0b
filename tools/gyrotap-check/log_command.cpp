// `gyrotap-check log debug.txt`: what a block's log says happened.

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "commands.h"
#include "log_plot.h"
#include "log_report.h"
#include "gnuplot.h"
#include "os.h"
#include "escape.h"

namespace gcheck {

namespace {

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
