// A plot's series reduced to its picture's columns: what the eye would see
// in the whole series is still there (the range, a lone spike, a gap), and
// what is kept stays a few points a column however long the series.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plot_reduction.h"

namespace {

const int COLUMNS = 1000;

struct ReductionCase {
    const char *name;
    long points;
    std::function<double(long)> y;  // of the point's number
    long maxKept;                   // at most this many points come out
    double low, high;               // the lowest and highest y kept
    long gaps;                      // NaN points kept: 0, or at least 1
    // The columns the series ends in, pinned for the row: the left edge of
    // the first and their width; width 0 for a series of no more points
    // than columns, which is kept as it came.
    double origin;
    double width;
    // The point's x, of its number; its number itself when not given.
    std::function<double(long)> x = nullptr;
};

void PrintTo(const ReductionCase &c, std::ostream *os)
{
    *os << c.name;
}

double xOf(const ReductionCase &c, long k)
{
    return c.x ? c.x(k) : (double)k;
}

bool sameY(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// What the reduction must give, found from the whole series at once: with
// no columns, every point as it came; else for each column from left to
// right its first, lowest, highest and last point, the earliest of equal
// ones, and its first NaN, each once, in the order they came.
std::vector<plot::Point> keptByColumn(const ReductionCase &c)
{
    std::vector<plot::Point> series;
    for (long k = 0; k < c.points; ++k) {
        series.push_back({xOf(c, k), c.y(k)});
    }
    if (c.width == 0.0) {
        return series;
    }
    struct Picked {
        long first = -1, lowest = -1, highest = -1, last = -1, gap = -1;
    };
    std::vector<Picked> columns(COLUMNS);
    for (long k = 0; k < (long)series.size(); ++k) {
        double at = std::floor((series[k].x - c.origin) / c.width);
        if (!(at >= 0.0 && at < COLUMNS)) {
            ADD_FAILURE() << "the row's columns do not hold x " << series[k].x;
            return {};
        }
        Picked &column = columns[(size_t)at];
        double y = series[k].y;
        if (std::isnan(y)) {
            column.gap = column.gap < 0 ? k : column.gap;
            continue;
        }
        if (column.first < 0) {
            column.first = column.lowest = column.highest = k;
        }
        column.last = k;
        column.lowest = y < series[column.lowest].y ? k : column.lowest;
        column.highest = y > series[column.highest].y ? k : column.highest;
    }
    std::vector<plot::Point> kept;
    for (const Picked &column : columns) {
        long picked[] = {column.first, column.lowest, column.highest, column.last, column.gap};
        std::sort(std::begin(picked), std::end(picked));
        long previous = -1;
        for (long k : picked) {
            if (k >= 0 && k != previous) {
                kept.push_back(series[k]);
            }
            previous = k;
        }
    }
    return kept;
}

class PlotReductionTable : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(PlotReductionTable, KeepsWhatTheEyeSees)
{
    const ReductionCase &c = GetParam();
    plot::Reduction reduction(COLUMNS);
    for (long k = 0; k < c.points; ++k) {
        reduction.add(xOf(c, k), c.y(k));
    }
    std::vector<plot::Point> kept = reduction.points();
    EXPECT_EQ(reduction.count(), c.points);
    EXPECT_LE((long)kept.size(), c.maxKept);
    double low = INFINITY;
    double high = -INFINITY;
    long gaps = 0;
    for (const plot::Point &point : kept) {
        if (std::isnan(point.y)) {
            ++gaps;
            continue;
        }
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

    // Point by point: each column's own first, lowest, highest and last
    // point and its first gap, none other, in the order they came.
    std::vector<plot::Point> expected = keptByColumn(c);
    ASSERT_EQ(kept.size(), expected.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        ASSERT_TRUE(kept[k].x == expected[k].x && sameY(kept[k].y, expected[k].y))
            << "point " << k << " is (" << kept[k].x << ", " << kept[k].y << "), not ("
            << expected[k].x << ", " << expected[k].y << ")";
    }
}

const long MILLION = 1000000;
// A million points from x 0 fill the columns from 0, doubled in width
// from 1 until the last x fits: 1024 wide.
const double MILLION_WIDE = 1024.0;

// A value of its own for each point of the first million (7919 and
// 1000003 are prime), so that no two points are equal.
double scattered(long k)
{
    return (double)((k * 7919) % 1000003);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, PlotReductionTable,
    ::testing::Values(
        ReductionCase{"constant", MILLION, [](long) { return 3.5; }, 4000, 3.5, 3.5, 0, 0.0, MILLION_WIDE},
        ReductionCase{"ramp", MILLION, [](long k) { return (double)k; }, 4000, 0.0, MILLION - 1.0, 0, 0.0,
                      MILLION_WIDE},
        ReductionCase{"oneSpike", MILLION, [](long k) { return k == 612345 ? 1000.0 : 0.0; },
                      4000, 0.0, 1000.0, 0, 0.0, MILLION_WIDE},
        ReductionCase{"oneDipInASawtooth", MILLION, [](long k) { return k == 3 ? -1.0 : (k % 1000) / 1000.0; },
                      4000, -1.0, 0.999, 0, 0.0, MILLION_WIDE},
        // Points of every value, each column's four at places of their own.
        ReductionCase{"scattered", MILLION, scattered, 4000, 0.0, 1000002.0, 0, 0.0, MILLION_WIDE},
        // A dip that came while the columns were 4 wide, in the right one of
        // two that then became one: the lowest of the two is the dip.
        ReductionCase{"dipInTheRightOfTwoMergedColumns", MILLION,
                      [](long k) { return k == 1501 ? -5.0 : 1.0 + (k % 7); }, 4000, -5.0, 7.0, 0, 0.0,
                      MILLION_WIDE},
        ReductionCase{"aNaNGap", MILLION,
                      [](long k) { return k >= 500000 && k < 500010 ? NAN : 1.0; }, 4000, 1.0, 1.0, 1, 0.0,
                      MILLION_WIDE},
        // Gaps in many columns before they merge: each column keeps its
        // first.
        ReductionCase{"nanEveryThirdPointEarly", MILLION,
                      [](long k) { return k < 9000 && k % 3 == 1 ? NAN : scattered(k); }, 5000, 0.0,
                      1000002.0, 1, 0.0, MILLION_WIDE},
        ReductionCase{"oneNaNAtTheEnd", MILLION,
                      [](long k) { return k == MILLION - 1 ? NAN : 2.0; }, 4000, 2.0, 2.0, 1, 0.0,
                      MILLION_WIDE},
        // A series that runs left of its first x: the columns widen to the
        // left, each time by the whole of what they spanned, their right
        // edge staying where the first columns' was (1000): 1024 wide from
        // 1000 - 1000 * 1024.
        ReductionCase{"runsLeftOfItsStart", MILLION, scattered, 4000, 0.0, 1000002.0, 0, -1023000.0,
                      MILLION_WIDE, [](long k) { return -(double)k; }},
        ReductionCase{"fewerPointsThanColumns", 700, [](long k) { return k % 7 == 0 ? NAN : k * 0.5; },
                      700, 0.5, 699 * 0.5, 100, 0.0, 0.0},
        ReductionCase{"asManyPointsAsColumns", 1000, [](long k) { return (double)(k % 3); },
                      1000, 0.0, 2.0, 0, 0.0, 0.0},
        // As many points as columns, all within what one column would span:
        // still every point as it came.
        ReductionCase{"asManyPointsAsColumnsWithinOneColumnsWidth", 1000,
                      [](long k) { return (double)k; }, 1000, 0.0, 999.0, 0, 0.0, 0.0,
                      [](long k) { return k / 1000.0; }}),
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
