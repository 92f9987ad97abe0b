#include "gyro_counts.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace test_support {

double rateOf(long long rateCount)
{
    return static_cast<double>(rateCount) * K;
}

double angleOf(long long angleCount)
{
    return (static_cast<double>(angleCount) / 1000.0) * K;
}

double wrapAngle(double angle)
{
    if (std::isinf(angle)) {
        return NAN;
    }
    // Counts give at most some 16 400 degrees, a few dozen turns of the
    // loops; far beyond that a turn of 360 would change nothing.
    if (std::fabs(angle) > 1.0e6) {
        angle = std::fmod(angle, 360.0);
    }
    while (angle > 180.0) {
        angle -= 360.0;
    }
    while (angle <= -180.0) {
        angle += 360.0;
    }
    return angle;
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
