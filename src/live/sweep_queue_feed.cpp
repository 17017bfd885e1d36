/*
 * Feeds a sweep trigger from a frame queue, held directly or through a subscription, and returns
 * what happened over the whole drain. Both entry points share one helper and differ only in the
 * drain they pass it.
 */
#include "live/sweep_queue_feed.h"

#include "live/queue_drain.h"

namespace tramilo {

namespace {

template <typename Drain>
SweepTrigger::Events feed(SweepTrigger& sweeps, Drain&& drain)
{
    SweepTrigger::Events all;
    drain(
        [&](std::span<const RawSample> frames) {
            const auto e = sweeps.feed(frames);
            // A drain may deliver several batches, so the flags are merged; a sweep completed in
            // an early batch is still reported.
            all.sweepStarted |= e.sweepStarted;
            all.sweepCompleted |= e.sweepCompleted;
            all.singleDone |= e.singleDone;
        },
        // Some frames never reached us: what follows is not the same signal.
        [&] { sweeps.interrupt(); });
    return all;
}

}  // namespace

SweepTrigger::Events feedSweepsFromQueue(FrameQueue& queue, SweepTrigger& sweeps, std::span<RawSample> batch,
                                         std::uint64_t& lostSeen)
{
    return feed(sweeps, [&](auto&& frames, auto&& gap) { drainQueue(queue, batch, lostSeen, frames, gap); });
}

SweepTrigger::Events feedSweeps(Subscription& from, SweepTrigger& sweeps, std::span<RawSample> batch)
{
    // The subscription keeps its own loss count; without a queue it delivers nothing and all flags
    // stay false.
    return feed(sweeps, [&](auto&& frames, auto&& gap) { from.drain(batch, frames, gap); });
}

}  // namespace tramilo
