#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "acquisition/box_link.h"
#include "live/queue_drain.h"
#include "protocol/frame_queue.h"

namespace tramilo {

// One consumer's place among the link's subscribers: its queue, the losses
// already dealt with, and the drain that takes what came. The trigger, the
// peak band and the recording each hold one. It gives its place back when it
// goes; detached (an unplugged box), it keeps its queue for the box's return.
class Subscription {
public:
    Subscription() = default;
    ~Subscription() { cancel(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Takes a place with a queue of `capacity` frames; false (and none held)
    // when the link has none left.
    bool attach(BoxLink& link, std::size_t capacity)
    {
        cancel();
        queue_ = link.subscribe(capacity);
        if (!queue_) return false;
        link_ = &link;
        attached_ = true;
        lostSeen_ = queue_->lost();
        return true;
    }
    // The place is given back; the queue and what it holds stay.
    void detach()
    {
        if (queue_ && attached_) link_->unsubscribe(queue_);
        attached_ = false;
    }
    // The same queue takes the link's frames again, one stream with the last.
    bool reattach()
    {
        if (!queue_ || attached_) return false;
        attached_ = link_->resubscribe(queue_);
        return attached_;
    }
    // The place and the queue are let go.
    void cancel()
    {
        detach();
        queue_.reset();
        link_ = nullptr;
    }

    bool active() const { return queue_ != nullptr; }
    bool attached() const { return attached_; }
    const std::shared_ptr<FrameQueue>& queue() const { return queue_; }

    // Every frame the queue holds, `batch` at a time, with `gap` called where
    // frames went missing (see drainQueue).
    template <typename OnFrames, typename OnGap>
    void drain(std::span<RawSample> batch, OnFrames&& frames, OnGap&& gap)
    {
        if (queue_) drainQueue(*queue_, batch, lostSeen_, frames, gap);
    }
    // What the queue holds is thrown away, its losses taken as seen.
    void discard(std::span<RawSample> batch)
    {
        if (!queue_) return;
        while (queue_->popInto(batch) > 0) {
        }
    }

private:
    BoxLink* link_ = nullptr;
    std::shared_ptr<FrameQueue> queue_;
    std::uint64_t lostSeen_ = 0;
    bool attached_ = false;
};

}  // namespace tramilo
