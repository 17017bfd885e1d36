#pragma once

#include <cstdint>

namespace tramilo {

// What every box does, whichever link it sends on: one frame every 500 µs,
// stamped by its own 32-bit microsecond counter (BoxClock follows it).
inline constexpr int kNominalPeriodUs = 500;
inline constexpr double kSamplesPerSecond = 1e6 / kNominalPeriodUs;

// The box's sample period in seconds, for the arithmetic of times.
inline constexpr double kSamplePeriodSeconds = kNominalPeriodUs * 1e-6;

// One capture: 4 s of samples. The ring holds this many, the live chart's
// sweep spans them, and the processing window opens on them.
inline constexpr double kCaptureSeconds = 4.0;
inline constexpr std::int32_t kCaptureSamples = 8000;
static_assert(kCaptureSamples == kCaptureSeconds * kSamplesPerSecond);

}  // namespace tramilo
