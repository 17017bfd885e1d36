#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

namespace tramilo {

// What the processing window measures on the points between its two cursors.
struct SpanStatistics {
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    // Root of the mean square, mean included: what a true-RMS meter reads on "AC+DC".
    double rms = 0.0;
    double peakToPeak = 0.0;
    // Hz, over the whole periods between the first and the last rising crossing
    // of the mean; empty below two whole periods.
    std::optional<double> frequency;
};

// Half the band around the mean that a rising edge must cross from below to
// above, as a fraction of the peak-to-peak swing: without it a few counts of
// noise at a crossing would count as extra periods.
inline constexpr double kCrossingHysteresis = 0.05;

// The points y at times t (ascending, as many as y), each weighing the same:
// the views are evenly spaced. Empty when there is no point. A NaN among the
// values (a derivative over equal times) makes every figure NaN and leaves
// the frequency empty; infinities give what the arithmetic gives.
std::optional<SpanStatistics> spanStatistics(std::span<const double> t, std::span<const double> y);

// Frequency of the rising crossings of `level`: an edge counts once the
// signal has been below level - hysteresis and then rises above level +
// hysteresis, at the time it last crossed `level` itself (linear between the
// two points around it). Whole periods only, from the first crossing to the
// last; empty with fewer than three crossings.
std::optional<double> risingCrossingFrequency(std::span<const double> t, std::span<const double> y, double level,
                                              double hysteresis);

// The indices [first, last) of the points whose times lie within the two
// bounds, bounds included, whichever of the two is the lower. Times ascending.
std::pair<std::size_t, std::size_t> pointsBetween(std::span<const double> t, double bound1, double bound2);

}  // namespace tramilo
