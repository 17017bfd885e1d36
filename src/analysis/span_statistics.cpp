/*
 * Condenses sampled points into figures in two passes: the first gathers extremes, sum and
 * squares, the second times the rising crossings of the mean, which must be known by then. A
 * separate binary search turns two time bounds into an index range. Nothing is kept between calls.
 */
#include "analysis/span_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramilo {

std::optional<SpanStatistics> spanStatistics(std::span<const double> t, std::span<const double> y)
{
    const std::size_t n = std::min(t.size(), y.size());
    if (n == 0) return std::nullopt;
    SpanStatistics s;
    s.min = s.max = y[0];
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = y[i];
        // Comparisons with NaN are false, so std::min and std::max would skip a later NaN and
        // leave plausible extremes beside a NaN mean.
        if (std::isnan(v)) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return SpanStatistics{nan, nan, nan, nan, nan, std::nullopt};
        }
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        sum += v;
        squares += v * v;
    }
    s.mean = sum / static_cast<double>(n);
    s.rms = std::sqrt(squares / static_cast<double>(n));
    s.peakToPeak = s.max - s.min;
    if (std::isfinite(s.mean) && std::isfinite(s.peakToPeak))
        s.frequency = risingCrossingFrequency(t.first(n), y.first(n), s.mean, kCrossingHysteresis * s.peakToPeak);
    return s;
}

std::optional<double> risingCrossingFrequency(std::span<const double> t, std::span<const double> y, double level,
                                              double hysteresis)
{
    const std::size_t n = std::min(t.size(), y.size());
    bool armed = false;
    // The latest point at or above the level whose predecessor was below it.
    std::size_t lastUp = 0;
    double first = 0.0, last = 0.0;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Wobble inside the band overwrites this: with level 0 and hysteresis 0.1, the values -1,
        // 0.05, -0.05, 1 count one crossing, timed between the last two.
        if (i > 0 && y[i - 1] < level && y[i] >= level) lastUp = i;
        if (y[i] < level - hysteresis) {
            armed = true;
        } else if (armed && y[i] > level + hysteresis) {
            armed = false;
            // Armed means a point below the band came before, so lastUp > 0 names a real crossing after it.
            const double y0 = y[lastUp - 1], y1 = y[lastUp];
            const double t0 = t[lastUp - 1], t1 = t[lastUp];
            // The divisor is positive, since y0 < level <= y1.
            const double at = t0 + (level - y0) * (t1 - t0) / (y1 - y0);
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // Crossings at 0, 0.5 and 1 s bound two periods, giving 2 / 1 = 2 Hz.
    if (crossings < 3 || !(last > first)) return std::nullopt;
    return static_cast<double>(crossings - 1) / (last - first);
}

std::pair<std::size_t, std::size_t> pointsBetween(std::span<const double> t, double bound1, double bound2)
{
    const double from = std::min(bound1, bound2), to = std::max(bound1, bound2);
    const auto first = std::lower_bound(t.begin(), t.end(), from);
    // Searching from first keeps last >= first; times 0, 1, 2, 3 with bounds 2 and 1 give {1, 3}.
    const auto last = std::upper_bound(first, t.end(), to);
    return {static_cast<std::size_t>(first - t.begin()), static_cast<std::size_t>(last - t.begin())};
}

}  // namespace tramilo
