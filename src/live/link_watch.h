#pragma once

#include <chrono>

#include "acquisition/link_stats.h"

namespace tramilo {

// How a connected link is doing, as the window tells the user.
struct LinkHealth {
    enum class State {
        Flowing,  // frames come, or none are expected (paused)
        Silent,   // no frame for longer than the limit
        Lost,     // the device or the server has gone
    };
    State state = State::Flowing;
    int silentSeconds = 0;  // whole seconds without a frame, while Silent
};

// Watches a running acquisition for frames that stop coming. A paused one is
// not watched: an idle serial reader throws its input away undecoded, so no
// frame time moves while the display is paused, and nobody waits for one.
// Silence counts from the last frame, or from the moment the acquisition
// started or resumed when that is later: the reader's last frame may be
// older than the pause.
class LinkWatch {
public:
    using Clock = LinkStats::Clock;
    static constexpr std::chrono::milliseconds kSilenceLimit{1000};

    // A new connection, acquiring or paused.
    void begin(bool paused, Clock::time_point now);

    LinkHealth update(const LinkStats& stats, bool paused, Clock::time_point now);

private:
    Clock::time_point watchedSince_{};
    bool paused_ = true;
};

}  // namespace tramilo
