// Feeds arbitrary bytes, in arbitrary read sizes, to the serial frame search and
// block decoding. Whatever comes in, every pushed sample must be the decoding of
// 9 consecutive input bytes whose last byte is the sync byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <set>
#include <tuple>

#include "acquisition/sample_ring.h"
#include "protocol/serial_byte_source.h"
#include "protocol/serial_frame_scanner.h"

namespace {

using tramilo::RawSample;
using tramilo::SampleFrame;

// Hands out the input in pieces whose sizes the input itself chooses.
class FuzzSource : public tramilo::SerialByteSource {
public:
    FuzzSource(const std::uint8_t* data, std::size_t size, std::uint8_t pieceSeed)
        : data_(data), size_(size), seed_(pieceSeed | 1)
    {
    }
    int queuedBytes() override { return static_cast<int>(std::min<std::size_t>(visible(), 1 << 20)); }
    int read(std::uint8_t* dst, int n) override
    {
        const int got = std::min(n, queuedBytes());
        std::copy_n(data_ + at_, got, dst);
        at_ += static_cast<std::size_t>(got);
        arrived_ = std::max(arrived_, at_);
        if (got == 0) arrived_ = std::min(size_, arrived_ + 1 + (seed_ = seed_ * 33 + 7) % 64);
        return got;
    }
    bool exhausted() const { return at_ >= size_; }

private:
    std::size_t visible() const { return arrived_ > at_ ? arrived_ - at_ : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t arrived_ = 0;
    std::uint8_t seed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t seed = data[0];
    ++data;
    --size;

    using Key = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>;
    std::set<Key> genuine;
    for (std::size_t i = 0; i + SampleFrame::kSize <= size; ++i) {
        if (data[i + SampleFrame::kSerialSyncOffset] != SampleFrame::kSync) continue;
        const RawSample s = SampleFrame::decodeSerial(data + i);
        genuine.emplace(s.timeUs, s.raw1, s.raw2);
    }

    FuzzSource source(data, size, seed);
    tramilo::SerialFrameScanner scanner;
    auto ring = tramilo::SampleRing::create();
    const int maxPush = (seed & 0x80) ? 1 : std::numeric_limits<int>::max();
    for (int guard = 0; guard < 100000 && !source.exhausted(); ++guard) {
        if ((seed & 0x40) && guard % 17 == 0) {
            scanner.reset();
            scanner.discardQueued(source);
        }
        scanner.step(source, *ring, maxPush);
        while (auto s = ring->pop())
            if (!genuine.count({s->timeUs, s->raw1, s->raw2})) std::abort();
    }
    return 0;
}
