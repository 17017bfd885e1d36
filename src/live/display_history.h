#pragma once

#include <array>
#include <cstdint>

#include "protocol/sample_frame.h"

namespace tramilo {

// The live chart's circle of converted points: exactly one 4-second sweep at
// the display resolution. Fixed storage, nothing allocated while acquiring.
class DisplayHistory {
public:
    static constexpr int kMaxPoints = kCaptureSamples;

    // Points per sweep for a resolution counted in 500 µs samples.
    static constexpr int capacityFor(int resolution) { return kMaxPoints / (resolution < 1 ? 1 : resolution); }

    void reset(int capacity);
    void append(double t, double y1, double y2);
    // Adopts a new capacity after a change of resolution, keeping the most recent points.
    void resize(int capacity);

    int next() const { return next_; }
    int pointCount() const { return pointCount_; }
    int capacity() const { return capacity_; }

    // Slot i (0 .. capacity - 1); slots are in arrival order from oldest() on.
    double time(int i) const { return times_[i]; }
    double value1(int i) const { return values1_[i]; }
    double value2(int i) const { return values2_[i]; }
    // The slot of the oldest point held.
    int oldest() const { return pointCount_ < capacity_ ? 0 : next_; }

private:
    void move(int from, int to, int count);

    int next_ = 0;
    int pointCount_ = 0;
    std::array<double, kMaxPoints> times_{};
    std::array<double, kMaxPoints> values1_{};
    std::array<double, kMaxPoints> values2_{};
    int capacity_ = kMaxPoints / 100;
};

}  // namespace tramilo
