#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "protocol/frame_queue.h"

namespace tramilo {

// Takes every frame the queue holds, `batch` at a time, and says where frames
// went missing exactly where it lies in the stream: the frames queued before
// a loss reach `frames` before `gap` is called. `lostSeen` is the queue's loss
// count already dealt with; it is brought up to date.
template <typename OnFrames, typename OnGap>
void drainQueue(FrameQueue& queue, std::span<RawSample> batch, std::uint64_t& lostSeen, OnFrames&& frames,
                OnGap&& gap)
{
    for (;;) {
        std::size_t want = batch.size();
        const std::uint64_t lost = queue.lost();
        if (lost != lostSeen) {
            const std::uint64_t at = queue.lastLossAt();
            const std::uint64_t taken = queue.taken();
            if (at <= taken) {
                gap();
                lostSeen = lost;
                continue;
            }
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, at - taken));
        }
        const std::size_t n = queue.popInto(batch.first(want));
        if (n == 0) break;
        frames(std::span<const RawSample>(batch.first(n)));
    }
}

}  // namespace tramilo
