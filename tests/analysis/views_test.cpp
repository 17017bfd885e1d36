#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "analysis/views.h"

namespace tramilo {
namespace {

// A full 4-second capture of 500 µs samples; the numerics themselves take any length.
constexpr std::int32_t kFullRecord = 8000;

// Times of a full record on the 500 µs grid, starting at `firstTick` ticks.
std::vector<double> gridTimes(std::int32_t firstTick)
{
    std::vector<double> t(kFullRecord);
    for (std::int32_t i = 0; i < kFullRecord; ++i) t[i] = (firstTick + i) * 0.0005;
    return t;
}

struct OffsetCase {
    const char* name;
    std::int32_t firstTick;
    std::int32_t viewStep;
    std::int32_t offset;
};

class AlignmentOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(AlignmentOffsetTest, StartsOnTheFirstRoundTime)
{
    const auto& c = GetParam();
    EXPECT_EQ(alignmentOffset(gridTimes(c.firstTick), c.viewStep), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlignmentOffsetTest,
    ::testing::Values(OffsetCase{"step1_any", 7, 1, 0},
                      // 10 ms = 20 ticks: from tick 7 the first multiple is tick 20, 13 samples in.
                      OffsetCase{"10ms_from_3_5ms", 7, 20, 13}, OffsetCase{"10ms_on_grid", 40, 20, 0},
                      OffsetCase{"10ms_negative_times", -45, 20, 5}, OffsetCase{"50ms_from_1ms", 2, 100, 98}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(alignmentOffset, StaysZeroWhenNoSampleFallsOnTheGrid)
{
    // Samples on odd ticks only: none is a whole multiple of 10 ms.
    std::vector<double> t(kFullRecord);
    for (std::int32_t i = 0; i < kFullRecord; ++i) t[i] = (1 + 2 * i) * 0.0005;  // odd ticks only
    EXPECT_EQ(alignmentOffset(t, 20), 0);
}

TEST(Decimate, TakesEveryStepFromTheOffsetWithBothChannelsPaired)
{
    const auto t = gridTimes(7);
    std::vector<double> v1(kFullRecord), v2(kFullRecord);
    for (std::int32_t i = 0; i < kFullRecord; ++i) {
        v1[i] = i;
        v2[i] = -2.0 * i;
    }
    std::vector<double> vt(kFullRecord, -1), vv1(kFullRecord, -1), vv2(kFullRecord, -1);
    const std::int32_t n = Decimate(t, v1, v2, 20, vt, vv1, vv2);
    ASSERT_EQ(n, 400);
    EXPECT_DOUBLE_EQ(vt[0], 0.010);
    EXPECT_DOUBLE_EQ(vv1[0], 13.0);
    EXPECT_DOUBLE_EQ(vt[1], 0.020);
    EXPECT_DOUBLE_EQ(vv1[399], 13.0 + 20 * 399);
    EXPECT_DOUBLE_EQ(vv2[399], -2.0 * (13 + 20 * 399));
    // Entries beyond the view stay as they were.
    EXPECT_EQ(vt[400], -1);
}

// A loaded record shorter than the array: the slots after it are zero, and
// zero would pass for a round time if the offset were looked for there.
struct ShortRecordCase {
    const char* name;
    std::int32_t firstTick;
    std::int32_t validCount;
    std::int32_t viewStep;
    std::int32_t points;
    double firstTime;
};

class DecimateShortRecordTest : public ::testing::TestWithParam<ShortRecordCase> {};

TEST_P(DecimateShortRecordTest, ShowsOnlyPointsOfTheRecord)
{
    const auto& c = GetParam();
    std::vector<double> t(std::max(kFullRecord, c.validCount), 0.0), v(t.size(), 0.0);
    for (std::int32_t i = 0; i < c.validCount; ++i) {
        t[i] = (c.firstTick + i) * 0.0005;
        v[i] = 1.0 + i;
    }
    std::vector<double> vt(t.size()), vv1(t.size()), vv2(t.size());
    const auto record = std::span<const double>(t).first(static_cast<std::size_t>(c.validCount));
    const auto values = std::span<const double>(v).first(record.size());
    const std::int32_t n = Decimate(record, values, values, c.viewStep, vt, vv1, vv2);
    ASSERT_EQ(n, c.points);
    if (n > 0) {
        EXPECT_DOUBLE_EQ(vt[0], c.firstTime);
    }
    for (std::int32_t j = 0; j < n; ++j) EXPECT_NE(vv1[j], 0.0) << "point " << j << " comes from past the record";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecimateShortRecordTest,
    ::testing::Values(
        // 25 ms from 12.5 ms at 50 ms: no sample is round; the first one stands for the view.
        ShortRecordCase{"shorter_than_a_step", 25, 50, 100, 1, 0.0125},
        ShortRecordCase{"one_round_sample_inside", 25, 150, 100, 1, 0.050},
        ShortRecordCase{"just_over_one_step", 0, 101, 100, 2, 0.0},
        ShortRecordCase{"single_line", 3, 1, 20, 1, 0.0015}, ShortRecordCase{"empty", 0, 0, 20, 0, 0.0},
        ShortRecordCase{"full_at_500us", 7, kFullRecord, 1, kFullRecord, 0.0035},
        // 10 s from 10 ms, at 50 ms: the view starts at 50 ms; its last point has only 20 samples left.
        ShortRecordCase{"longer_than_a_capture", 20, 20000, 100, 200, 0.050}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(centredDerivative, UsesOneSidedDifferencesAtBothEnds)
{
    const std::vector<double> t{0.0, 1.0, 3.0, 4.0};
    const std::vector<double> y{0.0, 2.0, 4.0, 10.0};
    std::vector<double> d(4);
    centredDerivative(t, y, d);
    EXPECT_DOUBLE_EQ(d[0], 2.0);              // forward (2-0)/(1-0)
    EXPECT_DOUBLE_EQ(d[1], 4.0 / 3.0);        // (4-0)/(3-0)
    EXPECT_DOUBLE_EQ(d[2], 8.0 / 3.0);        // (10-2)/(4-1)
    EXPECT_DOUBLE_EQ(d[3], 6.0);              // backward (10-4)/(4-3)
}

TEST(centredDerivative, EqualTimesGiveWhatTheDivisionGives)
{
    const std::vector<double> t{0.0, 0.0, 1.0};
    const std::vector<double> y{0.0, 1.0, 1.0};
    std::vector<double> d(3);
    centredDerivative(t, y, d);
    EXPECT_TRUE(std::isinf(d[0]));
}

TEST(trapezoidalIntegral, AccumulatesAreasFromZero)
{
    const std::vector<double> t{0.0, 0.5, 1.5, 2.0};
    const std::vector<double> y{2.0, 4.0, 0.0, -2.0};
    std::vector<double> in(4);
    trapezoidalIntegral(t, y, in);
    EXPECT_DOUBLE_EQ(in[0], 0.0);
    EXPECT_DOUBLE_EQ(in[1], 1.5);       // 0.5 × 3
    EXPECT_DOUBLE_EQ(in[2], 3.5);       // + 1 × 2
    EXPECT_DOUBLE_EQ(in[3], 3.0);       // + 0.5 × (-1)
}

struct LowPassCase {
    const char* name;
    std::int32_t window;  // samples of 500 µs
    std::int32_t viewStep;
    std::vector<double> y;
    std::vector<double> expected;
};

class LowPassTest : public ::testing::TestWithParam<LowPassCase> {};

TEST_P(LowPassTest, AveragesTheExactWindow)
{
    const auto& c = GetParam();
    std::vector<double> out(c.y.size(), std::numeric_limits<double>::quiet_NaN());
    lowPass(c.y, c.window, c.viewStep, out);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], c.expected[i]) << "at " << i;
}

// Powers of two make every partial sum tell which points were averaged.
INSTANTIATE_TEST_SUITE_P(
    Table, LowPassTest,
    ::testing::Values(
        // "500 µs" with "1 kHz": W = 2, the point and its left neighbour; the first point alone.
        LowPassCase{"W2_at_500us", 2, 1, {1, 2, 4, 8, 16}, {1, 1.5, 3, 6, 12}},
        // "5 ms" with "200 Hz": the window is one point, an exact copy.
        LowPassCase{"copy_when_window_within_step", 10, 10, {1, -2, 4, 8}, {1, -2, 4, 8}},
        LowPassCase{"copy_when_window_shorter", 2, 4, {3, 5, 7}, {3, 5, 7}},
        // "20 ms" with "20 Hz": W = 100 / 40 = 2, not 2.5.
        LowPassCase{"W2_at_20ms", 100, 40, {1, 2, 4, 8}, {1, 1.5, 3, 6}},
        // "2 ms" with "100 Hz": W = 5, two before and two after; fewer at the ends.
        LowPassCase{"W5_at_2ms", 20, 4, {1, 2, 4, 8, 16, 32, 64},
                    {7.0 / 3, 15.0 / 4, 31.0 / 5, 62.0 / 5, 124.0 / 5, 120.0 / 4, 112.0 / 3}},
        // "500 µs" with "200 Hz": W = 10, five before, four after.
        LowPassCase{"W10_at_500us", 10, 1, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048},
                    {31.0 / 5, 63.0 / 6, 127.0 / 7, 255.0 / 8, 511.0 / 9, 1023.0 / 10, 2046.0 / 10,
                     4092.0 / 10, 4088.0 / 9, 4080.0 / 8, 4064.0 / 7, 4032.0 / 6}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShadeCase {
    const char* name;
    std::uint32_t color;
    bool darker;
    std::uint32_t expected;
};

class ShadeColorTest : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ShadeColorTest, MovesHalfwayToBlackOrWhite)
{
    const auto& c = GetParam();
    EXPECT_EQ(ShadeColor(c.color, c.darker), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ShadeColorTest,
                         ::testing::Values(ShadeCase{"red_darker", 0x000000FF, true, 0x0000007F},
                                           ShadeCase{"red_lighter", 0x000000FF, false, 0x008080FF},
                                           ShadeCase{"yellowish_darker", 0x0028F0F0, true, 0x00147878},
                                           ShadeCase{"yellowish_lighter", 0x0028F0F0, false, 0x0094F8F8},
                                           ShadeCase{"top_byte_dropped", 0xFF000000, false, 0x00808080}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InterpolateCase {
    const char* name;
    double t;
    double expected;
};

class InterpolateAtTest : public ::testing::TestWithParam<InterpolateCase> {};

TEST_P(InterpolateAtTest, ReadsTheLineBetweenNeighbours)
{
    const std::vector<double> x{0.0, 1.0, 2.0, 2.0, 4.0};
    const std::vector<double> y{10.0, 20.0, 0.0, 5.0, 25.0};
    EXPECT_DOUBLE_EQ(InterpolateAt(x, y, GetParam().t), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, InterpolateAtTest,
                         ::testing::Values(InterpolateCase{"inside", 0.25, 12.5},
                                           InterpolateCase{"inside_falling", 1.5, 10.0},
                                           InterpolateCase{"on_a_point", 1.0, 20.0},
                                           InterpolateCase{"after_equal_times", 3.0, 15.0},
                                           InterpolateCase{"before_first_extends", -1.0, 0.0},
                                           InterpolateCase{"at_last", 4.0, 25.0},
                                           InterpolateCase{"beyond_last", 9.0, 25.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InterpolateAt, EqualTimesAroundTheValueGiveTheLeftPoint)
{
    // Before two equal first times there is no line to extend.
    const std::vector<double> x{2.0, 2.0, 3.0};
    const std::vector<double> y{4.0, 6.0, 8.0};
    EXPECT_DOUBLE_EQ(InterpolateAt(x, y, 1.0), 4.0);
}

TEST(InterpolateAt, ASinglePointGivesItsValue)
{
    const std::vector<double> x{1.0};
    const std::vector<double> y{3.0};
    EXPECT_DOUBLE_EQ(InterpolateAt(x, y, 0.0), 3.0);
    EXPECT_DOUBLE_EQ(InterpolateAt(x, y, 2.0), 3.0);
}

}  // namespace
}  // namespace tramilo
