// `gyrotap-check log debug.txt`: what a block's log says happened.

#include <cstdio>
#include <string>

#include "commands.h"
#include "log_plot.h"
#include "log_reader.h"
#include "system.h"

namespace gcheck {

int logCommand(const LogOptions &options)
{
    // What could stop the plot is said before any work is done.
    std::string gnuplot;
    if (!options.plot.empty()) {
        gnuplot = findProgram(GNUPLOT_NAME);
        if (gnuplot.empty()) {
            std::fprintf(stderr, "gyrotap-check: --plot needs gnuplot, which is not installed "
                                 "(Debian: apt-get install gnuplot-nox)\n");
            return EXIT_CANNOT;
        }
        std::string why;
        if (!canWriteFile(options.plot, &why)) {
            std::fprintf(stderr, "gyrotap-check: cannot write the plot %s: %s\n",
                         options.plot.c_str(), why.c_str());
            return EXIT_CANNOT;
        }
    }

    std::string content;
    std::string why;
    if (!readRegularFile(options.path, &content, &why)) {
        std::fprintf(stderr, "gyrotap-check: cannot read %s: %s\n", options.path.c_str(),
                     why.c_str());
        return EXIT_CANNOT;
    }
    ParsedLog log = parseLog(content);
    bool trouble = false;
    std::vector<std::string> report = reportLog(log, options.path, &trouble);
    if (options.csv) {
        std::string csv = exchangesCsv(log);
        std::fwrite(csv.data(), 1, csv.size(), stdout);
    } else {
        for (const std::string &line : report) {
            std::printf("%s\n", line.c_str());
        }
    }
    std::fflush(stdout);

    if (!options.plot.empty()) {
        std::string error;
        if (!drawLogPlot(gnuplot, options.plot, options.path, log, &error)) {
            std::fprintf(stderr, "gyrotap-check: %s\n", error.c_str());
            return EXIT_CANNOT;
        }
    }
    return trouble ? EXIT_TROUBLE : EXIT_FINE;
}

}  // namespace gcheck
