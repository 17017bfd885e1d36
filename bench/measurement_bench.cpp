// tramilo-bench-measurements: what the live window's automatic measurements
// cost at each of their updates.
//
// The live window measures the last 4 s, 8000 frames of two channels, four
// times a second. Here a ring of that many frames, as the full-rate
// subscription holds them (box time stamp and two raw readings), moves on by
// a quarter of a second of new frames between updates, and each update does
// what the panel's will: converts the window, oldest frame first, into times
// and volts (gain × raw + offset) in arrays sized once, measures both channels
// and adds both results to their statistics.
//
// Channel 1 is a 50 Hz square wave at 25 % with a few counts of noise, which
// exercises the levels' histogram and every edge; channel 2 a 123 Hz sine,
// many crossings. The figures are checked against what was sent, so that an
// update that measured nothing could not pass for a fast one.
//
// Measured: time per update (median, mean and slowest of the run), the share
// of a core that four updates a second take at the mean, and operator new per
// update over the whole run (every thread; goal 0). Goal: under 2 % of a core.
//
// Exit status: 0 when every goal is met, 1 otherwise, 2 on bad usage.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/waveform_measurements.h"
#include "counting_allocator.h"

namespace {

using namespace tramilo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWindowFrames = 8000;  // 4 s at the box's 500 µs
constexpr std::size_t kFramesPerUpdate = 500;  // a quarter of a second
constexpr std::uint32_t kFramePeriodUs = 500;
constexpr double kUpdatesPerSecond = 4.0;
constexpr double kCoreShareGoal = 0.02;
constexpr double kGain = 5.0 / 1023.0;
constexpr double kOffset = -2.5;

struct Frame {
    std::uint32_t timeUs;
    std::uint16_t raw1, raw2;
};

// The last 4 s of frames, as the subscription's consumer would keep them.
class FrameRing {
public:
    void push(const Frame& f)
    {
        frames_[next_] = f;
        next_ = (next_ + 1) % kWindowFrames;
        count_ = std::min(count_ + 1, kWindowFrames);
    }
    std::size_t size() const { return count_; }
    // Oldest first.
    const Frame& operator[](std::size_t i) const
    {
        return frames_[(next_ + kWindowFrames - count_ + i) % kWindowFrames];
    }

private:
    std::array<Frame, kWindowFrames> frames_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

class Box {
public:
    Frame next()
    {
        const std::uint32_t us = n_++ * kFramePeriodUs;
        const double t = us / 1e6;
        const double phase = std::fmod(50.0 * t, 1.0);
        const double square = (phase < 0.25 ? 900.0 : 100.0) + noise_(random_);
        const double sine = 512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * 123.0 * t);
        return {us, static_cast<std::uint16_t>(std::lround(square)), static_cast<std::uint16_t>(std::lround(sine))};
    }

private:
    std::uint32_t n_ = 0;
    std::mt19937 random_{2026};
    std::uniform_int_distribution<int> noise_{-3, 3};
};

struct Window {
    std::vector<double> t = std::vector<double>(kWindowFrames);
    std::vector<double> y1 = std::vector<double>(kWindowFrames);
    std::vector<double> y2 = std::vector<double>(kWindowFrames);
};

int usage()
{
    std::fprintf(stderr, "usage: tramilo-bench-measurements [--updates N]   (default 2000)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int updates = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--updates" && i + 1 < argc) {
            updates = std::atoi(argv[++i]);
            if (updates < 1) return usage();
        } else {
            return usage();
        }
    }

    FrameRing ring;
    Box box;
    Window w;
    MeasurementStatistics stats1, stats2;
    while (ring.size() < kWindowFrames) ring.push(box.next());

    std::vector<double> times(static_cast<std::size_t>(updates));
    WaveformMeasurements last1, last2;
    const std::uint64_t alloc0 = bench::allocationCount();
    for (int u = 0; u < updates; ++u) {
        for (std::size_t i = 0; i < kFramesPerUpdate; ++i) ring.push(box.next());

        const auto t0 = Clock::now();
        const std::size_t n = ring.size();
        const std::uint32_t firstUs = ring[0].timeUs;
        for (std::size_t i = 0; i < n; ++i) {
            const Frame& f = ring[i];
            w.t[i] = static_cast<double>(f.timeUs - firstUs) / 1e6;  // u32 difference: across the clock's wrap too
            w.y1[i] = kGain * f.raw1 + kOffset;
            w.y2[i] = kGain * f.raw2 + kOffset;
        }
        last1 = measureWaveform(std::span(w.t).first(n), std::span(w.y1).first(n));
        last2 = measureWaveform(std::span(w.t).first(n), std::span(w.y2).first(n));
        stats1.add(last1);
        stats2.add(last2);
        times[static_cast<std::size_t>(u)] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const std::uint64_t allocations = bench::allocationCount() - alloc0;

    double total = 0.0;
    for (const double t : times) total += t;
    const double mean = total / updates;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double slowest = times.back();
    // From the mean, so that the updates the machine delayed count too.
    const double share = mean * kUpdatesPerSecond;
    const double perUpdate = static_cast<double>(allocations) / updates;

    // What was measured must be what was sent.
    const RunningStatistics& f2 = stats2[Measurement::kFrequency];
    const RunningStatistics& d1 = stats1[Measurement::kDutyCycle];
    const RunningStatistics& f1 = stats1[Measurement::kFrequency];
    const bool right = f2.count() == static_cast<std::size_t>(updates) && std::abs(f2.mean() - 123.0) < 123.0 * 1e-4 &&
                       std::abs(f1.mean() - 50.0) < 50.0 * 2e-4 && std::abs(d1.mean() - 0.25) < 0.005 &&
                       last1[Measurement::kRiseTime].defined() && last1[Measurement::kRiseTime].value <= 500e-6;

    std::printf("tramilo-bench-measurements: %d updates over a 4 s window of %zu frames x 2 channels\n", updates,
                kWindowFrames);
    std::printf("  time per update:      median %.1f µs, mean %.1f µs, slowest %.1f µs\n", median * 1e6, mean * 1e6,
                slowest * 1e6);
    std::printf("  share of a core at %.0f updates/s: %.3f %% (goal < %.0f %%)\n", kUpdatesPerSecond, share * 100,
                kCoreShareGoal * 100);
    std::printf("  operator new per update: %.3f (%llu over the run; goal 0)\n", perUpdate,
                static_cast<unsigned long long>(allocations));
    std::printf("  channel 1 (50 Hz square, 25 %%): frequency %.4f Hz (sd %.2g), duty %.4f, rise %.0f µs\n",
                f1.mean(), f1.standardDeviation(), d1.mean(), last1[Measurement::kRiseTime].value * 1e6);
    std::printf("  channel 2 (123 Hz sine): frequency %.5f Hz (sd %.2g) over %zu updates\n", f2.mean(),
                f2.standardDeviation(), f2.count());
    std::printf("  measured values right: %s\n", right ? "yes" : "NO");

    const bool ok = right && allocations == 0 && share < kCoreShareGoal;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
