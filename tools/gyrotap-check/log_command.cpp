// `gyrotap-check log debug.txt`: what a block's log says happened.

#include <cstdio>
#include <new>
#include <string>

#include "commands.h"
#include "log_plot.h"
#include "log_reader.h"
#include "gnuplot.h"
#include "os.h"
#include "text.h"

namespace gcheck {

namespace {

int readAndReport(const LogOptions &options, const std::string &gnuplot)
{
    // The CSV's rows go out as the exchanges are read; the report, made of
    // the running figures, once the log is read.
    std::function<void(const std::string &)> row;
    if (options.csv) {
        std::fputs(LogReader::CSV_HEADER, stdout);
        row = [](const std::string &text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    }
    LogReader log(row, !options.plot.empty());
    os::FileRefusal why;
    if (!os::readRegularFile(
            options.path, [&log](const char *bytes, size_t size) { log.read(bytes, size); },
            &why)) {
        std::string reason =
            why.kind.empty() ? why.error : "it is " + why.kind + ", not a log the block wrote";
        std::fprintf(stderr, "gyrotap-check: cannot read %s: %s\n", escaped(options.path).c_str(),
                     reason.c_str());
        return EXIT_CANNOT;
    }
    log.finish();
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
        if (!drawLogPlot(gnuplot, options.plot, escaped(options.path), log, &error)) {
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
                         escaped(options.plot).c_str(),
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
                     escaped(options.path).c_str());
        return EXIT_CANNOT;
    }
}

}  // namespace gcheck
