#pragma once

#include <cstdint>

namespace tramilo::bench {

// Bytes held through operator new (every form, on every thread) at this
// moment: what a benchmark's objects cost, measured rather than added up. The
// benchmark binary replaces the global operators so that this count exists.
std::int64_t liveHeapBytes();

}  // namespace tramilo::bench
