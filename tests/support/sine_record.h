#pragma once

#include <cmath>
#include <cstdint>

#include "ui/processing/dialog_data.h"

namespace tramilo::test {

// A connected ring that went round more than once: 8000 samples of a 1 Hz and
// a 5 Hz sine, the oldest midway through the slots, on the box's own clock.
// What the processing window opens on in the benchmark and the screenshots.
inline void fillWithSineRing(ProcessingSource& source)
{
    source.connected = true;
    source.originUs = 1000000;
    source.copyRing = [](SampleRing::Snapshot& dest) {
        for (int n = 0; n < SampleRing::kSlots; ++n) {
            const int slot = (n + 3000) % SampleRing::kSlots;
            const double t = n * 0.0005;
            dest[slot] = {static_cast<std::uint32_t>(1000000 + n * 500),
                          static_cast<std::uint16_t>(512 + 400 * std::sin(2 * M_PI * t)),
                          static_cast<std::uint16_t>(512 + 400 * std::sin(10 * M_PI * t))};
        }
        return true;
    };
    source.unwrap = [](std::uint32_t timeUs) { return static_cast<std::int64_t>(timeUs); };
}

}  // namespace tramilo::test
