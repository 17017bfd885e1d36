#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/spectrum.h"

namespace tramilo {
namespace {

struct Tone {
    double hz, amplitude;
};

// n samples at `rate` of a constant plus sines in phase at t = 0.
std::vector<double> signal(std::size_t n, double rate, double constant, std::vector<Tone> tones)
{
    std::vector<double> y(n, constant);
    for (std::size_t i = 0; i < n; ++i)
        for (const Tone& tone : tones)
            y[i] += tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.hz * static_cast<double>(i) / rate);
    return y;
}

std::size_t binOf(double hz, std::size_t n, double rate) { return static_cast<std::size_t>(std::lround(hz * n / rate)); }

const char* windowName(SpectrumWindow w)
{
    switch (w) {
    case SpectrumWindow::kRectangular:
        return "rectangular";
    case SpectrumWindow::kHann:
        return "hann";
    case SpectrumWindow::kHamming:
        return "hamming";
    case SpectrumWindow::kBlackmanHarris:
        return "blackman_harris";
    }
    return "?";
}

const auto kWindows = ::testing::Values(SpectrumWindow::kRectangular, SpectrumWindow::kHann, SpectrumWindow::kHamming,
                                        SpectrumWindow::kBlackmanHarris);

auto windowTestName = [](const auto& info) { return std::string(windowName(info.param)); };

// How near the interpolated peak comes to a tone: 2 % of a bin of 0.25 Hz.
constexpr double kPeakTolerance = 0.02 * 0.25;

class SpectrumWindowTest : public ::testing::TestWithParam<SpectrumWindow> {};

// A full capture (8000 points at 2 kHz) of 512 + 400 sin(2π t): 4 periods, bin 4.
TEST_P(SpectrumWindowTest, OneHertzSineReadsItsAmplitudeAndTheConstantItsValue)
{
    const auto y = signal(8000, 2000.0, 512.0, {{1.0, 400.0}});
    amplitudeSpectrum spectrum;
    const auto a = spectrum.compute(y, GetParam());
    ASSERT_EQ(a.size(), 4001u);
    EXPECT_NEAR(a[4], 400.0, 400.0 * 1e-9);
    EXPECT_NEAR(a[0], 512.0, 512.0 * 1e-9);
    // Far from both, nothing.
    EXPECT_LT(a[100], 1e-9);
    EXPECT_DOUBLE_EQ(binFrequency(4, 8000, 2000.0), 1.0);
    // The constant's leakage next to 0 Hz is not a peak (through Blackman-Harris
    // it reaches bin 3, next to the tone, and pulls the interpolation a little).
    const auto peak = peakFrequency(a, 8000, 2000.0, GetParam());
    ASSERT_TRUE(peak);
    EXPECT_NEAR(*peak, 1.0, kPeakTolerance);
}

// Between two bins (41.2 bins of 0.25 Hz) the peak lies within 2 % of a bin.
TEST_P(SpectrumWindowTest, PeakBetweenBinsIsInterpolated)
{
    for (const double hz : {10.3, 10.45, 10.6, 97.12}) {
        const auto y = signal(8000, 2000.0, 3.0, {{hz, 100.0}});
        amplitudeSpectrum spectrum;
        const auto peak = peakFrequency(spectrum.compute(y, GetParam()), 8000, 2000.0, GetParam());
        ASSERT_TRUE(peak);
        EXPECT_NEAR(*peak, hz, kPeakTolerance) << hz << " Hz";
    }
}

TEST_P(SpectrumWindowTest, TwoTonesEachReadTheirAmplitudeAndTheHigherIsThePeak)
{
    amplitudeSpectrum spectrum;
    for (const auto& [weak, strong] : {std::pair{Tone{50.0, 30.0}, Tone{120.0, 100.0}},
                                       std::pair{Tone{120.0, 30.0}, Tone{50.0, 100.0}}}) {
        const auto y = signal(8000, 2000.0, 0.0, {weak, strong});
        const auto a = spectrum.compute(y, GetParam());
        EXPECT_NEAR(a[binOf(weak.hz, 8000, 2000.0)], weak.amplitude, 1e-6);
        EXPECT_NEAR(a[binOf(strong.hz, 8000, 2000.0)], strong.amplitude, 1e-6);
        const auto peak = peakFrequency(a, 8000, 2000.0, GetParam());
        ASSERT_TRUE(peak);
        EXPECT_NEAR(*peak, strong.hz, 1e-9);
    }
}

TEST_P(SpectrumWindowTest, ConstantIsAllAtZeroHertzWithNoPeak)
{
    const std::vector<double> y(800, -3.5);  // "5 ms": 800 points at 200 Hz
    amplitudeSpectrum spectrum;
    const auto a = spectrum.compute(y, GetParam());
    ASSERT_EQ(a.size(), 401u);
    EXPECT_NEAR(a[0], 3.5, 1e-12);
    for (std::size_t k = 5; k < a.size(); ++k) ASSERT_LT(a[k], 1e-12) << k;
    EXPECT_FALSE(peakFrequency(a, 800, 200.0, GetParam()));
}

// Half the sampling rate stands alone, like 0 Hz; an odd length has no such bin.
TEST_P(SpectrumWindowTest, OddAndEvenLengthsReachHalfTheSamplingRate)
{
    amplitudeSpectrum spectrum;
    // 80 points at 20 Hz ("50 ms"): bin 40 is 10 Hz; a cosine there alternates +1, -1.
    std::vector<double> alternating(80);
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? 2.0 : -2.0;
    const auto even = spectrum.compute(alternating, GetParam());
    ASSERT_EQ(even.size(), 41u);
    EXPECT_NEAR(even[40], 2.0, 1e-12);

    // 2001 points at 2 kHz: bin k is k × 2000 / 2001 Hz, up to bin 1000.
    const double hz = 700.0 * 2000.0 / 2001.0;
    const auto odd = spectrum.compute(signal(2001, 2000.0, 0.0, {{hz, 5.0}}), GetParam());
    ASSERT_EQ(odd.size(), 1001u);
    EXPECT_NEAR(odd[700], 5.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Windows, SpectrumWindowTest, kWindows, windowTestName);

TEST(amplitudeSpectrum, PlansEachLengthOnceAndGivesTheSameAnswerAgain)
{
    amplitudeSpectrum spectrum;
    const auto full = signal(8000, 2000.0, 1.0, {{3.0, 2.0}});
    const auto thinned = signal(4000, 1000.0, 1.0, {{3.0, 2.0}});
    const auto a = spectrum.compute(full, SpectrumWindow::kHann);
    const std::vector<double> first(a.begin(), a.end());
    spectrum.compute(thinned, SpectrumWindow::kBlackmanHarris);
    const auto again = spectrum.compute(full, SpectrumWindow::kHann);
    EXPECT_EQ(spectrum.plannedLengths(), 2u);
    EXPECT_EQ(std::vector<double>(again.begin(), again.end()), first);
    EXPECT_TRUE(spectrum.compute({}, SpectrumWindow::kHann).empty());
}

struct CoefficientsCase {
    SpectrumWindow window;
    std::vector<double> four;  // the window over 4 points
};

class WindowCoefficientsTest : public ::testing::TestWithParam<CoefficientsCase> {};

TEST_P(WindowCoefficientsTest, PeriodicFormOverFourPoints)
{
    std::vector<double> out(4);
    windowCoefficients(GetParam().window, out);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(out[i], GetParam().four[i], 1e-12) << i;
}

// Points at 0, 90, 180 and 270 degrees of one period.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowCoefficientsTest,
    ::testing::Values(CoefficientsCase{SpectrumWindow::kRectangular, {1, 1, 1, 1}},
                      CoefficientsCase{SpectrumWindow::kHann, {0, 0.5, 1, 0.5}},
                      CoefficientsCase{SpectrumWindow::kHamming, {0.08, 0.54, 1, 0.54}},
                      // 0.35875 - 0.48829 + 0.14128 - 0.01168; 0.35875 - 0.14128; the four added.
                      CoefficientsCase{SpectrumWindow::kBlackmanHarris, {0.00006, 0.21747, 1, 0.21747}}),
    [](const auto& info) { return std::string(windowName(info.param.window)); });

TEST(ToDecibels, TwentyLogTenWithAFloorUnderTheLargest)
{
    const std::vector<double> a{400.0, 1.0, 0.04, 0.0};
    std::vector<double> db(a.size());
    toDecibels(a, db);
    EXPECT_NEAR(db[0], 52.0411998265592, 1e-9);
    EXPECT_NEAR(db[1], 0.0, 1e-12);
    EXPECT_NEAR(db[2], -27.9588001734408, 1e-9);
    // Zero sits 200 dB under the largest amplitude.
    EXPECT_NEAR(db[3], 52.0411998265592 - 200.0, 1e-9);

}

// However small the amplitudes, none reads below the floor: an all-zero
// channel shows a flat line at the floor, not at -6153 dB.
struct FloorCase {
    const char* name;
    std::vector<double> amplitude;
    std::vector<double> decibels;
};

class DecibelFloorTest : public ::testing::TestWithParam<FloorCase> {};

TEST_P(DecibelFloorTest, NothingBelowTheFloor)
{
    const FloorCase& c = GetParam();
    std::vector<double> db(c.amplitude.size());
    toDecibels(c.amplitude, db);
    for (std::size_t k = 0; k < db.size(); ++k) EXPECT_NEAR(db[k], c.decibels[k], 1e-9) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecibelFloorTest,
    ::testing::Values(FloorCase{"silence", {0.0, 0.0, 0.0}, {kDecibelFloor, kDecibelFloor, kDecibelFloor}},
                      FloorCase{"below_the_floor", {1e-12, 1e-300, 0.0}, {kDecibelFloor, kDecibelFloor, kDecibelFloor}},
                      FloorCase{"just_above_the_floor", {1e-9, 0.0}, {-180.0, kDecibelFloor}},
                      FloorCase{"a_signal_keeps_its_own_floor", {1.0, 1e-11, 0.0}, {0.0, -200.0, -200.0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
