/*
 * Checks the two 9-byte wire layouts of a sample, then drives a sample ring from a single thread.
 * Numbered samples go in through push, so whatever pop, peekTime or copyAll returns shows which
 * push it came from. The ring cases centre on the stride, the distance a pop moves the read
 * position, and on how that position shifts when a full ring of 8000 slots is overwritten.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "protocol/sample_frame.h"
#include "acquisition/sample_ring.h"

namespace tramilo {
namespace {

// The time starts at 1000, so even sample 0 differs from a zeroed record. With n up to 20000, n *
// 3 reaches at most 60000 and still fits 16 bits.
RawSample sampleNo(int n)
{
    return RawSample{static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n * 3),
                     static_cast<std::uint32_t>(1000 + n)};
}

// The end is exclusive, so a following call can start at the previous `to` without a gap or
// repeat.
void pushSamples(SampleRing& ring, int from, int to)
{
    for (int n = from; n < to; ++n) ring.push(sampleNo(n));
}

TEST(SampleFrame, BothWireFormsDecodeTheSameSample)
{
    // Multi-byte fields are little-endian: 10 27 00 00 is 10000, FF 03 is 1023 and 00 02 is 512.
    // The 0x55 byte ends the serial form but begins the network form.
    const std::array<std::uint8_t, 9> serial{0x10, 0x27, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x02, 0x55};
    const std::array<std::uint8_t, 9> network{0x55, 0x10, 0x27, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x02};
    const RawSample expected{1023, 512, 10000};
    EXPECT_EQ(SampleFrame::decodeSerial(serial.data()), expected);
    EXPECT_EQ(SampleFrame::decodeNetwork(network.data()), expected);

    std::array<std::uint8_t, 9> out{};
    SampleFrame::encodeSerial(expected, out.data());
    EXPECT_EQ(out, serial);
    SampleFrame::encodeNetwork(expected, out.data());
    EXPECT_EQ(out, network);
}

TEST(SampleRing, NewRingIsEmpty)
{
    auto ring = SampleRing::create();
    EXPECT_FALSE(ring->pop());
    EXPECT_FALSE(ring->peekTime());
    EXPECT_EQ(ring->fillLevel(), 0);
    EXPECT_EQ(ring->stride(), 1);
}

// One row: pushes and pops on a fresh ring with a stride, and where the indices end up.
struct RingCase {
    const char* name;
    int stride;
    int pushes;
    int pops;
    int writeIndex;
    int readIndex;
    // Equal indices can mean full or empty, so the level is checked separately; it is negative
    // when the consumer is ahead.
    int fillLevel;
};

class SampleRingIndices : public ::testing::TestWithParam<RingCase> {};

TEST_P(SampleRingIndices, IndicesFollowPushesAndPops)
{
    const auto& c = GetParam();
    auto ring = SampleRing::create();
    ring->setStride(c.stride);
    pushSamples(*ring, 0, c.pushes);
    for (int i = 0; i < c.pops; ++i) ring->pop();
    EXPECT_EQ(ring->writeIndex(), c.writeIndex);
    EXPECT_EQ(ring->readIndex(), c.readIndex);
    EXPECT_EQ(ring->fillLevel(), c.fillLevel);
}

// At stride 100, push 8001 overwrites the oldest slot and moves the read index to 100, leaving
// 8001 - 100 = 7901. The next 99 pushes refill the ring to 8000, and push 8101 moves the index
// again, to 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleRingIndices,
    ::testing::Values(RingCase{"FullWithStride1", 1, 8000, 0, 0, 0, 8000},
                      RingCase{"OverwriteMovesReadByOne", 1, 8001, 0, 1, 1, 8000},
                      RingCase{"FullStride100MovesReadByAStride", 100, 8001, 0, 1, 100, 7901},
                      RingCase{"Stride100ClimbsBackToFull", 100, 8100, 0, 100, 100, 8000},
                      RingCase{"Stride100NextOverwriteMovesAgain", 100, 8101, 0, 101, 200, 7901},
                      RingCase{"PopAheadOfWriterGoesNegative", 4, 1, 1, 1, 4, -3},
                      RingCase{"PopsPassAStrideEach", 3, 10, 3, 10, 9, 1},
                      RingCase{"WrapOfBothIndices", 1, 16005, 8000, 5, 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleRing, ConsumerAheadGetsTheSampleThatCompletesTheStride)
{
    auto ring = SampleRing::create();
    ring->setStride(4);
    ring->push(sampleNo(0));
    EXPECT_EQ(ring->pop(), sampleNo(0));
    EXPECT_EQ(ring->fillLevel(), -3);
    // The pop moved the read position to 4, so samples 1 to 3 only raise the level from -3 to 0,
    // which still reads as empty.
    pushSamples(*ring, 1, 4);
    EXPECT_FALSE(ring->pop());
    EXPECT_FALSE(ring->peekTime());
    ring->push(sampleNo(4));
    EXPECT_EQ(ring->peekTime(), sampleNo(4).timeUs);
    EXPECT_EQ(ring->pop(), sampleNo(4));
}

TEST(SampleRing, FullRingKeepsTakingEveryStrideThSample)
{
    auto ring = SampleRing::create();
    ring->setStride(7);
    pushSamples(*ring, 0, 20000);
    // The consumer never ran: the oldest kept samples are still one stride apart.
    auto a = ring->pop();
    auto b = ring->pop();
    // Samples before 12000 have been overwritten, and the read position moves in sevens, so the
    // first pop should give 12005 and the second 12012.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->raw1 - a->raw1, 7);
    EXPECT_GE(a->raw1, 20000 - 8000);
}

TEST(SampleRing, StrideOutsideItsRangeIsIgnored)
{
    auto ring = SampleRing::create();
    for (int bad : {0, -1, 8000, 100000}) {
        ring->setStride(bad);
        EXPECT_EQ(ring->stride(), 1) << bad;
    }
    // 7999, one less than the slot count, is the largest stride accepted.
    ring->setStride(7999);
    EXPECT_EQ(ring->stride(), 7999);
}

TEST(SampleRing, CopyAllIsInStorageOrder)
{
    auto ring = SampleRing::create();
    auto copy = std::make_unique<SampleRing::Snapshot>();

    pushSamples(*ring, 0, 10);
    ring->copyAll(*copy);
    for (int i = 0; i < 10; ++i) {
        const auto s = sampleNo(i);
        EXPECT_EQ((*copy)[i], (SnapshotRecord{s.timeUs, s.raw1, s.raw2})) << i;
    }
    for (int i = 10; i < SampleRing::kSlots; ++i) ASSERT_EQ((*copy)[i], SnapshotRecord{}) << i;

    // This brings the total to 8001 pushes: sample 8000 wraps into slot 0, while slot 1 still
    // holds sample 1.
    pushSamples(*ring, 10, 8001);
    ring->copyAll(*copy);
    EXPECT_EQ((*copy)[0].timeUs, sampleNo(8000).timeUs);
    EXPECT_EQ((*copy)[1].timeUs, sampleNo(1).timeUs);
    // The copy ignores the consumer's position.
    EXPECT_EQ(ring->fillLevel(), 8000);
}

}  // namespace
}  // namespace tramilo
