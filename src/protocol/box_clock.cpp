/*
 * Extends wrapping 32-bit stamps into a 64-bit time: stepTo() measures from the last stamp,
 * advanceMicroseconds() adds that step and stores the stamp, and microsecondsNear() adds it
 * without storing anything.
 */
#include "protocol/box_clock.h"

namespace tramilo {

BoxClock::Step BoxClock::stepTo(std::uint32_t timeUs) const
{
    const std::uint32_t forward = timeUs - last_;
    if (steps_ == Steps::Signed) return {static_cast<std::int32_t>(forward), false};
    // From 4294967200 to 204 is a step of 300, a wrap; from 5000000 to 1000 it is 4289968296, a
    // restart.
    if (forward > kLongestStepUs && timeUs < last_) return {kPeriodUs, true};
    return {forward, false};
}

std::int64_t BoxClock::advanceMicroseconds(std::uint32_t timeUs)
{
    if (started_) {
        const Step step = stepTo(timeUs);
        unwrappedUs_ += step.us;
        if (step.restart) ++restarts_;
    } else {
        unwrappedUs_ = timeUs;
        firstUs_ = unwrappedUs_;
        started_ = true;
    }
    last_ = timeUs;
    return unwrappedUs_;
}

std::int64_t BoxClock::microsecondsNear(std::uint32_t timeUs) const
{
    if (!started_) return timeUs;
    return unwrappedUs_ + stepTo(timeUs).us;
}

}  // namespace tramilo
