#include "live/sweep_queue_feed.h"

#include <algorithm>

namespace tramilo {

SweepTrigger::Events feedSweepsFromQueue(FrameQueue& queue, SweepTrigger& sweeps, std::span<RawSample> batch,
                                         std::uint64_t& lostSeen)
{
    SweepTrigger::Events all;
    for (;;) {
        std::size_t want = batch.size();
        const std::uint64_t lost = queue.lost();
        if (lost != lostSeen) {
            const std::uint64_t gap = queue.lastLossAt();
            const std::uint64_t taken = queue.taken();
            if (gap <= taken) {
                // Some frames never reached us: what follows is not the same signal.
                sweeps.interrupt();
                lostSeen = lost;
                continue;
            }
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, gap - taken));
        }
        const std::size_t n = queue.popInto(batch.first(want));
        if (n == 0) break;
        const auto e = sweeps.feed(batch.first(n));
        all.sweepStarted |= e.sweepStarted;
        all.sweepCompleted |= e.sweepCompleted;
        all.singleDone |= e.singleDone;
    }
    return all;
}

}  // namespace tramilo
