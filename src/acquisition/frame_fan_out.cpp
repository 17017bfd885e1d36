#include "acquisition/frame_fan_out.h"

#include <span>
#include <thread>

#include "acquisition/sample_ring.h"

namespace tramilo {

bool FrameFanOut::subscribe(std::shared_ptr<FrameQueue> queue)
{
    if (!queue) return false;
    std::lock_guard lock(attachMutex_);
    // Attached twice, a queue would take every frame twice.
    for (const auto& q : attached_)
        if (q == queue) return false;
    for (int i = 0; i < kMaxSubscribers; ++i) {
        if (attached_[i]) continue;
        places_[i].store(queue.get(), std::memory_order_release);
        attached_[i] = std::move(queue);
        subscribers_.fetch_add(1, std::memory_order_release);
        return true;
    }
    return false;
}

void FrameFanOut::unsubscribe(const FrameQueue* queue)
{
    std::shared_ptr<FrameQueue> released;  // let go of after the wait, outside the lock
    {
        std::lock_guard lock(attachMutex_);
        int i = 0;
        while (i < kMaxSubscribers && (!attached_[i] || attached_[i].get() != queue)) ++i;
        if (i == kMaxSubscribers) return;

        // The clearing and the reading of the delivery count are both sequentially
        // consistent, as are the reader's marking of a delivery and its reading of
        // the places: either the reader's next delivery sees the place empty, or
        // this side sees that delivery in progress and waits for its end.
        places_[i].store(nullptr, std::memory_order_seq_cst);
        subscribers_.fetch_sub(1, std::memory_order_release);
        const std::uint64_t during = deliveries_.load(std::memory_order_seq_cst);
        if (during % 2 == 1)
            while (deliveries_.load(std::memory_order_acquire) == during) std::this_thread::yield();
        released = std::move(attached_[i]);
    }
}

void FrameFanOut::push(const RawSample& s)
{
    if (ringBudget_ > 0 && ring_) {
        ring_->push(s);
        --ringBudget_;
        ++ringTaken_;
    }
    batch_[static_cast<std::size_t>(gathered_++)] = s;
    if (gathered_ == kBatch) deliver();
}

int FrameFanOut::endStep()
{
    deliver();
    return ringTaken_;
}

void FrameFanOut::deliver()
{
    const int n = gathered_;
    gathered_ = 0;
    // Without subscribers the delivery count is left alone: nothing is reached.
    if (n == 0 || !hasSubscribers()) return;
    const std::uint64_t mark = deliveries_.load(std::memory_order_relaxed) + 1;  // only this thread writes it
    deliveries_.store(mark, std::memory_order_seq_cst);
    const std::span<const RawSample> frames(batch_.data(), static_cast<std::size_t>(n));
    for (auto& place : places_)
        if (FrameQueue* queue = place.load(std::memory_order_seq_cst)) queue->pushSome(frames);
    deliveries_.store(mark + 1, std::memory_order_release);
}

}  // namespace tramilo
