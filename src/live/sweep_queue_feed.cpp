#include "live/sweep_queue_feed.h"

#include "live/queue_drain.h"

namespace tramilo {

SweepTrigger::Events feedSweepsFromQueue(FrameQueue& queue, SweepTrigger& sweeps, std::span<RawSample> batch,
                                         std::uint64_t& lostSeen)
{
    SweepTrigger::Events all;
    drainQueue(
        queue, batch, lostSeen,
        [&](std::span<const RawSample> frames) {
            const auto e = sweeps.feed(frames);
            all.sweepStarted |= e.sweepStarted;
            all.sweepCompleted |= e.sweepCompleted;
            all.singleDone |= e.singleDone;
        },
        // Some frames never reached us: what follows is not the same signal.
        [&] { sweeps.interrupt(); });
    return all;
}

}  // namespace tramilo
