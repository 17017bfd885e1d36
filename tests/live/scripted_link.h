#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "acquisition/box_link.h"
#include "acquisition/frame_fan_out.h"
#include "protocol/decoder_counts.h"

namespace tramilo::test {

// A link whose box is a script: the test says when frames come, how many and
// with which stamps, and when the far end goes. Frames go where a reader
// would put them: the ring while acquiring (only the connection's first one
// otherwise), every subscriber always. The link's health is published at the
// script's time, so that a session ticked on that time sees what a real link
// would show, without a thread or a wait.
class ScriptedLink final : public BoxLink {
public:
    using Clock = LinkStats::Clock;

    // What the box does.
    struct Script {
        std::uint32_t stampStepUs = 500;  // between two frames' time stamps
        long sendLimit = -1;              // frames sent per connection before falling silent (-1: no limit)
        long hangUpAfter = -1;            // frames per connection before the far end goes (-1: never)
    };

    Script script;
    // When set, the box sends this frame as its n-th of the connection,
    // stamp included (a signal, a restart, a stamp that jumps).
    std::function<RawSample(long n)> signal;
    bool plugged = true;  // a box or a server is there to be opened

    bool connect(SourceKind kind, std::int32_t resolution) override
    {
        disconnect();
        if (!plugged) return false;
        kind_ = kind;
        ring_ = SampleRing::create();
        if (!ring_) return false;
        ring_->setStride(resolution);
        fanOut_.setRing(ring_.get());
        stats_.reset();
        counts_ = {};
        acquiring_ = false;
        firstPending_ = true;
        sent_ = 0;
        // A box that is opened restarts: its clock starts again.
        stampUs_ = 1000;
        return true;
    }
    void setRunning(bool running) override { acquiring_ = running; }
    void disconnect() override
    {
        fanOut_.setRing(nullptr);
        ring_.reset();
    }
    bool isOpen() const override { return ring_ != nullptr; }

    SampleRing* activeRing() override { return ring_.get(); }
    const SampleRing* activeRing() const override { return ring_.get(); }
    const LinkStats& stats() const override { return stats_; }
    int queuedBytes() override { return 0; }
    bool copyActiveRing(SampleRing::Snapshot& dest) override
    {
        if (!ring_) return false;
        ring_->copyAll(dest);
        return true;
    }
    const SerialOpenError& serialOpenError() const override { return openError_; }

    std::shared_ptr<FrameQueue> subscribe(std::size_t capacity) override
    {
        auto queue = FrameQueue::create(capacity);
        if (!queue || !fanOut_.subscribe(queue)) return nullptr;
        return queue;
    }
    bool resubscribe(const std::shared_ptr<FrameQueue>& queue) override { return fanOut_.subscribe(queue); }
    void unsubscribe(const std::shared_ptr<FrameQueue>& queue) override { fanOut_.unsubscribe(queue.get()); }

    // The box sends `count` frames, received at `now`; the far end goes when
    // the script says so.
    void send(int count, Clock::time_point now)
    {
        if (!ring_ || stats_.linkLost()) return;
        fanOut_.beginStep(acquiring_ ? FrameFanOut::kUnlimited : (firstPending_ ? 1 : 0));
        for (int k = 0; k < count && (script.sendLimit < 0 || sent_ < script.sendLimit); ++k) {
            if (signal) {
                fanOut_.push(signal(sent_));
            } else {
                fanOut_.push({static_cast<std::uint16_t>(sent_ & 0x3FF), static_cast<std::uint16_t>(512), stampUs_});
            }
            stampUs_ += script.stampStepUs;
            ++sent_;
            ++counts_.frames;
        }
        if (fanOut_.endStep() > 0) firstPending_ = false;
        stats_.publishAt(counts_, now);
        if (script.hangUpAfter >= 0 && sent_ >= script.hangUpAfter) hangUp();
    }
    // The far end has gone: unplugged, or the server closed.
    void hangUp() { stats_.markLinkLost(); }

    std::uint64_t frames() const { return counts_.frames; }

private:
    SourceKind kind_ = SourceKind::Serial;
    std::unique_ptr<SampleRing> ring_;
    FrameFanOut fanOut_;
    LinkStats stats_;
    DecoderCounts counts_;
    SerialOpenError openError_;
    bool acquiring_ = false;
    bool firstPending_ = true;
    long sent_ = 0;
    std::uint32_t stampUs_ = 1000;
};

}  // namespace tramilo::test
