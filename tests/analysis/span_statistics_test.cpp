#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "analysis/span_statistics.h"

namespace tramilo {
namespace {

constexpr double kR = std::numbers::sqrt2 / 2;  // sin 45°

// Points 1 ms apart from t = 0, as many as values.
std::vector<double> msTimes(std::size_t n)
{
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = 0.001 * static_cast<double>(i);
    return t;
}

// `n` samples of a sine of `perPeriod` points a period, starting `phase` points into it.
std::vector<double> sine(std::size_t n, double perPeriod, double phase = 0.0)
{
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = std::sin(2.0 * std::numbers::pi * (static_cast<double>(i) + phase) / perPeriod);
    return y;
}

struct FiguresCase {
    const char* name;
    std::vector<double> y;
    double min, max, mean, rms, peakToPeak;
};

class SpanFiguresTest : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(SpanFiguresTest, MatchTheHandComputedValues)
{
    const auto& c = GetParam();
    const auto s = spanStatistics(msTimes(c.y.size()), c.y);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->min, c.min, 1e-12);
    EXPECT_NEAR(s->max, c.max, 1e-12);
    EXPECT_NEAR(s->mean, c.mean, 1e-12);
    EXPECT_NEAR(s->rms, c.rms, 1e-12);
    EXPECT_NEAR(s->peakToPeak, c.peakToPeak, 1e-12);
    // None of these spans holds two whole periods.
    EXPECT_FALSE(s->frequency);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpanFiguresTest,
    ::testing::Values(
        // A negative constant: the RMS is its size, not its sign.
        FiguresCase{"constant", {-2, -2, -2, -2, -2}, -2, -2, -2, 2, 0},
        // Squares 0 1 4 9 16: mean square 6.
        FiguresCase{"ramp", {0, 1, 2, 3, 4}, 0, 4, 2, std::sqrt(6.0), 4},
        // 0 r 1 r 0 -r -1 -r: the squares add up to 4 over 8 points.
        FiguresCase{"sine_whole_period", sine(8, 8), -1, 1, 0, std::sqrt(0.5), 2},
        // 0 r 1: mean (1 + r) / 3, mean square (0 + 1/2 + 1) / 3.
        FiguresCase{"sine_first_quarter", sine(3, 8), 0, 1, (1 + kR) / 3, std::sqrt(0.5), 1},
        // From the crest down to the trough: 1 r 0 -r -1 sums to 0, its squares to 3.
        FiguresCase{"sine_half_period_crest_to_trough", sine(5, 8, 2), -1, 1, 0, std::sqrt(0.6), 2},
        FiguresCase{"one_point", {5.25}, 5.25, 5.25, 5.25, 5.25, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrequencyCase {
    const char* name;
    std::vector<double> y;
    std::optional<double> hz;  // empty: no frequency
};

class SpanFrequencyTest : public ::testing::TestWithParam<FrequencyCase> {};

TEST_P(SpanFrequencyTest, CountsWholePeriodsBetweenRisingMeanCrossings)
{
    const auto& c = GetParam();
    const auto s = spanStatistics(msTimes(c.y.size()), c.y);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->frequency.has_value(), c.hz.has_value());
    if (c.hz) {
        EXPECT_NEAR(*s->frequency, *c.hz, 1e-9);
    }
}

// A sine of 16 points a period with ±0.5 added on alternate points: near each
// crossing the trace goes up, down and up again across the mean, twice a
// period, though never more than 0.15 below it.
std::vector<double> sineWithRipple()
{
    std::vector<double> y = sine(65, 16);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += i % 2 == 0 ? 0.5 : -0.5;
    return y;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpanFrequencyTest,
    ::testing::Values(
        // Mean -1/13; rising crossings 6/13 ms after t = 1, 5 and 9 ms: two periods of 4 ms.
        FrequencyCase{"square_three_rises", {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1}, 250.0},
        // Half a point out of phase, the crossings fall midway between points:
        // 7.5, 15.5 and 23.5 ms, two periods of 8 ms.
        FrequencyCase{"sine_three_periods_and_a_point", sine(25, 8, 0.5), 125.0},
        // Two and a half periods hold two rises, one whole period only.
        FrequencyCase{"sine_two_and_a_half_periods", sine(20, 8, 0.5), std::nullopt},
        // The same shape every 16 ms, whatever the ripple does at the crossings.
        FrequencyCase{"ripple_at_the_crossings", sineWithRipple(), 62.5},
        FrequencyCase{"ramp", {0, 1, 2, 3, 4, 5, 6, 7}, std::nullopt},
        FrequencyCase{"constant", {3, 3, 3, 3, 3, 3}, std::nullopt},
        FrequencyCase{"one_point", {1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpanStatistics, NoPointGivesNothing) { EXPECT_FALSE(spanStatistics({}, {})); }

TEST(SpanStatistics, ANotANumberSpoilsEveryFigure)
{
    const std::vector<double> y{1, 2, std::numeric_limits<double>::quiet_NaN(), 4, 5};
    const auto s = spanStatistics(msTimes(y.size()), y);
    ASSERT_TRUE(s);
    for (double v : {s->min, s->max, s->mean, s->rms, s->peakToPeak}) EXPECT_TRUE(std::isnan(v));
    EXPECT_FALSE(s->frequency);
}

struct BetweenCase {
    const char* name;
    double bound1, bound2;
    std::size_t first, last;
};

class PointsBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(PointsBetweenTest, KeepsThePointsWithinBothBounds)
{
    const auto& c = GetParam();
    const std::vector<double> t{0.0, 0.5, 1.0, 1.5, 2.0};
    const auto [first, last] = pointsBetween(t, c.bound1, c.bound2);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
}

INSTANTIATE_TEST_SUITE_P(Table, PointsBetweenTest,
                         ::testing::Values(BetweenCase{"bounds_on_points_included", 0.5, 1.5, 1, 4},
                                           BetweenCase{"bounds_in_either_order", 1.5, 0.5, 1, 4},
                                           BetweenCase{"between_points", 0.6, 0.9, 2, 2},
                                           BetweenCase{"beyond_both_ends", -3.0, 9.0, 0, 5},
                                           BetweenCase{"after_the_last", 2.1, 3.0, 5, 5},
                                           BetweenCase{"on_one_point", 1.0, 1.0, 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
