#include "plot.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "csv_output.h"
#include "gnuplot.h"
#include "os.h"
#include "platform.h"

namespace gsim {

namespace {

const char kPngTerminal[] = "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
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

// What is written to gnuplot, sent a block at a time so that no more
// than a block is ever held.
class Feed {
public:
    explicit Feed(os::ProgramInput *gnuplot) : gnuplot_(gnuplot) {}
    void write(const std::string &text)
    {
        buffer_ += text;
        if (buffer_.size() >= BLOCK_BYTES) {
            flush();
        }
    }
    bool flush()
    {
        ok_ = ok_ && gnuplot_->write(buffer_);
        buffer_.clear();
        return ok_;
    }

private:
    static const size_t BLOCK_BYTES = 65536;
    os::ProgramInput *gnuplot_;
    std::string buffer_;
    bool ok_ = true;
};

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
void writeDataBlock(Feed *feed, const char *name, const PlotSeries &series, bool angle)
{
    feed->write(std::string(name) + " << EOD\n");
    bool firstRun = true;
    for (const PlotSeries::Run &run : series.runs()) {
        if (!firstRun) {
            feed->write("\n\n");
        }
        firstRun = false;
        bool first = true;
        double previous = 0.0;
        for (const plot::Point &point : seriesOf(run, angle).points()) {
            if (angle && !first && std::fabs(point.y - previous) > WRAP_JUMP_DEGREES) {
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
    for (const PlotSeries::Run &run : series.runs()) {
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
    for (const PlotSeries::Run &run : series.runs()) {
        for (const plot::Point &point : seriesOf(run, angle).points()) {
            if (std::isfinite(point.y)) {
                return true;
            }
        }
    }
    return false;
}

bool noSteps(const PlotSeries &series)
{
    for (const PlotSeries::Run &run : series.runs()) {
        if (run.rate.count() > 0) {
            return false;
        }
    }
    return true;
}

// An empty panel: fixed ranges, so that gnuplot draws the frame, and a note.
std::string emptyPanel(const PlotSeries &series, bool angle)
{
    double low = 0.0;
    double high = 1.0;
    if (!stepTimeRange(series, &low, &high)) {
        low = 0.0;
        high = 1.0;
    } else if (low == high) {
        low -= 0.5;
        high += 0.5;
    }
    std::string note = noSteps(series) ? "no steps"
                                       : std::string("no reading: every ") +
                                             (angle ? "angle" : "rate") + " is NaN";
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
    long runs = (long)series.runs().size();
    std::string each = runs > 1 ? "for [i=0:" + std::to_string(runs - 1) + "] " : "";
    std::string index = runs > 1 ? " index i" : "";
    std::string name = runs > 1 ? "title sprintf('run %d', i+1)" : "notitle";
    if (runs > 1 && !series.names().empty()) {
        std::string words;
        for (const std::string &word : series.names()) {
            words += (words.empty() ? "" : " ") + word;
        }
        name = "title word(" + gnuplotQuoted(words) + ", i+1)";
    }
    return std::string("plot ") + each + data + index + " using 1:2 with lines lw 1.5 " + name +
           "\n";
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

void PlotSeries::add(long run, double stepTime, double rate, double angle)
{
    while ((long)runs_.size() < run) {
        runs_.emplace_back();
    }
    runs_[run - 1].rate.add(stepTime, rate);
    runs_[run - 1].angle.add(stepTime, angle);
}

bool drawPlot(const std::string &path, PlotFormat format, const PlotSeries &series,
              const std::string &title, std::string *error)
{
    std::string program = gnuplotProgram();
    if (program.empty()) {
        *error = gnuplotMissing();
        return false;
    }
    os::ProgramInput gnuplot;
    std::string failure;
    if (!gnuplot.start(program, &failure)) {
        *error = "the plot failed: " + failure;
        return false;
    }
    Feed feed(&gnuplot);
    feed.write(format == PlotFormat::svg ? kSvgTerminal : kPngTerminal);
    feed.write("set output " + gnuplotQuoted(path) + "\n");
    writeDataBlock(&feed, "$rate", series, false);
    writeDataBlock(&feed, "$angle", series, true);
    feed.write("set multiplot layout 2,1 title " + gnuplotQuoted(title) + "\n");
    feed.write("set grid\nset key top right\nset xlabel 'step time (s)'\n");
    feed.write("set ylabel 'rate (deg/s)'\n");
    feed.write(panel("$rate", series, false));
    feed.write("set ylabel 'angle (deg)'\nset yrange [-180:180]\nset ytics 90\n");
    feed.write(panel("$angle", series, true));
    feed.write("unset multiplot\nset output\n");
    bool fed = feed.flush();
    if (!gnuplot.finish(&failure) || !fed) {
        *error = "the plot failed: " +
                 (failure.empty() ? std::string("gnuplot took not all of its input") : failure) +
                 "; " + path + " may be incomplete";
        return false;
    }
    return true;
}

}  // namespace gsim
