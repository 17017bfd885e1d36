#pragma once

#include <cstdint>

// The readings the simulated box sends with --signal counter. A receiver that
// knows the rule can tell a lost, repeated or misaligned frame from a good one
// without knowing where the stream started.
namespace tramilo::counter_pattern {

// Channel 1 of the n-th frame the box produced.
constexpr std::uint16_t ch1(std::uint32_t n)
{
    return static_cast<std::uint16_t>(n & 0xFFFFu);
}

// Channel 2 mirrors channel 1 bit for bit, so a frame read off by a byte or two
// almost never passes as a good one.
constexpr std::uint16_t ch2(std::uint32_t n)
{
    return static_cast<std::uint16_t>(ch1(n) ^ 0xFFFFu);
}

// Whether one frame's two readings belong together.
constexpr bool matches(std::uint16_t raw1, std::uint16_t raw2)
{
    return raw2 == static_cast<std::uint16_t>(raw1 ^ 0xFFFFu);
}

// Whether raw1 is the reading right after previousRaw1, that is nothing was
// lost in between (the counter wraps from 65535 to 0).
constexpr bool follows(std::uint16_t previousRaw1, std::uint16_t raw1)
{
    return raw1 == static_cast<std::uint16_t>(previousRaw1 + 1u);
}

}  // namespace tramilo::counter_pattern
