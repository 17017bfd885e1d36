#include "protocol/serial_frame_search.h"

namespace tramilo {

bool SerialFrameSearch::take(std::uint8_t byte)
{
    if (byte != SampleFrame::kSync) {
        // An attempt longer than a frame cannot become one; its sync byte only starts the next.
        if (taken_ < attempt_.size()) attempt_[taken_++] = byte;
        return false;
    }
    const bool whole = taken_ == SampleFrame::kSerialSyncOffset;
    taken_ = 0;
    if (!whole) return false;
    attempt_[SampleFrame::kSerialSyncOffset] = byte;
    return closesSerialFrame(attempt_.data());
}

}  // namespace tramilo
