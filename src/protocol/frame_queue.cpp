#include "protocol/frame_queue.h"

#include <algorithm>
#include <new>

namespace tramilo {

std::shared_ptr<FrameQueue> FrameQueue::create(std::size_t capacity)
{
    if (capacity < 2 || capacity > kMaxCapacity || (capacity & (capacity - 1)) != 0) return nullptr;
    // Zero-filled here, so that the first laps round the storage touch no fresh page.
    std::unique_ptr<RawSample[]> slots(new (std::nothrow) RawSample[capacity]);
    if (!slots) return nullptr;
    std::unique_ptr<FrameQueue> queue(new (std::nothrow) FrameQueue(std::move(slots), capacity));
    if (!queue) return nullptr;
    return std::shared_ptr<FrameQueue>(std::move(queue));
}

FrameQueue::FrameQueue(std::unique_ptr<RawSample[]> slots, std::size_t capacity)
    : slots_(std::move(slots)), capacity_(capacity), mask_(capacity - 1)
{
}

bool FrameQueue::tryPush(const RawSample& s) { return pushSome(std::span(&s, 1)) == 1; }

std::size_t FrameQueue::pushSome(std::span<const RawSample> frames)
{
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    // The consumer's position is looked at again only when the last one seen
    // leaves too little room: one shared cache line touched per batch at most.
    if (capacity_ - (tail - headSeen_) < frames.size()) headSeen_ = head_.load(std::memory_order_acquire);
    const std::size_t room = capacity_ - static_cast<std::size_t>(tail - headSeen_);
    const std::size_t n = std::min(room, frames.size());

    const std::size_t at = static_cast<std::size_t>(tail) & mask_;
    const std::size_t first = std::min(n, capacity_ - at);
    std::copy_n(frames.begin(), first, slots_.get() + at);
    std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(first), n - first, slots_.get());
    tail_.store(tail + n, std::memory_order_release);

    if (n < frames.size()) {
        // The producer is the only writer, so no read-modify-write is needed;
        // the release of lost_ publishes where the gap is.
        lastLossAt_.store(tail + n, std::memory_order_relaxed);
        lost_.store(lost_.load(std::memory_order_relaxed) + (frames.size() - n), std::memory_order_release);
    }
    return n;
}

std::optional<RawSample> FrameQueue::pop()
{
    RawSample s;
    if (popInto(std::span(&s, 1)) == 0) return std::nullopt;
    return s;
}

std::size_t FrameQueue::popInto(std::span<RawSample> out)
{
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (tailSeen_ - head < out.size()) tailSeen_ = tail_.load(std::memory_order_acquire);
    const std::size_t n = std::min(static_cast<std::size_t>(tailSeen_ - head), out.size());

    const std::size_t at = static_cast<std::size_t>(head) & mask_;
    const std::size_t first = std::min(n, capacity_ - at);
    std::copy_n(slots_.get() + at, first, out.begin());
    std::copy_n(slots_.get(), n - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    head_.store(head + n, std::memory_order_release);
    return n;
}

}  // namespace tramilo
