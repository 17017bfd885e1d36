#pragma once

#include <cstdint>

namespace tramilo {

// The box counts microseconds in 32 bits and wraps every 71.6 minutes. The
// clock follows the counter from sample to sample so that time keeps going up
// across a wrap. How a step is read depends on who asks:
// - Signed (the windows): a step is a signed 32-bit difference, so a box that
//   restarts (its counter jumps back) goes back in time rather than 71 minutes
//   forward, and the live chart shows the restart where it happened.
// - Forward (a recording): a step is read modulo 2^32, so time never goes
//   back and a file's time column only ever grows, whatever the box does.
class BoxClock {
public:
    enum class Steps { Signed, Forward };

    explicit BoxClock(Steps steps = Steps::Signed) : steps_(steps) {}

    void reset() { started_ = false; }

    // Box time of the next sample the consumer has taken. The first stamp
    // after a reset is taken as it stands.
    std::int64_t advanceMicroseconds(std::uint32_t timeUs);
    double advance(std::uint32_t timeUs) { return static_cast<double>(advanceMicroseconds(timeUs)) * 1e-6; }

    // Box time of a stamp near the last one taken, without moving the clock
    // (a copy of the ring is placed on the same scale as the live chart).
    std::int64_t microsecondsNear(std::uint32_t timeUs) const;
    double secondsNear(std::uint32_t timeUs) const { return static_cast<double>(microsecondsNear(timeUs)) * 1e-6; }

    // Microseconds from the first stamp since the reset to the last one taken.
    std::int64_t elapsedMicroseconds() const { return started_ ? unwrappedUs_ - firstUs_ : 0; }

private:
    Steps steps_;
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::int64_t unwrappedUs_ = 0;
    std::int64_t firstUs_ = 0;
};

}  // namespace tramilo
