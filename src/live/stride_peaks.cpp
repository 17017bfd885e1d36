#include "live/stride_peaks.h"

namespace tramilo {

namespace {

bool sameFrame(const RawSample& a, const RawSample& b)
{
    return a.timeUs == b.timeUs && a.raw1 == b.raw1 && a.raw2 == b.raw2;
}

// Whether time stamp a comes after b, across the wrap of the box's counter.
bool later(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

void StridePeaks::restart()
{
    fed_ = 0;
    afterLastPoint_ = 0;
    firstAfterGap_ = 0;
}

void StridePeaks::feed(std::span<const RawSample> frames)
{
    for (const RawSample& s : frames) frames_[fed_++ % kFrames] = s;
}

StridePeaks::Lookup StridePeaks::bandOf(const RawSample& kept, int stride, RawBand& band)
{
    if (fed_ == 0) return Lookup::NotYet;
    const std::uint64_t oldest = fed_ > kFrames ? fed_ - kFrames : 0;
    if (later(at(oldest).timeUs, kept.timeUs)) return Lookup::Missing;
    // Points come in stream order: the search starts after the last one.
    std::uint64_t n = std::max(afterLastPoint_, oldest);
    while (n < fed_ && !sameFrame(at(n), kept)) ++n;
    if (n == fed_) return later(kept.timeUs, at(fed_ - 1).timeUs) ? Lookup::NotYet : Lookup::Missing;

    const std::uint64_t span = static_cast<std::uint64_t>(std::max(stride, 1));
    std::uint64_t first = n + 1 >= span ? n + 1 - span : 0;
    first = std::max({first, afterLastPoint_, firstAfterGap_, oldest});
    band = RawBand::of(kept);
    for (std::uint64_t i = first; i < n; ++i) band.widen(at(i).raw1, at(i).raw2);
    afterLastPoint_ = n + 1;
    return Lookup::Found;
}

}  // namespace tramilo
