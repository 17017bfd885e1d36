#pragma once

#include <cstdint>

#include "protocol/sample_frame.h"

namespace tramilo {

// What a frame decoder has seen since it was made, for the link's health
// figures. Plain integers that only grow: the decoding thread reads them after
// each step and publishes them (a reset of the decoder keeps them).
struct DecoderCounts {
    // Whole frames read at a trusted boundary, whether handed on or dropped by
    // the push limit.
    std::uint64_t frames = 0;

    // One resynchronisation is one recovery of the frame boundary: the stream
    // contradicted a boundary the decoder trusted, and a later search trusted
    // a boundary again. It is counted when the boundary is trusted again, so a
    // loss never recovered (the box fell silent, the reader reset the decoder)
    // counts nothing; it shows in discardedBytes and the last frame's time.
    // What contradicts a boundary depends on the link: on the serial link a
    // frame of a block without its sync byte in place; on TCP a frame whose time
    // stamp does not follow the previous one (a box that restarts is one).
    std::uint64_t resyncs = 0;

    // Bytes dropped because they could not be read as part of a whole frame at
    // a trusted boundary: garbage, a damaged frame and the rest of its block,
    // bytes a search skipped. Not counted: input thrown away on purpose (an idle
    // reader's discard, frames beyond the push limit, what a reset forgets), nor
    // the frame that reading began in: up to kFirstFrameGrace bytes before the
    // first boundary after a reset, which the start of reading cut, or which the
    // first reads split so that the search saw no whole frame before its sync byte.
    std::uint64_t discardedBytes = 0;

    static constexpr std::uint64_t kFirstFrameGrace = SampleFrame::kSize;
};

// Keeps the counts of one decoder: what a reset forgives and what it does not.
class DecoderTally {
public:
    const DecoderCounts& counts() const { return counts_; }

    // Reading starts afresh, possibly inside a frame.
    void restart()
    {
        graceBytes_ = DecoderCounts::kFirstFrameGrace;
        lost_ = false;
    }
    void frame() { ++counts_.frames; }
    void dropped(std::uint64_t bytes)
    {
        const std::uint64_t forgiven = bytes < graceBytes_ ? bytes : graceBytes_;
        graceBytes_ -= forgiven;
        counts_.discardedBytes += bytes - forgiven;
    }
    // The stream contradicted the boundary the decoder trusted.
    void boundaryLost()
    {
        lost_ = true;
        graceBytes_ = 0;
    }
    // A search trusts a boundary: the frame reading began in, if any, is behind us.
    void boundaryFound()
    {
        if (lost_) ++counts_.resyncs;
        lost_ = false;
        graceBytes_ = 0;
    }

private:
    DecoderCounts counts_;
    std::uint64_t graceBytes_ = DecoderCounts::kFirstFrameGrace;
    bool lost_ = false;
};

}  // namespace tramilo
