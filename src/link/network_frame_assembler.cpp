/*
 * Cuts received bytes into frames and pushes their decoded samples to the ring. The bytes of an
 * unfinished frame wait in partial_, counted by held_, and the next call completes them before it
 * reads whole frames straight from its input.
 */
#include "link/network_frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "link/sample_ring.h"

namespace tramilo {

int NetworkFrameAssembler::feed(const std::uint8_t* data, std::size_t n, SampleRing& ring, int maxPush)
{
    constexpr std::size_t kFrame = SampleFrame::kSize;
    int pushed = 0;
    auto take = [&](const std::uint8_t* frame) {
        // The sync byte is not examined: the stream is taken to be aligned.
        if (pushed < maxPush) {
            ring.push(SampleFrame::decodeNetwork(frame));
            ++pushed;
        }
    };

    if (held_ > 0) {
        const std::size_t fill = std::min(kFrame - held_, n);
        std::memcpy(partial_.data() + held_, data, fill);
        held_ += fill;
        data += fill;
        n -= fill;
        if (held_ < kFrame) return pushed;
        take(partial_.data());
        held_ = 0;
    }
    while (n >= kFrame) {
        // Past maxPush, take() decodes nothing but the bytes are still consumed, so the next frame
        // starts on its boundary.
        take(data);
        data += kFrame;
        n -= kFrame;
    }
    std::memcpy(partial_.data(), data, n);
    held_ = n;
    return pushed;
}

}  // namespace tramilo
