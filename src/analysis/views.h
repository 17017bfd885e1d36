#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tramilo {

// Samples of 500 µs: the first seven serve the resolution list, entries 1 to
// 10 the cutoff lists (a window lasts one period of the cutoff).
inline constexpr std::array<std::int32_t, 11> kStepTable{1, 2, 4, 10, 20, 40, 100, 200, 400, 1000, 2000};

// Room for the view of a record of `count` samples at a resolution: the last
// point may stand for fewer than `viewStep` samples. Every selectable step
// divides a full 4-second capture, which thus gives count / viewStep points.
constexpr std::int32_t viewCount(std::int32_t count, std::int32_t viewStep)
{
    return count > 0 ? (count + viewStep - 1) / viewStep : 0;
}

// The first of the first `viewStep` samples that falls on a whole multiple of
// the resolution, so that thinned points land on round times; 0 when none does.
std::int32_t alignmentOffset(std::span<const double> captureTime, std::int32_t viewStep);

// Keeps every `viewStep`-th sample from the alignment offset on (no averaging),
// both channels at the same indices. The record is `captureTime`, of any
// length; the values hold as many entries, and each view array at least
// viewCount(captureTime.size(), viewStep). Returns the number of view points
// written (at least one when there is a sample); entries after them are left
// as they were.
std::int32_t Decimate(std::span<const double> captureTime, std::span<const double> captureValue1,
                      std::span<const double> captureValue2, std::int32_t viewStep, std::span<double> viewTime,
                      std::span<double> viewValue1, std::span<double> viewValue2);

// One-sided differences at both ends keep the derivative the same length as
// the view. Equal neighbouring times give what the division gives (inf, NaN).
void centredDerivative(std::span<const double> t, std::span<const double> y, std::span<double> out);

// Running area from the first point, which is 0.
void trapezoidalIntegral(std::span<const double> t, std::span<const double> y, std::span<double> out);

// Centred moving average over a window of `window` samples of 500 µs, applied
// to points `viewStep` samples apart: W = window / viewStep points, h = W / 2
// of them before the point. A window no longer than one point copies.
void lowPass(std::span<const double> y, std::int32_t window, std::int32_t viewStep, std::span<double> out);

// Halfway to black (darker) or to white (lighter), byte by byte, of a colour
// 0x00BBGGRR: the shade of the unfiltered trace under a low-pass view.
std::uint32_t ShadeColor(std::uint32_t color, bool darker);

// Linear interpolation on points in ascending x. Before the first point it
// extends the line through the first two; at or beyond the last point it
// gives the last value, as there is no right-hand point to read.
double InterpolateAt(std::span<const double> x, std::span<const double> y, double t);

}  // namespace tramilo
