/*
 * Checks a circular store of points through its slots: where the next point goes, which is the
 * oldest, and what survives a change of capacity. A shrink moves only the points that no longer
 * fit, so slot order is part of what is tested, not just the set of points kept. Times equal to
 * the append number make each slot's content recognisable.
 */
#include <gtest/gtest.h>

#include "live/display_history.h"

namespace tramilo {
namespace {

// Fills slots 0 .. count-1 with points whose time is their slot number.
DisplayHistory historyWith(int capacity, int count)
{
    DisplayHistory h;
    h.reset(capacity);
    // The values are distinct multiples of the time, so a value moved without its time shows.
    for (int i = 0; i < count; ++i) h.append(i, 10.0 * i, -i);
    return h;
}

struct ResizeCase {
    const char* name;
    int oldCapacity;
    int points;        // appended before the resize
    int newCapacity;
    int next;
    int pointCount;
    int slot0Time;     // time held by slot 0 afterwards
};

class DisplayHistoryResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(DisplayHistoryResize, KeepsTheMostRecentPoints)
{
    const auto& c = GetParam();
    auto h = historyWith(c.oldCapacity, c.points);
    h.resize(c.newCapacity);
    EXPECT_EQ(h.capacity(), c.newCapacity);
    EXPECT_EQ(h.next(), c.next);
    EXPECT_EQ(h.pointCount(), c.pointCount);
    EXPECT_EQ(h.time(0), c.slot0Time);
    EXPECT_EQ(h.value1(0), 10.0 * c.slot0Time) << "the three arrays move together";
}

// Going from 80 to 40 with 50 points, times 40 to 49 move into slots 0 to 9 and the next write
// goes to slot 10. Going to 20, times 30 to 49 fill the store, so next wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayHistoryResize,
    ::testing::Values(ResizeCase{"HalfKeepsTheNewestTen", 80, 50, 40, 10, 40, 40},
                      ResizeCase{"QuarterKeepsTheNewestTwenty", 80, 50, 20, 0, 20, 30},
                      ResizeCase{"NextAtTheNewCapacity", 80, 40, 40, 0, 40, 0},
                      ResizeCase{"LargerKeepsWhatThereIs", 20, 10, 80, 10, 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayHistory, UntouchedSlotsOfAHalvingStayInPlace)
{
    auto h = historyWith(80, 50);
    h.resize(40);
    EXPECT_EQ(h.time(9), 49);
    EXPECT_EQ(h.time(10), 10) << "slots 10 .. 39 keep their points";
    EXPECT_EQ(h.oldest(), 10);
}

TEST(DisplayHistory, FullCircleReplacesItsOldestPoint)
{
    // Points 80 to 84 overwrite slots 0 to 4, which leaves slot 5, with time 5, as both the oldest
    // and the next to be replaced.
    auto h = historyWith(80, 85);
    EXPECT_EQ(h.pointCount(), 80);
    EXPECT_EQ(h.next(), 5);
    EXPECT_EQ(h.time(4), 84);
    EXPECT_EQ(h.time(h.oldest()), 5);
}

TEST(DisplayHistory, CapacityFollowsTheResolution)
{
    // Capacity is 8000 divided by the resolution, rounded down: 7999 still gives 1. A resolution
    // of 0 counts as 1 instead of dividing by zero.
    for (auto [resolution, capacity] :
         {std::pair{2, 4000}, {4, 2000}, {10, 800}, {100, 80}, {400, 20}, {1000, 8}, {7999, 1}, {0, 8000}})
        EXPECT_EQ(DisplayHistory::capacityFor(resolution), capacity) << resolution;
}

}  // namespace
}  // namespace tramilo
