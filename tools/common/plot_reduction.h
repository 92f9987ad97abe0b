// A series reduced to what a plot of it can show: for each pixel column,
// the column's first, last, lowest and highest point, and a gap where the
// series had a NaN, so that a spike or a gap in a million points is as
// visible as in a thousand, while what is kept stays a few points a column
// however long the series grows.
#pragma once

#include <cstddef>
#include <vector>

namespace plot {

// The columns of the tools' pictures (1000 pixels wide): one column a
// pixel at most.
constexpr int PICTURE_COLUMNS = 1000;

struct Point {
    double x;
    double y;  // NaN: a gap in the line
};

class Reduction {
public:
    explicit Reduction(int columns = PICTURE_COLUMNS) : columns_(columns < 2 ? 2 : columns) {}

    // A point of the series, in the order the series has them. A point
    // whose x is not finite cannot be placed and is left out.
    void add(double x, double y);

    // The reduced series, in the order the points came: while there are no
    // more points than columns, every point as it came; then, for each
    // column from left to right, its first, lowest, highest and last point
    // (each once) and a NaN where it had its first gap.
    std::vector<Point> points() const;

    // The points given to add(), and those kept.
    long count() const { return count_; }

private:
    struct Kept {
        long order = -1;  // -1: none
        double x = 0.0;
        double y = 0.0;
    };
    struct Column {
        Kept first, last, lowest, highest, gap;
    };

    // Puts a point into its column, the columns widened for it first.
    void place(long order, double x, double y);
    static void merge(Column *into, const Column &from);
    long columnOf(double x);
    void spread(double x);

    int columns_;
    long count_ = 0;
    std::vector<Point> raw_;    // while there are no more points than columns
    std::vector<Column> grid_;  // then
    double origin_ = 0.0;
    double width_ = 0.0;  // of a column; 0 while every x is the same
};

}  // namespace plot
