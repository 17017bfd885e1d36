#pragma once

#include <cstdint>

#include "protocol/box.h"

namespace tramilo {

// The box counts microseconds in 32 bits and wraps every 71.6 minutes. The
// clock follows the counter from sample to sample so that time keeps going up
// across a wrap. How a step is read depends on who asks:
// - Signed (the windows): a step is a signed 32-bit difference, so a box that
//   restarts (its counter jumps back) goes back in time rather than 71 minutes
//   forward, and the live chart shows the restart where it happened.
// - Forward (a recording): time never goes back, and a file's time column only
//   ever grows, whatever the box does. A step is read modulo 2^32; one of at
//   most kLongestStepUs is the clock going on, across a wrap or not. A longer
//   one to a smaller stamp is a restart (the box was reset, or its port was
//   opened again): a wrap would have been a short step, and a box that runs
//   on never reads less than before otherwise. The restart is counted and
//   takes one period, as the frames on either side of it follow each other
//   in the stream. A longer step to a larger stamp is read as it stands:
//   frames are missing there, and the time they took is kept. The counter
//   alone cannot tell a wrap with more than kLongestStepUs of frames missing
//   across it from a restart: that reads as a restart.
class BoxClock {
public:
    enum class Steps { Signed, Forward };

    // The longest step read as the clock going on, when it goes back modulo 2^32.
    static constexpr std::uint32_t kLongestStepUs = 1'000'000;
    // The box's sample period: how far a restart moves time on.
    static constexpr std::uint32_t kPeriodUs = kNominalPeriodUs;

    explicit BoxClock(Steps steps = Steps::Signed) : steps_(steps) {}

    // Starts again from the next stamp, restarts counted from zero.
    void reset()
    {
        started_ = false;
        restarts_ = 0;
    }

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

    // Forward: restarts of the box read since the reset. Always 0 for Signed.
    std::uint64_t restarts() const { return restarts_; }

private:
    // What a stamp after the last one adds to the time, and whether it is a restart.
    struct Step {
        std::int64_t us;
        bool restart;
    };
    Step stepTo(std::uint32_t timeUs) const;

    Steps steps_;
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::int64_t unwrappedUs_ = 0;
    std::int64_t firstUs_ = 0;
    std::uint64_t restarts_ = 0;
};

}  // namespace tramilo
