#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/sample_frame.h"

// Where in the fuzz input each pushed sample came from. A reader takes its
// stream in order and never reads a byte into two frames, so the samples it
// pushes are decodings of frames that follow one another in the input, gaps
// allowed. Each one is looked for from the end of the last one found, at the
// earliest place that fits: should two places fit, the earlier one leaves the
// most room for the rest. That keeps the check linear in the input, which
// matters because its comparisons are traced like those of the code under test.
template <typename Decode>
class FrameTrail {
public:
    // decode(frame, sample) tells whether the 9 bytes at frame make a frame of
    // this link's form, and decodes it into sample.
    FrameTrail(const std::uint8_t* data, std::size_t size, Decode decode) : data_(data), size_(size), decode_(decode) {}

    bool next(const tramilo::RawSample& pushed)
    {
        for (; from_ + tramilo::SampleFrame::kSize <= size_; ++from_) {
            tramilo::RawSample s;
            if (decode_(data_ + from_, s) && s == pushed) {
                from_ += tramilo::SampleFrame::kSize;
                return true;
            }
        }
        return false;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    Decode decode_;
    std::size_t from_ = 0;
};
