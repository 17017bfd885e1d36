// Peak detection of the live chart, fed with known frames: a 5 Hz sine on one
// channel and a counter with a one-frame spike on the other, through a real
// ring at its stride and a peak detector that sees every frame, the detector
// trailing the ring as a subscriber's queue does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "acquisition/sample_ring.h"
#include "live/live_acquisition.h"
#include "live/stride_peaks.h"
#include "live/sweep_trigger.h"

namespace tramilo {
namespace {

constexpr std::uint32_t kFirstUs = 1000;
constexpr int kFrames = 12000;  // 6 s: the history has wrapped
constexpr int kSpikeAt = 10001;
constexpr std::uint16_t kSpike = 60000;

std::vector<RawSample> sineAndSpike()
{
    std::vector<RawSample> frames(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const std::uint32_t us = kFirstUs + 500u * static_cast<std::uint32_t>(i);
        frames[i].timeUs = us;
        frames[i].raw1 = i == kSpikeAt ? kSpike : static_cast<std::uint16_t>(i % 1000);
        frames[i].raw2 =
            static_cast<std::uint16_t>(std::lround(512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * 5.0 * us * 1e-6)));
    }
    return frames;
}

int frameIndexAt(double t, double originS)
{
    return static_cast<int>(std::lround(((t + originS) * 1e6 - kFirstUs) / 500.0));
}

struct Row {
    int ms;
    bool peaks;
};

class StridePeaksTable : public ::testing::TestWithParam<Row> {
protected:
    StridePeaksTable()
    {
        // A negative gain turns the lowest reading into the highest value.
        channel1.gain = -2.5;
        channel1.offset = 512;
    }

    // The frames as the reader hands them on: the ring at once, the peaks a
    // chunk later; the live loop ticks between chunks.
    void run(int resolution, bool peaks)
    {
        live.beginConnection(resolution);
        ring->setStride(resolution);
        constexpr int kChunk = 37;
        bool origin = false;
        for (int from = 0; from < kFrames; from += kChunk) {
            const int n = std::min(kChunk, kFrames - from);
            for (int i = from; i < from + n; ++i) ring->push(frames[i]);
            if (from >= kChunk) detector.feed(std::span(frames).subspan(from - kChunk, kChunk));
            if (!origin) origin = live.tryCaptureTimeOrigin(*ring);
            live.tick(*ring, channel1, channel2, false, LiveAcquisition::kMaxPointsPerTick, peaks ? &detector : nullptr);
        }
        detector.feed(std::span(frames).subspan(kFrames - kFrames % kChunk));
        live.tick(*ring, channel1, channel2, false, LiveAcquisition::kMaxPointsPerTick, peaks ? &detector : nullptr);
    }

    std::vector<RawSample> frames = sineAndSpike();
    std::unique_ptr<SampleRing> ring = SampleRing::create();
    StridePeaks detector;
    LiveAcquisition live;
    ChannelSettings channel1, channel2;
};

TEST_P(StridePeaksTable, EachPointSpansTheFramesOfItsStride)
{
    const auto [ms, peaks] = GetParam();
    const int stride = 2 * ms;
    run(stride, peaks);

    const DisplayHistory& h = live.history();
    ASSERT_EQ(h.pointCount(), DisplayHistory::capacityFor(stride));
    int previous = -1;
    bool spikeShown = false;
    for (int k = 0, slot = h.oldest(); k < h.pointCount(); ++k, slot = (slot + 1) % h.capacity()) {
        const int kept = frameIndexAt(h.time(slot), live.timeOrigin());
        ASSERT_GE(kept, 0);
        ASSERT_LT(kept, kFrames);
        // The ring's stride, untouched by peak detection: one frame in every stride.
        if (previous >= 0) {
            ASSERT_EQ(kept - previous, stride) << "point " << k;
        }
        previous = kept;
        EXPECT_EQ(h.value1(slot), channel1.convert(frames[kept].raw1));
        EXPECT_EQ(h.value2(slot), channel2.convert(frames[kept].raw2));

        ValueBand want{h.value1(slot), h.value1(slot), h.value2(slot), h.value2(slot)};
        if (peaks) {
            for (int i = kept - stride + 1; i <= kept; ++i) {
                const double y1 = channel1.convert(frames[i].raw1), y2 = channel2.convert(frames[i].raw2);
                want = {std::min(want.min1, y1), std::max(want.max1, y1), std::min(want.min2, y2),
                        std::max(want.max2, y2)};
            }
        }
        ASSERT_EQ(h.band(slot), want) << "point " << k << " at frame " << kept;
        spikeShown = spikeShown || h.band(slot).min1 == channel1.convert(kSpike);
    }
    // The spike lies in a band at every resolution; without peaks only when a kept frame.
    EXPECT_EQ(spikeShown, peaks || (kSpikeAt - previous) % stride == 0);
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    for (int ms : {1, 2, 5, 10, 20, 50, 100, 200})
        for (bool peaks : {false, true}) r.push_back({ms, peaks});
    return r;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, StridePeaksTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::to_string(info.param.ms) + "ms" + (info.param.peaks ? "Peaks" : "Plain");
                         });

