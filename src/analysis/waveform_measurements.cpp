#include "analysis/waveform_measurements.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tramilo {
namespace {

constexpr int kLevelBins = 100;
// A half of the range has a level of its own when its fullest bin holds at
// least this share of that half's samples: a square wave's flat tops hold
// nearly all of it, a sine's last percent of swing about an eighth, a
// triangle's a fiftieth.
constexpr double kDominantShare = 0.2;

struct Levels {
    double low;
    double high;
};

Levels histogramLevels(std::span<const double> y, double min, double max)
{
    std::array<int, kLevelBins> counts{};
    std::array<double, kLevelBins> sums{};
    // Divided by the span rather than multiplied by its inverse, which a
    // subnormal span would make infinite (and 0 × ∞ a NaN bin).
    const double span = max - min;
    for (const double v : y) {
        const int bin = std::min(kLevelBins - 1, static_cast<int>((v - min) / span * kLevelBins));
        ++counts[bin];
        sums[bin] += v;
    }
    const auto levelOf = [&](int from, int to, double fallback) {
        int total = 0, fullest = from;
        for (int b = from; b < to; ++b) {
            total += counts[b];
            if (counts[b] > counts[fullest]) fullest = b;
        }
        if (total == 0 || counts[fullest] < kDominantShare * total) return fallback;
        return sums[fullest] / counts[fullest];
    };
    return {levelOf(0, kLevelBins / 2, min), levelOf(kLevelBins / 2, kLevelBins, max)};
}

// When the line through the samples [a, b] of an edge passes `level`. The
// samples between a and b lie inside the hysteresis band; a lies beyond it on
// the side the edge leaves and b beyond it on the side it reaches, so plain
// interpolation between those two is the fallback when noise tilts the line
// the wrong way.
double edgeCrossing(std::span<const double> t, std::span<const double> y, std::size_t a, std::size_t b,
                    double level, bool rising)
{
    const double t0 = t[a];
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
    const auto n = static_cast<double>(b - a + 1);
    for (std::size_t i = a; i <= b; ++i) {
        const double dt = t[i] - t0;
        st += dt;
        sy += y[i];
        stt += dt * dt;
        sty += dt * y[i];
    }
    const double denominator = n * stt - st * st;
    if (denominator > 0.0) {
        const double slope = (n * sty - st * sy) / denominator;
        if (rising ? slope > 0.0 : slope < 0.0) {
            const double intercept = (sy - slope * st) / n;
            const double at = t0 + (level - intercept) / slope;
            return std::clamp(at, t[a], t[b]);
        }
    }
    return t[a] + (level - y[a]) * (t[b] - t[a]) / (y[b] - y[a]);
}

// Where the signal passes `level` between samples i and i + 1, which lie on
// either side of it.
double interpolate(std::span<const double> t, std::span<const double> y, std::size_t i, double level)
{
    return t[i] + (level - y[i]) * (t[i + 1] - t[i]) / (y[i + 1] - y[i]);
}

void setAll(WaveformMeasurements& m, std::initializer_list<Measurement> which, Undefined why)
{
    for (const Measurement k : which) m[k] = {0.0, why};
}

void measurePeriods(std::span<const double> t, std::span<const double> y, WaveformMeasurements& m)
{
    const double middle = (m.low + m.high) / 2.0;
    const double halfBand = kMiddleHysteresis / 2.0 * m[Measurement::kPeakToPeak].value;
    const double below = middle - halfBand, above = middle + halfBand;

    enum class Side { kUnknown, kLow, kHigh } side = Side::kUnknown;
    std::size_t lastBelow = 0, lastAbove = 0;
    std::size_t rising = 0;
    double firstRise = 0.0, lastRise = 0.0;
    double highTime = 0.0, pendingHigh = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (y[i] < below) {
            if (side == Side::kHigh && rising > 0)
                pendingHigh = edgeCrossing(t, y, lastAbove, i, middle, false) - lastRise;
            side = Side::kLow;
            lastBelow = i;
        } else if (y[i] > above) {
            if (side == Side::kLow) {
                const double at = edgeCrossing(t, y, lastBelow, i, middle, true);
                if (rising == 0) firstRise = at;
                // The period just closed counts its time above the middle.
                highTime += pendingHigh;
                pendingHigh = 0.0;
                lastRise = at;
                ++rising;
            }
            side = Side::kHigh;
            lastAbove = i;
        }
    }
    if (rising < 3 || !(lastRise > firstRise)) {
        setAll(m, {Measurement::kFrequency, Measurement::kPeriod, Measurement::kDutyCycle},
               Undefined::kFewerThanTwoPeriods);
        return;
    }
    const double span = lastRise - firstRise;
    const double periods = static_cast<double>(rising - 1);
    m[Measurement::kFrequency] = {periods / span, Undefined::kNone};
    m[Measurement::kPeriod] = {span / periods, Undefined::kNone};
    m[Measurement::kDutyCycle] = {highTime / span, Undefined::kNone};
}

