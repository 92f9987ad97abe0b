/*
 * Renders arbitrary bytes as printable ASCII for messages. escaped() and quoted() each cut the
 * input to their limit and leave the bytes to escapedHead(). The limit counts input bytes, not
 * characters printed: one byte can become four, as in \x1B.
 */
#include "escape.h"

#include <algorithm>
#include <cstdio>

namespace text {

namespace {

// The first `shown` bytes as the tools show them; `inQuotes` escapes what
// a quoted text must, and the line ends and tab by their letters.
std::string escapedHead(const std::string &bytes, std::size_t shown, bool inQuotes)
{
    std::string text;
    for (std::size_t k = 0; k < shown; ++k) {
        // Where char is signed, a byte such as 0xE9 would otherwise be negative and print as
        // FFFFFFE9.
        unsigned char c = (unsigned char)bytes[k];
        const char *named = nullptr;
        if (inQuotes) {
            named = c == '\r'   ? "\\r"
                    : c == '\n' ? "\\n"
                    : c == '\t' ? "\\t"
                    : c == '"'  ? "\\\""
                    : c == '\\' ? "\\\\"
                                : nullptr;
        }
        if (named != nullptr) {
            text += named;
        } else if (c >= 0x20 && c < 0x7f) {
            text += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

}  // namespace

std::string escaped(const std::string &bytes, std::size_t limit)
{
    std::size_t shown = std::min(bytes.size(), limit);
    return escapedHead(bytes, shown, false) + (shown < bytes.size() ? "..." : "");
}

std::string quoted(const std::string &bytes, std::size_t limit, std::size_t wholeSize)
{
    std::size_t whole = wholeSize != std::string::npos ? wholeSize : bytes.size();
    std::size_t shown = std::min(bytes.size(), limit);
    std::string text = "\"" + escapedHead(bytes, shown, true) + "\"";
    // Compared with the whole size, not with bytes.size(): a 64-byte head of a 1000-byte text is
    // shown in full at limit 64, yet still ends in "... (1000 bytes)".
    if (shown < whole) {
        text += "... (" + std::to_string(whole) + " bytes)";
    }
    return text;
}

std::string counted(long count, const std::string &one, const std::string &many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many.empty() ? one + "s" : many);
}

std::string fixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace text
