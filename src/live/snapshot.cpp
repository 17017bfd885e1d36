/*
 * Turns a copied sample ring into ascending times in seconds and converted channel values. A first
 * pass gives each record a sort key on the unwrapped clock, the keys are sorted, and a second pass
 * writes the outputs in that order. The Record overload sizes its own storage and runs the same
 * conversion into it.
 */
#include "live/snapshot.h"

#include <algorithm>
#include <array>

namespace tramilo {

// The three output spans are indexed without a check, so each must hold at least kSlots elements.
void convertSnapshot(const SampleRing::Snapshot& records, const UnwrapStamp& unwrap, std::int64_t originUs,
                     const ChannelSettings& channel1, const ChannelSettings& channel2, std::span<double> captureTime,
                     std::span<double> captureValue1, std::span<double> captureValue2,
                     const SnapshotProgress& progress)
{
    constexpr std::size_t kCount = SampleRing::kSlots;
    struct Keyed {
        std::int64_t us;
        std::int32_t index;
    };
    // Only key and index are sorted; the records stay in place and are fetched through the index
    // afterwards.
    std::array<Keyed, kCount> order{};
    for (std::size_t i = 0; i < kCount; ++i) {
        const SnapshotRecord& r = records[i];
        // Zero records are kept ahead of every real stamp, whatever the clock says.
        const std::int64_t us = isZeroRecord(r) ? INT64_MIN : unwrap(r.timeUs) - originUs;
        order[i] = Keyed{us, static_cast<std::int32_t>(i)};
        // Each pass reports half the total, so the count runs on into the second pass without
        // falling back.
        if (progress) progress(static_cast<std::int32_t>(i / 2));
    }
    std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.us < b.us; });
    const double zeroTime = -static_cast<double>(originUs) * 1e-6;
    for (std::size_t i = 0; i < kCount; ++i) {
        const SnapshotRecord& r = records[static_cast<std::size_t>(order[i].index)];
        // With originUs 2000000, a stamp unwrapped to 1500000 has key -500000 and gives -0.5 s,
        // while a zero record gives -2 s.
        captureTime[i] = order[i].us == INT64_MIN ? zeroTime : static_cast<double>(order[i].us) * 1e-6;
        captureValue1[i] = channel1.convert(r.raw1);
        captureValue2[i] = channel2.convert(r.raw2);
        if (progress) progress(static_cast<std::int32_t>(kCount / 2 + i / 2));
    }
    if (progress) progress(static_cast<std::int32_t>(kCount));
}

Record convertSnapshot(const SampleRing::Snapshot& records, const UnwrapStamp& unwrap, std::int64_t originUs,
                       const ChannelSettings& channel1, const ChannelSettings& channel2,
                       const SnapshotProgress& progress)
{
    Record record(records.size(), channel1, channel2);
    convertSnapshot(records, unwrap, originUs, channel1, channel2, record.time(), record.value1(), record.value2(),
                    progress);
    return record;
}

}  // namespace tramilo
