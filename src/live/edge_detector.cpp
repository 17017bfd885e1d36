#include "live/edge_detector.h"

#include <cmath>

namespace tramilo {

void EdgeDetector::configure(TriggerEdge edge, double level, double hysteresis)
{
    rising_ = edge == TriggerEdge::Rising;
    level_ = level;
    const double band = std::isfinite(hysteresis) ? std::fabs(hysteresis) : 0.0;
    armBelow_ = rising_ ? level - band : level + band;
    ready_ = false;
}

}  // namespace tramilo
