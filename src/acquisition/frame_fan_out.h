#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "protocol/frame_queue.h"
#include "protocol/frame_sink.h"
#include "protocol/sample_frame.h"

namespace tramilo {

class SampleRing;

// Where a reader's decoder hands its frames: the display's ring, which thins
// and pauses, and every subscriber at full rate.
//
// The ring takes frames while the display's budget for the step lasts
// (unlimited while acquiring, one for the first frame after a connect, none
// otherwise). Subscribers take every frame, in stream order, gathered into
// batches so that each costs the reader one queue update per batch rather than
// per frame; a subscriber that does not keep up loses frames, never the reader
// its pace.
//
// Subscribing and unsubscribing happen on other threads while the reader
// runs. The reader reaches the queues through raw pointers in a fixed table of
// atomics, and tells when it is delivering by an odd count (deliveries_); an
// unsubscribe clears the queue's place, then waits for the delivery in progress,
// if any, to end before it lets go of the queue.
class FrameFanOut final : public FrameSink {
public:
    static constexpr int kMaxSubscribers = 8;
    static constexpr int kUnlimited = INT_MAX;
    static constexpr int kBatch = 128;

    FrameFanOut() = default;
    FrameFanOut(const FrameFanOut&) = delete;
    FrameFanOut& operator=(const FrameFanOut&) = delete;

    // Any thread. False when the queue is none, already attached here, or all
    // places are taken. The fan-out shares the queue until it is unsubscribed.
    bool subscribe(std::shared_ptr<FrameQueue> queue);
    // Any thread. Returns once the reader can no longer touch the queue.
    void unsubscribe(const FrameQueue* queue);
    bool hasSubscribers() const { return subscribers_.load(std::memory_order_acquire) > 0; }

    // Set while no reader thread runs (before its start, after its end).
    void setRing(SampleRing* ring) { ring_ = ring; }

    // Reader thread. One step: its display budget, the decoder's pushes, then
    // endStep(), which delivers what is still gathered and returns the number
    // of frames the ring took in the step.
    void beginStep(int ringBudget)
    {
        ringBudget_ = ringBudget;
        ringTaken_ = 0;
    }
    void push(const RawSample& s) override;
    int endStep();

private:
    void deliver();

    // Reader thread only.
    SampleRing* ring_ = nullptr;
    int ringBudget_ = 0;
    int ringTaken_ = 0;
    std::array<RawSample, kBatch> batch_{};
    int gathered_ = 0;

    std::array<std::atomic<FrameQueue*>, kMaxSubscribers> places_{};
    std::atomic<int> subscribers_{0};
    std::atomic<std::uint64_t> deliveries_{0};  // odd while the reader is delivering

    // Subscribing side only: the queues kept alive while attached.
    std::mutex attachMutex_;
    std::array<std::shared_ptr<FrameQueue>, kMaxSubscribers> attached_;
};

}  // namespace tramilo
