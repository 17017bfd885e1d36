#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "live/sweep_trigger.h"

namespace tramilo {
namespace {

// Frames as the simulated box makes them: a sine of `hz` on channel 1 and a
// constant on channel 2, 500 µs apart from `startUs` on.
RawSample sineFrame(std::uint64_t n, double hz = 1.0, std::uint32_t startUs = 123456)
{
    const auto us = static_cast<std::uint32_t>(startUs + n * 500);
    const double t = static_cast<double>(us) * 1e-6;
    const double v = std::round(512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * hz * t));
    return {static_cast<std::uint16_t>(v), 300, us};
}

class SweepTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.mode = TriggerMode::Normal;
        settings.level = 512.0;
        trigger->configure(settings, channel1, channel2);
        trigger->restart();
    }

    // Feeds the sine's frames [from, to) one at a time and notes every event;
    // with untilComplete, stops after the frame that completes a sweep.
    void feedSine(std::uint64_t from, std::uint64_t to, bool untilComplete = false)
    {
        for (frame = from; frame < to;) {
            const RawSample f = sineFrame(frame++);
            const auto e = trigger->feed(std::span(&f, 1));
            if (e.sweepStarted) started.push_back(trigger->shownEventUs());
            completed += e.sweepCompleted;
            singles += e.singleDone;
            if (untilComplete && e.sweepCompleted) return;
        }
    }

    // A flat signal, in one batch, on from the last frame fed.
    void feedConstant(int count, std::uint16_t raw)
    {
        std::vector<RawSample> frames;
        for (int i = 0; i < count; ++i) frames.push_back({raw, raw, sineFrame(frame++).timeUs});
        const auto e = trigger->feed(frames);
        if (e.sweepStarted) started.push_back(trigger->shownEventUs());
        completed += e.sweepCompleted;
    }

    TriggerSettings settings;
    ChannelSettings channel1, channel2;
    std::unique_ptr<SweepTrigger> trigger = std::make_unique<SweepTrigger>();
    std::vector<std::int64_t> started;
    int completed = 0;
    int singles = 0;
    std::uint64_t frame = 0;  // the next frame of the box
};

TEST_F(SweepTriggerTest, NormalSweepsStartWithinOneFrameOfEachRisingCrossing)
{
    trigger->arm(false);
    feedSine(0, 40000);  // 20 s of a 1 Hz sine rising through 512 on every whole second
    // A sweep takes 4 s and the next crossing is waited for afterwards: 1, 5, 9, 13, 17 s.
    ASSERT_EQ(started.size(), 5u);
    EXPECT_EQ(completed, 4);
    for (std::size_t k = 0; k < started.size(); ++k)
        EXPECT_NEAR(static_cast<double>(started[k]), 1e6 * static_cast<double>(1 + 4 * k), 500.0) << "sweep " << k;
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Triggered);
}

TEST_F(SweepTriggerTest, FallingEdgeOnTheOtherChannelsScale)
{
    channel1.gain = 0.01;  // the level is in the channel's unit: 5.12 is raw 512
    channel1.axisMax = 10.23;
    settings.edge = TriggerEdge::Falling;
    settings.level = 5.12;
    trigger->configure(settings, channel1, channel2);
    trigger->arm(false);
    feedSine(0, 8000);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NEAR(static_cast<double>(started[0]), 1.5e6, 500.0);  // falling through the middle at 1.5 s
}

class SweepPositionTest : public SweepTriggerTest, public ::testing::WithParamInterface<int> {};

TEST_P(SweepPositionTest, ShowsTheChosenShareBeforeTheEvent)
{
    settings.positionPercent = GetParam();
    trigger->configure(settings, channel1, channel2);
    trigger->arm(false);
    feedSine(0, 12000, true);
    ASSERT_EQ(completed, 1);
    const int pre = SweepTrigger::kSweepFrames * GetParam() / 100;
    ASSERT_TRUE(trigger->shownComplete());
    EXPECT_EQ(trigger->shownPreFrames(), pre);
    EXPECT_DOUBLE_EQ(trigger->shownTime(0), SweepTrigger::sweepStart(GetParam()));
    EXPECT_EQ(trigger->shownTime(pre), 0.0);
    EXPECT_DOUBLE_EQ(trigger->shownTime(SweepTrigger::kSweepFrames - 1), SweepTrigger::sweepEnd(GetParam()) - 0.0005);
    // The event's frame is the first one at or past the level, the one before it is below.
    EXPECT_GE(trigger->shownRaw1(pre), 512);
    EXPECT_LT(trigger->shownRaw1(pre - (pre > 0 ? 1 : 0)), pre > 0 ? 512 : 65535);
}

INSTANTIATE_TEST_SUITE_P(Positions, SweepPositionTest, ::testing::Values(0, 10, 25, 50));

TEST_F(SweepTriggerTest, AnEventWhosePastIsNotHeldYetIsLetGo)
{
    // From 0.8 s on: the first crossing, at 1 s, has only 0.2 s of past.
    settings.positionPercent = 25;  // 1 s before the event
    trigger->configure(settings, channel1, channel2);
    trigger->arm(false);
    feedSine(1353, 10000);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NEAR(static_cast<double>(started[0]), 2e6, 500.0);
}

