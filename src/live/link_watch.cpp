/*
 * Judges the link at each update(): a loss is reported even while paused, then a pause counts as
 * flowing, then the time since the last frame decides. begin() and each resume set watchedSince_,
 * the earliest moment silence can count from.
 */
#include "live/link_watch.h"

#include <algorithm>

namespace tramilo {

void LinkWatch::begin(bool paused, Clock::time_point now)
{
    paused_ = paused;
    watchedSince_ = now;
}

LinkHealth LinkWatch::update(const LinkStats& stats, bool paused, Clock::time_point now)
{
    if (paused_ && !paused) watchedSince_ = now;
    paused_ = paused;

    LinkHealth health;
    if (stats.linkLost()) {
        health.state = LinkHealth::State::Lost;
        return health;
    }
    if (paused) return health;
    const Clock::time_point since = std::max(watchedSince_, stats.lastFrameTime().value_or(watchedSince_));
    const auto silence = now - since;
    // Exactly 1000 ms is still flowing; 2.7 s is reported as 2.
    if (silence <= kSilenceLimit) return health;
    health.state = LinkHealth::State::Silent;
    health.silentSeconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(silence).count());
    return health;
}

}  // namespace tramilo
