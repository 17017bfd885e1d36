/*
 * Checks convertSnapshot, which turns a raw copy of the sample ring into time-ordered seconds and
 * scaled channel values. The tests build a zeroed ring copy, write samples whose raw values encode
 * their arrival order, and compare the output with that order. A BoxClock advanced through the
 * same stamps supplies the 64-bit times, except in the last test, whose stamps need no unwrapping.
 * That test covers the overload returning a Record; the others pass in the output arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "protocol/box_clock.h"
#include "live/snapshot.h"
#include "record/record.h"
#include "support/channel_settings.h"

namespace tramilo {
namespace {

constexpr std::uint32_t kPeriodUs = 500;

struct Converted {
    // Sized to the whole ring beforehand, because the conversion fills one entry per slot,
    // never-written slots included.
    std::vector<double> time = std::vector<double>(SampleRing::kSlots);
    std::vector<double> value1 = std::vector<double>(SampleRing::kSlots);
    std::vector<double> value2 = std::vector<double>(SampleRing::kSlots);
};

// Writes `count` samples 500 µs apart from `firstUs` into the ring copy, the
// first at slot `firstSlot`, going round the ring as a reader does; raw1 counts
// the samples so the order can be read back, raw2 mirrors it.
void fill(SampleRing::Snapshot& ring, std::uint32_t firstUs, std::int32_t count, std::int32_t firstSlot)
{
    for (std::int32_t k = 0; k < count; ++k) {
        // The modulo carries the writing round the end: from slot 3217, sample 4783 lands in slot
        // 0.
        auto& r = ring[static_cast<std::size_t>((firstSlot + k) % SampleRing::kSlots)];
        // Unsigned arithmetic wraps at 32 bits, which the counter-wrap test relies on.
        r.timeUs = firstUs + static_cast<std::uint32_t>(k) * kPeriodUs;
        // Starts at 1, so a written sample never has the raw1 of a zeroed slot. Sample 0 holds 1
        // and 60000; the two channels always add up to 60001.
        r.raw1 = static_cast<std::uint16_t>(1 + k % 60000);
        r.raw2 = static_cast<std::uint16_t>(60001 - (1 + k % 60000));
    }
}

// The live loop's clock after it has taken every sample up to `lastUs`.
BoxClock clockAfter(std::uint32_t firstUs, std::uint32_t lastUs)
{
    BoxClock clock;
    // The test is != and not <, since after a counter wrap lastUs is numerically below firstUs.
    // lastUs must lie a whole number of periods after firstUs, or the loop would step past it.
    for (std::uint32_t t = firstUs; t != lastUs; t += kPeriodUs) clock.advanceMicroseconds(t);
    clock.advanceMicroseconds(lastUs);
    return clock;
}

Converted convert(const SampleRing::Snapshot& ring, const BoxClock& clock, std::int64_t originUs,
                  const ChannelSettings& c1 = {}, const ChannelSettings& c2 = {})
{
    Converted out;
    convertSnapshot(
        ring, [&clock](std::uint32_t us) { return clock.microsecondsNear(us); }, originUs, c1, c2, out.time,
        out.value1, out.value2);
    return out;
}

// `from` is the output index of the oldest real sample and `firstTime` its expected time in
// seconds. The values are compared with the raw counts, so this only suits conversions made with
// default channel settings.
void expectRealSamplesInOrder(const Converted& c, std::size_t from, double firstTime)
{
    for (std::size_t i = from; i < c.time.size(); ++i) {
        const auto k = static_cast<std::int32_t>(i - from);
        ASSERT_NEAR(c.time[i], firstTime + k * 0.0005, 1e-9) << "at " << i;
        ASSERT_EQ(c.value1[i], 1 + k % 60000) << "at " << i;
        ASSERT_EQ(c.value2[i], 60001 - (1 + k % 60000)) << "at " << i;
    }
}

TEST(convertSnapshot, PutsNeverWrittenSlotsFirstAtMinusTheOrigin)
{
    // One second after connecting: 2000 real samples, 6000 untouched slots.
    SampleRing::Snapshot ring{};
    const std::uint32_t first = 1'000'000;
    fill(ring, first, 2000, 0);
    const BoxClock clock = clockAfter(first, first + 1999 * kPeriodUs);
    ChannelSettings c1;
    c1.gain = 2.0;
    c1.offset = 3.0;
    ChannelSettings c2;
    c2.gain = -1.0;
    c2.offset = 1.0;

    const Converted c = convert(ring, clock, first, c1, c2);

    // A zeroed slot has stamp 0, so its time is 0 minus the 1,000,000 µs origin. Its raw zeros
    // still go through gain and offset: (0 - 3) * 2 = -6 and (0 - 1) * -1 = 1.
    for (std::size_t i = 0; i < 6000; ++i) {
        ASSERT_DOUBLE_EQ(c.time[i], -1.0) << "at " << i;
        ASSERT_DOUBLE_EQ(c.value1[i], -6.0);
        ASSERT_DOUBLE_EQ(c.value2[i], 1.0);
    }
    EXPECT_DOUBLE_EQ(c.time[6000], 0.0);
    EXPECT_DOUBLE_EQ(c.value1[6000], (1 - 3.0) * 2.0);
    EXPECT_DOUBLE_EQ(c.value2[6000], (60000 - 1.0) * -1.0);
    EXPECT_NEAR(c.time[7999], 1999 * 0.0005, 1e-9);
}

TEST(convertSnapshot, OrdersAFullRingWhoseOldestSampleIsMidway)
{
    SampleRing::Snapshot ring{};
    const std::uint32_t first = 5'000'000;
    // The newest sample ends up in slot 3216, right before the oldest, so slot order and time
    // order differ.
    fill(ring, first, SampleRing::kSlots, 3217);
    const BoxClock clock = clockAfter(first, first + 7999 * kPeriodUs);
    const Converted c = convert(ring, clock, first);
    expectRealSamplesInOrder(c, 0, 0.0);
}

TEST(convertSnapshot, StampsBeforeTheOriginGetNegativeTimesInOrder)
{
    SampleRing::Snapshot ring{};
    const std::uint32_t first = 2'000'000;
    fill(ring, first, SampleRing::kSlots, 11);
    const BoxClock clock = clockAfter(first, first + 7999 * kPeriodUs);
    // The origin was reset 3 s into the record.
    const Converted c = convert(ring, clock, first + 6000 * kPeriodUs);
    // 6000 periods of 500 µs make 3 s: sample 6000 falls on time 0 and the last one on 0.9995 s.
    expectRealSamplesInOrder(c, 0, -3.0);
    EXPECT_LT(c.time[0], 0.0);
    EXPECT_GT(c.time[7999], 0.0);
}

TEST(convertSnapshot, ARecordAcrossTheCounterWrapKeepsTimeGoingUp)
{
    SampleRing::Snapshot ring{};
    // 3000 samples before the 32-bit counter wraps, 5000 after.
    const std::uint32_t first = 0u - 3000u * kPeriodUs;
    // Sample 3000 has stamp 0 but raw1 3001, so a zero stamp alone does not mean a never-written
    // slot.
    fill(ring, first, SampleRing::kSlots, 4500);
    const std::uint32_t last = first + 7999 * kPeriodUs;
    // Makes sure the data really crosses the wrap; otherwise the test would prove nothing.
    ASSERT_LT(last, first);
    const BoxClock clock = clockAfter(first, last);
    // The origin has to be on the clock's 64-bit scale, like the converted stamps it is subtracted
    // from.
    const std::int64_t origin = clock.microsecondsNear(first);

    const Converted c = convert(ring, clock, origin);

    expectRealSamplesInOrder(c, 0, 0.0);
    EXPECT_NEAR(c.time[3000] - c.time[2999], 0.0005, 1e-9);
}

TEST(convertSnapshot, ReportsProgressUpToTheWholeRecord)
{
    SampleRing::Snapshot ring{};
    fill(ring, 0, 100, 0);
    const BoxClock clock = clockAfter(0, 99 * kPeriodUs);
    std::vector<double> t(SampleRing::kSlots), v1(SampleRing::kSlots), v2(SampleRing::kSlots);
    // Below any valid count, so a first report of 0 does not count as a step back.
    std::int32_t last = -1;
    bool backwards = false;
    convertSnapshot(
        ring, [&clock](std::uint32_t us) { return clock.microsecondsNear(us); }, 0, {}, {}, t, v1, v2,
        [&](std::int32_t done) {
            // Repeating the same count is accepted; only a decrease fails.
            backwards = backwards || done < last;
            last = done;
        });
    EXPECT_FALSE(backwards);
    // The final count covers all slots, though only 100 were written.
    EXPECT_EQ(last, SampleRing::kSlots);
}

TEST(RecordFromSnapshot, RingCopyKeepsItsSettingsAndTimeOrder)
{
    // 6000 samples written from slot 5000 on, round the end of the ring; 2000 slots never written.
    SampleRing::Snapshot ring{};
    const std::uint32_t first = 1'000'000;
    // Sample 3000 lands in slot 0, which is why the checks below look at samples 2999 and 3000, on
    // either side of the ring's end.
    for (std::uint32_t k = 0; k < 6000; ++k)
        ring[(5000 + k) % SampleRing::kSlots] = {first + 500 * k, static_cast<std::uint16_t>(k + 1),
                                                 static_cast<std::uint16_t>(6000 - k)};
    const ChannelSettings c1 = test::channelSettings(L"Tension", 2.0, 3.0, rgb(1, 2, 3));
    const ChannelSettings c2 = test::channelSettings(L"Courant", -0.5, 100.0, rgb(4, 5, 6));

    const Record r = convertSnapshot(ring, [](std::uint32_t us) { return static_cast<std::int64_t>(us); }, first,
                                     c1, c2);

    ASSERT_EQ(r.size(), static_cast<std::size_t>(SampleRing::kSlots));
    EXPECT_EQ(r.channel1().name, L"Tension");
    EXPECT_EQ(r.channel1().gain, 2.0);
    EXPECT_EQ(r.channel1().color, rgb(1, 2, 3));
    EXPECT_EQ(r.channel2().name, L"Courant");
    EXPECT_EQ(r.channel2().offset, 100.0);
    EXPECT_EQ(r.channel(2).color, rgb(4, 5, 6));
    EXPECT_TRUE(std::is_sorted(r.time().begin(), r.time().end()));
    // The never-written slots first, at minus the origin, converted from raw zeros.
    EXPECT_EQ(r.time()[1999], -1.0);
    EXPECT_EQ(r.value1()[1999], (0 - 3.0) * 2.0);
    EXPECT_EQ(r.value2()[1999], (0 - 100.0) * -0.5);
    // Then the samples in the order they came, both channels on the same point.
    for (std::size_t k : {0u, 2999u, 3000u, 5999u}) {
        EXPECT_NEAR(r.time()[2000 + k], static_cast<double>(k) * 0.0005, 1e-12) << k;
        // For k = 2999, raw1 is 3000 and gives 5994, while raw2 is 3001 and gives -1450.5.
        EXPECT_EQ(r.value1()[2000 + k], (static_cast<double>(k) + 1 - 3.0) * 2.0) << k;
        EXPECT_EQ(r.value(2)[2000 + k], (6000.0 - static_cast<double>(k) - 100.0) * -0.5) << k;
    }
}

}  // namespace
}  // namespace tramilo
