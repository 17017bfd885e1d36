#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tramilo {

// What a bench oscilloscope measures on one channel of the live window, in the
// order the measurement panel lists them.
enum class Measurement {
    kMean,
    kRms,  // mean included, as a scope's Vrms
    kMin,
    kMax,
    kPeakToPeak,
    kFrequency,
    kPeriod,
    kDutyCycle,  // 0 to 1: the share of each whole period spent above the middle level
    kRiseTime,
    kFallTime,
};
inline constexpr std::size_t kMeasurementCount = 10;

// Why a measurement has no value. A value that cannot be had is shown as a
// reason, never as a number that looks real.
enum class Undefined {
    kNone,                 // the value is good
    kNoData,               // no sample at all
    kConstant,             // every sample equal: no level to cross, no edge
    kFewerThanTwoPeriods,  // fewer than two whole periods between the first and last rising crossing
    kNoCompleteEdge,       // the signal swings but never goes all the way from 10 % to 90 % (or back)
};

// The French text the panel says for a reason; empty for kNone.
std::string_view undefinedReason(Undefined why);

struct MeasuredValue {
    double value = 0.0;  // meaningful only when defined()
    Undefined why = Undefined::kNoData;

    bool defined() const { return why == Undefined::kNone; }
};

struct WaveformMeasurements {
    std::array<MeasuredValue, kMeasurementCount> values{};
    // The scope's "base" and "top": where the 10, 50 and 90 % levels are taken
    // from. Meaningful when the peak-to-peak is defined.
    double low = 0.0;
    double high = 0.0;

    const MeasuredValue& operator[](Measurement m) const { return values[static_cast<std::size_t>(m)]; }
    MeasuredValue& operator[](Measurement m) { return values[static_cast<std::size_t>(m)]; }
};

// Hysteresis of the middle-level crossings that frequency, period and duty
// cycle count, as a share of the peak-to-peak: the signal must go below
// middle − 5 % and then above middle + 5 % (10 % in all) for a rising edge, so
// a few counts of noise near the middle never count as extra periods.
inline constexpr double kMiddleHysteresis = 0.10;

// Measures the converted samples y taken at times t (seconds, ascending; as
// many as y, the shorter of the two decides) as a scope measures its screen.
// The samples follow one another without a gap: frames lost in between would
// hide the periods they held, so a caller measures from the last gap or
// restart on.
//  - mean, RMS, min, max and peak-to-peak over every sample;
//  - low and high levels: the most frequent value of the lower and of the upper
//    half of the range (a histogram of 100 bins over min…max, the level being
//    the mean of the samples in the fullest bin), so that a square wave's
//    overshoot or a spike does not move its levels; where no value dominates
//    a half (a sine, a triangle: its fullest bin holds under a fifth of that
//    half), the extreme of that half is taken instead, as scopes do;
//  - frequency and period over whole periods only: rising crossings of the
//    middle of low…high with kMiddleHysteresis, from the first to the last,
//    divided by the number of periods between them. A crossing's time is the
//    line fitted through the samples of its edge (from the last one below the
//    band to the first above), which averages out the converter's steps on
//    slow edges and is plain interpolation on fast ones;
//  - duty cycle from the same crossings: the time above the middle within
//    those whole periods over their length;
//  - rise and fall times between 10 % and 90 % of low…high, interpolated
//    between samples, averaged over every complete edge.
// Allocates nothing: everything it needs sits on the stack. The values are
// expected finite (gain × raw + offset); a span holding a NaN or an infinity
// is measured as no data.
WaveformMeasurements measureWaveform(std::span<const double> t, std::span<const double> y);

// A measurement's statistics since they were started or reset, as a scope
// keeps them: min, max, mean and standard deviation of the values it took, and
// how many. Welford's update, so that thousands of nearly equal frequencies
// keep their spread instead of losing it to cancellation.
class RunningStatistics {
public:
    void add(double x);
    void reset() { *this = RunningStatistics{}; }

    std::size_t count() const { return count_; }
    // Only meaningful when count() > 0.
    double min() const { return min_; }
    double max() const { return max_; }
    double mean() const { return mean_; }
    // Of the values themselves (divided by the count, not count − 1): 0 for one value.
    double standardDeviation() const;

private:
    std::size_t count_ = 0;
    double min_ = 0.0;
    double max_ = 0.0;
    double mean_ = 0.0;
    double m2_ = 0.0;  // sum of squared differences from the running mean
};

// The statistics of every measurement of one channel. An update whose value is
// undefined counts as an update but adds nothing to that measurement, so each
// measurement's own count says how many values its figures rest on.
class MeasurementStatistics {
public:
    void add(const WaveformMeasurements& m);
    void reset();

    std::size_t updates() const { return updates_; }
    const RunningStatistics& operator[](Measurement m) const { return stats_[static_cast<std::size_t>(m)]; }

private:
    std::array<RunningStatistics, kMeasurementCount> stats_{};
    std::size_t updates_ = 0;
};

}  // namespace tramilo
