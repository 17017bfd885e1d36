/*
 * Pushes box samples into a ring and checks the points that LiveAcquisition takes from it: their
 * times, their converted values and when a tick stops early. A connection begins with a
 * resolution, gets its time origin from a sample waiting in the ring, and is then advanced by
 * ticks that drain the ring into the history. The ring's stride thins the samples and is set on
 * the ring itself, so it has to agree with the resolution. A tick that ends a sweep or meets the
 * TCP limit leaves later samples in the ring.
 */
#include <gtest/gtest.h>

#include "live/live_acquisition.h"
#include "acquisition/sample_ring.h"

namespace tramilo {
namespace {

class LiveAcquisitionTest : public ::testing::Test {
protected:
    // Samples one period apart from a box time stamp on, raw1 counting from 0.
    void pushSamples(std::uint32_t fromUs, int count, std::uint32_t periodUs = 500)
    {
        for (int i = 0; i < count; ++i)
            ring->push(static_cast<std::uint16_t>(i), 600, fromUs + static_cast<std::uint32_t>(i) * periodUs);
    }

    // Needs at least one sample in the ring already, since the origin comes from it. A failed
    // ASSERT here returns from this helper only; the calling test goes on.
    void connect(int resolution)
    {
        live.beginConnection(resolution);
        ring->setStride(resolution);
        ASSERT_TRUE(live.tryCaptureTimeOrigin(*ring));
    }

