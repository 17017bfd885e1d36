#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "analysis/waveform_measurements.h"
#include "live/subscription.h"
#include "live/sweep_trigger.h"
#include "protocol/box.h"
#include "protocol/box_clock.h"
#include "protocol/sample_frame.h"
#include "settings/settings.h"

namespace tramilo {

// The live window's automatic measurements without their panel: every frame
// of the link through a subscription of its own, the last 4 s of them kept,
// measured on request over what the chart shows (those 4 s, or the sweep on
// show when the trigger is on), converted with each channel's gain and offset
// as they stand at that moment.
//
// The window measured never spans a break in the stream: frames lost on the
// way, a box that restarted (its clock going back) or a pause each start it
// again from the frame after. Fixed storage; nothing is allocated while
// frames come in or while they are measured.
class LiveMeasurements {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kWindowFrames = kCaptureSamples;  // 4 s at the box's 500 µs
    static constexpr int kChannels = 2;
    // The panel's values change this often.
    static constexpr std::chrono::milliseconds kUpdatePeriod{250};
    // Frames between the reader and the measurements: 32 s of the box, as the trigger's.
    static constexpr std::size_t kQueueFrames = std::size_t{1} << 16;
    // A step between two stamps beyond this means frames are missing between them.
    static constexpr std::int64_t kLongestStepUs = kNominalPeriodUs * 3 / 2;

    // The place among the link's subscribers: attached and let go by the owner.
    Subscription& feed() { return feed_; }

    // Gain and offset of each channel, used from the next measurement on: the
    // frames are kept raw, so the values follow the new settings at once.
    void setChannels(const ChannelSettings& channel1, const ChannelSettings& channel2);

    // Paused: frames are thrown away and the values stay as they were. Running
    // again starts a new window, as the frames of the pause were never shown.
    void setRunning(bool running);
    bool running() const { return running_; }

    // "RAZ", or a new connection: nothing kept, no value, statistics started again.
    void clear();
    // "Remettre à zéro" of the statistics alone.
    void resetStatistics();

    // Takes every frame queued since the last call; a tick may call it
    // between two updates so that the queue stays short.
    void take();
    // Takes the frames, then measures when kUpdatePeriod has gone by since
    // the last measurement (the first call measures at once). `shownSweep`:
    // the trigger's, when the chart shows its sweeps; null for the last 4 s.
    // True when the values were measured again.
    bool update(Clock::time_point now, const SweepTrigger* shownSweep = nullptr);

    // channel: 0 or 1.
    const WaveformMeasurements& values(int channel) const { return values_[channel]; }
    const MeasurementStatistics& statistics(int channel) const { return statistics_[channel]; }
    // Frames the last measurement rested on.
    int measuredFrames() const { return measuredFrames_; }
    // Frames held for the next measurement of the last 4 s.
    int heldFrames() const { return held_; }

private:
    void onFrames(std::span<const RawSample> frames);
    // What follows does not continue what came before.
    void breakWindow() { held_ = 0; }
    void measureHeld();
    void measureSweep(const SweepTrigger& sweep);
    void measureConverted(int count);

    struct Conversion {
        double gain = 1.0;
        double offset = 0.0;
        double operator()(std::uint16_t raw) const { return (static_cast<double>(raw) - offset) * gain; }
    };

    Subscription feed_;
    std::array<RawSample, 512> batch_{};
    std::array<Conversion, kChannels> conversion_{};
    bool running_ = true;

    BoxClock clock_;
    bool started_ = false;
    std::int64_t lastUs_ = 0;

    // The last frames without a break, by frame number modulo the size.
    std::array<std::int64_t, kWindowFrames> us_{};
    std::array<std::uint16_t, kWindowFrames> raw1_{};
    std::array<std::uint16_t, kWindowFrames> raw2_{};
    int next_ = 0;  // where the next frame goes
    int held_ = 0;  // of the frames before next_, how many follow each other without a break

    // What is measured, converted: times from the first frame, values by channel.
    std::array<double, kWindowFrames> t_{};
    std::array<std::array<double, kWindowFrames>, kChannels> y_{};

    std::array<WaveformMeasurements, kChannels> values_{};
    std::array<MeasurementStatistics, kChannels> statistics_{};
    int measuredFrames_ = 0;
    bool measuredOnce_ = false;
    Clock::time_point nextUpdate_{};
};

}  // namespace tramilo
