#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "protocol/frame_sink.h"
#include "protocol/sample_frame.h"

namespace tramilo {

// The 4-second circle of samples between a reader thread (push) and the
// user-interface thread (everything else). A full ring overwrites the oldest
// sample and moves the read position on by a whole stride, so the consumer
// keeps taking every stride-th sample whatever the speeds of the two sides.
//
// Each ring has a lock of its own: one instance's rings never wait for
// another's, and no other process can leave it held.
class SampleRing final : public FrameSink {
public:
    static constexpr std::int32_t kSlots = kCaptureSamples;
    using Snapshot = std::array<SnapshotRecord, kSlots>;

    // Storage in one piece, zero-filled, stride 1. Nothing is allocated later.
    static std::unique_ptr<SampleRing> create();
    static void destroy(std::unique_ptr<SampleRing>& ring) { ring.reset(); }

    void push(std::uint16_t raw1, std::uint16_t raw2, std::uint32_t timeUs);
    void push(const RawSample& s) override { push(s.raw1, s.raw2, s.timeUs); }
    std::optional<RawSample> pop();
    std::optional<std::uint32_t> peekTime() const;
    void setStride(std::int32_t n);
    std::int32_t fillLevel() const;
    void copyAll(Snapshot& dest) const;

    std::int32_t stride() const;
    std::int32_t writeIndex() const;
    std::int32_t readIndex() const;

private:
    SampleRing() = default;

    mutable std::mutex mutex_;
    std::array<RawSample, kSlots> slots_{};
    std::int32_t writeIndex_ = 0;
    std::int32_t readIndex_ = 0;
    std::int32_t count_ = 0;  // goes negative while the consumer is ahead of the writer
    std::int32_t stride_ = 1;
};

}  // namespace tramilo
