#pragma once

#include <cstdint>
#include <span>

#include "protocol/frame_queue.h"
#include "live/subscription.h"
#include "live/sweep_trigger.h"

namespace tramilo {

// Hands the sweeps every frame the queue holds, `batch` at a time, and tells
// them of a loss exactly where it lies in the stream: the frames queued before
// it still count towards the sweep under way. `lostSeen` is the queue's loss
// count already dealt with; it is brought up to date.
SweepTrigger::Events feedSweepsFromQueue(FrameQueue& queue, SweepTrigger& sweeps, std::span<RawSample> batch,
                                         std::uint64_t& lostSeen);
// The same from the trigger's place among the link's subscribers.
SweepTrigger::Events feedSweeps(Subscription& from, SweepTrigger& sweeps, std::span<RawSample> batch);

}  // namespace tramilo
