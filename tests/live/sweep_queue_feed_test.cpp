/*
 * Checks that a sweep filled from a queue ends correctly when that queue lost frames. Each case
 * feeds a SweepTrigger directly until its sweep lacks 100 frames, overfills a queue by ten, then
 * has feedSweepsFromQueue drain the one into the other. The sweep may complete only if the queue
 * took in the missing 100 frames before the gap.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "live/sweep_queue_feed.h"

namespace tramilo {
namespace {

RawSample sineFrame(std::uint64_t n)
{
    const auto us = static_cast<std::uint32_t>(n * 500);
    const double v = std::round(512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * us * 1e-6));
    return {static_cast<std::uint16_t>(v), 0, us};
}

// A sweep 100 frames short of complete, then a queue that filled up and lost
// frames: those queued before the loss still belong to the sweep.
struct GapCase {
    const char* name;
    std::size_t capacity;  // frames queued before the loss
    // True when capacity covers the 100 missing frames: 128 does with 28 to spare, 64 leaves the
    // sweep 36 short.
    bool sweepCompletes;
};

class SweepQueueFeedTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(SweepQueueFeedTest, TellsTheSweepsOfALossWhereItLies)
{
    const GapCase& c = GetParam();
    auto sweeps = std::make_unique<SweepTrigger>();
    TriggerSettings settings;
    settings.mode = TriggerMode::Normal;
    settings.level = 512.0;
    sweeps->configure(settings, ChannelSettings{}, ChannelSettings{});
    sweeps->restart();
    sweeps->arm(false);
    std::uint64_t n = 0;
    // Frames go in singly because the loop stops on an exact count, which a larger batch could
    // step over.
    while (!(sweeps->shownCount() == SweepTrigger::kSweepFrames - 100)) {
        const RawSample f = sineFrame(n++);
        sweeps->feed(std::span(&f, 1));
        ASSERT_LT(n, 20000u);
    }

    auto queue = FrameQueue::create(c.capacity);
    // Read before the push, so that the ten frames lost below count as new.
    std::uint64_t lostSeen = queue->lost();
    std::vector<RawSample> frames;
    for (std::size_t k = 0; k < c.capacity + 10; ++k) frames.push_back(sineFrame(n++));
    queue->pushSome(frames);  // the last ten are lost
    std::array<RawSample, 16> batch{};
    const auto events = feedSweepsFromQueue(*queue, *sweeps, batch, lostSeen);

    EXPECT_EQ(lostSeen, 10u);
    EXPECT_EQ(events.sweepCompleted, c.sweepCompletes);
    EXPECT_EQ(sweeps->shownComplete(), c.sweepCompletes);
    if (!c.sweepCompletes) {
        EXPECT_EQ(sweeps->shownCount(), 0);  // cut by the gap
    }
    EXPECT_EQ(sweeps->state(), SweepTrigger::State::Waiting);
    EXPECT_EQ(queue->size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Gaps, SweepQueueFeedTest,
                         ::testing::Values(GapCase{"SweepCompleteBeforeTheGap", 128, true},
                                           GapCase{"GapInsideTheSweep", 64, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
