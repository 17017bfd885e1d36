#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "protocol/sample_frame.h"

namespace tramilo {

// Every frame of the link at full rate, from the reader thread to one consumer
// (a recorder, a trigger, a health monitor). One producer and one consumer, no
// lock: the reader must never wait for a consumer, so a full queue drops the
// new frames and counts them instead. The storage is had in one piece when the
// queue is made; nothing is allocated afterwards.
//
// The producer side may pass from one reader thread to another (the link's two
// readers), as long as the first has ended before the second starts.
class FrameQueue {
public:
    static constexpr std::size_t kMaxCapacity = std::size_t{1} << 24;  // 128 MB, over two hours of frames

    // capacity: a power of two from 2 to kMaxCapacity. Nothing for any other
    // value, or when the storage cannot be had.
    static std::shared_ptr<FrameQueue> create(std::size_t capacity);

    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Producer. tryPush is false, and the frame counted lost, when the queue is
    // full; pushSome takes the frames that fit, in order, and counts the rest
    // lost. Returns the number taken.
    bool tryPush(const RawSample& s);
    std::size_t pushSome(std::span<const RawSample> frames);

    // Consumer: the oldest frames first. popInto fills as much of `out` as there
    // are frames waiting and returns how many it wrote.
    std::optional<RawSample> pop();
    std::size_t popInto(std::span<RawSample> out);

    // Frames dropped because the queue was full, since it was made.
    std::uint64_t lost() const { return lost_.load(std::memory_order_acquire); }
    // Where the latest loss lies in the stream of frames kept: that many had
    // been queued before it. Read after lost(), which publishes it. A
    // consumer that compares it with taken() knows which frames it pops
    // still come before the gap.
    std::uint64_t lastLossAt() const { return lastLossAt_.load(std::memory_order_relaxed); }
    // Frames popped since the queue was made (consumer side).
    std::uint64_t taken() const { return head_.load(std::memory_order_relaxed); }
    // Frames queued since the queue was made, those lost aside: the place in
    // the stream of the next frame queued. Exact on the producer's side, and
    // on any side while no producer is attached (as between a detach and the
    // next attach); a lower bound otherwise.
    std::uint64_t pushed() const { return tail_.load(std::memory_order_acquire); }
    // Frames waiting; exact on the consumer's side, a lower bound on the producer's.
    std::size_t size() const
    {
        return static_cast<std::size_t>(tail_.load(std::memory_order_acquire) -
                                        head_.load(std::memory_order_acquire));
    }
    std::size_t capacity() const { return capacity_; }

private:
    FrameQueue(std::unique_ptr<RawSample[]> slots, std::size_t capacity);

    // The two sides keep to their own cache lines, so that a consumer reading
    // does not slow the reader writing.
    static constexpr std::size_t kLine = 64;

    const std::unique_ptr<RawSample[]> slots_;
    const std::size_t capacity_;
    const std::size_t mask_;

    // Producer's line. Positions count frames since the start and never wrap
    // in practice (64 bits at a million frames a second last 584,000 years).
    alignas(kLine) std::atomic<std::uint64_t> tail_{0};
    std::uint64_t headSeen_ = 0;  // the consumer's position when last looked at
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<std::uint64_t> lastLossAt_{0};

    // Consumer's line.
    alignas(kLine) std::atomic<std::uint64_t> head_{0};
    std::uint64_t tailSeen_ = 0;
};

}  // namespace tramilo
