#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/waveform_measurements.h"

namespace tramilo {
namespace {

// The box's 500 µs, and a channel's conversion: a 10-bit reading to volts with
// an offset, so that a measurement made on raw counts, or with the offset
// forgotten, shows.
constexpr double kStep = 500e-6;
constexpr double kGain = 5.0 / 1023.0;
constexpr double kOffset = -2.5;
constexpr double kSweepSeconds = 4.0;

double volts(double raw)
{
    return kGain * raw + kOffset;
}

// A sweep as the live window holds it: readings rounded to whole counts, then converted.
struct Sweep {
    std::vector<double> t;
    std::vector<double> y;
};

Sweep sample(const std::function<double(double)>& rawAt, double seconds = kSweepSeconds)
{
    Sweep s;
    const auto n = static_cast<std::size_t>(std::llround(seconds / kStep));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * kStep;
        s.t.push_back(t);
        s.y.push_back(volts(std::clamp(std::round(rawAt(t)), 0.0, 1023.0)));
    }
    return s;
}

std::function<double(double)> sine(double hz, double phase = 0.0)
{
    return [=](double t) { return 512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * hz * t + phase); };
}

// 100 counts low, 900 high; `rampSeconds` long straight edges, none when 0.
std::function<double(double)> square(double hz, double duty, double rampSeconds = 0.0)
{
    return [=](double t) {
        const double period = 1.0 / hz;
        const double into = std::fmod(t, period);
        const double highFor = duty * period;
        if (rampSeconds == 0.0) return into < highFor ? 900.0 : 100.0;
        if (into < rampSeconds) return 100.0 + 800.0 * into / rampSeconds;
        if (into < highFor) return 900.0;
        if (into < highFor + rampSeconds) return 900.0 - 800.0 * (into - highFor) / rampSeconds;
        return 100.0;
    };
}

std::function<double(double)> triangle(double hz)
{
    return [=](double t) {
        const double x = std::fmod(t * hz, 1.0);
        return x < 0.5 ? 100.0 + 1600.0 * x : 900.0 - 1600.0 * (x - 0.5);
    };
}

// What one measurement should read: a value within a tolerance, or no value for a reason.
struct Expect {
    Measurement what;
    double value = 0.0;
    double tolerance = 0.0;
    Undefined why = Undefined::kNone;
};

Expect near(Measurement m, double value, double tolerance)
{
    return {m, value, tolerance, Undefined::kNone};
}
Expect relative(Measurement m, double value, double share)
{
    return {m, value, value * share, Undefined::kNone};
}
Expect none(Measurement m, Undefined why)
{
    return {m, 0.0, 0.0, why};
}

constexpr double kFrequencyShare = 1e-4;  // 0.01 % over 4 s
constexpr double kDutyTolerance = 0.005;

// Mean, peak-to-peak and RMS of a 400-count sine around 512: one count after conversion.
std::vector<Expect> sineLevels()
{
    const double mean = volts(512), amplitude = 400 * kGain;
    return {near(Measurement::kMean, mean, kGain), near(Measurement::kPeakToPeak, 800 * kGain, kGain),
            near(Measurement::kRms, std::sqrt(mean * mean + amplitude * amplitude / 2), kGain),
            near(Measurement::kMin, volts(112), kGain), near(Measurement::kMax, volts(912), kGain)};
}

std::vector<Expect> sineFrequency(double hz)
{
    return {relative(Measurement::kFrequency, hz, kFrequencyShare),
            relative(Measurement::kPeriod, 1.0 / hz, kFrequencyShare),
            near(Measurement::kDutyCycle, 0.5, kDutyTolerance),
            // 10 to 90 % of a sine's swing: asin(0.8) either side of its middle.
            relative(Measurement::kRiseTime, 2 * std::asin(0.8) / (2 * std::numbers::pi * hz), 0.02),
            relative(Measurement::kFallTime, 2 * std::asin(0.8) / (2 * std::numbers::pi * hz), 0.02)};
}

