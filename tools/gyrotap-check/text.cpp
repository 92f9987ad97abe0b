#include "text.h"

#include <cstdio>

namespace gcheck {

std::string milliseconds(double ms)
{
    char text[64];
    // A pseudo-terminal answers within microseconds, a USB adapter within
    // a few milliseconds: two decimals tell both apart.
    std::snprintf(text, sizeof text, ms < 10.0 ? "%.2f ms" : "%.1f ms", ms);
    return text;
}

}  // namespace gcheck
