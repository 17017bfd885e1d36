#pragma once

#include <cstdint>

namespace tramilo::bench {

// Allocations made through operator new (every form) since the program
// started, on any thread. The benchmark binary replaces the global operators
// so that this count exists; nothing else changes in how memory is had.
std::uint64_t allocationCount();

}  // namespace tramilo::bench