// A jump between two samples is known to within a sample, so a square wave's
// whole periods are too: one sample over the span of its whole periods.
double squareFrequencyShare(double hz)
{
    return kStep / (kSweepSeconds - 2.0 / hz);
}

std::vector<Expect> squareExpect(double hz, double duty)
{
    return {near(Measurement::kMean, volts(100 + 800 * duty), kGain),
            near(Measurement::kPeakToPeak, 800 * kGain, kGain),
            relative(Measurement::kFrequency, hz, squareFrequencyShare(hz)),
            near(Measurement::kDutyCycle, duty, kDutyTolerance),
            // A jump between two samples: under one sample, whatever the true edge.
            near(Measurement::kRiseTime, kStep / 2, kStep / 2), near(Measurement::kFallTime, kStep / 2, kStep / 2)};
}

std::vector<Expect> operator+(std::vector<Expect> a, const std::vector<Expect>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SignalCase {
    std::string name;
    Sweep sweep;
    std::vector<Expect> expects;
};

std::ostream& operator<<(std::ostream& os, const SignalCase& c)
{
    return os << c.name;
}

std::vector<SignalCase> signalCases()
{
    const auto periodic = {Measurement::kFrequency, Measurement::kPeriod, Measurement::kDutyCycle};
    std::vector<SignalCase> cases{
        {"sine1Hz", sample(sine(1)), sineLevels() + sineFrequency(1)},
        {"sine7_3Hz", sample(sine(7.3, 0.4)), sineFrequency(7.3)},
        {"sine50Hz", sample(sine(50)), sineLevels() + sineFrequency(50)},
        {"sine123_25Hz", sample(sine(123.25, 2.0)), sineLevels() + sineFrequency(123.25)},
        {"sine333_3Hz",
         sample(sine(333.3, 0.3)),
         {relative(Measurement::kFrequency, 333.3, kFrequencyShare),
          near(Measurement::kDutyCycle, 0.5, kDutyTolerance)}},
        // Four samples a period, the peaks among them.
        {"sine500Hz", sample(sine(500)),
         sineLevels() + std::vector{relative(Measurement::kFrequency, 500, kFrequencyShare)}},
        {"square10HzHalf", sample(square(10, 0.5)), squareExpect(10, 0.5)},
        {"square10HzTenth", sample(square(10, 0.1)), squareExpect(10, 0.1)},
        {"square25HzThreeQuarters", sample(square(25, 0.75)), squareExpect(25, 0.75)},
        // Edges that fall between samples, unevenly from one period to the next.
        {"square37HzThird",
         sample(square(37, 1.0 / 3)),
         {relative(Measurement::kFrequency, 37, squareFrequencyShare(37)),
          near(Measurement::kDutyCycle, 1.0 / 3, kDutyTolerance)}},
        // Straight 5 ms edges: 10 to 90 % of them is 4 ms.
        {"squareSlowEdges",
         sample(square(20, 0.5, 0.005)),
         {near(Measurement::kRiseTime, 0.004, kStep), near(Measurement::kFallTime, 0.004, kStep),
          relative(Measurement::kFrequency, 20, kFrequencyShare), near(Measurement::kDutyCycle, 0.5, kDutyTolerance)}},
        {"triangle5Hz",
         sample(triangle(5)),
         {near(Measurement::kMean, volts(500), kGain), near(Measurement::kPeakToPeak, 800 * kGain, kGain),
          relative(Measurement::kFrequency, 5, kFrequencyShare), near(Measurement::kDutyCycle, 0.5, kDutyTolerance),
          near(Measurement::kRiseTime, 0.08, kStep), near(Measurement::kFallTime, 0.08, kStep)}},
        {"dc",
         sample([](double) { return 700.0; }),
         {near(Measurement::kMean, volts(700), kGain), near(Measurement::kRms, std::abs(volts(700)), kGain),
          near(Measurement::kPeakToPeak, 0, 0), none(Measurement::kFrequency, Undefined::kConstant),
          none(Measurement::kPeriod, Undefined::kConstant), none(Measurement::kDutyCycle, Undefined::kConstant),
          none(Measurement::kRiseTime, Undefined::kConstant), none(Measurement::kFallTime, Undefined::kConstant)}},
        // 1.6 periods on screen: no frequency, though the signal swings.
        {"sineBelowTwoPeriods",
         sample(sine(0.4)),
         {near(Measurement::kPeakToPeak, 800 * kGain, kGain),
          none(Measurement::kFrequency, Undefined::kFewerThanTwoPeriods),
          none(Measurement::kPeriod, Undefined::kFewerThanTwoPeriods),
          none(Measurement::kDutyCycle, Undefined::kFewerThanTwoPeriods)}},
        // One step up: a rise, but nothing comes down.
        {"singleStep",
         sample([](double t) { return t < 1.0 ? 100.0 : 900.0; }),
         {near(Measurement::kRiseTime, kStep / 2, kStep / 2), none(Measurement::kFallTime, Undefined::kNoCompleteEdge),
          none(Measurement::kFrequency, Undefined::kFewerThanTwoPeriods)}},
        // At the sampling's own limit: two samples a period, on the peaks…
        {"sine1kHzOnPeaks",
         sample(sine(1000, std::numbers::pi / 2)),
         {relative(Measurement::kFrequency, 1000, kFrequencyShare), near(Measurement::kDutyCycle, 0.5, kDutyTolerance),
          near(Measurement::kPeakToPeak, 800 * kGain, kGain)}},
        // …or on the zeros, where the samples cannot tell it from a steady level.
        {"sine1kHzOnZeros", sample(sine(1000)), {none(Measurement::kFrequency, Undefined::kConstant)}},
        // Just below it: 2.2 samples a period, still counted right.
        {"sine900Hz", sample(sine(900, 0.1)), {relative(Measurement::kFrequency, 900, 1e-3)}},
        {"empty", Sweep{}, {}},
    };
    for (const Measurement m : periodic) cases.back().expects.push_back(none(m, Undefined::kNoData));
    for (const Measurement m : {Measurement::kMean, Measurement::kRms, Measurement::kMin, Measurement::kMax,
                                Measurement::kPeakToPeak, Measurement::kRiseTime, Measurement::kFallTime})
        cases.back().expects.push_back(none(m, Undefined::kNoData));
    return cases;
}

class SignalTableTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTableTest, EachMeasurementWithinToleranceOrUndefinedForItsReason)
{
    const auto& c = GetParam();
    const WaveformMeasurements m = measureWaveform(c.sweep.t, c.sweep.y);
    for (const Expect& e : c.expects) {
        const auto index = static_cast<int>(e.what);
        const MeasuredValue& v = m[e.what];
        EXPECT_EQ(v.why, e.why) << "measurement " << index << " reads " << v.value;
        if (e.why == Undefined::kNone && v.defined()) {
            EXPECT_NEAR(v.value, e.value, e.tolerance) << "measurement " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SignalTableTest, ::testing::ValuesIn(signalCases()),
                         [](const auto& info) { return info.param.name; });

// The frequency that a sine's crossings give over a whole sweep, for every
// whole hertz where the promise holds: where the fitting or the hysteresis is
// wrong, some phase of some frequency shows it.
TEST(WaveformMeasurements, SineFrequencyWithinAHundredthOfAPercentFrom1To500Hz)
{
    for (int hz = 1; hz <= 500; hz += 7) {
        const Sweep s = sample(sine(hz, 0.1 * hz));
        const MeasuredValue f = measureWaveform(s.t, s.y)[Measurement::kFrequency];
        ASSERT_TRUE(f.defined()) << hz << " Hz";
        EXPECT_NEAR(f.value, hz, hz * kFrequencyShare) << hz << " Hz";
    }
}

// Two counts of noise, as a converter's input often carries, at every crossing
// of slow sines: without hysteresis each crossing would count several times,
// and a crossing taken from the two samples either side of the band alone
// would carry their noise into the frequency (past 0.01 % at 1 and 2 Hz).
TEST(WaveformMeasurements, NoiseOnASineDoesNotAddPeriodsNorMoveTheFrequency)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-2.0, 2.0);
    for (const double hz : {1.0, 2.0, 3.0, 5.0}) {
        for (int run = 0; run < 5; ++run) {
            const auto clean = sine(hz, run);
            const Sweep s = sample([&](double t) { return clean(t) + noise(random); });
            const WaveformMeasurements m = measureWaveform(s.t, s.y);
            ASSERT_TRUE(m[Measurement::kFrequency].defined()) << hz << " Hz";
            EXPECT_NEAR(m[Measurement::kFrequency].value, hz, hz * kFrequencyShare) << hz << " Hz, run " << run;
            EXPECT_NEAR(m[Measurement::kDutyCycle].value, 0.5, kDutyTolerance) << hz << " Hz, run " << run;
        }
    }
}

