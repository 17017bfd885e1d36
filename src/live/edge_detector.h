#pragma once

#include "live/trigger_settings.h"

namespace tramilo {

// Finds the frames where a signal crosses a level on one edge, one value at a
// time. A crossing counts only once the signal has been beyond the hysteresis
// band on the near side (below level − band for a rising edge), so a noisy
// signal hovering at the level starts one sweep, not one per wiggle. The
// crossing is placed at the first value at or past the level.
class EdgeDetector {
public:
    // The same settings again keep what was seen of the signal.
    void configure(TriggerEdge edge, double level, double hysteresis);
    // Forgets the past: the signal must come from the near side again.
    void rearm() { ready_ = false; }

    // True for the value that completes a crossing.
    bool feed(double value)
    {
        const bool past = rising_ ? value >= level_ : value <= level_;
        if (ready_ && past) {
            ready_ = false;
            return true;
        }
        if (rising_ ? value < armBelow_ : value > armBelow_) ready_ = true;
        return false;
    }

private:
    bool rising_ = true;
    double level_ = 0.0;
    double band_ = 0.0;
    double armBelow_ = 0.0;  // the far edge of the band, on the side the signal comes from
    bool ready_ = false;
};

}  // namespace tramilo
