#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/decoder_counts.h"
#include "protocol/sample_frame.h"

namespace tramilo {

class FrameSink;

// TCP is a byte stream: a receive may end anywhere inside a frame. The
// assembler completes each frame from as many receives as it takes and drops
// only whole frames, so the stream stays aligned across any number of pauses.
//
// A frame is in step when its time stamp follows the previous frame's; its
// sync byte is not what decides, so a frame whose first byte alone is wrong is
// still a sample. A frame out of step means the stream has slipped (bytes
// added or lost on the way, or a box that restarted): the assembler looks for
// the frame boundary again, byte by byte, trusting one only when three frames
// in a row carry the sync byte and plausible time steps, and pushes nothing
// read out of step. The first frame of a connection is judged with the next.
class NetworkFrameAssembler {
public:
    // Starts afresh, as on a new connection; the counts stay.
    void reset()
    {
        size_ = 0;
        aligned_ = true;
        lastTimeUs_.reset();
        tally_.restart();
    }

    // Takes n received bytes. Whole frames are pushed while maxPush lasts and
    // dropped after it; bytes that cannot be judged yet are kept for the next
    // call. Returns the number of samples pushed.
    int feed(const std::uint8_t* data, std::size_t n, FrameSink& sink, int maxPush);

    // Bytes kept for the next call.
    std::size_t held() const { return size_; }
    // False while the frame boundary is being looked for.
    bool aligned() const { return aligned_; }
    const DecoderCounts& counts() const { return tally_.counts(); }

private:
    static constexpr std::size_t kFrame = SampleFrame::kSize;
    static constexpr std::size_t kConfirm = 3 * kFrame;  // what a boundary search needs in hand

    // Takes as many frames as the bytes in hand allow; returns the bytes used.
    std::size_t process(FrameSink& sink, int maxPush, int& pushed);
    bool boundaryAt(const std::uint8_t* p) const;

    std::array<std::uint8_t, 4096 + kConfirm> buffer_{};
    std::size_t size_ = 0;
    bool aligned_ = true;
    std::optional<std::uint32_t> lastTimeUs_;
    DecoderTally tally_;
};

}  // namespace tramilo
