#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "live/edge_detector.h"
#include "live/trigger_settings.h"
#include "protocol/box.h"
#include "protocol/sample_frame.h"
#include "protocol/box_clock.h"
#include "record/record.h"

namespace tramilo {

// The triggered live view without its window: takes every frame of the link,
// watches the source channel for the chosen crossing and cuts 4-second sweeps
// around it, with the chosen share of the sweep before the event. A sweep is
// shown from the moment it starts and held until the next one starts.
//
// Fixed storage: the last 4 s of frames (for the part before an event) and the
// sweep on show. Nothing is allocated while frames come in.
class SweepTrigger {
public:
    static constexpr int kSweepFrames = kCaptureSamples;     // 4 s at the box's 500 µs
    static constexpr int kAutoWaitFrames = kCaptureSamples;  // "Auto" sweeps on its own after 4 s without an event

    // What the window says of it, and what started the sweep on show.
    enum class State { Idle, Waiting, Triggered, Auto };

    struct Events {
        bool sweepStarted = false;
        bool sweepCompleted = false;
        bool singleDone = false;  // a single sweep is complete: nothing more is looked for
    };

    // Takes effect for the next sweep; the one under way keeps its shape.
    void configure(const TriggerSettings& trigger, const ChannelSettings& channel1, const ChannelSettings& channel2);
    // A new connection: no frame seen yet, a fresh clock, nothing on show.
    void restart();
    // Frames went missing: what comes next does not follow on from what came
    // before, so neither an event's past nor a sweep under way spans the gap.
    void interrupt();

    // Looks for sweeps, every one (Normal, Auto) or just the next (single).
    void arm(bool single);
    // Stops looking; a sweep under way ends where it is, incomplete.
    void disarm();

    Events feed(std::span<const RawSample> frames);

    State state() const;
    bool armed() const { return armed_; }

    // The sweep on show, frame by frame in time order, times in seconds from
    // its event (t = 0 at the first frame past the level).
    int shownCount() const { return shownCount_; }
    int shownPreFrames() const { return shownPre_; }
    bool shownComplete() const { return shownCount_ == kSweepFrames; }
    State shownKind() const { return shownKind_; }
    // Divided, not multiplied by 1e-6: a time is then the double nearest its
    // µs count, so -0.4 s reads as -0.4 wherever it is compared.
    double shownTime(int i) const { return static_cast<double>(shownUs_[i]) / 1e6; }
    std::uint16_t shownRaw1(int i) const { return shownRaw1_[i]; }
    std::uint16_t shownRaw2(int i) const { return shownRaw2_[i]; }
    // The box's own time stamp (unwrapped, µs) of the event of the sweep on show.
    std::int64_t shownEventUs() const { return eventUs_; }
    // Where a sweep sits on the time axis: from −pre to the rest of 4 s.
    static double sweepStart(int positionPercent) { return -kCaptureSeconds * positionPercent / 100.0; }
    static double sweepEnd(int positionPercent) { return kCaptureSeconds + sweepStart(positionPercent); }

    // Calls f(t, raw1, raw2) for the frames of the sweep on show that a chart
    // at `resolution` samples per point draws: one every `resolution` frames,
    // the event's own frame among them.
    template <typename F>
    void forEachShownPoint(int resolution, F&& f) const
    {
        const int step = resolution < 1 ? 1 : resolution;
        for (int i = shownPre_ % step; i < shownCount_; i += step) f(shownTime(i), shownRaw1_[i], shownRaw2_[i]);
    }

    // The complete sweep on show as a record, converted with these settings.
    Record shownRecord(const ChannelSettings& channel1, const ChannelSettings& channel2) const;

private:
    void startSweep(State kind);
    void endSweep(Events& events);

    TriggerSettings settings_;
    ChannelSettings source_;
    EdgeDetector detector_;
    BoxClock clock_;
    int preFrames_ = 0;

    // The last kSweepFrames frames, by frame number modulo the size.
    std::array<std::int64_t, kSweepFrames> recentUs_{};
    std::array<std::uint16_t, kSweepFrames> recentRaw1_{};
    std::array<std::uint16_t, kSweepFrames> recentRaw2_{};
    std::uint64_t frames_ = 0;  // frames fed since the restart
    int contiguous_ = 0;        // of the recent ones, how many follow each other without a gap

    bool armed_ = false;
    bool single_ = false;
    bool capturing_ = false;
    int sinceArmed_ = 0;  // frames looked at for an event since arming, up to the auto wait

    std::array<std::int64_t, kSweepFrames> shownUs_{};  // from the event
    std::array<std::uint16_t, kSweepFrames> shownRaw1_{};
    std::array<std::uint16_t, kSweepFrames> shownRaw2_{};
    int shownCount_ = 0;
    int shownPre_ = 0;
    State shownKind_ = State::Idle;
    std::int64_t eventUs_ = 0;
};

}  // namespace tramilo
