/*
 * Turns bytes, durations, samples and counts into short texts and figures. The functions share no
 * state; those that need the samples in order sort their own copy, so the caller's vector keeps
 * its order.
 */
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gcheck {

std::string quoted(const std::string &bytes, size_t limit)
{
    std::string text = "\"";
    size_t shown = std::min(bytes.size(), limit);
    for (size_t k = 0; k < shown; ++k) {
        // Unsigned, because a plain char may be negative: 0xE9 would then reach %02X widened to
        // FFFFFFE9.
        unsigned char c = (unsigned char)bytes[k];
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '"' || c == '\\') {
            text += '\\';
            text += (char)c;
        } else if (c >= 0x20 && c < 0x7f) {
            text += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    text += "\"";
    // The limit counts source bytes, not printed characters: 64 unprintable bytes take 256
    // characters.
    if (shown < bytes.size()) {
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

std::string escaped(const std::string &bytes)
{
    std::string text;
    for (char byte : bytes) {
        unsigned char c = (unsigned char)byte;
        if (c >= 0x20 && c < 0x7f) {
            text += byte;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

std::string milliseconds(double ms)
{
    char text[64];
    // A pseudo-terminal answers within microseconds, a USB adapter within
    // a few milliseconds: two decimals tell both apart.
    std::snprintf(text, sizeof text, ms < 10.0 ? "%.2f ms" : "%.1f ms", ms);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // An even count has two middle values: 1, 2, 4, 10 gives (2 + 4) / 2 = 3.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double percentile(std::vector<double> values, double percent)
{
    std::sort(values.begin(), values.end());
    // Ranks count from 1: 95 percent of 10 values is ceil(9.5) = 10, so values[9]. Rank 0, from 0
    // percent, takes the smallest; more than 100 percent would index past the end.
    size_t rank = (size_t)std::ceil(percent / 100.0 * (double)values.size());
    return values[rank > 0 ? rank - 1 : 0];
}

double maximum(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

std::string counted(long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace gcheck
