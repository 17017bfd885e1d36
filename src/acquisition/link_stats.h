#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "protocol/decoder_counts.h"

namespace tramilo {

// What a reader knows about the health of its link, for the windows: written
// by the reader thread after each step, readable from any thread at any time.
// Counted from the connection's start (the reader's first start after an open);
// the figures stay after the reader stops, until the next connection.
//
// The meaning of each count is the decoder's (protocol/decoder_counts.h). An
// idle serial reader without subscribers throws its input away undecoded, so
// its figures stand still while the display is paused; an idle TCP reader
// still decodes the frames it throws away, and counts them.
class LinkStats {
public:
    using Clock = std::chrono::steady_clock;

    std::uint64_t framesDecoded() const { return frames_.load(std::memory_order_relaxed); }
    std::uint64_t resyncs() const { return resyncs_.load(std::memory_order_relaxed); }
    std::uint64_t discardedBytes() const { return discarded_.load(std::memory_order_relaxed); }

    // When the step that decoded the latest frame ended (within a step, about
    // a millisecond, of its arrival); nothing before the first frame.
    std::optional<Clock::time_point> lastFrameTime() const
    {
        const std::int64_t ns = lastFrameNs_.load(std::memory_order_relaxed);
        if (ns == kNever) return std::nullopt;
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
    }

    // The far end has gone: the serial device was pulled out or failed, or
    // the server closed the connection. Nothing more will come on this
    // connection, so the window can say so instead of waiting for frames.
    bool linkLost() const { return lost_.load(std::memory_order_acquire); }

    // Reader side.
    void markLinkLost() { lost_.store(true, std::memory_order_release); }

    void reset()
    {
        lost_.store(false, std::memory_order_release);
        frames_.store(0, std::memory_order_relaxed);
        resyncs_.store(0, std::memory_order_relaxed);
        discarded_.store(0, std::memory_order_relaxed);
        lastFrameNs_.store(kNever, std::memory_order_relaxed);
    }

    // Takes the decoder's running counts. The clock is read only when frames came.
    void publish(const DecoderCounts& counts)
    {
        if (counts.frames != frames_.load(std::memory_order_relaxed)) publishAt(counts, Clock::now());
        resyncs_.store(counts.resyncs, std::memory_order_relaxed);
        discarded_.store(counts.discardedBytes, std::memory_order_relaxed);
    }
    // The same with the time the frames came, for a source that keeps its own
    // clock (a scripted box, whose time a test steps).
    void publishAt(const DecoderCounts& counts, Clock::time_point at)
    {
        if (counts.frames != frames_.load(std::memory_order_relaxed)) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
            lastFrameNs_.store(ns.count(), std::memory_order_relaxed);
            frames_.store(counts.frames, std::memory_order_relaxed);
        }
        resyncs_.store(counts.resyncs, std::memory_order_relaxed);
        discarded_.store(counts.discardedBytes, std::memory_order_relaxed);
    }

private:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> resyncs_{0};
    std::atomic<std::uint64_t> discarded_{0};
    std::atomic<std::int64_t> lastFrameNs_{kNever};
    std::atomic<bool> lost_{false};
};

}  // namespace tramilo
