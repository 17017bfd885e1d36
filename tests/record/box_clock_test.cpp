/*
 * Feeds 32-bit microsecond stamps to a BoxClock and checks the unwrapped time it gives back, in
 * seconds and in whole microseconds. A table drives the seconds form in both step modes; the other
 * tests cover looking up a stamp, elapsed time and reset. The clock carries its state from one
 * stamp to the next, so each test builds its own and the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record/box_clock.h"

namespace tramilo {
namespace {

using Steps = BoxClock::Steps;

struct ClockCase {
    const char* name;
    Steps steps;
    std::vector<std::uint32_t> stamps;
    double lastSeconds;
};

class BoxClockCases : public ::testing::TestWithParam<ClockCase> {};

TEST_P(BoxClockCases, FollowsTheCounter)
{
    BoxClock clock(GetParam().steps);
    double last = 0;
    // Earlier results are dropped: those stamps are there to bring the clock to the state the last
    // one meets.
    for (auto s : GetParam().stamps) last = clock.advance(s);
    EXPECT_DOUBLE_EQ(last, GetParam().lastSeconds);
}

// The three steps of ManyWraps are 2^31 - 1 µs each, the largest a signed 32-bit step can be: 3 x
// 2147483647 = 6442450941 µs.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxClockCases,
    ::testing::Values(ClockCase{"Plain", Steps::Signed, {1000000, 1000500}, 1.0005},
                      // 0xFFFFFF00 + 0x200 wraps to 0x100: time goes on 512 µs later.
                      ClockCase{"AcrossTheWrap", Steps::Signed, {0xFFFFFF00u, 0x100u}, 4294.967552},
                      ClockCase{"ManyWraps", Steps::Signed, {0u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFDu}, 6442.450941},
                      ClockCase{"BoxRestartGoesBack", Steps::Signed, {50000000u, 50000500u, 0u}, 0.0},
                      ClockCase{"ForwardAcrossTheWrap", Steps::Forward, {0xFFFFFF00u, 0x100u}, 4294.967552},
                      // A restart is a step of almost 2^32 µs forward: the time column never goes back.
                      ClockCase{"ForwardRestartGoesOn", Steps::Forward, {50000000u, 50000500u, 0u},
                                4294.967296}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxClock, SecondsNearPlacesStampsOnTheSameScaleWithoutMoving)
{
    BoxClock clock;
    clock.advance(0xFFFFF000u);
    clock.advance(0x00000100u);  // wrapped
    // 0xFFFFF800 lies 0x900 µs behind the last stamp, so it lands before the wrap; 0x200 lies
    // 0x100 µs ahead of it and gets the 2^32 added.
    EXPECT_DOUBLE_EQ(clock.secondsNear(0xFFFFF800u), (0xFFFFF800u) * 1e-6);
    EXPECT_DOUBLE_EQ(clock.secondsNear(0x00000200u), (4294967296.0 + 0x200) * 1e-6);
    EXPECT_DOUBLE_EQ(clock.advance(0x00000300u), (4294967296.0 + 0x300) * 1e-6);
}

// Stamps one period apart that run across the 32-bit wrap of the box's clock.
TEST(BoxClock, ElapsedTimeKeepsIncreasingAcrossTheClockWrap)
{
    const std::vector<std::uint32_t> stamps{0xFFFFFC18u, 0xFFFFFE0Cu, 0x00000000u, 0x000001F4u, 0x000003E8u};
    BoxClock clock(Steps::Forward);
    std::vector<std::int64_t> elapsed;
    for (std::uint32_t s : stamps) {
        clock.advanceMicroseconds(s);
        elapsed.push_back(clock.elapsedMicroseconds());
    }
    EXPECT_EQ(elapsed, (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000}));
}

TEST(BoxClock, ForwardElapsedTimeAccumulatesBeyondThirtyTwoBits)
{
    BoxClock clock(Steps::Forward);
    clock.advanceMicroseconds(7);
    // Three steps of 2^31 µs make more than the 32-bit clock can hold.
    clock.advanceMicroseconds(7 + 0x80000000u);
    // From 7 + 2^31 back to 7 is again 2^31 modulo 2^32; read as a signed step it would be
    // negative.
    clock.advanceMicroseconds(7);
    clock.advanceMicroseconds(7 + 0x80000000u);
    EXPECT_EQ(clock.elapsedMicroseconds(), 3ll * 0x80000000ll);
}

TEST(BoxClock, ResetStartsAgainFromTheNextStamp)
{
    BoxClock clock(Steps::Forward);
    clock.advanceMicroseconds(1000);
    clock.advanceMicroseconds(2000);
    clock.reset();
    EXPECT_EQ(clock.elapsedMicroseconds(), 0);
    // The first stamp after a reset comes back as it is and becomes the new origin, so elapsed
    // time is 0 again.
    EXPECT_EQ(clock.advanceMicroseconds(500), 500);
    EXPECT_EQ(clock.elapsedMicroseconds(), 0);
}

}  // namespace
}  // namespace tramilo
