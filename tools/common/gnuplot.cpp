/*
 * Feeds a script to a running gnuplot through the buffer held_. The order is start(), begin(), any
 * number of write() calls, then finish(), which sends the remainder.
 */
#include "gnuplot.h"

const char *gnuplotInstallHint()
{
#if defined(_WIN32)
    return "install gnuplot for Windows and put the folder of gnuplot.exe on PATH";
#else
    return "Debian: apt-get install gnuplot-nox";
#endif
}

bool GnuplotScript::start(const std::string &gnuplot, std::string *error)
{
    // Text left from a script that was not finished must not lead the new one.
    held_.clear();
    return gnuplot_.start(gnuplot, error);
}

void GnuplotScript::begin(PlotFile file, const std::string &path, int width, int height,
                          const std::string &settings)
{
    std::string size = std::to_string(width) + "," + std::to_string(height);
    if (file == PlotFile::svg) {
        write("set terminal svg size " + size + " font 'sans,10'\n");
    } else {
        // gnuplot itself makes this choice as it runs the script, since its terminals depend on
        // the installation; strstrt gives 0 when the name is absent.
        write("if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n");
        write("  set terminal pngcairo size " + size + " font 'sans,10'\n");
        write("} else {\n  set terminal png size " + size + "\n}\n");
    }
    write(settings);
    write("set output " + gnuplotQuoted(path) + "\n");
}

void GnuplotScript::write(const std::string &text)
{
    held_ += text;
    if (held_.size() >= BLOCK_BYTES) {
        gnuplot_.write(held_);  // once it fails, the rest is dropped
        held_.clear();
    }
}

bool GnuplotScript::finish(std::string *error)
{
    // A write that failed leaves the program's input unfed, which its
    // finish() says.
    gnuplot_.write(held_);
    held_.clear();
    return gnuplot_.finish(error);
}
