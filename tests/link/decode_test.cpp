// The link's arithmetic: command values, reply decoding and the angle wrap,
// and the tests' own reading of the counts (gyro_counts.h) that other tests
// judge the link by: both held to pinned values and to properties.

#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gyro_counts.h"
#include "link_internal.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

struct CommandCase {
    double a;
    double b;
    int value;
};

class CommandValue : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandValue, IsTheTruncatedSumsLowByte)
{
    const CommandCase &c = GetParam();
    EXPECT_EQ(commandValue(c.a, c.b), c.value) << c.a << " + " << c.b;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CommandValue,
                         ::testing::Values(CommandCase{3.7, 0.2, 3}, CommandCase{-0.9, 0, 0},
                                           CommandCase{-1.5, 0, 255}, CommandCase{255.9, 0, 255},
                                           CommandCase{300, 0, 44}, CommandCase{256, 0, 0},
                                           CommandCase{2147483647, 0, 255},
                                           CommandCase{-2147483648.0, 0, 0},
                                           CommandCase{-2147483647.0, 0, 1},
                                           CommandCase{2147483647.9, 0, 255},
                                           CommandCase{2147483648.0, 0, 0},
                                           CommandCase{-2147483649.0, 0, 0},
                                           CommandCase{4294967301.0, 0, 0},
                                           CommandCase{NaN, 0, 0}, CommandCase{Inf, 0, 0},
                                           CommandCase{-Inf, 0, 0}, CommandCase{Inf, -Inf, 0},
                                           CommandCase{100, 7.5, 107}));
// clang-format on

struct ReplyCase {
    std::string reply;
    double rate;
    double angle;  // as decoded, before any wrap
};

class DecodeReply : public ::testing::TestWithParam<ReplyCase> {};

// Exact comparisons throughout: each expected value is the shortest decimal
// that reads back as the one right double, and NaN must stay NaN.
static void expectSame(double got, double want, const char *what)
{
    if (isnan(want)) {
        EXPECT_TRUE(isnan(got)) << what << " = " << got;
    } else {
        EXPECT_EQ(got, want) << what;
    }
}

TEST_P(DecodeReply, GivesExactRateAndAngle)
{
    const ReplyCase &c = GetParam();
    double rate = 12345.0;
    double angle = 12345.0;
    decodeReply(c.reply.data(), static_cast<int>(c.reply.size()), &rate, &angle);
    SCOPED_TRACE(c.reply);
    expectSame(rate, c.rate, "rate");
    expectSame(angle, c.angle, "angle");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeReply,
    ::testing::Values(
        ReplyCase{"00830001FFB8\r\n", 1.000000003259629, 1.000000003259629},
        ReplyCase{"FF7DFFFE0048\r\n", -1.000000003259629, -1.000000003259629},
        ReplyCase{"000000000009\r\n", 0, 6.870229030027985e-05},
        ReplyCase{"7FFF018FC7C0\r\n", 250.12977180769667, 200.0000006519258},
        ReplyCase{"800080000000\r\n", -250.1374053955078, -16393.005},
        ReplyCase{"0000FFFFFFFF\r\n", 0, -7.633587811142207e-06},
        // Either case of hex digit.
        ReplyCase{"00830001ffb8\r\n", 1.000000003259629, 1.000000003259629},
        ReplyCase{"ff7dfffe0048\r\n", -1.000000003259629, -1.000000003259629},
        // Any of the line ends, or none: the end of what came.
        ReplyCase{"00830001FFB8", 1.000000003259629, 1.000000003259629},
        ReplyCase{"00830001FFB8\r", 1.000000003259629, 1.000000003259629},
        ReplyCase{"00830001FFB8\n", 1.000000003259629, 1.000000003259629},
        // Anything else is no reading, for both quantities at once: a
        // garbled line must not pass for a still sensor, nor give a rate
        // from the digits that happen to parse.
        ReplyCase{"", NaN, NaN}, ReplyCase{"\r\n", NaN, NaN},
        ReplyCase{"zz830001FFB8\r\n", NaN, NaN}, ReplyCase{"00", NaN, NaN},
        ReplyCase{"0083\r\n", NaN, NaN}, ReplyCase{"00830001FF\r\n", NaN, NaN},
        ReplyCase{"00830001FFzz\r\n", NaN, NaN},
        ReplyCase{"0830001FFB8\r\n", NaN, NaN},    // a digit lost
        ReplyCase{"00830001FFB80\r\n", NaN, NaN},  // a digit more
        ReplyCase{"0x0x0x0x0x0x\r\n", NaN, NaN}, ReplyCase{"+1+1+1+1+1+1\r\n", NaN, NaN},
        ReplyCase{" 1 1 1 1 1 1\r\n", NaN, NaN}, ReplyCase{"-1-1-1-1-1-1\r\n", NaN, NaN},
        ReplyCase{"008\r\n", NaN, NaN}, ReplyCase{std::string(256, 'A'), NaN, NaN},
        ReplyCase{" 00830001FFB8\r\n", NaN, NaN},  // junk before the digits
        ReplyCase{"00830001FFB8 \r\n", NaN, NaN}, ReplyCase{"00830001FFB8\r\r\n", NaN, NaN},
        ReplyCase{"00830001FFB8\n\r", NaN, NaN},
        ReplyCase{std::string("0083\0" "001FFB8\r\n", 14), NaN, NaN},  // a NUL
        ReplyCase{std::string("00830001FFB8\0", 13), NaN, NaN}));
// clang-format on

TEST(DecodeReply, DividesTheAngleCountBeforeScaling)
{
    // 9 counts: dividing by 1000 first gives ...985e-05, scaling first ...986e-05.
    double rate = 0;
    double angle = 0;
    decodeReply("000000000009\r\n", 14, &rate, &angle);
    EXPECT_EQ(angle, 6.870229030027985e-05);
    EXPECT_NE(angle, 6.870229030027986e-05);
}

