#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "live/display_history.h"
#include "live/sweep_trigger.h"
#include "settings/settings.h"
#include "protocol/sample_frame.h"

namespace tramilo {

// The lowest and highest raw readings of both channels over some frames.
struct RawBand {
    std::uint16_t min1 = 0, max1 = 0, min2 = 0, max2 = 0;

    static RawBand of(const RawSample& s) { return {s.raw1, s.raw1, s.raw2, s.raw2}; }
    void widen(std::uint16_t raw1, std::uint16_t raw2)
    {
        min1 = std::min(min1, raw1);
        max1 = std::max(max1, raw1);
        min2 = std::min(min2, raw2);
        max2 = std::max(max2, raw2);
    }
    // In the channels' units; a negative gain turns the lowest reading into the highest value.
    ValueBand converted(const ChannelSettings& channel1, const ChannelSettings& channel2) const
    {
        const double a1 = channel1.convert(min1), b1 = channel1.convert(max1);
        const double a2 = channel2.convert(min2), b2 = channel2.convert(max2);
        return {std::min(a1, b1), std::max(a1, b1), std::min(a2, b2), std::max(a2, b2)};
    }
    bool operator==(const RawBand&) const = default;
};

// Peak detection for the live chart. The ring hands the chart one frame in
// every stride; whatever lies between two of them would never be seen. This
// takes every frame of the link (a full-rate subscriber's) and gives, for
// each frame the chart keeps, the extremes of the frames it stands for: those
// after the point before it, up to and including itself, at most a stride of
// them. With a steady stride every frame thus falls in exactly one point.
//
// Fixed storage, a little more than the ring holds; nothing is allocated.
class StridePeaks {
public:
    static constexpr int kFrames = 8192;
    static_assert(kFrames >= kCaptureSamples && (kFrames & (kFrames - 1)) == 0);

    enum class Lookup {
        Found,
        NotYet,   // the frame has not come through the subscriber's queue yet
        Missing,  // it never will: lost on the way, or older than what is kept
    };

    // A new connection: nothing seen.
    void restart();
    // Frames were lost: no band reaches back over the gap.
    void interrupt() { firstAfterGap_ = fed_; }
    // The link's frames, in stream order.
    void feed(std::span<const RawSample> frames);

    // The band of `kept`, a frame the ring yielded `stride` frames after the last
    // one looked up.
    Lookup bandOf(const RawSample& kept, int stride, RawBand& band);

private:
    const RawSample& at(std::uint64_t n) const { return frames_[n % kFrames]; }

    std::array<RawSample, kFrames> frames_{};
    std::uint64_t fed_ = 0;            // frames fed since the restart
    std::uint64_t afterLastPoint_ = 0; // the frame after the last one found
    std::uint64_t firstAfterGap_ = 0;
};

// The triggered sweep on show as the chart draws it (see
// SweepTrigger::forEachShownPoint), each point with the band of the frames
// it stands for, by the same rule as StridePeaks: f(t, raw1, raw2, band).
template <typename F>
void forEachShownBand(const SweepTrigger& sweeps, int resolution, F&& f)
{
    const int step = resolution < 1 ? 1 : resolution;
    int from = 0;
    for (int i = sweeps.shownPreFrames() % step; i < sweeps.shownCount(); i += step) {
        RawBand band{sweeps.shownRaw1(i), sweeps.shownRaw1(i), sweeps.shownRaw2(i), sweeps.shownRaw2(i)};
        for (int j = std::max(from, i - step + 1); j < i; ++j) band.widen(sweeps.shownRaw1(j), sweeps.shownRaw2(j));
        f(sweeps.shownTime(i), sweeps.shownRaw1(i), sweeps.shownRaw2(i), band);
        from = i + 1;
    }
}

}  // namespace tramilo
