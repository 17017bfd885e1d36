#pragma once

#include <array>
#include <cstdint>

#include "protocol/sample_frame.h"

namespace tramilo {

// Whether nine consecutive bytes of the serial stream make a frame: the box
// closes every serial frame with its sync byte in ninth place.
inline bool closesSerialFrame(const std::uint8_t* nineBytes)
{
    return nineBytes[SampleFrame::kSerialSyncOffset] == SampleFrame::kSync;
}

// Recognises a frame in a serial stream taken one byte at a time, without
// looking back: every sync byte ends an attempt, and the attempt is a frame
// when exactly eight other bytes came before it. A frame whose readings or
// time stamp hold a sync byte is not recognised; the next one is. Quick and
// good enough to show the user one frame; the reader's scanner, which must
// not lose such frames, checks the frames after a boundary instead.
class SerialFrameSearch {
public:
    // Takes the next byte of the stream. True when it closes a frame, which
    // frame() then holds until the next byte is taken.
    bool take(std::uint8_t byte);

    const std::array<std::uint8_t, SampleFrame::kSize>& frame() const { return attempt_; }

private:
    std::array<std::uint8_t, SampleFrame::kSize> attempt_{};
    std::size_t taken_ = 0;  // bytes of the current attempt, at most a frame's worth kept
};

}  // namespace tramilo