void measureEdges(std::span<const double> t, std::span<const double> y, WaveformMeasurements& m)
{
    const double l10 = m.low + 0.1 * (m.high - m.low);
    const double l90 = m.low + 0.9 * (m.high - m.low);
    bool riseArmed = false, fallArmed = false;
    std::size_t lastLow = 0, lastHigh = 0;
    double riseSum = 0.0, fallSum = 0.0;
    std::size_t rises = 0, falls = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (y[i] <= l10) {
            if (fallArmed) {
                fallSum += interpolate(t, y, i - 1, l10) - interpolate(t, y, lastHigh, l90);
                ++falls;
                fallArmed = false;
            }
            lastLow = i;
            riseArmed = true;
        } else if (y[i] >= l90) {
            if (riseArmed) {
                riseSum += interpolate(t, y, i - 1, l90) - interpolate(t, y, lastLow, l10);
                ++rises;
                riseArmed = false;
            }
            lastHigh = i;
            fallArmed = true;
        }
    }
    m[Measurement::kRiseTime] = rises > 0 ? MeasuredValue{riseSum / static_cast<double>(rises), Undefined::kNone}
                                          : MeasuredValue{0.0, Undefined::kNoCompleteEdge};
    m[Measurement::kFallTime] = falls > 0 ? MeasuredValue{fallSum / static_cast<double>(falls), Undefined::kNone}
                                          : MeasuredValue{0.0, Undefined::kNoCompleteEdge};
}

}  // namespace

std::string_view undefinedReason(Undefined why)
{
    switch (why) {
    case Undefined::kNone: return {};
    case Undefined::kNoData: return "aucune donnée";
    case Undefined::kConstant: return "signal constant";
    case Undefined::kFewerThanTwoPeriods: return "moins de deux périodes";
    case Undefined::kNoCompleteEdge: return "aucun front complet";
    }
    return {};
}

WaveformMeasurements measureWaveform(std::span<const double> t, std::span<const double> y)
{
    const std::size_t n = std::min(t.size(), y.size());
    t = t.first(n);
    y = y.first(n);
    WaveformMeasurements m;  // every value "no data" until measured
    if (n == 0) return m;

    double min = y[0], max = y[0], sum = 0.0, squares = 0.0;
    for (const double v : y) {
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
        squares += v * v;
    }
    // A NaN slips past min and max but not past the sums.
    if (!std::isfinite(sum) || !std::isfinite(squares) || !std::isfinite(max - min)) return m;

    const double count = static_cast<double>(n);
    m[Measurement::kMean] = {sum / count, Undefined::kNone};
    m[Measurement::kRms] = {std::sqrt(squares / count), Undefined::kNone};
    m[Measurement::kMin] = {min, Undefined::kNone};
    m[Measurement::kMax] = {max, Undefined::kNone};
    m[Measurement::kPeakToPeak] = {max - min, Undefined::kNone};
    if (!(max > min)) {
        m.low = m.high = min;
        setAll(m,
               {Measurement::kFrequency, Measurement::kPeriod, Measurement::kDutyCycle, Measurement::kRiseTime,
                Measurement::kFallTime},
               Undefined::kConstant);
        return m;
    }
    const Levels levels = histogramLevels(y, min, max);
    m.low = levels.low;
    m.high = levels.high;
    measurePeriods(t, y, m);
    measureEdges(t, y, m);
    return m;
}

void RunningStatistics::add(double x)
{
    ++count_;
    if (count_ == 1) {
        min_ = max_ = mean_ = x;
        m2_ = 0.0;
        return;
    }
    min_ = std::min(min_, x);
    max_ = std::max(max_, x);
    const double delta = x - mean_;
    mean_ += delta / static_cast<double>(count_);
    m2_ += delta * (x - mean_);
}

double RunningStatistics::standardDeviation() const
{
    return count_ == 0 ? 0.0 : std::sqrt(m2_ / static_cast<double>(count_));
}

void MeasurementStatistics::add(const WaveformMeasurements& m)
{
    ++updates_;
    for (std::size_t k = 0; k < kMeasurementCount; ++k)
        if (m.values[k].defined()) stats_[k].add(m.values[k].value);
}

void MeasurementStatistics::reset()
{
    for (auto& s : stats_) s.reset();
    updates_ = 0;
}

}  // namespace tramilo
