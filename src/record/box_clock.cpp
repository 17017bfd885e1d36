#include "record/box_clock.h"

namespace tramilo {

namespace {
std::int64_t signedStep(std::uint32_t from, std::uint32_t to)
{
    return static_cast<std::int32_t>(to - from);
}
}  // namespace

std::int64_t BoxClock::advanceMicroseconds(std::uint32_t timeUs)
{
    unwrappedUs_ = microsecondsNear(timeUs);
    started_ = true;
    last_ = timeUs;
    return unwrappedUs_;
}

std::int64_t BoxClock::microsecondsNear(std::uint32_t timeUs) const
{
    return started_ ? unwrappedUs_ + signedStep(last_, timeUs) : timeUs;
}

}  // namespace tramilo