TEST_F(SweepTriggerTest, NormalHoldsTheLastSweepWhileWaiting)
{
    trigger->arm(false);
    feedSine(0, 12000, true);
    ASSERT_EQ(completed, 1);
    const double lastTime = trigger->shownTime(SweepTrigger::kSweepFrames - 1);
    feedConstant(20000, 100);  // 10 s of a flat signal
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Waiting);
    EXPECT_TRUE(trigger->shownComplete());
    EXPECT_EQ(trigger->shownTime(SweepTrigger::kSweepFrames - 1), lastTime);
}

TEST_F(SweepTriggerTest, AutoSweepsOnAFlatSignalAfterFourSecondsWithoutAnEvent)
{
    settings.mode = TriggerMode::Auto;
    trigger->configure(settings, channel1, channel2);
    trigger->arm(false);
    feedConstant(SweepTrigger::kAutoWaitFrames - 1, 100);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Waiting);
    feedConstant(1, 100);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Auto);
    feedConstant(SweepTrigger::kSweepFrames, 100);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(trigger->shownComplete());
    EXPECT_EQ(trigger->shownKind(), SweepTrigger::State::Auto);

    // The same flat signal in Normal never sweeps.
    settings.mode = TriggerMode::Normal;
    trigger->configure(settings, channel1, channel2);
    trigger->arm(false);
    started.clear();
    feedConstant(4 * SweepTrigger::kAutoWaitFrames, 100);
    EXPECT_TRUE(started.empty());
}

TEST_F(SweepTriggerTest, AutoStillFollowsARealEvent)
{
    settings.mode = TriggerMode::Auto;
    trigger->configure(settings, channel1, channel2);
    trigger->arm(false);
    feedSine(0, 4000);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NEAR(static_cast<double>(started[0]), 1e6, 500.0);
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Triggered);
}

TEST_F(SweepTriggerTest, SingleCapturesOneSweepThenStopsLooking)
{
    trigger->arm(true);
    feedSine(0, 4000);
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Triggered);
    feedSine(4000, 40000);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(singles, 1);
    EXPECT_FALSE(trigger->armed());
    EXPECT_TRUE(trigger->shownComplete());
    EXPECT_NEAR(static_cast<double>(trigger->shownEventUs()), 1e6, 500.0);

    const Record record = trigger->shownRecord(channel1, channel2);
    ASSERT_EQ(record.size(), static_cast<std::size_t>(SweepTrigger::kSweepFrames));
    EXPECT_DOUBLE_EQ(record.time()[0], -0.4);
    EXPECT_EQ(record.time()[800], 0.0);
    EXPECT_EQ(record.value1()[800], trigger->shownRaw1(800));
    EXPECT_EQ(record.value2()[0], 300.0);
}

TEST_F(SweepTriggerTest, AGapDropsTheSweepUnderWayAndTheEventsPast)
{
    trigger->arm(false);
    feedSine(0, 3000);  // a sweep started at 1 s
    ASSERT_EQ(started.size(), 1u);
    trigger->interrupt();
    EXPECT_EQ(trigger->shownCount(), 0);
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Waiting);
    // After the gap the crossing at 2 s has 0.38 s of past, short of the
    // 0.4 s wanted: the next sweep starts at 3 s.
    feedSine(3000, 8000);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NEAR(static_cast<double>(started[1]), 3e6, 500.0);
}

TEST_F(SweepTriggerTest, ChartPointsKeepTheEventsFrameAtEveryResolution)
{
    trigger->arm(false);
    feedSine(0, 12000, true);
    ASSERT_TRUE(trigger->shownComplete());
    for (int resolution : {2, 20, 100, 400, 1000}) {
        int points = 0;
        bool eventDrawn = false;
        double previous = -10.0;
        trigger->forEachShownPoint(resolution, [&](double t, std::uint16_t, std::uint16_t) {
            ++points;
            eventDrawn = eventDrawn || t == 0.0;
            EXPECT_NEAR(t - previous, points == 1 ? t - previous : resolution * 0.0005, 1e-9);
            previous = t;
        });
        EXPECT_TRUE(eventDrawn) << resolution;
        EXPECT_NEAR(points, SweepTrigger::kSweepFrames / resolution, 1) << resolution;
    }
}

TEST_F(SweepTriggerTest, DisarmingFreezesASweepUnderWayAndArmingStartsAFreshOne)
{
    trigger->arm(false);
    feedSine(0, 12000, true);
    ASSERT_EQ(completed, 1);
    feedSine(frame, 12000);  // the next sweep, from 5 s, is under way
    ASSERT_EQ(started.size(), 2u);
    trigger->disarm();
    const int frozen = trigger->shownCount();
    EXPECT_GT(frozen, 800);
    EXPECT_FALSE(trigger->shownComplete());
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Triggered);
    feedSine(frame, 30000);  // frames while paused change nothing on show
    EXPECT_EQ(trigger->shownCount(), frozen);
    EXPECT_EQ(started.size(), 2u);

    // Armed again, the past held while paused serves the next event at once.
    trigger->arm(false);
    EXPECT_EQ(trigger->state(), SweepTrigger::State::Waiting);
    feedSine(frame, 40000, true);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_NEAR(static_cast<double>(started[2]), 16e6, 500.0);  // frame 30000 is at 15.12 s
    EXPECT_TRUE(trigger->shownComplete());
}

}  // namespace
}  // namespace tramilo
