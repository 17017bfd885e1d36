/*
 * Compares the answers of EnvelopePyramid with a plain scan of the same samples. Random records
 * test the statistics of a span and the minimum and maximum of each screen column, with spans
 * placed on, across and between block edges. A record of zeros with one spike tests that no zoom
 * loses a single sample, and an empty record closes the set. Extremes must match exactly, while
 * sums may differ by rounding because the pyramid adds in another order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/envelope_pyramid.h"

namespace tramilo {
namespace {

constexpr std::size_t F = EnvelopePyramid::kFactor;

// Neither a multiple of the block size nor of any level's: every level ends in a partial block.
constexpr std::size_t kSamples = 3 * F * F * F * F + 5 * F + 7;

// The seed fixes the generator, so a failing span or column fails again on the next run.
std::vector<double> randomSamples(std::size_t n, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    std::vector<double> v(n);
    for (double& x : v) x = value(gen);
    return v;
}

SpanSums bruteStatistics(const std::vector<double>& v, std::size_t first, std::size_t last)
{
    SpanSums s;
    // The end is cut to the record before the test for an empty span. A span from four samples
    // before the end to fifty past it counts 4, and a reversed or empty one returns the default
    // sums with count 0.
    last = std::min(last, v.size());
    if (first >= last) return s;
    s.count = last - first;
    // Starts from a sample of the span and not from 0, which would be a wrong maximum for a span
    // of negative values only.
    s.min = s.max = v[first];
    for (std::size_t i = first; i < last; ++i) {
        s.min = std::min(s.min, v[i]);
        s.max = std::max(s.max, v[i]);
        s.sum += v[i];
        s.sumOfSquares += v[i] * v[i];
    }
    return s;
}

struct SpanCase {
    const char* name;
    std::size_t first, last;
};

class PyramidStatisticsTest : public ::testing::TestWithParam<SpanCase> {
protected:
    // The record is made once for the whole suite and only read afterwards, so the cases can share
    // it in any order.
    static void SetUpTestSuite() { samples_ = randomSamples(kSamples, 18); }
    static inline std::vector<double> samples_;
};

TEST_P(PyramidStatisticsTest, MatchesTheSamplesOneByOne)
{
    const SpanCase& c = GetParam();
    const EnvelopePyramid pyramid(samples_);
    const SpanSums got = pyramid.statistics(c.first, c.last);
    const SpanSums want = bruteStatistics(samples_, c.first, c.last);

    EXPECT_EQ(got.count, want.count);
    // Minimum and maximum are samples, found or not: exact.
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    // Sums are added in another order: only their rounding may differ.
    const double scale = 1000.0 * static_cast<double>(std::max<std::size_t>(want.count, 1));
    // The scale is count times 1000, the largest that the sum's absolute value can be, so the
    // tolerance grows with the span. For one sample it is 1e-9; the squares reach 1000 times more,
    // which gives 1e-6.
    EXPECT_NEAR(got.sum, want.sum, 1e-12 * scale);
    EXPECT_NEAR(got.sumOfSquares, want.sumOfSquares, 1e-12 * 1000.0 * scale);
    // Mean, rms and peak-to-peak are compared only when there are samples, since the expected
    // values divide by the count.
    if (want.count > 0) {
        EXPECT_NEAR(got.mean(), want.sum / static_cast<double>(want.count), 1e-9);
        EXPECT_NEAR(got.rms(), std::sqrt(want.sumOfSquares / static_cast<double>(want.count)), 1e-9);
        EXPECT_EQ(got.peakToPeak(), want.max - want.min);
    }
}

// The spans are written in powers of F to meet the block edges of each level: exactly one block,
// two samples astride an edge, and ragged ends that no block covers. They follow kFactor if it
// changes.
INSTANTIATE_TEST_SUITE_P(
    Spans, PyramidStatisticsTest,
    ::testing::Values(SpanCase{"empty", 100, 100}, SpanCase{"reversed", 200, 100}, SpanCase{"one_sample", 77, 78},
                      SpanCase{"first_sample", 0, 1}, SpanCase{"last_sample", kSamples - 1, kSamples},
                      SpanCase{"one_block", F, 2 * F}, SpanCase{"across_a_block_edge", F - 1, F + 1},
                      SpanCase{"one_level1_block", F * F, 2 * F * F},
                      SpanCase{"across_a_level2_edge", F * F * F - 3, F * F * F + 2},
                      SpanCase{"ragged_both_ends_over_every_level", 5, kSamples - 9},
                      SpanCase{"partial_last_blocks", kSamples - F * F - 3, kSamples},
                      SpanCase{"whole_record", 0, kSamples}, SpanCase{"past_the_end", kSamples - 4, kSamples + 50}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColumnCase {
    const char* name;
    std::size_t first, last, columns;
};

class PyramidColumnsTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(PyramidColumnsTest, EachColumnIsTheTrueMinimumAndMaximumOfItsSamples)
{
    const ColumnCase& c = GetParam();
    const std::vector<double> samples = randomSamples(kSamples, 7);
    const EnvelopePyramid pyramid(samples);
    std::vector<Envelope> out(c.columns);
    pyramid.columns(c.first, c.last, out);

    const std::size_t n = c.last - c.first;
    for (std::size_t col = 0; col < c.columns; ++col) {
        // Column edges are rounded down, and each column starts where the one before it ends, so
        // every sample falls in exactly one column. With 10 samples over 25 columns, columns 0 and
        // 1 run from 0 to 0 and are empty, and column 2 runs from 0 to 1 and holds the first
        // sample.
        const std::size_t from = c.first + n * col / c.columns, to = c.first + n * (col + 1) / c.columns;
        if (from == to) {
            // An empty column answers NaN for both ends, so a caller can tell it from a column
            // whose samples are 0.
            EXPECT_TRUE(std::isnan(out[col].min) && std::isnan(out[col].max)) << "column " << col;
            continue;
        }
        const auto [lo, hi] = std::minmax_element(samples.begin() + from, samples.begin() + to);
        ASSERT_EQ(out[col].min, *lo) << "column " << col;
        ASSERT_EQ(out[col].max, *hi) << "column " << col;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, PyramidColumnsTest,
    ::testing::Values(ColumnCase{"whole_record_1920_px", 0, kSamples, 1920},
                      ColumnCase{"odd_span_333_px", 1234, 98765, 333}, ColumnCase{"one_column", 3, kSamples - 3, 1},
                      ColumnCase{"two_samples_a_column", 500, 1500, 500},
                      ColumnCase{"more_columns_than_samples", 1000, 1010, 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PyramidColumns, TakeEdgesOfAnySpacing)
{
    // Columns cut by time over a record with gaps have unequal sample counts.
    const std::vector<double> samples = randomSamples(10'000, 3);
    const EnvelopePyramid pyramid(samples);
    // Eight edges make seven columns. The repeated 1 makes the second one empty, and 4095 to 4097
    // makes one of just two samples between long neighbours.
    const std::vector<std::size_t> edges{0, 1, 1, 300, 4095, 4097, 9999, 10'000};
    std::vector<Envelope> out(edges.size() - 1);
    pyramid.columns(edges, out);
    for (std::size_t c = 0; c + 1 < edges.size(); ++c) {
        if (edges[c] == edges[c + 1]) {
            EXPECT_TRUE(std::isnan(out[c].max));
            continue;
        }
        const auto [lo, hi] = std::minmax_element(samples.begin() + edges[c], samples.begin() + edges[c + 1]);
        EXPECT_EQ(out[c].min, *lo) << "column " << c;
        EXPECT_EQ(out[c].max, *hi) << "column " << c;
    }
}

// One sample of 1000 in a million zeros: whatever the zoom, the column over it
// shows 1000 and no other column does.
struct SpikeCase {
    const char* name;
    std::size_t first, last, columns;
};

class SpikeTest : public ::testing::TestWithParam<SpikeCase> {
protected:
    static constexpr std::size_t kCount = 1'000'000;
    static constexpr std::size_t kSpikeAt = 654'321;
};

TEST_P(SpikeTest, IsDrawnInItsColumnAtEveryZoom)
{
    const SpikeCase& c = GetParam();
    std::vector<double> samples(kCount, 0.0);
    samples[kSpikeAt] = 1000.0;
    const EnvelopePyramid pyramid(samples);
    std::vector<Envelope> out(c.columns);
    pyramid.columns(c.first, c.last, out);

    const std::size_t n = c.last - c.first;
    // Finds the first column whose end lies past the spike. In tenth_800_px a column holds 125
    // samples and the spike is 54321 into the view, so it is column 434, samples 654250 to 654374.
    // The spike must lie inside the view, or this names no column of the output.
    std::size_t spikeColumn = 0;
    while (c.first + n * (spikeColumn + 1) / c.columns <= kSpikeAt) ++spikeColumn;
    for (std::size_t col = 0; col < c.columns; ++col) {
        // With 300 samples over 1920 columns, 1620 columns have no sample and hold NaN, which
        // would fail the comparisons with 0.
        if (std::isnan(out[col].max)) continue;  // no sample under that column
        if (col == spikeColumn) continue;
        EXPECT_EQ(out[col].max, 0.0) << "column " << col;
        EXPECT_EQ(out[col].min, 0.0) << "column " << col;
    }
    // Only the maximum is checked here: the minimum is 0 when the column also holds zeros, but
    // 1000 when the spike is its only sample.
    EXPECT_EQ(out[spikeColumn].max, 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, SpikeTest,
    ::testing::Values(SpikeCase{"whole_record_1920_px", 0, 1'000'000, 1920},
                      SpikeCase{"whole_record_1_px", 0, 1'000'000, 1}, SpikeCase{"tenth_800_px", 600'000, 700'000, 800},
                      SpikeCase{"4096_samples_1920_px", 652'000, 656'096, 1920},
                      SpikeCase{"300_samples_1920_px", 654'200, 654'500, 1920},
                      SpikeCase{"spike_first_in_view", 654'321, 754'321, 1000},
                      SpikeCase{"spike_last_in_view", 554'322, 654'322, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnvelopePyramid, EmptyRecordAnswersEmpty)
{
    const std::vector<double> none;
    const EnvelopePyramid pyramid(none);
    // Asking for ten samples of an empty record is allowed and counts none.
    EXPECT_EQ(pyramid.statistics(0, 10).count, 0u);
    std::vector<Envelope> out(3);
    pyramid.columns(0, 0, out);
    for (const Envelope& e : out) EXPECT_TRUE(std::isnan(e.min));
}

}  // namespace
}  // namespace tramilo
