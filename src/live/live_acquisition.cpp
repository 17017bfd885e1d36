/*
 * Moves samples from the ring into the history as converted points. beginConnection() comes first,
 * then tryCaptureTimeOrigin() until it succeeds, as tick() subtracts originUs_ from every time. A
 * sample popped before its band is complete stays in waiting_ between ticks.
 */
#include "live/live_acquisition.h"

#include "acquisition/sample_ring.h"

namespace tramilo {

void LiveAcquisition::beginConnection(int resolution)
{
    history_.reset(DisplayHistory::capacityFor(resolution));
    resolution_ = resolution;
    clock_.reset();
    waiting_.reset();
}

bool LiveAcquisition::tryCaptureTimeOrigin(SampleRing& ring)
{
    const auto stamp = ring.peekTime();
    if (!stamp) return false;
    // The sample stays in the ring: the first point drawn is at t = 0 exactly.
    originUs_ = clock_.microsecondsNear(*stamp);
    // Nothing before it is drawn.
    waiting_.reset();
    return true;
}

LiveTick LiveAcquisition::tick(SampleRing& ring, const ChannelSettings& channel1,
                               const ChannelSettings& channel2, bool tcp, int maxPoints, StridePeaks* peaks)
{
    LiveTick result;
    while (result.points < maxPoints) {
        // The sample held over is older than what the ring still has, so it goes first to keep the
        // points in order.
        std::optional<RawSample> sample = waiting_ ? waiting_ : ring.pop();
        waiting_.reset();
        if (!sample) break;
        RawBand raw = RawBand::of(*sample);
        // Leaving here, before the clock advances or a point is appended, lets the next tick take
        // the same sample as if new. Without peaks, raw stays the band of this sample alone.
        if (peaks && peaks->bandOf(*sample, resolution_, raw) == StridePeaks::Lookup::NotYet) {
            waiting_ = sample;
            break;
        }
        const double t = static_cast<double>(clock_.advanceMicroseconds(sample->timeUs) - originUs_) * 1e-6;
        const double y1 = channel1.convert(sample->raw1);
        const double y2 = channel2.convert(sample->raw2);
        history_.append(t, y1, y2, raw.converted(channel1, channel2));
        ++result.points;
        result.lastT = t;
        result.lastY1 = y1;
        result.lastY2 = y2;

        if (oneShotArmed_) {
            if (oneShotFirst_) {
                oneShotStart_ = t;
                oneShotFirst_ = false;
            }
            // Counted from the first point after arming, not from the arming itself: a first point
            // at t = 2.5 s ends the sweep at the first one at 6.5 s or later, which is already in
            // the history.
            if (t - oneShotStart_ >= kSweepSeconds) {
                oneShotArmed_ = false;
                result.sweepEnded = true;
                break;
            }
        }
        if (tcp && t > kTcpLimitSeconds) {
            result.tcpLimitReached = true;
            break;
        }
    }
    return result;
}

// Arming again during a sweep restarts it from the next point.
void LiveAcquisition::armSingleSweep()
{
    oneShotFirst_ = true;
    oneShotArmed_ = true;
}

void LiveAcquisition::changeResolution(int resolution)
{
    history_.resize(DisplayHistory::capacityFor(resolution));
    resolution_ = resolution;
}

}  // namespace tramilo
