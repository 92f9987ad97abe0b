// The gyro's counts as the tests read them: what a rate count and an angle
// count stand for, the wrap of an angle into (-180, 180], and the reply line
// that carries two counts. Written here once, from the device's wire
// format, and apart from the link's own code on purpose: a test that
// decoded with the link's functions would check the link against itself.
//
//   rate  = rateCount * COUNT_SCALE            (deg/s)
//   angle = (angleCount / 1000) * COUNT_SCALE  (deg), then wrapped
#pragma once

#include <string>

namespace test_support {

// Degrees (per second, for a rate) per count: 1/131 as the device's single
// precision holds it, 16393005 * 2^-31, not the double nearest 1/131.
constexpr double COUNT_SCALE = 16393005.0 / 2147483648.0;

// The rate a rate count stands for, in deg/s.
double rateOf(long long rateCount);

// The angle an angle count (in thousandths) stands for, in deg, not
// wrapped: the count is divided by 1000 before it is scaled, which is not
// the same double as scaling first.
double angleOf(long long angleCount);

// The angle brought into (-180, 180] exactly: the angle less a whole
// number of turns, with no rounding on the way; a NaN stays NaN, an
// infinity (no direction left) becomes NaN.
double wrapAngle(double angle);

// The reply line the device sends for the counts: the rate count as four
// hex digits (16 bits, two's complement), the angle count as eight (32
// bits), upper case, then CR LF.
std::string replyLine(long long rateCount, long long angleCount);

}  // namespace test_support
