#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "protocol/counter_pattern.h"
#include "protocol/network_frame_assembler.h"
#include "acquisition/sample_ring.h"

namespace tramilo {
namespace {

constexpr int kAll = std::numeric_limits<int>::max();

std::vector<RawSample> counterFrames(int count)
{
    std::vector<RawSample> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({counter_pattern::ch1(i), counter_pattern::ch2(i), 10000u + 500u * i});
    return frames;
}

std::vector<std::uint8_t> networkBytes(const std::vector<RawSample>& frames)
{
    std::vector<std::uint8_t> bytes(frames.size() * SampleFrame::kSize);
    for (std::size_t i = 0; i < frames.size(); ++i)
        SampleFrame::encodeNetwork(frames[i], bytes.data() + i * SampleFrame::kSize);
    return bytes;
}

std::vector<RawSample> drain(SampleRing& ring)
{
    std::vector<RawSample> out;
    while (auto s = ring.pop()) out.push_back(*s);
    return out;
}

TEST(NetworkFrameAssembler, FrameSplitAtEveryPointComesThroughWhole)
{
    const auto frames = counterFrames(3);
    const auto bytes = networkBytes(frames);
    for (std::size_t cut1 = 0; cut1 <= bytes.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= bytes.size(); ++cut2) {
            auto ring = SampleRing::create();
            NetworkFrameAssembler assembler;
            assembler.feed(bytes.data(), cut1, *ring, kAll);
            assembler.feed(bytes.data() + cut1, cut2 - cut1, *ring, kAll);
            assembler.feed(bytes.data() + cut2, bytes.size() - cut2, *ring, kAll);
            ASSERT_EQ(drain(*ring), frames) << cut1 << ' ' << cut2;
        }
    }
}

TEST(NetworkFrameAssembler, WrongSyncByteBetweenFramesInStepIsStillASample)
{
    const auto frames = counterFrames(3);
    for (std::size_t damaged = 0; damaged < frames.size() - 1; ++damaged) {
        auto bytes = networkBytes(frames);
        bytes[damaged * SampleFrame::kSize] = 0x00;
        auto ring = SampleRing::create();
        NetworkFrameAssembler assembler;
        // The first frame of a connection is judged once the next is in hand.
        EXPECT_EQ(assembler.feed(bytes.data(), SampleFrame::kSize, *ring, kAll), 0);
        assembler.feed(bytes.data() + SampleFrame::kSize, bytes.size() - SampleFrame::kSize, *ring, kAll);
        EXPECT_EQ(drain(*ring), frames) << "damaged frame " << damaged;
        EXPECT_TRUE(assembler.aligned());
    }
}

// Bytes added between two frames put every following frame out of step; none
// of what is read out of step may come through as a sample.
struct SlipCase {
    const char* name;
    std::vector<std::uint8_t> extra;
};

class NetworkFrameAssemblerSlipTest : public ::testing::TestWithParam<SlipCase> {};

TEST_P(NetworkFrameAssemblerSlipTest, FindsTheBoundaryAgainAtTheNextFrame)
{
    const auto& c = GetParam();
    const auto frames = counterFrames(40);
    auto bytes = networkBytes(frames);
    bytes.insert(bytes.begin() + 10 * SampleFrame::kSize, c.extra.begin(), c.extra.end());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
        auto ring = SampleRing::create();
        NetworkFrameAssembler assembler;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            assembler.feed(bytes.data() + at, std::min(piece, bytes.size() - at), *ring, kAll);
        // The boundary is found again at the first frame after the noise: nothing is lost either.
        EXPECT_EQ(drain(*ring), frames) << "pieces of " << piece;
        EXPECT_EQ(assembler.counts().frames, frames.size()) << "pieces of " << piece;
        EXPECT_EQ(assembler.counts().resyncs, 1u) << "pieces of " << piece;
        EXPECT_EQ(assembler.counts().discardedBytes, c.extra.size()) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkFrameAssemblerSlipTest,
    ::testing::Values(SlipCase{"one_byte", {0xAA}}, SlipCase{"four_bytes", {1, 2, 3, 4}},
                      SlipCase{"eight_bytes", std::vector<std::uint8_t>(8, 0xFE)},
                      SlipCase{"a_whole_frame_of_noise", std::vector<std::uint8_t>(9, 0x00)},
                      SlipCase{"thirty_bytes", std::vector<std::uint8_t>(30, 0x81)},
                      // A sync byte in the noise looks like a frame start: its time stamp gives it away.
                      SlipCase{"noise_with_sync_bytes", {0x55, 0x12, 0x55, 0x34, 0x56}},
                      SlipCase{"fake_frame_with_sync_byte", {0x55, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

// One row: a stream and the counts the assembler must end with.
struct CountCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t frames;
    std::uint64_t resyncs;
    std::uint64_t discarded;
};

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class NetworkFrameAssemblerCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(NetworkFrameAssemblerCounts, CountFramesResyncsAndDroppedBytes)
{
    const auto& c = GetParam();
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    assembler.feed(c.bytes.data(), c.bytes.size(), *ring, kAll);
    EXPECT_EQ(assembler.counts().frames, c.frames);
    EXPECT_EQ(assembler.counts().resyncs, c.resyncs);
    EXPECT_EQ(assembler.counts().discardedBytes, c.discarded);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, NetworkFrameAssemblerCounts,
    ::testing::Values(
        CountCase{"clean", networkBytes(counterFrames(30)), 30, 0, 0},
        // Nothing was trusted before the first frame, so nothing was lost; the
        // bytes beyond the frame that reading could have begun in are counted.
        CountCase{"noise_before_the_first_frame",
                  joined(std::vector<std::uint8_t>(20, 0x81), networkBytes(counterFrames(30))), 30, 0,
                  20 - DecoderCounts::kFirstFrameGrace},
        // Time stamps that start again put the frame out of step: the boundary is
        // doubted and found again in place, no byte dropped.
        CountCase{"box_restart", joined(networkBytes(counterFrames(10)), networkBytes(counterFrames(20))), 30, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkFrameAssembler, RandomNoiseBurstsNeverComeThrough)
{
    // Counter frames with bursts of random bytes (sync bytes included), fed in
    // random receive sizes: every sample pushed is a frame that was sent.
    const auto frames = counterFrames(20000);
    const auto clean = networkBytes(frames);
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        bytes.insert(bytes.end(), clean.begin() + i * SampleFrame::kSize, clean.begin() + (i + 1) * SampleFrame::kSize);
        if (random() % 50 == 0)
            for (std::uint32_t k = 1 + random() % 12; k > 0; --k) bytes.push_back(random() % 3 == 0 ? 0x55 : random() & 0xFF);
    }
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    std::size_t pushed = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 64, bytes.size() - at);
        assembler.feed(bytes.data() + at, n, *ring, kAll);
        at += n;
        for (auto s = ring->pop(); s; s = ring->pop()) {
            ASSERT_TRUE(counter_pattern::matches(s->raw1, s->raw2));
            ASSERT_EQ(s->timeUs, 10000u + 500u * s->raw1);
            ++pushed;
        }
    }
    EXPECT_GT(pushed, frames.size() * 9 / 10);
}

TEST(NetworkFrameAssembler, DiscardsDropWholeFramesOnlySoTheStreamStaysAligned)
{
    // Random receive sizes, alternating between taking and throwing away, as
    // pause/resume cycles do: whatever is pushed must be a frame that was sent.
    const auto frames = counterFrames(3000);
    const auto bytes = networkBytes(frames);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size(1, 40);
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    std::size_t at = 0;
    int receives = 0;
    int pushed = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(size(random), bytes.size() - at);
        const bool paused = (receives++ / 25) % 2 == 1;
        pushed += assembler.feed(bytes.data() + at, n, *ring, paused ? 0 : kAll);
        at += n;
    }
    const auto got = drain(*ring);
    ASSERT_EQ(static_cast<int>(got.size()), pushed);
    ASSERT_GT(pushed, 500);
    for (const auto& s : got) {
        ASSERT_TRUE(counter_pattern::matches(s.raw1, s.raw2));
        ASSERT_EQ(s.timeUs, 10000u + 500u * s.raw1);
    }
}

TEST(NetworkFrameAssembler, PushLimitCountsAcrossAHeldFrame)
{
    const auto bytes = networkBytes(counterFrames(4));
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    EXPECT_EQ(assembler.feed(bytes.data(), 5, *ring, 1), 0);
    EXPECT_EQ(assembler.feed(bytes.data() + 5, bytes.size() - 5 - 2, *ring, 1), 1);
    EXPECT_EQ(assembler.held(), 7u);
    EXPECT_EQ(ring->fillLevel(), 1);
}

}  // namespace
}  // namespace tramilo
