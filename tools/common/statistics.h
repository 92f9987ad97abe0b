// The figures the tools give of many values: the median, a percentile and
// the maximum, worked out once for values held in a list and for values
// counted in a histogram.
#pragma once

#include <cmath>
#include <map>
#include <vector>

namespace stats {

// The median of `count` values known by rank (the 0-based rank of each in
// ascending order, `atRank`): the middle one, or the mean of the middle two.
template <class AtRank>
double medianOfRanks(long long count, AtRank atRank)
{
    if (count % 2 == 1) {
        return (double)atRank(count / 2);
    }
    return ((double)atRank(count / 2 - 1) + (double)atRank(count / 2)) / 2.0;
}

// Of values in a list (not empty).
double median(std::vector<double> values);
double maximum(const std::vector<double> &values);

// Whole numbers from 0 counted one by one: the median, a percentile and
// the maximum are exact, in memory of `dense` counts and one entry for
// each value beyond them.
class Histogram {
public:
    explicit Histogram(long dense) : dense_((size_t)dense, 0) {}

    void add(long value);
    long long count() const { return count_; }
    double median() const;
    long percentile(double percent) const;
    long maximum() const { return maximum_; }

private:
    long atRank(long long rank) const;

    std::vector<long long> dense_;
    std::map<long, long long> sparse_;
    long long count_ = 0;
    long maximum_ = 0;
};

}  // namespace stats
