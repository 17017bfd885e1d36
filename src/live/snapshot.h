#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "settings/settings.h"
#include "acquisition/sample_ring.h"
#include "record/record.h"

namespace tramilo {

// Places a raw 32-bit µs stamp on the live chart's unwrapped µs scale.
using UnwrapStamp = std::function<std::int64_t(std::uint32_t timeUs)>;
// Told how many records are done, 0 … kSlots, as the work goes on.
using SnapshotProgress = std::function<void(std::int32_t done)>;

// A slot that no sample has written since the ring was created.
constexpr bool isZeroRecord(const SnapshotRecord& r) { return r.timeUs == 0 && r.raw1 == 0 && r.raw2 == 0; }

// Converts a ring copy into times (s from the time origin) and physical values,
// in ascending time. Times come from the same unwrapped clock as the live
// chart, so a record that spans a wrap of the box's counter stays in order.
// Never-written slots have no time of their own: they sit first, at
// −originUs, with the values a raw 0 converts to. Equal times keep ring order.
void convertSnapshot(const SampleRing::Snapshot& records, const UnwrapStamp& unwrap, std::int64_t originUs,
                     const ChannelSettings& channel1, const ChannelSettings& channel2, std::span<double> captureTime,
                     std::span<double> captureValue1, std::span<double> captureValue2,
                     const SnapshotProgress& progress = {});

// The same conversion as a record of the whole ring, which keeps the two
// channel settings it was converted with.
Record convertSnapshot(const SampleRing::Snapshot& records, const UnwrapStamp& unwrap, std::int64_t originUs,
                       const ChannelSettings& channel1, const ChannelSettings& channel2,
                       const SnapshotProgress& progress = {});

}  // namespace tramilo
