/*
 * Runs encoded frames through a ByteStreamShaper and checks the bytes, frame ends and piece sizes
 * that come out. Frames from frameAt go in through addFrame, and the batch is compared with bytes
 * put together from the same frames without the shaper, or with a second run of the same seed. The
 * tests of per-connection faults keep one shaper and call beginConnection ahead of each
 * connection, because the fault has to come back every time.
 */
#include "boxsim/byte_stream_shaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "boxsim/frame_generator.h"
#include "protocol/sample_frame.h"

namespace tramilo::boxsim {
namespace {

using Frame = std::array<std::uint8_t, SampleFrame::kSize>;

// Network-form counter frames, the same for every test.
Frame frameAt(std::uint64_t n)
{
    GeneratorSettings settings;
    settings.signal = Signal::Counter;
    Frame f{};
    FrameGenerator(settings, WireForm::Network).encode(n, f.data());
    return f;
}

// Copies the bytes out, so the result can be compared as a vector and outlives the batch, which
// the seed test needs when its lambda returns.
std::vector<std::uint8_t> bytesOf(const OutgoingBatch& batch)
{
    return {batch.bytes().begin(), batch.bytes().end()};
}

// The skip is taken once from the joined stream, not from each frame, and must not exceed its
// length, or erase would run past the end.
std::vector<std::uint8_t> join(std::initializer_list<Frame> frames, std::size_t skipFirst = 0)
{
    std::vector<std::uint8_t> out;
    for (const Frame& f : frames) out.insert(out.end(), f.begin(), f.end());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skipFirst));
    return out;
}

class BoxsimStartMidFrame : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BoxsimStartMidFrame, CutsTheFirstFrameOfEachConnection)
{
    const std::size_t k = GetParam();
    ShaperSettings settings;
    settings.startMidFrame = k;
    ByteStreamShaper shaper(settings, SampleFrame::kNetworkSyncOffset);

    for (int connection = 0; connection < 2; ++connection) {
        shaper.beginConnection();
        OutgoingBatch batch;
        for (std::uint64_t n = 10; n < 13; ++n) shaper.addFrame(n, frameAt(n).data(), batch);
        EXPECT_EQ(bytesOf(batch), join({frameAt(10), frameAt(11), frameAt(12)}, k)) << "connection " << connection;
        ASSERT_EQ(batch.frameCount(), 3u);
        // frameEnd takes the position in the batch, so index 0 is frame 10. Its end moves forward
        // by the k bytes cut.
        EXPECT_EQ(batch.frameEnd(0), SampleFrame::kSize - k);
    }
}

// Range leaves out its upper bound, so cuts run from 1 to kSize - 1 and at least one byte of the
// first frame remains.
INSTANTIATE_TEST_SUITE_P(Cuts, BoxsimStartMidFrame, ::testing::Range<std::size_t>(1, SampleFrame::kSize));

TEST(BoxsimShaper, FirstSyncOfEachConnectionIsBad)
{
    ShaperSettings settings;
    settings.firstSyncBad = true;
    ByteStreamShaper shaper(settings, SampleFrame::kNetworkSyncOffset);

    for (int connection = 0; connection < 2; ++connection) {
        shaper.beginConnection();
        OutgoingBatch batch;
        shaper.addFrame(0, frameAt(0).data(), batch);
        shaper.addFrame(1, frameAt(1).data(), batch);
        std::vector<std::uint8_t> expected = join({frameAt(0), frameAt(1)});
        // Network form has its sync at offset 0. The second frame's sync stays as encoded, so
        // damage reaching past the first frame fails the comparison.
        expected[0] = kDamagedSync;
        EXPECT_EQ(bytesOf(batch), expected) << "connection " << connection;
    }
}

TEST(BoxsimShaper, GarbageFollowsEveryNthFrameAndIsNeverSync)
{
    ShaperSettings settings;
    settings.garbageEvery = 4;
    settings.garbageBytes = 5;
    ByteStreamShaper shaper(settings, SampleFrame::kNetworkSyncOffset);

    OutgoingBatch batch;
    for (std::uint64_t n = 0; n < 12; ++n) shaper.addFrame(n, frameAt(n).data(), batch);

    ASSERT_EQ(batch.frameCount(), 12u);
    const auto bytes = batch.bytes();
    std::size_t at = 0;
    for (std::uint64_t n = 0; n < 12; ++n) {
        const Frame f = frameAt(n);
        ASSERT_TRUE(std::equal(f.begin(), f.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            << "frame " << n;
        at += SampleFrame::kSize;
        // True for frames 3, 7 and 11, so 15 garbage bytes are expected in all, the last five
        // after the final frame.
        if (n % 4 == 3) {
            for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(bytes[at + i], SampleFrame::kSync);
            at += 5;
        }
        // The garbage belongs to the frame it follows.
        EXPECT_EQ(batch.frameEnd(n), at) << "frame " << n;
    }
    EXPECT_EQ(at, bytes.size());
}

TEST(BoxsimShaper, GarbageBytesCoverEverythingButSync)
{
    ByteStreamShaper shaper(ShaperSettings{}, SampleFrame::kNetworkSyncOffset);
    std::set<std::uint8_t> seen;
    // With even draws each of the 255 values comes up about 78 times, so a missing one points to
    // the generator, not to chance.
    for (int i = 0; i < 20000; ++i) seen.insert(shaper.garbageByte());
    EXPECT_EQ(seen.count(SampleFrame::kSync), 0u);
    EXPECT_EQ(seen.size(), 255u);
}

TEST(BoxsimShaper, PiecesStayWithinSplitAndRemaining)
{
    ShaperSettings settings;
    settings.splitMax = 6;
    ByteStreamShaper shaper(settings, SampleFrame::kNetworkSyncOffset);
    std::set<std::size_t> sizes;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t piece = shaper.nextPieceSize(100);
        ASSERT_GE(piece, 1u);
        ASSERT_LE(piece, 6u);
        sizes.insert(piece);
        // Two bytes left is less than splitMax, so here the remainder has to be the limit.
        ASSERT_LE(shaper.nextPieceSize(2), 2u);
    }
    // With the bounds of 1 and 6 asserted above, six distinct sizes mean that each one turned up.
    EXPECT_EQ(sizes.size(), 6u);

    ByteStreamShaper whole(ShaperSettings{}, SampleFrame::kNetworkSyncOffset);
    EXPECT_EQ(whole.nextPieceSize(1234), 1234u);
}

TEST(BoxsimShaper, SeedReplaysTheSameStream)
{
    const auto run = [](std::uint64_t seed) {
        ShaperSettings settings;
        settings.garbageEvery = 1;
        settings.splitMax = 9;
        settings.seed = seed;
        ByteStreamShaper shaper(settings, SampleFrame::kNetworkSyncOffset);
        OutgoingBatch batch;
        std::vector<std::size_t> pieces;
        for (std::uint64_t n = 0; n < 50; ++n) {
            shaper.addFrame(n, frameAt(n).data(), batch);
            pieces.push_back(shaper.nextPieceSize(1000));
        }
        return std::make_pair(bytesOf(batch), pieces);
    };
    EXPECT_EQ(run(3), run(3));
    // Pairs differ as soon as either the bytes or the piece sizes do, so this does not require
    // both to change.
    EXPECT_NE(run(3), run(4));
}

}  // namespace
}  // namespace tramilo::boxsim