// Pure noise has no frequency of its own, but what is reported must be one
// the samples can show: at most one rising crossing every two samples.
TEST(WaveformMeasurements, NoiseReportsNothingBeyondWhatTheSamplingCanShow)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> reading(0, 1023);
    const Sweep s = sample([&](double) { return reading(random); });
    const WaveformMeasurements m = measureWaveform(s.t, s.y);
    EXPECT_NEAR(m[Measurement::kMean].value, volts(511.5), 20 * kGain);
    EXPECT_LE(m[Measurement::kPeakToPeak].value, 1023 * kGain);
    ASSERT_TRUE(m[Measurement::kFrequency].defined());
    EXPECT_LE(m[Measurement::kFrequency].value, 1.0 / (2 * kStep));
    EXPECT_GT(m[Measurement::kDutyCycle].value, 0.0);
    EXPECT_LT(m[Measurement::kDutyCycle].value, 1.0);
}

// A square wave's overshoot must not move its levels: the rise time is taken
// between the flat tops, not up to the spike.
TEST(WaveformMeasurements, LevelsAreTheFlatTopsNotTheOvershoot)
{
    const auto clean = square(10, 0.5, 0.005);
    const Sweep s = sample([&](double t) {
        const double into = std::fmod(t, 0.1);
        return into >= 0.005 && into < 0.0055 ? 1000.0 : clean(t);
    });
    const WaveformMeasurements m = measureWaveform(s.t, s.y);
    EXPECT_NEAR(m.high, volts(900), 1e-9);
    EXPECT_NEAR(m.low, volts(100), 1e-9);
    EXPECT_NEAR(m[Measurement::kMax].value, volts(1000), 1e-9);
    EXPECT_NEAR(m[Measurement::kRiseTime].value, 0.004, kStep);
}

