#pragma once

#include <cstdint>

namespace tramilo {

// The box counts microseconds in 32 bits and wraps every 71.6 minutes. The
// clock follows the counter from sample to sample so that time keeps going up
// across a wrap. Steps are read as signed: a box that restarts (its counter
// jumps back) goes back in time rather than 71 minutes forward.
class BoxClock {
public:
    void reset() { started_ = false; }

    // Box time of the next sample the consumer has taken.
    std::int64_t advanceMicroseconds(std::uint32_t timeUs);
    double advance(std::uint32_t timeUs) { return static_cast<double>(advanceMicroseconds(timeUs)) * 1e-6; }

    // Box time of a stamp near the last one taken, without moving the clock
    // (a copy of the ring is placed on the same scale as the live chart).
    std::int64_t microsecondsNear(std::uint32_t timeUs) const;
    double secondsNear(std::uint32_t timeUs) const { return static_cast<double>(microsecondsNear(timeUs)) * 1e-6; }

private:
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::int64_t unwrappedUs_ = 0;
};

}  // namespace tramilo
