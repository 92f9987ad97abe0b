// gnuplot's quoting, for the tools that draw with it.
#pragma once

#include <string>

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
