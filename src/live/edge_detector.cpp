/*
 * Turns the trigger settings into the levels feed() compares with, and disarms it when one
 * changes.
 */
#include "live/edge_detector.h"

#include <cmath>

namespace tramilo {

void EdgeDetector::configure(TriggerEdge edge, double level, double hysteresis)
{
    const bool rising = edge == TriggerEdge::Rising;
    const double band = std::isfinite(hysteresis) ? std::fabs(hysteresis) : 0.0;
    if (rising == rising_ && level == level_ && band == band_) return;
    rising_ = rising;
    level_ = level;
    band_ = band;
    // Rising at 2.0 with a band of 0.1, a value below 1.9 arms.
    armBelow_ = rising_ ? level - band : level + band;
    ready_ = false;
}

}  // namespace tramilo