// A box whose clock ticks 550 µs between frames: the times say where the
// samples are, and the frequency comes out of them, not out of their count.
TEST(WaveformMeasurements, UsesTheTimesNotTheSampleCount)
{
    const auto signal = sine(20, 0.3);
    Sweep s;
    for (int i = 0; i < 7000; ++i) {
        const double t = i * 550e-6;
        s.t.push_back(t);
        s.y.push_back(volts(std::round(signal(t))));
    }
    const MeasuredValue f = measureWaveform(s.t, s.y)[Measurement::kFrequency];
    ASSERT_TRUE(f.defined());
    EXPECT_NEAR(f.value, 20.0, 20.0 * kFrequencyShare);
}

TEST(WaveformMeasurements, ANotANumberIsNoData)
{
    Sweep s = sample(sine(10));
    s.y[100] = std::nan("");
    const WaveformMeasurements m = measureWaveform(s.t, s.y);
    for (const MeasuredValue& v : m.values) EXPECT_EQ(v.why, Undefined::kNoData);
}

// A swing so small that its inverse is no longer a number: still a square wave.
TEST(WaveformMeasurements, ASubnormalSwingIsStillASquareWave)
{
    Sweep s = sample(square(10, 0.5));
    for (double& v : s.y) v = v > 0 ? 1e-320 : 0.0;
    const WaveformMeasurements m = measureWaveform(s.t, s.y);
    ASSERT_TRUE(m[Measurement::kFrequency].defined()) << undefinedReason(m[Measurement::kFrequency].why);
    EXPECT_NEAR(m[Measurement::kFrequency].value, 10.0, 10.0 * squareFrequencyShare(10));
    EXPECT_EQ(m.high, 1e-320);
    EXPECT_EQ(m.low, 0.0);
}