    // Held by pointer so that a test can swap in a new ring.
    std::unique_ptr<SampleRing> ring = SampleRing::create();
    LiveAcquisition live;
    ChannelSettings channel1;
    ChannelSettings channel2;
};

TEST_F(LiveAcquisitionTest, NoOriginWhileTheRingIsEmpty)
{
    live.beginConnection(100);
    EXPECT_FALSE(live.tryCaptureTimeOrigin(*ring));
}

TEST_F(LiveAcquisitionTest, FirstPointIsAtTimeZeroAndConvertedWithTheChannelSettings)
{
    pushSamples(7000000, 1);
    // Capturing the origin does not consume the sample, which is why the tick below finds two
    // points.
    connect(1);
    channel1.gain = 2.5;
    channel1.offset = 512;
    ring->push(612, 100, 7000500);
    const auto tick = live.tick(*ring, channel1, channel2, false);
    ASSERT_EQ(tick.points, 2);
    EXPECT_EQ(live.history().time(0), 0.0);
    EXPECT_DOUBLE_EQ(tick.lastT, 0.0005);  // to the µs, whatever the origin
    // (612 - 512) * 2.5 = 250. Channel 2 keeps its default settings, which leave 100 as it is.
    EXPECT_DOUBLE_EQ(tick.lastY1, 250.0);
    EXPECT_DOUBLE_EQ(tick.lastY2, 100.0);
    EXPECT_DOUBLE_EQ(live.timeOrigin(), 7.0);
}

TEST_F(LiveAcquisitionTest, TickTakesEverySampleTheStrideYieldsUpToItsBound)
{
    pushSamples(0, 4000);
    connect(2);  // 1 ms resolution: 2000 points in the ring
    // The last argument bounds the points of one tick; the other 1500 wait for the next one.
    EXPECT_EQ(live.tick(*ring, channel1, channel2, false, 500).points, 500);
    const auto rest = live.tick(*ring, channel1, channel2, false);
    EXPECT_EQ(rest.points, 1500);
    // Point 1999 at 1 ms a point, counted from 0.
    EXPECT_DOUBLE_EQ(rest.lastT, 1.999);
    EXPECT_EQ(live.history().pointCount(), 2000);
    EXPECT_EQ(live.tick(*ring, channel1, channel2, false).points, 0);
}

TEST_F(LiveAcquisitionTest, SingleSweepEndsAtTheFirstPointFourSecondsOnAndLeavesTheRest)
{
    pushSamples(1000, 1);
    connect(20);  // 10 ms a point
    live.armSingleSweep();
    LiveTick tick;
    // One point in 20 samples of 500 µs puts 4 s at sample 8000. It arrives in the sixth chunk,
    // samples 7501 to 9000, so the loop ends there with samples 8001 onwards still unread.
    for (int chunk = 0; chunk < 6 && !tick.sweepEnded; ++chunk) {
        for (int i = 0; i < 1500; ++i) {
            const std::uint32_t n = static_cast<std::uint32_t>(chunk * 1500 + i + 1);
            ring->push(0, 0, 1000 + n * 500);
        }
        tick = live.tick(*ring, channel1, channel2, false);
    }
    EXPECT_TRUE(tick.sweepEnded);
    EXPECT_FALSE(live.singleSweepArmed());
    EXPECT_GE(tick.lastT, 4.0);
    EXPECT_DOUBLE_EQ(tick.lastT, 4.0) << "the sweep stops at its first point 4 s on";
    EXPECT_GT(ring->fillLevel(), 0) << "points after the sweep stay for later";
}

TEST_F(LiveAcquisitionTest, TcpAcquisitionStopsAtTheFirstPointPast120Seconds)
{
    for (bool tcp : {true, false}) {
        // The TCP pass stops early and leaves samples behind, which would otherwise be read by the
        // second pass.
        ring = SampleRing::create();
        live.beginConnection(1);
        // One sample a second of box time (a box whose clock runs fast).
        pushSamples(0, 130, 1000000);
        ASSERT_TRUE(live.tryCaptureTimeOrigin(*ring));
        const auto tick = live.tick(*ring, channel1, channel2, tcp);
        EXPECT_EQ(tick.tcpLimitReached, tcp);
        // The limit is passed, not reached: the point at 120 s is still followed by the one at 121
        // s. Without TCP the tick runs on to the last sample, at 129 s.
        EXPECT_DOUBLE_EQ(tick.lastT, tcp ? 121.0 : 129.0);
    }
}

TEST_F(LiveAcquisitionTest, TimeKeepsGoingUpAcrossTheCounterWrap)
{
    // This is 2^32 - 500000, so the stamp wraps to 0 after 1000 periods, a third of the way
    // through the run.
    const std::uint32_t start = 0xFFFFFFFFu - 1000 * 500 + 1;
    pushSamples(start, 1);
    connect(1);
    pushSamples(start, 3000);
    // Below the first time of 0, so the strict comparison holds for the first point too.
    double previous = -1;
    // Left in, the duplicate would give two points at time 0, and the strictly rising check would
    // fail.
    ring->pop();  // the origin sample was pushed twice
    live.tick(*ring, channel1, channel2, false);
    const auto& h = live.history();
    for (int i = 0; i < h.pointCount(); ++i) {
        ASSERT_GT(h.time(i), previous) << i;
        previous = h.time(i);
    }
    EXPECT_DOUBLE_EQ(previous, 2999 * 0.0005);
}

TEST_F(LiveAcquisitionTest, NewOriginPutsTheNextSampleAtZeroAndKeepsTheHistory)
{
    pushSamples(0, 1);
    connect(1);
    pushSamples(500, 99);
    live.tick(*ring, channel1, channel2, false);
    ASSERT_EQ(live.history().pointCount(), 100);
    pushSamples(2000000, 10);
    // Captured again without beginConnection, so the history stays. Its times step back at the
    // seam: slot 99 is at 0.0495 s and slot 100 at 0.
    ASSERT_TRUE(live.tryCaptureTimeOrigin(*ring));
    const auto tick = live.tick(*ring, channel1, channel2, false);
    EXPECT_DOUBLE_EQ(live.history().time(100), 0.0);
    EXPECT_DOUBLE_EQ(tick.lastT, 9 * 0.0005);
    EXPECT_EQ(live.history().pointCount(), 110);
}

TEST_F(LiveAcquisitionTest, ResolutionChangeKeepsTheNewestPoints)
{
    pushSamples(0, 1);
    connect(100);  // 80 points a sweep
    // One sample in 100 gives about 50 points, under the capacity of 80 but over the 40 left after
    // the change, so the oldest have to go.
    pushSamples(0, 50 * 100);
    live.tick(*ring, channel1, channel2, false);
    live.changeResolution(200);
    EXPECT_EQ(live.history().capacity(), 40);
    EXPECT_EQ(live.history().pointCount(), 40);
}

}  // namespace
}  // namespace tramilo
