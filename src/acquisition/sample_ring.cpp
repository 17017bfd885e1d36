/*
 * Keeps the circle's indexes and a signed sample count in step under one lock. push adds one to
 * count_ and pop takes a whole stride off it, so count_, not the indexes, tells a full ring from
 * an empty one. The lock covers a single call: a push between peekTime and pop can change which
 * sample comes out.
 */
#include "acquisition/sample_ring.h"

#include <new>

namespace tramilo {

std::unique_ptr<SampleRing> SampleRing::create()
{
    return std::unique_ptr<SampleRing>(new (std::nothrow) SampleRing());
}

void SampleRing::push(std::uint16_t raw1, std::uint16_t raw2, std::uint32_t timeUs)
{
    std::lock_guard lock(mutex_);
    slots_[writeIndex_] = RawSample{raw1, raw2, timeUs};
    writeIndex_ = (writeIndex_ + 1) % kSlots;
    if (count_ == kSlots) {
        // The slot just written held the oldest sample not yet passed.
        readIndex_ = (readIndex_ + stride_) % kSlots;
        // One sample came in and a stride was passed: with stride 4 the count drops by 3.
        count_ += 1 - stride_;
    } else {
        ++count_;
    }
}

std::optional<RawSample> SampleRing::pop()
{
    std::lock_guard lock(mutex_);
    if (count_ <= 0) return std::nullopt;
    const RawSample s = slots_[readIndex_];
    readIndex_ = (readIndex_ + stride_) % kSlots;
    // One sample left and stride 4 give -3; the fourth push after that makes a sample readable
    // again.
    count_ -= stride_;
    return s;
}

std::optional<std::uint32_t> SampleRing::peekTime() const
{
    std::lock_guard lock(mutex_);
    if (count_ <= 0) return std::nullopt;
    return slots_[readIndex_].timeUs;
}

void SampleRing::setStride(std::int32_t n)
{
    if (n < 1 || n > kSlots - 1) return;
    std::lock_guard lock(mutex_);
    stride_ = n;
}

std::int32_t SampleRing::fillLevel() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

void SampleRing::copyAll(Snapshot& dest) const
{
    std::lock_guard lock(mutex_);
    // Slot order, not time order: the oldest sample may lie anywhere.
    for (std::int32_t i = 0; i < kSlots; ++i)
        dest[i] = SnapshotRecord{slots_[i].timeUs, slots_[i].raw1, slots_[i].raw2};
}

std::int32_t SampleRing::stride() const
{
    std::lock_guard lock(mutex_);
    return stride_;
}

std::int32_t SampleRing::writeIndex() const
{
    std::lock_guard lock(mutex_);
    return writeIndex_;
}

std::int32_t SampleRing::readIndex() const
{
    std::lock_guard lock(mutex_);
    return readIndex_;
}

}  // namespace tramilo
