#include "live/live_measurements.h"

namespace tramilo {

void LiveMeasurements::setChannels(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    conversion_[0] = {channel1.gain, channel1.offset};
    conversion_[1] = {channel2.gain, channel2.offset};
}

void LiveMeasurements::setRunning(bool running)
{
    if (running && !running_) breakWindow();
    running_ = running;
}

void LiveMeasurements::clear()
{
    breakWindow();
    clock_.reset();
    started_ = false;
    values_ = {};
    measuredFrames_ = 0;
    measuredOnce_ = false;
    resetStatistics();
}

void LiveMeasurements::resetStatistics()
{
    for (auto& s : statistics_) s.reset();
}

void LiveMeasurements::take()
{
    if (!running_) {
        // The chart stands still: so do the values, and what came meanwhile
        // was never shown.
        feed_.discard(batch_);
        return;
    }
    feed_.drain(
        batch_, [this](std::span<const RawSample> frames) { onFrames(frames); }, [this] { breakWindow(); });
}

void LiveMeasurements::onFrames(std::span<const RawSample> frames)
{
    for (const RawSample& f : frames) {
        // Signed steps: a box that restarts goes back in time, and the window
        // starts again there rather than measuring across the restart.
        const std::int64_t us = clock_.advanceMicroseconds(f.timeUs);
        if (started_ && (us <= lastUs_ || us - lastUs_ > kLongestStepUs)) breakWindow();
        started_ = true;
        lastUs_ = us;
        us_[next_] = us;
        raw1_[next_] = f.raw1;
        raw2_[next_] = f.raw2;
        next_ = next_ + 1 == kWindowFrames ? 0 : next_ + 1;
        if (held_ < kWindowFrames) ++held_;
    }
}

bool LiveMeasurements::update(Clock::time_point now, const SweepTrigger* shownSweep)
{
    take();
    if (!running_) return false;
    // A caller's timer of 250 ms may fire a little early: that still counts,
    // and the schedule keeps its pace rather than drifting by the margin.
    constexpr auto kMargin = kUpdatePeriod / 10;
    if (measuredOnce_ && now + kMargin < nextUpdate_) return false;
    if (!measuredOnce_ || now - nextUpdate_ >= kUpdatePeriod) {
        nextUpdate_ = now + kUpdatePeriod;
    } else {
        nextUpdate_ += kUpdatePeriod;
    }
    measuredOnce_ = true;
    if (shownSweep) {
        measureSweep(*shownSweep);
    } else {
        measureHeld();
    }
    return true;
}

void LiveMeasurements::measureHeld()
{
    const int start = (next_ - held_ + kWindowFrames) % kWindowFrames;
    const std::int64_t firstUs = us_[start];
    int idx = start;
    for (int i = 0; i < held_; ++i) {
        // Divided, not multiplied: a time is the double nearest its µs count.
        t_[i] = static_cast<double>(us_[idx] - firstUs) / 1e6;
        y_[0][i] = conversion_[0](raw1_[idx]);
        y_[1][i] = conversion_[1](raw2_[idx]);
        idx = idx + 1 == kWindowFrames ? 0 : idx + 1;
    }
    measureConverted(held_);
}

void LiveMeasurements::measureSweep(const SweepTrigger& sweep)
{
    // The sweep on show is measured from its last break on, if it holds one:
    // the trigger cuts a sweep at a loss, but its times are checked here too.
    const int count = sweep.shownCount();
    int from = 0;
    for (int i = 1; i < count; ++i) {
        const double step = sweep.shownTime(i) - sweep.shownTime(i - 1);
        if (!(step > 0.0) || step > static_cast<double>(kLongestStepUs) / 1e6) from = i;
    }
    const int n = count - from;
    for (int i = 0; i < n; ++i) {
        t_[i] = sweep.shownTime(from + i);
        y_[0][i] = conversion_[0](sweep.shownRaw1(from + i));
        y_[1][i] = conversion_[1](sweep.shownRaw2(from + i));
    }
    measureConverted(n);
}

void LiveMeasurements::measureConverted(int count)
{
    const auto n = static_cast<std::size_t>(count);
    for (int c = 0; c < kChannels; ++c) {
        values_[c] = measureWaveform(std::span<const double>(t_.data(), n), std::span<const double>(y_[c].data(), n));
        statistics_[c].add(values_[c]);
    }
    measuredFrames_ = count;
}

}  // namespace tramilo
