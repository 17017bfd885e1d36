#pragma once

#include <cmath>
#include <numbers>

namespace tramilo::test {

// The simulator's test signal: reading = 512 + 400 sin(2π f t) (rounded to a
// whole reading), t the box's time stamp in seconds; f is 1 Hz on channel 1
// and 5 Hz on channel 2. Tests and benches measure the trigger against the
// continuous sine, so they must agree with the simulator on it.
constexpr double kBoxSineMid = 512.0;
constexpr double kBoxSineAmplitude = 400.0;
constexpr double boxSineHz(int channel) { return channel == 2 ? 5.0 : 1.0; }

// The instant (µs, box time) nearest to `nearUs` at which the continuous sine
// of frequency `hz` passes `level` (raw units) on the given edge.
inline double sineCrossingUs(double hz, double level, bool rising, double nearUs)
{
    const double period = 1e6 / hz;
    const double phase = std::asin((level - kBoxSineMid) / kBoxSineAmplitude) / (2.0 * std::numbers::pi) * period;
    const double first = rising ? phase : period / 2.0 - phase;
    return first + std::round((nearUs - first) / period) * period;
}

}  // namespace tramilo::test
