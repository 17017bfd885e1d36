#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/sample_frame.h"

namespace tramilo {

class SampleRing;

// TCP is a byte stream: a receive may end anywhere inside a frame. The
// assembler completes each frame from as many receives as it takes and drops
// only whole frames, so the stream stays aligned across any number of pauses.
class NetworkFrameAssembler {
public:
    void reset() { held_ = 0; }

    // Takes n received bytes. Whole frames are pushed while maxPush lasts and
    // dropped after it; a trailing part of a frame is kept for the next call.
    // Returns the number of samples pushed.
    int feed(const std::uint8_t* data, std::size_t n, SampleRing& ring, int maxPush);

    // Bytes of the frame in progress.
    std::size_t held() const { return held_; }

private:
    std::array<std::uint8_t, SampleFrame::kSize> partial_{};
    std::size_t held_ = 0;
};

}  // namespace tramilo