// A triggered sweep holds every frame of its 4 s: the chart takes each
// point's band from them, by time: the frames since the point before it.
class SweepBandTable : public ::testing::TestWithParam<int> {};

TEST_P(SweepBandTable, EachPointSpansTheFramesSinceThePointBefore)
{
    const int step = 2 * GetParam();
    const std::vector<RawSample> frames = sineAndSpike();
    TriggerSettings trigger;
    trigger.mode = TriggerMode::Normal;
    trigger.source = 2;
    ChannelSettings channel;
    auto sweeps = std::make_unique<SweepTrigger>();
    sweeps->configure(trigger, channel, channel);
    sweeps->restart();
    sweeps->arm(true);
    sweeps->feed(std::span(frames).subspan(3000));
    ASSERT_TRUE(sweeps->shownComplete());

    std::vector<double> times;
    bool spikeShown = false;
    forEachShownBand(*sweeps, step, [&](double t, std::uint16_t raw1, std::uint16_t raw2, const RawBand& band) {
        RawBand want{raw1, raw1, raw2, raw2};
        const double since = times.empty() ? -1e9 : times.back();
        for (int j = 0; j < sweeps->shownCount(); ++j)
            if (sweeps->shownTime(j) > since && sweeps->shownTime(j) <= t)
                want.widen(sweeps->shownRaw1(j), sweeps->shownRaw2(j));
        EXPECT_EQ(band, want) << "point at " << t;
        spikeShown = spikeShown || band.max1 == kSpike;
        times.push_back(t);
    });
    // The points are those the chart draws without peaks.
    std::vector<double> plain;
    sweeps->forEachShownPoint(step, [&](double t, std::uint16_t, std::uint16_t) { plain.push_back(t); });
    EXPECT_EQ(times, plain);
    EXPECT_TRUE(spikeShown);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SweepBandTable, ::testing::Values(1, 2, 5, 10, 20, 50, 100, 200),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

// The cases where the detector has not, or never will have, every frame.
std::vector<RawSample> counter(int count, std::uint32_t fromUs = kFirstUs)
{
    std::vector<RawSample> f(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        f[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(20000 - i), fromUs + 500u * i};
    return f;
}

TEST(StridePeaks, AFrameNotYetFedWaitsAndThenComesWithItsWholeStride)
{
    const auto f = counter(20);
    StridePeaks peaks;
    RawBand band;
    EXPECT_EQ(peaks.bandOf(f[9], 10, band), StridePeaks::Lookup::NotYet);
    peaks.feed(std::span(f).first(5));
    EXPECT_EQ(peaks.bandOf(f[9], 10, band), StridePeaks::Lookup::NotYet);
    peaks.feed(std::span(f).subspan(5));
    ASSERT_EQ(peaks.bandOf(f[9], 10, band), StridePeaks::Lookup::Found);
    EXPECT_EQ(band, (RawBand{0, 9, 19991, 20000}));
    ASSERT_EQ(peaks.bandOf(f[19], 10, band), StridePeaks::Lookup::Found);
    EXPECT_EQ(band, (RawBand{10, 19, 19981, 19990}));
}

TEST(StridePeaks, ABandNeverReachesBackOverLostFrames)
{
    const auto f = counter(30);
    StridePeaks peaks;
    peaks.feed(std::span(f).first(14));
    peaks.interrupt();
    peaks.feed(std::span(f).subspan(20));  // frames 14 .. 19 lost
    RawBand band;
    ASSERT_EQ(peaks.bandOf(f[24], 10, band), StridePeaks::Lookup::Found);
    EXPECT_EQ(band, (RawBand{20, 24, 19976, 19980}));
}

TEST(StridePeaks, AFrameTheDetectorNeverSawIsMissingAndDoesNotHoldTheChartBack)
{
    // Peak detection switched on with 4 s in the ring: its older frames were never fed.
    const auto f = counter(8000);
    auto ring = SampleRing::create();
    for (const RawSample& s : f) ring->push(s);
    StridePeaks peaks;
    peaks.feed(std::span(f).subspan(7000));
    RawBand band;
    EXPECT_EQ(peaks.bandOf(f[10], 100, band), StridePeaks::Lookup::Missing);
    EXPECT_EQ(peaks.bandOf(f[6999], 100, band), StridePeaks::Lookup::Missing);

    LiveAcquisition live;
    ChannelSettings c;
    live.beginConnection(100);
    ring->setStride(100);
    ASSERT_TRUE(live.tryCaptureTimeOrigin(*ring));
    EXPECT_EQ(live.tick(*ring, c, c, false, LiveAcquisition::kMaxPointsPerTick, &peaks).points, 80);
    const DisplayHistory& h = live.history();
    EXPECT_EQ(h.band(0), (ValueBand{0, 0, 20000, 20000}));       // drawn without a band
    EXPECT_EQ(h.band(79), (ValueBand{7801, 7900, 12100, 12199}));  // every frame seen
}

}  // namespace
}  // namespace tramilo
