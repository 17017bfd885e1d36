#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "live/snapshot.h"
#include "ui/processing/processing_window.h"

namespace tramilo::test {

// A connected ring that went round more than once: 8000 samples of a 1 Hz and
// a 5 Hz sine, the oldest midway through the slots, on the box's own clock.
// What the processing window opens on in the benchmark and the screenshots,
// converted with the channel settings `source` holds when this is called.
inline void fillWithSineRing(ProcessingSource& source)
{
    source.connected = true;
    source.snapshot = [c1 = source.channel1, c2 = source.channel2](const SnapshotProgress& progress) {
        auto ring = std::make_unique<SampleRing::Snapshot>();
        for (int n = 0; n < SampleRing::kSlots; ++n) {
            const int slot = (n + 3000) % SampleRing::kSlots;
            const double t = n * 0.0005;
            (*ring)[slot] = {static_cast<std::uint32_t>(1000000 + n * 500),
                             static_cast<std::uint16_t>(512 + 400 * std::sin(2 * M_PI * t)),
                             static_cast<std::uint16_t>(512 + 400 * std::sin(10 * M_PI * t))};
        }
        return convertSnapshot(*ring, [](std::uint32_t us) { return static_cast<std::int64_t>(us); }, 1000000, c1, c2,
                               progress);
    };
}

}  // namespace tramilo::test