TEST(DecodeReply, ScaleIsSinglePrecisionOneOver131)
{
    // A rate count of 1 shows the scale itself: 16393005 * 2^-31, not the
    // double nearest 1/131.
    double rate = 0;
    double angle = 0;
    decodeReply("000100000000\r\n", 14, &rate, &angle);
    EXPECT_EQ(rate, 0.0076335878111422061920166015625);
    EXPECT_EQ(rate, 0.007633587811142206);
    EXPECT_NE(rate, 1.0 / 131.0);
    EXPECT_EQ(angle, 0.0);
}

struct WrapCase {
    double in;
    double out;
};

class WrapAngle : public ::testing::TestWithParam<WrapCase> {};

// The link's wrap and the tests' own are held to the same pinned values.
TEST_P(WrapAngle, LandsInHalfOpenRange)
{
    const WrapCase &c = GetParam();
    for (double got : {wrapAngle(c.in), test_support::wrapAngle(c.in)}) {
        if (isnan(c.out)) {
            EXPECT_TRUE(isnan(got)) << c.in;
        } else {
            EXPECT_EQ(got, c.out) << c.in;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, WrapAngle,
    ::testing::Values(WrapCase{0, 0}, WrapCase{180, 180}, WrapCase{-180, 180},
                      WrapCase{180.5, -179.5}, WrapCase{-179.5, -179.5}, WrapCase{340, -20},
                      WrapCase{-340, 20}, WrapCase{540, 180}, WrapCase{-540, 180},
                      WrapCase{720, 0}, WrapCase{200.0000006519258, -159.9999993480742},
                      WrapCase{-16393.005, 166.99499999999898}, WrapCase{NaN, NaN},
                      // No direction survives infinity.
                      WrapCase{Inf, NaN}, WrapCase{-Inf, NaN}));
// clang-format on

TEST(WrapAngle, HugeAnglesFinishInRange)
{
    // Each subtraction of 360 would leave these unchanged, and the plain
    // loop would never end.
    for (double huge : {1e300, -1e300, 1e17, -7.5e12}) {
        for (double got : {wrapAngle(huge), test_support::wrapAngle(huge)}) {
            EXPECT_GT(got, -180.0) << huge;
            EXPECT_LE(got, 180.0) << huge;
        }
    }
}

// Angles on a grid of 1/1024 degree, where adding or taking whole turns is
// exact: every wrap is in (-180, 180], differs from the angle by a whole
// number of turns, is the same a turn further on, and leaves an angle
// already in range as it is.
TEST(WrapAngle, PropertiesOnAnExactGrid)
{
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<long long> steps(-1024LL * 40000, 1024LL * 40000);
    for (int k = 0; k < 20000; ++k) {
        double angle = static_cast<double>(steps(random)) / 1024.0;
        for (double (*wrap)(double) : {&wrapAngle, &test_support::wrapAngle}) {
            double got = wrap(angle);
            ASSERT_GT(got, -180.0) << angle;
            ASSERT_LE(got, 180.0) << angle;
            double turns = (angle - got) / 360.0;
            ASSERT_EQ(turns, std::trunc(turns)) << angle;
            ASSERT_EQ(wrap(angle + 360.0), got) << angle;
            ASSERT_EQ(wrap(angle - 360.0), got) << angle;
            if (angle > -180.0 && angle <= 180.0) {
                ASSERT_EQ(got, angle);
            }
        }
    }
}

// Any angle the counts give, with or without a zero taken off: the link's
// wrap and the tests' exact one agree to the bit.
TEST(WrapAngle, AgreesWithTheExactWrapForEveryKindOfReading)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> counts(INT32_MIN, INT32_MAX);
    for (int k = 0; k < 20000; ++k) {
        double angle = test_support::angleOf(counts(random));
        double zero = test_support::angleOf(counts(random));
        ASSERT_EQ(wrapAngle(angle), test_support::wrapAngle(angle)) << angle;
        double relative = wrapAngle(angle) - wrapAngle(zero);
        ASSERT_EQ(wrapAngle(relative), test_support::wrapAngle(relative)) << relative;
    }
}

// Counts survive the wire: a reply line made for any rate count, and for
// angle counts across the whole 32 bits, decodes to values from which the
// very counts come back (the rate exactly, since a rate count times the
// scale needs no rounding; the angle to the nearest count).
TEST(DecodeReply, CountsComeBackFromTheirReplyLine)
{
    auto decoded = [](const std::string &line) {
        std::pair<double, double> out{NaN, NaN};
        decodeReply(line.data(), static_cast<int>(line.size()), &out.first, &out.second);
        return out;
    };
    for (long long rateCount = -32768; rateCount <= 32767; ++rateCount) {
        std::pair<double, double> got = decoded(test_support::replyLine(rateCount, 0));
        ASSERT_EQ(got.first / test_support::COUNT_SCALE, static_cast<double>(rateCount));
        ASSERT_EQ(got.second, 0.0);
    }
    std::vector<long long> angleCounts = {INT32_MIN, INT32_MIN + 1, -1000,         -1,       0, 1,
                                          999,       1000,          INT32_MAX - 1, INT32_MAX};
    for (long long count = INT32_MIN; count < INT32_MAX - 65521; count += 65521) {
        angleCounts.push_back(count);
    }
    for (long long angleCount : angleCounts) {
        std::pair<double, double> got = decoded(test_support::replyLine(-1, angleCount));
        ASSERT_EQ(got.first, -test_support::COUNT_SCALE);
        ASSERT_EQ(std::llround(got.second / test_support::COUNT_SCALE * 1000.0), angleCount);
    }
}

}  // namespace
