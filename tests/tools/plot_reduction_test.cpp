// A plot's series reduced to its picture's columns: what the eye would see
// in the whole series is still there (the range, a lone spike, a gap), and
// what is kept stays a few points a column however long the series.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "plot_reduction.h"

namespace {

struct ReductionCase {
    const char *name;
    long points;
    std::function<double(long)> y;  // of the point's number, which is its x too
    long maxKept;                   // at most this many points come out
    double low, high;               // the lowest and highest y kept
    long gaps;                      // NaN points kept: 0, or at least 1
};

void PrintTo(const ReductionCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlotReductionTable : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(PlotReductionTable, KeepsWhatTheEyeSees)
{
    const ReductionCase &c = GetParam();
    plot::Reduction reduction(1000);
    for (long k = 0; k < c.points; ++k) {
        reduction.add((double)k, c.y(k));
    }
    std::vector<plot::Point> kept = reduction.points();
    EXPECT_EQ(reduction.count(), c.points);
    EXPECT_LE((long)kept.size(), c.maxKept);
    double low = INFINITY;
    double high = -INFINITY;
    long gaps = 0;
    double previousX = -INFINITY;
    for (const plot::Point &point : kept) {
        EXPECT_GT(point.x, previousX) << "not in the order they came";
        previousX = point.x;
        if (std::isnan(point.y)) {
            ++gaps;
            continue;
        }
        EXPECT_EQ(point.y, c.y((long)point.x)) << "a point that was not in the series";
        low = std::fmin(low, point.y);
        high = std::fmax(high, point.y);
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    if (c.gaps == 0) {
        EXPECT_EQ(gaps, 0);
    } else {
        EXPECT_GE(gaps, c.gaps);
    }
}

const long MILLION = 1000000;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PlotReductionTable,
    ::testing::Values(
        ReductionCase{"constant", MILLION, [](long) { return 3.5; }, 4000, 3.5, 3.5, 0},
        ReductionCase{"ramp", MILLION, [](long k) { return (double)k; }, 4000, 0.0, MILLION - 1.0, 0},
        ReductionCase{"oneSpike", MILLION, [](long k) { return k == 612345 ? 1000.0 : 0.0; },
                      4000, 0.0, 1000.0, 0},
        ReductionCase{"oneDipInASawtooth", MILLION, [](long k) { return k == 3 ? -1.0 : (k % 1000) / 1000.0; },
                      4000, -1.0, 0.999, 0},
        ReductionCase{"aNaNGap", MILLION,
                      [](long k) { return k >= 500000 && k < 500010 ? NAN : 1.0; }, 4000, 1.0, 1.0, 1},
        ReductionCase{"oneNaNAtTheEnd", MILLION,
                      [](long k) { return k == MILLION - 1 ? NAN : 2.0; }, 4000, 2.0, 2.0, 1},
        ReductionCase{"fewerPointsThanColumns", 700, [](long k) { return k % 7 == 0 ? NAN : k * 0.5; },
                      700, 0.5, 699 * 0.5, 100},
        ReductionCase{"asManyPointsAsColumns", 1000, [](long k) { return (double)(k % 3); },
                      1000, 0.0, 2.0, 0}),
    [](const ::testing::TestParamInfo<ReductionCase> &info) { return info.param.name; });
// clang-format on

// While there are no more points than columns, each point is kept as it
// came, NaN included.
TEST(PlotReduction, KeepsFewPointsAsTheyAre)
{
    plot::Reduction reduction(1000);
    const double xs[] = {0.0, 0.001, 0.002, 5.0, 5.0, 100.0};
    const double ys[] = {1.0, NAN, -2.0, 7.0, 7.5, 0.25};
    for (int k = 0; k < 6; ++k) {
        reduction.add(xs[k], ys[k]);
    }
    std::vector<plot::Point> kept = reduction.points();
    ASSERT_EQ(kept.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(kept[k].x, xs[k]);
        EXPECT_TRUE(kept[k].y == ys[k] || (std::isnan(kept[k].y) && std::isnan(ys[k]))) << k;
    }
}

// A point whose x is not finite has no column; x going back (a run that
// began again) and a range far beyond the first points still land.
TEST(PlotReduction, PlacesEveryFiniteX)
{
    plot::Reduction reduction(100);
    reduction.add(NAN, 1.0);
    reduction.add(INFINITY, 1.0);
    for (long k = 0; k < 1000; ++k) {
        reduction.add((double)k, 1.0);
    }
    reduction.add(-5000.0, -9.0);
    reduction.add(1e12, 9.0);
    std::vector<plot::Point> kept = reduction.points();
    EXPECT_EQ(reduction.count(), 1002);
    EXPECT_LE(kept.size(), 400u);
    double low = INFINITY;
    double high = -INFINITY;
    for (const plot::Point &point : kept) {
        low = std::fmin(low, point.y);
        high = std::fmax(high, point.y);
    }
    EXPECT_EQ(low, -9.0);
    EXPECT_EQ(high, 9.0);
}

}  // namespace
