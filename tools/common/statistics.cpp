/*
 * Gives the median, percentile and maximum of values held in a list or counted in a histogram.
 * Histogram::add() keeps one count per value, and atRank() walks those counts upwards until it
 * passes the wanted rank, which serves both the median and the percentiles.
 */
#include "statistics.h"

#include <algorithm>

namespace stats {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return medianOfRanks((long long)values.size(),
                         [&values](long long rank) { return values[(size_t)rank]; });
}

double maximum(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

void Histogram::add(long value)
{
    if (value >= 0 && value < (long)dense_.size()) {
        dense_[(size_t)value]++;
    } else {
        sparse_[value]++;
    }
    // The first value is taken whatever it is, so this must run before count_ is raised.
    maximum_ = count_ == 0 || value > maximum_ ? value : maximum_;
    count_++;
}

long Histogram::atRank(long long rank) const
{
    long long seen = 0;
    for (size_t value = 0; value < dense_.size(); ++value) {
        seen += dense_[value];
        if (seen > rank) {
            return (long)value;
        }
    }
    for (const auto &entry : sparse_) {
        seen += entry.second;
        if (seen > rank) {
            return entry.first;
        }
    }
    return maximum_;
}

double Histogram::median() const
{
    return medianOfRanks(count_, [this](long long rank) { return atRank(rank); });
}

// The nearest-rank percentile.
long Histogram::percentile(double percent) const
{
    // Ranks here start at 1 and atRank() counts from 0: for 95 percent of 10 values, ceil(9.5) =
    // 10 becomes rank 9, the largest. At 0 percent the rank is held at 0.
    long long rank = (long long)std::ceil(percent / 100.0 * (double)count_);
    return atRank(rank > 0 ? rank - 1 : 0);
}

}  // namespace stats
