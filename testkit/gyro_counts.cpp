#include "gyro_counts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace test_support {

double rateOf(long long rateCount)
{
    return static_cast<double>(rateCount) * COUNT_SCALE;
}

double angleOf(long long angleCount)
{
    return (static_cast<double>(angleCount) / 1000.0) * COUNT_SCALE;
}

double wrapAngle(double angle)
{
    // No direction survives infinity.
    if (!std::isfinite(angle)) {
        return NAN;
    }
    // remainder() is exact: the angle less the nearest whole number of
    // turns, in [-180, 180], a tie (an odd number of half turns) rounding
    // to an even number of turns. Of the two ends, the range keeps 180.
    double reduced = std::remainder(angle, 360.0);
    return reduced == -180.0 ? 180.0 : reduced;
}

std::string replyLine(long long rateCount, long long angleCount)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04X%08X\r\n",
                  static_cast<unsigned>(static_cast<uint16_t>(rateCount)),
                  static_cast<unsigned>(static_cast<uint32_t>(angleCount)));
    return text;
}

}  // namespace test_support