TEST(WaveformMeasurements, EveryReasonHasItsFrenchText)
{
    EXPECT_EQ(undefinedReason(Undefined::kNone), "");
    EXPECT_EQ(undefinedReason(Undefined::kNoData), "aucune donnée");
    EXPECT_EQ(undefinedReason(Undefined::kConstant), "signal constant");
    EXPECT_EQ(undefinedReason(Undefined::kFewerThanTwoPeriods), "moins de deux périodes");
    EXPECT_FALSE(undefinedReason(Undefined::kNoCompleteEdge).empty());
}

// A run whose frequency changes from one update to the next, with a steady
// stretch in between: each measurement's statistics rest on its own values.
TEST(MeasurementStatistics, FollowARunWhoseFrequencyChangesAndStartAgainOnReset)
{
    MeasurementStatistics stats;
    for (const double hz : {10.0, 20.0, 30.0}) {
        const Sweep s = sample(sine(hz, 0.2));
        stats.add(measureWaveform(s.t, s.y));
    }
    const Sweep dc = sample([](double) { return 300.0; });
    stats.add(measureWaveform(dc.t, dc.y));

    EXPECT_EQ(stats.updates(), 4u);
    const RunningStatistics& f = stats[Measurement::kFrequency];
    EXPECT_EQ(f.count(), 3u);  // the steady stretch had none
    EXPECT_NEAR(f.min(), 10.0, 10.0 * kFrequencyShare);
    EXPECT_NEAR(f.max(), 30.0, 30.0 * kFrequencyShare);
    EXPECT_NEAR(f.mean(), 20.0, 20.0 * kFrequencyShare);
    EXPECT_NEAR(f.standardDeviation(), 10.0 * std::sqrt(2.0 / 3.0), 1e-2);
    EXPECT_EQ(stats[Measurement::kMean].count(), 4u);
    EXPECT_NEAR(stats[Measurement::kMin].min(), volts(112), kGain);
    EXPECT_NEAR(stats[Measurement::kMin].max(), volts(300), kGain);

    stats.reset();
    EXPECT_EQ(stats.updates(), 0u);
    EXPECT_EQ(stats[Measurement::kFrequency].count(), 0u);
    const Sweep s = sample(sine(40, 0.2));
    stats.add(measureWaveform(s.t, s.y));
    EXPECT_EQ(stats.updates(), 1u);
    EXPECT_NEAR(stats[Measurement::kFrequency].min(), 40.0, 40.0 * kFrequencyShare);
    EXPECT_NEAR(stats[Measurement::kFrequency].max(), 40.0, 40.0 * kFrequencyShare);
    EXPECT_EQ(stats[Measurement::kFrequency].standardDeviation(), 0.0);
}

// Values far from zero that differ a little, as a frequency read for hours:
// summing squares would lose the spread to rounding.
TEST(RunningStatistics, KeepsTheSpreadOfLargeNearlyEqualValues)
{
    RunningStatistics s;
    for (int round = 0; round < 1000; ++round)
        for (const double d : {4.0, 7.0, 13.0, 16.0}) s.add(1e9 + d);
    EXPECT_EQ(s.count(), 4000u);
    EXPECT_DOUBLE_EQ(s.min(), 1e9 + 4);
    EXPECT_DOUBLE_EQ(s.max(), 1e9 + 16);
    EXPECT_NEAR(s.mean(), 1e9 + 10, 1e-5);
    EXPECT_NEAR(s.standardDeviation(), std::sqrt(22.5), 1e-6);
}

}  // namespace
}  // namespace tramilo
