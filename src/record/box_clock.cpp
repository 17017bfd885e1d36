/*
 * Unwraps a 32-bit microsecond counter into 64 bits by adding each step to the last unwrapped
 * time.
 */
#include "record/box_clock.h"

namespace tramilo {

std::int64_t BoxClock::advanceMicroseconds(std::uint32_t timeUs)
{
    unwrappedUs_ = microsecondsNear(timeUs);
    if (!started_) firstUs_ = unwrappedUs_;
    started_ = true;
    last_ = timeUs;
    return unwrappedUs_;
}

std::int64_t BoxClock::microsecondsNear(std::uint32_t timeUs) const
{
    if (!started_) return timeUs;
    // Unsigned subtraction carries over a wrap: from 0xFFFFFFF0 to 0x10 the step is 32.
    const std::uint32_t step = timeUs - last_;
    return unwrappedUs_ + (steps_ == Steps::Signed ? static_cast<std::int64_t>(static_cast<std::int32_t>(step))
                                                   : static_cast<std::int64_t>(step));
}

}  // namespace tramilo
