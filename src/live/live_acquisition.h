#pragma once

#include <cstdint>
#include <optional>

#include "protocol/box.h"
#include "protocol/box_clock.h"
#include "live/display_history.h"
#include "live/stride_peaks.h"
#include "settings/settings.h"

namespace tramilo {

class SampleRing;

// What one tick of the live loop did.
struct LiveTick {
    int points = 0;          // points appended to the history
    double lastT = 0.0;      // the newest point, when points > 0
    double lastY1 = 0.0;
    double lastY2 = 0.0;
    bool sweepEnded = false;      // a single sweep reached 4 s: pause now
    bool tcpLimitReached = false; // a TCP acquisition passed 120 s: disconnect now
};

// The live loop without its window: turns samples of the ring into points of
// the history, on the scale of the time origin, and watches the single sweep
// and the time limit of a TCP acquisition.
class LiveAcquisition {
public:
    static constexpr double kSweepSeconds = kCaptureSeconds;
    static constexpr double kTcpLimitSeconds = 120.0;
    // Enough for a whole ring: a tick never leaves a backlog behind it.
    static constexpr int kMaxPointsPerTick = kCaptureSamples;

    // A new connection: empty history for this resolution, a fresh clock.
    void beginConnection(int resolution);

    // Takes the next sample's time stamp as t = 0. False while the ring has none.
    bool tryCaptureTimeOrigin(SampleRing& ring);

    // Takes every sample the ring yields (bounded), in order, and stops at the
    // point that ends a single sweep or a TCP acquisition. With `peaks`, each
    // point carries the band of the frames it stands for; a sample whose frames
    // have not all come through the peaks' queue waits for the next tick.
    LiveTick tick(SampleRing& ring, const ChannelSettings& channel1, const ChannelSettings& channel2,
                  bool tcp, int maxPoints = kMaxPointsPerTick, StridePeaks* peaks = nullptr);

    // The next point starts a single sweep; the acquisition pauses 4 s later.
    void armSingleSweep();
    void cancelSingleSweep() { oneShotArmed_ = false; }
    bool singleSweepArmed() const { return oneShotArmed_; }

    // A new resolution keeps the most recent points.
    void changeResolution(int resolution);

    // Box time shown as t = 0, in seconds.
    double timeOrigin() const { return static_cast<double>(originUs_) * 1e-6; }
    const DisplayHistory& history() const { return history_; }
    const BoxClock& clock() const { return clock_; }

private:
    DisplayHistory history_;
    int resolution_ = 1;
    // Taken from the ring, waiting for its band.
    std::optional<RawSample> waiting_;
    BoxClock clock_;
    std::int64_t originUs_ = 0;  // whole microseconds, so that t is exact to the µs
    double oneShotStart_ = 0.0;
    bool oneShotArmed_ = false;
    bool oneShotFirst_ = false;
};

}  // namespace tramilo
