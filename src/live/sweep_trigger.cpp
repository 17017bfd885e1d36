#include "live/sweep_trigger.h"

#include <algorithm>

namespace tramilo {

void SweepTrigger::configure(const TriggerSettings& trigger, const ChannelSettings& channel1,
                             const ChannelSettings& channel2)
{
    settings_ = trigger;
    source_ = trigger.source == 2 ? channel2 : channel1;
    const int percent = std::clamp(trigger.positionPercent, 0, 50);
    preFrames_ = kSweepFrames * percent / 100;
    // A new level or edge is looked for from the signal as it stands from now
    // on; the same one again (a channel renamed) keeps what was seen of it.
    detector_.configure(trigger.edge, trigger.level, triggerHysteresis(source_));
}

void SweepTrigger::restart()
{
    clock_.reset();
    frames_ = 0;
    contiguous_ = 0;
    capturing_ = false;
    shownCount_ = 0;
    shownPre_ = 0;
    shownKind_ = State::Idle;
    sinceArmed_ = 0;
    detector_.rearm();
}

void SweepTrigger::interrupt()
{
    contiguous_ = 0;
    if (capturing_) {
        capturing_ = false;
        shownCount_ = 0;
        shownKind_ = State::Idle;
    }
    sinceArmed_ = 0;
    detector_.rearm();
}

void SweepTrigger::arm(bool single)
{
    armed_ = true;
    single_ = single;
    sinceArmed_ = 0;
    detector_.rearm();
}

void SweepTrigger::disarm()
{
    // A sweep under way stops where it is and stays on show, as the chart
    // stands still when the acquisition pauses.
    armed_ = false;
    single_ = false;
    capturing_ = false;
}

SweepTrigger::State SweepTrigger::state() const
{
    if (capturing_) return shownKind_;
    if (armed_) return State::Waiting;
    return shownKind_;
}

SweepTrigger::Events SweepTrigger::feed(std::span<const RawSample> frames)
{
    Events events;
    for (const RawSample& f : frames) {
        const std::int64_t us = clock_.advanceMicroseconds(f.timeUs);
        const auto slot = static_cast<std::size_t>(frames_ % kSweepFrames);
        recentUs_[slot] = us;
        recentRaw1_[slot] = f.raw1;
        recentRaw2_[slot] = f.raw2;
        ++frames_;
        if (contiguous_ < kSweepFrames) ++contiguous_;

        if (capturing_) {
            shownUs_[shownCount_] = us - eventUs_;
            shownRaw1_[shownCount_] = f.raw1;
            shownRaw2_[shownCount_] = f.raw2;
            if (++shownCount_ == kSweepFrames) endSweep(events);
            continue;
        }
        if (!armed_) continue;

        const double value = source_.convert(settings_.source == 2 ? f.raw2 : f.raw1);
        // The detector sees every value, so that it knows which side the
        // signal comes from even while the past of an event is still short.
        const bool crossed = detector_.feed(value);
        const bool pastHeld = contiguous_ > preFrames_;
        if (sinceArmed_ < kAutoWaitFrames) ++sinceArmed_;
        if (crossed && pastHeld) {
            startSweep(State::Triggered);
            events.sweepStarted = true;
        } else if (settings_.mode == TriggerMode::Auto && sinceArmed_ >= kAutoWaitFrames && pastHeld) {
            startSweep(State::Auto);
            events.sweepStarted = true;
        }
    }
    return events;
}

void SweepTrigger::startSweep(State kind)
{
    // The newest frame is the event; the frames before it come out of the
    // recent ones, oldest first.
    const std::uint64_t event = frames_ - 1;
    const auto eventSlot = static_cast<std::size_t>(event % kSweepFrames);
    eventUs_ = recentUs_[eventSlot];
    shownPre_ = preFrames_;
    shownKind_ = kind;
    for (int i = 0; i <= preFrames_; ++i) {
        const auto slot = static_cast<std::size_t>((event - static_cast<std::uint64_t>(preFrames_ - i)) % kSweepFrames);
        shownUs_[i] = recentUs_[slot] - eventUs_;
        shownRaw1_[i] = recentRaw1_[slot];
        shownRaw2_[i] = recentRaw2_[slot];
    }
    shownCount_ = preFrames_ + 1;
    capturing_ = true;
}

void SweepTrigger::endSweep(Events& events)
{
    capturing_ = false;
    events.sweepCompleted = true;
    if (single_) {
        armed_ = false;
        single_ = false;
        events.singleDone = true;
        return;
    }
    // The next event must be a fresh crossing, not the level the signal happens to sit past.
    sinceArmed_ = 0;
    detector_.rearm();
}

Record SweepTrigger::shownRecord(const ChannelSettings& channel1, const ChannelSettings& channel2) const
{
    Record record(static_cast<std::size_t>(shownCount_), channel1, channel2);
    auto time = record.time();
    auto value1 = record.value1();
    auto value2 = record.value2();
    for (int i = 0; i < shownCount_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        time[k] = shownTime(i);
        value1[k] = channel1.convert(shownRaw1_[i]);
        value2[k] = channel2.convert(shownRaw2_[i]);
    }
    return record;
}

}  // namespace tramilo
