/*
 * Checks that a Record keeps its time and value columns in step when it is built, sliced by time
 * or given columns of unequal length. One parameterised test runs over a table of cases: ramp()
 * builds a record whose values encode their own index, and the slice is compared point by point
 * with the stretch of it that the case names. A separate test hands the constructor uneven
 * columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "record/record.h"
#include "support/channel_settings.h"

namespace tramilo {
namespace {

// Times on the 500 µs grid written as i / 2000, exact where the bounds fall;
// value1 counts the points and value2 mirrors it, so a shifted or swapped
// column shows.
Record ramp(std::size_t n)
{
    std::vector<double> t(n), v1(n), v2(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i] = static_cast<double>(i) / 2000.0;
        v1[i] = static_cast<double>(i);
        v2[i] = -static_cast<double>(i);
    }
    return Record(std::move(t), std::move(v1), std::move(v2), test::channelSettings(L"A", 1.0, 0.0, 0),
                  test::channelSettings(L"B", 2.0, 1.0, 0));
}

// Bounds are in seconds. Where points is 0 the comparison loop does not run, so first is not read.
struct LengthCase {
    const char* name;
    std::size_t count;
    double from, to;
    std::size_t first;   // index of the first point of the slice
    std::size_t points;  // points in the slice
};

class RecordLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordLength, HoldsEveryPointAndSlicesByTimeBoundsIncluded)
{
    const LengthCase& c = GetParam();
    const Record r = ramp(c.count);
    ASSERT_EQ(r.size(), c.count);
    EXPECT_EQ(r.empty(), c.count == 0);
    ASSERT_EQ(r.value1().size(), c.count);
    ASSERT_EQ(r.value2().size(), c.count);
    // back() on an empty vector is undefined, so the empty row skips these.
    if (c.count > 0) {
        EXPECT_EQ(r.time().back(), static_cast<double>(c.count - 1) / 2000.0);
        EXPECT_EQ(r.value2().back(), -static_cast<double>(c.count - 1));
    }

    const Record s = r.slice(c.from, c.to);
    // The sizes must match before the loop indexes the columns; a mismatch ends the test here.
    ASSERT_EQ(s.size(), c.points);
    ASSERT_EQ(s.value1().size(), c.points);
    ASSERT_EQ(s.value2().size(), c.points);
    EXPECT_EQ(s.channel1().name, L"A");
    EXPECT_EQ(s.channel2().gain, 2.0);
    for (std::size_t j = 0; j < c.points; ++j) {
        EXPECT_EQ(s.time()[j], r.time()[c.first + j]) << j;
        EXPECT_EQ(s.value1()[j], static_cast<double>(c.first + j)) << j;
        EXPECT_EQ(s.value2()[j], -static_cast<double>(c.first + j)) << j;
    }
}

// Both bounds count: 1.0 to 2.0 s covers indices 2000 to 4000, hence 2001 points.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordLength,
    ::testing::Values(LengthCase{"empty", 0, 0.0, 1.0, 0, 0}, LengthCase{"one_sample", 1, 0.0, 0.0, 0, 1},
                      LengthCase{"one_sample_before_the_slice", 1, 0.001, 1.0, 0, 0},
                      LengthCase{"capture_second_second", 8000, 1.0, 2.0, 2000, 2001},
                      LengthCase{"capture_past_its_end", 8000, 3.999, 10.0, 7998, 2},
                      LengthCase{"capture_bounds_reversed", 8000, 2.0, 1.0, 0, 0},
                      // 50 s: bounds between samples take the two points inside them.
                      LengthCase{"long_between_samples", 100000, 10.00025, 10.00125, 20001, 2},
                      LengthCase{"long_whole", 100000, -1.0, 50.0, 0, 100000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Record, ColumnsOfDifferentLengthsAreCutToTheShortest)
{
    // value1 is the shortest with two entries, so value2 loses 9.0 and 10.0 and ends at 8.0.
    const Record r({0.0, 1.0, 2.0}, {5.0, 6.0}, {7.0, 8.0, 9.0, 10.0}, {}, {});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.time().size(), 2u);
    EXPECT_EQ(r.value2().size(), 2u);
    EXPECT_EQ(r.value2()[1], 8.0);
}

}  // namespace
}  // namespace tramilo
