// gnuplot's quoting and the plot formats, for the tools that draw with it.
#pragma once

#include <cctype>
#include <string>

// The formats a plot is drawn in, told by the file's extension in either
// case: ".png" or ".svg", and nothing else.
enum class PlotFile { png, svg, other };

inline PlotFile plotFileOf(const std::string &path)
{
    std::string lower;
    for (char c : path) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto endsIn = [&lower](const char *end) {
        std::string e = end;
        return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    return endsIn(".png") ? PlotFile::png : endsIn(".svg") ? PlotFile::svg : PlotFile::other;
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
