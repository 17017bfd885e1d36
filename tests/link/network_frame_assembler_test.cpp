/*
 * Feeds a stream of network frames to the assembler in pieces of varying length and checks which
 * samples reach the ring. The helpers build numbered frames, encode them back to back and empty
 * the ring again, so a result can be compared with what was sent. Alignment rests on byte count
 * alone, so each byte must pass through feed in order, even while frames are being thrown away.
 * One assembler therefore belongs to one stream, and its push limit applies to a single call.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "link/counter_pattern.h"
#include "link/network_frame_assembler.h"
#include "link/sample_ring.h"

namespace tramilo {
namespace {

// As a push limit this is far above the number of frames in these streams, so nothing is dropped.
constexpr int kAll = std::numeric_limits<int>::max();

std::vector<RawSample> counterFrames(int count)
{
    // Stamps start at 10000 and step by 500, so a frame's number can be worked out from its time
    // as well as from its channels.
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
    // Both cuts run from 0 to the full length and may coincide, so empty pieces at the start,
    // middle and end are covered too. Each pair gets a new ring and assembler, so no held bytes
    // carry over.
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

TEST(NetworkFrameAssembler, SyncByteIsNotExamined)
{
    auto bytes = networkBytes(counterFrames(1));
    bytes[0] = 0x00;
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    EXPECT_EQ(assembler.feed(bytes.data(), bytes.size(), *ring, kAll), 1);
    EXPECT_EQ(ring->pop(), counterFrames(1)[0]);
}

TEST(NetworkFrameAssembler, DiscardsDropWholeFramesOnlySoTheStreamStaysAligned)
{
    // Random receive sizes, alternating between taking and throwing away, as
    // pause/resume cycles do: whatever is pushed must be a frame that was sent.
    const auto frames = counterFrames(3000);
    const auto bytes = networkBytes(frames);
    // The fixed seed repeats the same receive sizes on each run with a given standard library, so
    // a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size(1, 40);
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    std::size_t at = 0;
    int receives = 0;
    int pushed = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(size(random), bytes.size() - at);
        // Receives 0 to 24 are taken, 25 to 49 discarded, and so on in turn.
        const bool paused = (receives++ / 25) % 2 == 1;
        // A limit of 0 pushes nothing but still consumes the bytes. Skipping the call instead
        // would lose count of them, and the next frame taken would start in the wrong place.
        pushed += assembler.feed(bytes.data() + at, n, *ring, paused ? 0 : kAll);
        at += n;
    }
    const auto got = drain(*ring);
    ASSERT_EQ(static_cast<int>(got.size()), pushed);
    // Guards against a run that discards nearly everything, where the checks below would pass on
    // too few frames.
    ASSERT_GT(pushed, 500);
    for (const auto& s : got) {
        ASSERT_TRUE(counter_pattern::matches(s.raw1, s.raw2));
        // Here raw1 is the frame's number, so the stamp must follow from it. A frame pieced
        // together from two neighbours would break this or the channel pattern.
        ASSERT_EQ(s.timeUs, 10000u + 500u * s.raw1);
    }
}

TEST(NetworkFrameAssembler, PushLimitCountsAcrossAHeldFrame)
{
    const auto bytes = networkBytes(counterFrames(4));
    auto ring = SampleRing::create();
    NetworkFrameAssembler assembler;
    EXPECT_EQ(assembler.feed(bytes.data(), 5, *ring, 1), 0);
    // Of the 36 bytes, 5 are held and 29 follow. They complete three frames: the one begun earlier
    // uses up the limit of 1, the next two are dropped, and 7 bytes of the fourth stay held.
    EXPECT_EQ(assembler.feed(bytes.data() + 5, bytes.size() - 5 - 2, *ring, 1), 1);
    EXPECT_EQ(assembler.held(), 7u);
    EXPECT_EQ(ring->fillLevel(), 1);
}

}  // namespace
}  // namespace tramilo
