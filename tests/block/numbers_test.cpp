// How the module's entry reads the numbers a request carries: a run-time
// request's code is truncated toward zero, and the initialisation
// request's code, like the halves of the handover record's address, must
// fit a signed 32-bit integer. Through mexFunction a code beyond the range
// and one that truncates to a code the block has no row for end alike (an
// unknown request), so the bounds are pinned here, on the entry's own
// functions, linked in from the block's objects.
#include <gtest/gtest.h>
#include <stdint.h>

#include <cmath>
#include <limits>
#include <string>

#include "mex_entry.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
const int32_t NONE = 0;  // no result: the value is refused

struct NumberCase {
    const char *name;
    double value;
    bool truncates;     // truncateToInt32 takes it
    int32_t truncated;  // to this
    bool whole;         // wholeInt32 takes it (as `truncated`)
};

void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.name;
}

class EntryNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(EntryNumber, IsReadAsTheRequestSays)
{
    const NumberCase &c = GetParam();
    int32_t got = -7;
    EXPECT_EQ(truncateToInt32(c.value, &got), c.truncates ? 1 : 0);
    if (c.truncates) {
        EXPECT_EQ(got, c.truncated);
    }
    got = -7;
    EXPECT_EQ(wholeInt32(c.value, &got), c.whole ? 1 : 0);
    if (c.whole) {
        EXPECT_EQ(got, c.truncated);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, EntryNumber,
    ::testing::Values(
        NumberCase{"outputs104", 104.0, true, 104, true},
        NumberCase{"outputs104_7", 104.7, true, 104, false},
        NumberCase{"minusHalf", -0.5, true, 0, false},
        NumberCase{"minusZero", -0.0, true, 0, true},
        NumberCase{"int32max", 2147483647.0, true, 2147483647, true},
        NumberCase{"justBelowTwo31", 2147483647.75, true, 2147483647, false},
        NumberCase{"two31", 2147483648.0, false, NONE, false},
        NumberCase{"int32min", -2147483648.0, true, INT32_MIN, true},
        // Beyond -2^31 by less than one: its truncation, -2^31, is in range.
        NumberCase{"justBeyondInt32min", -2147483648.5, true, INT32_MIN, false},
        NumberCase{"almostOneBeyondInt32min", -2147483648.99, true, INT32_MIN, false},
        NumberCase{"oneBeyondInt32min", -2147483649.0, false, NONE, false},
        NumberCase{"nan", NaN, false, NONE, false},
        NumberCase{"inf", Inf, false, NONE, false},
        NumberCase{"minusInf", -Inf, false, NONE, false}),
    [](const ::testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
