// Feeds arbitrary bytes, in arbitrary read sizes, to the serial frame search and
// block decoding. Whatever comes in, every pushed sample must be the decoding of
// 9 consecutive input bytes whose last byte is the sync byte, each frame after
// the last one pushed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "frame_trail.h"
#include "acquisition/sample_ring.h"
#include "protocol/serial_byte_source.h"
#include "protocol/serial_frame_scanner.h"

namespace {

using tramilo::RawSample;
using tramilo::SampleFrame;

// Hands out the input in pieces whose sizes the input itself chooses: between
// two steps a few more bytes arrive, as they do on a port, whether or not the
// scanner took the last ones. A scanner that waits for a whole frame would
// otherwise wait for ever.
class FuzzSource : public tramilo::SerialByteSource {
public:
    FuzzSource(const std::uint8_t* data, std::size_t size, std::uint8_t pieceSeed)
        : data_(data), size_(size), seed_(pieceSeed | 1)
    {
    }
    int queuedBytes() override { return static_cast<int>(std::min<std::size_t>(arrived_ - at_, 1 << 20)); }
    int read(std::uint8_t* dst, int n) override
    {
        const int got = std::min(n, queuedBytes());
        std::copy_n(data_ + at_, got, dst);
        at_ += static_cast<std::size_t>(got);
        return got;
    }
    void arrive() { arrived_ = std::min(size_, arrived_ + 1 + (seed_ = seed_ * 33 + 7) % 64); }
    bool allArrived() const { return arrived_ == size_; }
    std::size_t taken() const { return at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t arrived_ = 0;
    std::uint8_t seed_;
};

bool syncedFrame(const std::uint8_t* frame, RawSample& s)
{
    s = SampleFrame::decodeSerial(frame);
    return frame[SampleFrame::kSerialSyncOffset] == SampleFrame::kSync;
}

// Once the whole input is in, a few steps that neither read nor push are
// enough to settle the scanner: a lost boundary takes one to notice and one
// to search again.
constexpr int kIdleStepsAtEnd = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t seed = data[0];
    ++data;
    --size;

    FrameTrail trail(data, size, syncedFrame);
    FuzzSource source(data, size, seed);
    tramilo::SerialFrameScanner scanner;
    static auto ring = tramilo::SampleRing::create();
    while (ring->pop()) {
    }
    const int maxPush = (seed & 0x80) ? 1 : std::numeric_limits<int>::max();
    int idle = 0;
    for (int guard = 0; guard < 100000 && idle < kIdleStepsAtEnd; ++guard) {
        source.arrive();
        if ((seed & 0x40) && guard % 17 == 0) {
            scanner.reset();
            scanner.discardQueued(source);
        }
        const std::size_t taken = source.taken();
        const int pushed = scanner.step(source, *ring, maxPush).pushed;
        while (auto s = ring->pop())
            if (!trail.next(*s)) std::abort();
        idle = source.allArrived() && source.taken() == taken && pushed == 0 ? idle + 1 : 0;
    }
    return 0;
}
