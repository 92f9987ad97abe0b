// What the tools that draw with gnuplot share: the plot formats, gnuplot
// found and said missing, its quoting, and a script written to it as it is
// made, beginning with the terminal of the plot's format.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

#include "os.h"

// The formats a plot is drawn in, told by the file's extension in either
// case: ".png" or ".svg", and nothing else.
enum class PlotFile { png, svg, other };

inline PlotFile plotFileOf(const std::string &path)
{
    // ".png" alone is no name of a file.
    std::string end = path.size() > 4 ? path.substr(path.size() - 4) : "";
    for (char &c : end) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return end == ".png" ? PlotFile::png : end == ".svg" ? PlotFile::svg : PlotFile::other;
}

// `text` as a gnuplot single-quoted string, in which a quote is two.
inline std::string gnuplotQuoted(const std::string &text)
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

// Whether an angle (in (-180, 180]) that goes from `before` to `after`
// between two points wrapped there, from near +180 to near -180 or back:
// no motion, and a plotted line is broken there instead of drawn across.
inline bool angleWraps(double before, double after)
{
    return after - before > 180.0 || before - after > 180.0;
}

// The gnuplot program found on PATH, or "" when there is none (on Windows
// the search adds ".exe").
inline std::string findGnuplot()
{
    return os::findProgram("gnuplot");
}

// How to get gnuplot on this platform, for the message that it is missing.
const char *gnuplotInstallHint();

// A script written to gnuplot as it is made, a block at a time, so that no
// more than a block of a long one is ever held. gnuplot is run without a
// shell, and its stdout discarded (os::ProgramInput).
class GnuplotScript {
public:
    bool start(const std::string &gnuplot, std::string *error);
    // The script's head: the terminal of the format `file` is drawn in,
    // `width` by `height` pixels (pngcairo where gnuplot has it, else png;
    // or svg), and the output file. `settings` come between the two.
    void begin(PlotFile file, const std::string &path, int width, int height,
               const std::string &settings = "");
    void write(const std::string &text);
    // Sends what is held and ends the input; false and a message when
    // gnuplot did not end with status 0 or did not take all of its input.
    bool finish(std::string *error);

private:
    static const std::size_t BLOCK_BYTES = 65536;
    os::ProgramInput gnuplot_;
    std::string held_;
};
