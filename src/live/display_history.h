#pragma once

#include <array>
#include <cstdint>

#include "protocol/sample_frame.h"

namespace tramilo {

// The lowest and highest converted values of both channels behind one point.
struct ValueBand {
    double min1 = 0.0, max1 = 0.0, min2 = 0.0, max2 = 0.0;
    bool operator==(const ValueBand&) const = default;
};

// The live chart's circle of converted points: exactly one 4-second sweep at
// the display resolution. Fixed storage, nothing allocated while acquiring.
class DisplayHistory {
public:
    static constexpr int kMaxPoints = kCaptureSamples;

    // Points per sweep for a resolution counted in 500 µs samples.
    static constexpr int capacityFor(int resolution) { return kMaxPoints / (resolution < 1 ? 1 : resolution); }

    void reset(int capacity);
    void append(double t, double y1, double y2);
    // A point with the band of the frames it stands for (peak detection).
    void append(double t, double y1, double y2, const ValueBand& band);
    // Adopts a new capacity after a change of resolution, keeping the most recent points.
    void resize(int capacity);

    int next() const { return next_; }
    int pointCount() const { return pointCount_; }
    int capacity() const { return capacity_; }

    // Slot i (0 .. capacity - 1); slots are in arrival order from oldest() on.
    double time(int i) const { return times_[i]; }
    double value1(int i) const { return values1_[i]; }
    double value2(int i) const { return values2_[i]; }
    // The band of slot i; a point taken without one is its own band.
    ValueBand band(int i) const { return {min1_[i], max1_[i], min2_[i], max2_[i]}; }
    // The slot of the oldest point held.
    int oldest() const { return pointCount_ < capacity_ ? 0 : next_; }

private:
    void move(int from, int to, int count);

    int next_ = 0;
    int pointCount_ = 0;
    std::array<double, kMaxPoints> times_{};
    std::array<double, kMaxPoints> values1_{};
    std::array<double, kMaxPoints> values2_{};
    std::array<double, kMaxPoints> min1_{};
    std::array<double, kMaxPoints> max1_{};
    std::array<double, kMaxPoints> min2_{};
    std::array<double, kMaxPoints> max2_{};
    int capacity_ = kMaxPoints / 100;
};

}  // namespace tramilo
