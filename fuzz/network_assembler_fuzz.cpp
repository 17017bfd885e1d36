// Feeds arbitrary bytes, in receive sizes the input chooses and with pushing
// switched on and off as pauses do, to the TCP frame assembler. Whatever comes
// in, every pushed sample must be the decoding of 9 consecutive input bytes,
// each frame after the last one pushed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame_trail.h"
#include "protocol/network_frame_assembler.h"
#include "acquisition/sample_ring.h"

namespace {

using tramilo::RawSample;
using tramilo::SampleFrame;

// The sync byte does not decide here: a frame in step is a sample whatever its first byte.
bool anyFrame(const std::uint8_t* frame, RawSample& s)
{
    s = SampleFrame::decodeNetwork(frame);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t seed = data[0];
    ++data;
    --size;

    FrameTrail trail(data, size, anyFrame);
    static auto ring = tramilo::SampleRing::create();
    while (ring->pop()) {
    }
    tramilo::NetworkFrameAssembler assembler;
    std::uint32_t state = seed | 1u;
    for (std::size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(size - at, 1 + (state >> 16) % 40);
        const int maxPush = (state >> 8) % 4 == 0 ? 0 : 1000000;
        assembler.feed(data + at, n, *ring, maxPush);
        at += n;
        while (auto s = ring->pop())
            if (!trail.next(*s)) std::abort();
    }
    return 0;
}
