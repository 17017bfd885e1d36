/*
 * Collects frames into a batch, damaging them as the settings ask, and draws the sizes and pauses
 * for writing a batch in pieces. Garbage, piece sizes and pauses share one generator, so a seed
 * replays a run only if the calls come in the same order.
 */
#include "boxsim/byte_stream_shaper.h"

#include <algorithm>
#include <array>

#include "boxsim/frame_generator.h"
#include "protocol/sample_frame.h"

namespace tramilo::boxsim {

void OutgoingBatch::clear()
{
    bytes_.clear();
    ends_.clear();
}

void OutgoingBatch::reserve(std::size_t frames, std::size_t bytesPerFrame)
{
    bytes_.reserve(frames * bytesPerFrame);
    ends_.reserve(frames);
}

void OutgoingBatch::append(const std::uint8_t* data, std::size_t size)
{
    bytes_.insert(bytes_.end(), data, data + size);
}

void OutgoingBatch::endFrame()
{
    // Ends are running totals: frames of 10 and 13 bytes give 10 and 23.
    ends_.push_back(bytes_.size());
}

ByteStreamShaper::ByteStreamShaper(const ShaperSettings& settings, std::size_t syncOffset)
    : settings_(settings), syncOffset_(syncOffset), random_(settings.seed)
{
}

void ByteStreamShaper::beginConnection()
{
    firstOfConnection_ = true;
}

void ByteStreamShaper::addFrame(std::uint64_t n, const std::uint8_t* frame, OutgoingBatch& out)
{
    const std::uint8_t* bytes = frame;
    std::array<std::uint8_t, SampleFrame::kSize> damaged;
    std::size_t skip = 0;
    if (firstOfConnection_) {
        firstOfConnection_ = false;
        // The skip may cover the whole frame, which then adds none of its bytes but still gets an
        // end below.
        skip = std::min(settings_.startMidFrame, SampleFrame::kSize);
        if (settings_.firstSyncBad) {
            std::copy_n(frame, SampleFrame::kSize, damaged.begin());
            damaged[syncOffset_] = kDamagedSync;
            bytes = damaged.data();
        }
    }
    out.append(bytes + skip, SampleFrame::kSize - skip);

    // n counts from 0: with garbageEvery at 3, the noise follows frames 2, 5 and 8.
    if (settings_.garbageEvery != 0 && (n + 1) % settings_.garbageEvery == 0) {
        for (std::size_t i = 0; i < settings_.garbageBytes; ++i) {
            const std::uint8_t b = garbageByte();
            out.append(&b, 1);
        }
    }
    out.endFrame();
}

std::size_t ByteStreamShaper::nextPieceSize(std::size_t remaining)
{
    // Returning here also keeps the distribution from the invalid range 1 to 0.
    if (!splitting()) return remaining;
    std::uniform_int_distribution<std::size_t> size(1, settings_.splitMax);
    return std::min(size(random_), remaining);
}

std::chrono::microseconds ByteStreamShaper::nextPause()
{
    std::uniform_int_distribution<std::int64_t> pause(0, settings_.maxPause.count());
    return std::chrono::microseconds(pause(random_));
}

std::uint8_t ByteStreamShaper::garbageByte()
{
    // 255 values: every byte but the sync byte, equally likely.
    std::uniform_int_distribution<unsigned> value(0, 254);
    unsigned b = value(random_);
    // Draws from kSync up move by one to leave it out: kSync itself becomes kSync + 1.
    if (b >= SampleFrame::kSync) ++b;
    return static_cast<std::uint8_t>(b);
}

}  // namespace tramilo::boxsim
