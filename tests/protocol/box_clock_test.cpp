#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/box_clock.h"

namespace tramilo {
namespace {

using Steps = BoxClock::Steps;

struct ClockCase {
    const char* name;
    Steps steps;
    std::vector<std::uint32_t> stamps;
    double lastSeconds;
    std::uint64_t restarts = 0;

    friend void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }
};

class BoxClockCases : public ::testing::TestWithParam<ClockCase> {};

TEST_P(BoxClockCases, FollowsTheCounter)
{
    BoxClock clock(GetParam().steps);
    double last = 0;
    for (auto s : GetParam().stamps) last = clock.advance(s);
    EXPECT_DOUBLE_EQ(last, GetParam().lastSeconds);
    EXPECT_EQ(clock.restarts(), GetParam().restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxClockCases,
    ::testing::Values(ClockCase{"Plain", Steps::Signed, {1000000, 1000500}, 1.0005},
                      // 0xFFFFFF00 + 0x200 wraps to 0x100: time goes on 512 µs later.
                      ClockCase{"AcrossTheWrap", Steps::Signed, {0xFFFFFF00u, 0x100u}, 4294.967552},
                      ClockCase{"ManyWraps", Steps::Signed, {0u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFDu}, 6442.450941},
                      ClockCase{"BoxRestartGoesBack", Steps::Signed, {50000000u, 50000500u, 0u}, 0.0},
                      ClockCase{"ForwardAcrossTheWrap", Steps::Forward, {0xFFFFFF00u, 0x100u}, 4294.967552},
                      // A wrap with a second of frames missing across it is still a wrap.
                      ClockCase{"ForwardAcrossTheWrapOneSecondLate", Steps::Forward,
                                {0xFFFFFF00u, 0xFFFFFF00u + 1'000'000u}, 4295.967040},
                      // A restart goes on by one period: never back, never 71 minutes on.
                      ClockCase{"ForwardRestartGoesOnOnePeriod", Steps::Forward, {50000000u, 50000500u, 0u},
                                50.001, 1},
                      // Past 2^31 µs a signed step would read the restart as 21 minutes forward.
                      ClockCase{"ForwardRestartLateInTheCounter", Steps::Forward,
                                {3'000'000'000u, 3'000'000'500u, 250u, 750u}, 3000.0015, 1},
                      // Just after a wrap the counter is small, and a restart still smaller.
                      ClockCase{"ForwardRestartJustAfterTheWrap", Steps::Forward,
                                {0xFFFFFE0Cu, 0x0u, 0x1F4u, 0x0u}, 4294.968296, 1},
                      // Frames missing while the counter goes on: the time they took is kept.
                      ClockCase{"ForwardJumpAheadIsKept", Steps::Forward, {1000u, 1500u, 5'001'500u}, 5.0015},
                      // Two restarts, and a jump ahead between them.
                      ClockCase{"ForwardRestartsCounted", Steps::Forward,
                                {9'000'000u, 40u, 540u, 2'000'000u, 0u}, 11.00096, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxClock, SecondsNearPlacesStampsOnTheSameScaleWithoutMoving)
{
    BoxClock clock;
    clock.advance(0xFFFFF000u);
    clock.advance(0x00000100u);  // wrapped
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
    // Two long jumps ahead, a short step across the wrap and a third jump make
    // more than the 32-bit clock can hold.
    clock.advanceMicroseconds(7 + 0x80000000u);
    clock.advanceMicroseconds(0xFFFFFFFFu);
    clock.advanceMicroseconds(0x1F3u);
    clock.advanceMicroseconds(0x800001F3u);
    EXPECT_EQ(clock.elapsedMicroseconds(), 3ll * 0x80000000ll + 492);
    EXPECT_EQ(clock.restarts(), 0u);
}

TEST(BoxClock, ResetStartsAgainFromTheNextStamp)
{
    BoxClock clock(Steps::Forward);
    clock.advanceMicroseconds(5'000'000);
    clock.advanceMicroseconds(2000);  // a restart
    ASSERT_EQ(clock.restarts(), 1u);
    clock.reset();
    EXPECT_EQ(clock.elapsedMicroseconds(), 0);
    EXPECT_EQ(clock.restarts(), 0u);
    EXPECT_EQ(clock.advanceMicroseconds(500), 500);
    EXPECT_EQ(clock.elapsedMicroseconds(), 0);
}

// The ring's copy is placed by the same rule as the samples taken.
TEST(BoxClock, ForwardPlacesAStampNearTheLastByTheSameRule)
{
    BoxClock clock(Steps::Forward);
    clock.advanceMicroseconds(50'000'000);
    EXPECT_EQ(clock.microsecondsNear(50'000'500), 50'000'500);
    EXPECT_EQ(clock.microsecondsNear(0), 50'000'500) << "a restart, one period on";
    EXPECT_EQ(clock.restarts(), 0u) << "a look moves nothing";
}

}  // namespace
}  // namespace tramilo
