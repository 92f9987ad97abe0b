#include "plot_reduction.h"

#include <algorithm>
#include <cmath>

namespace plot {

namespace {

// A series whose x keeps doubling its range doubles the columns' width at
// most this often; beyond it (x near the largest doubles) a point goes to
// the nearest column.
const int MAX_DOUBLINGS = 2200;

}  // namespace

void Reduction::place(long order, double x, double y)
{
    spread(x);
    // A point is a column of its own merged into its column.
    Kept point{order, x, y};
    Column one;
    if (std::isnan(y)) {
        one.gap = point;
    } else {
        one.first = one.last = one.lowest = one.highest = point;
    }
    merge(&grid_[std::clamp<long>(columnOf(x), 0, columns_ - 1)], one);
}

void Reduction::merge(Column *into, const Column &from)
{
    if (from.gap.order >= 0 && (into->gap.order < 0 || from.gap.order < into->gap.order)) {
        into->gap = from.gap;
    }
    if (from.first.order < 0) {
        return;
    }
    if (into->first.order < 0) {
        Kept gap = into->gap;
        *into = from;
        into->gap = gap;
        return;
    }
    if (from.first.order < into->first.order) {
        into->first = from.first;
    }
    if (from.last.order > into->last.order) {
        into->last = from.last;
    }
    if (from.lowest.y < into->lowest.y) {
        into->lowest = from.lowest;
    }
    if (from.highest.y > into->highest.y) {
        into->highest = from.highest;
    }
}

long Reduction::columnOf(double x)
{
    if (width_ == 0.0) {
        return x == origin_ ? 0 : -1;
    }
    double at = std::floor((x - origin_) / width_);
    if (!(at >= 0.0)) {
        return -1;
    }
    return at >= (double)columns_ ? columns_ : (long)at;
}

// Makes the columns wide enough for x: each doubling of their width merges
// them in pairs, to the right of the origin or, for an x left of it, with
// the origin moved left by the whole old range.
void Reduction::spread(double x)
{
    if (width_ == 0.0) {
        width_ = std::fabs(x - origin_) / (columns_ / 2);
        if (!(width_ > 0.0) || !std::isfinite(width_)) {
            width_ = std::fabs(origin_) > 0.0 ? std::fabs(origin_) : 1.0;
        }
    }
    for (int doubling = 0; doubling < MAX_DOUBLINGS; ++doubling) {
        long at = columnOf(x);
        if (at >= 0 && at < columns_) {
            return;
        }
        std::vector<Column> wider(columns_);
        bool left = at < 0;
        for (int k = 0; k < columns_; ++k) {
            merge(&wider[left ? (k + columns_) / 2 : k / 2], grid_[k]);
        }
        if (left) {
            origin_ -= width_ * columns_;
        }
        width_ *= 2.0;
        grid_.swap(wider);
    }
}

void Reduction::add(double x, double y)
{
    if (!std::isfinite(x)) {
        return;
    }
    long order = count_++;
    if (grid_.empty()) {
        raw_.push_back({x, y});
        if ((long)raw_.size() <= columns_) {
            return;
        }
        // One point more than columns: from here on the points go into
        // columns, the first ones too.
        grid_.assign(columns_, Column{});
        origin_ = raw_.front().x;
        std::vector<Point> first;
        first.swap(raw_);
        for (size_t k = 0; k < first.size(); ++k) {
            place((long)k, first[k].x, first[k].y);
        }
        return;
    }
    place(order, x, y);
}

std::vector<Point> Reduction::points() const
{
    if (grid_.empty()) {
        return raw_;
    }
    std::vector<Point> points;
    for (const Column &column : grid_) {
        Kept kept[] = {column.first, column.lowest, column.highest, column.last, column.gap};
        std::sort(std::begin(kept), std::end(kept),
                  [](const Kept &a, const Kept &b) { return a.order < b.order; });
        long previous = -1;
        for (const Kept &point : kept) {
            if (point.order >= 0 && point.order != previous) {
                points.push_back({point.x, point.y});
                previous = point.order;
            }
        }
    }
    return points;
}

}  // namespace plot
