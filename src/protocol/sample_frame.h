#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/box.h"

namespace tramilo {

// One stored sample, as the reader pushes it into the ring.
struct RawSample {
    std::uint16_t raw1 = 0;
    std::uint16_t raw2 = 0;
    std::uint32_t timeUs = 0;

    friend bool operator==(const RawSample&, const RawSample&) = default;
};
static_assert(sizeof(RawSample) == 8);

// What a ring copy writes per slot; the time stamp comes first here.
struct SnapshotRecord {
    std::uint32_t timeUs = 0;
    std::uint16_t raw1 = 0;
    std::uint16_t raw2 = 0;

    friend bool operator==(const SnapshotRecord&, const SnapshotRecord&) = default;
};
static_assert(sizeof(SnapshotRecord) == 8);

// The box's 9-byte frame, little-endian fields. The serial link sends the sync
// byte last, the TCP server first.
struct SampleFrame {
    static constexpr std::size_t kSize = 9;
    static constexpr std::uint8_t kSync = 0x55;  // 'U'
    static constexpr std::size_t kSerialSyncOffset = 8;
    static constexpr std::size_t kNetworkSyncOffset = 0;

    static RawSample decodeSerial(const std::uint8_t* frame);
    static RawSample decodeNetwork(const std::uint8_t* frame);
    static void encodeSerial(const RawSample& s, std::uint8_t* out);
    static void encodeNetwork(const RawSample& s, std::uint8_t* out);
};

}  // namespace tramilo
