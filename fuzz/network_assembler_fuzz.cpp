// Feeds arbitrary bytes, in receive sizes the input chooses and with pushing
// switched on and off as pauses do, to the TCP frame assembler. Whatever comes
// in, every pushed sample must be the decoding of 9 consecutive input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <tuple>

#include "protocol/network_frame_assembler.h"
#include "acquisition/sample_ring.h"

namespace {

using tramilo::RawSample;
using tramilo::SampleFrame;

auto key(const RawSample& s) { return std::make_tuple(s.timeUs, s.raw1, s.raw2); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t seed = data[0];
    ++data;
    --size;

    std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>> decodable;
    for (std::size_t i = 0; i + SampleFrame::kSize <= size; ++i) decodable.insert(key(SampleFrame::decodeNetwork(data + i)));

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
            if (!decodable.count(key(*s))) std::abort();
    }
    return 0;
}
