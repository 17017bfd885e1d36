/*
 * Checks what StreamWriter does when a reader takes bytes more slowly than they are made: drop
 * whole frames, hold the rest for later, or wait. Batches encodes numbered counter frames and
 * passes them through the shaper into an OutgoingBatch, the writer pushes that batch into a
 * FakeLink with limited room, and countersOnWire reads the link's bytes back into frame numbers.
 * Because each frame carries its own number, a lost, torn or reordered frame shows in the result.
 * The shaper that built a batch is also the one given to the writer.
 */
#include "boxsim/stream_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>
#include <vector>

#include "boxsim/frame_generator.h"
#include "protocol/counter_pattern.h"
#include "protocol/sample_frame.h"

namespace tramilo::boxsim {
namespace {

// Doubles as a marker: a link with this much room is not charged for what it takes.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kGarbageBytes = 3;

// A reader with a buffer of limited room; what it takes lands on wire.
class FakeLink : public Link {
public:
    std::size_t room = kUnlimited;
    // Chooses what a full link answers: -1, the reader has gone, instead of 0, nothing taken this
    // time.
    bool goneWhenFull = false;
    std::function<void(FakeLink&)> onWait;  // the reader making room
    std::vector<std::uint8_t> wire;
    // The sizes the writer offered, not the sizes taken, so a limit on single writes can be
    // checked even when the link is nearly full.
    std::vector<std::size_t> writeSizes;

    long writeSome(const std::uint8_t* data, std::size_t size) override
    {
        if (room == 0 && goneWhenFull) return -1;
        writeSizes.push_back(size);
        const std::size_t n = std::min(size, room);
        wire.insert(wire.end(), data, data + n);
        if (room != kUnlimited) room -= n;
        return static_cast<long>(n);
    }

    // No real time passes: the timeout is ignored and onWait runs at once in the caller's thread.
    // With no onWait a full link stays full and the answer is false.
    bool waitWritable(std::chrono::milliseconds) override
    {
        if (onWait) onWait(*this);
        return room > 0;
    }
};

// Makes batches of frames whose readings are their own frame numbers. Zero for garbageEvery or
// splitMax leaves that disturbance out.
class Batches {
public:
    explicit Batches(std::uint64_t garbageEvery = 0, std::size_t splitMax = 0)
        : generator_(counterSettings(), WireForm::Network), shaper_(shaperSettings(garbageEvery, splitMax), 0)
    {
    }

    ByteStreamShaper& shaper() { return shaper_; }

    // Returns a reference to one batch that is cleared and refilled by each call, so a batch must
    // be written before the next one is asked for.
    const OutgoingBatch& frames(std::uint64_t first, std::uint64_t count)
    {
        batch_.clear();
        std::array<std::uint8_t, SampleFrame::kSize> f{};
        for (std::uint64_t n = first; n < first + count; ++n) {
            generator_.encode(n, f.data());
            shaper_.addFrame(n, f.data(), batch_);
        }
        return batch_;
    }

private:
    static GeneratorSettings counterSettings()
    {
        GeneratorSettings g;
        g.signal = Signal::Counter;
        return g;
    }
    static ShaperSettings shaperSettings(std::uint64_t garbageEvery, std::size_t splitMax)
    {
        ShaperSettings s;
        s.garbageEvery = garbageEvery;
        s.garbageBytes = kGarbageBytes;
        s.splitMax = splitMax;
        return s;
    }

    FrameGenerator generator_;
    ByteStreamShaper shaper_;
    OutgoingBatch batch_;
};

// Reads the wire back as whole network frames (and the garbage the test put
// after every garbageEvery-th) and returns their counters. Fails the test on
// a torn or misplaced frame.
std::vector<std::uint16_t> countersOnWire(const std::vector<std::uint8_t>& wire, std::uint64_t garbageEvery)
{
    std::vector<std::uint16_t> counters;
    std::size_t at = 0;
    while (at < wire.size()) {
        // ASSERT macros need a function returning void, so a torn frame is reported by hand and
        // the loop left; decoding on would read past the end.
        if (wire.size() - at < SampleFrame::kSize) {
            ADD_FAILURE() << "torn frame at byte " << at;
            break;
        }
        EXPECT_EQ(wire[at], SampleFrame::kSync) << "at byte " << at;
        const RawSample s = SampleFrame::decodeNetwork(&wire[at]);
        EXPECT_TRUE(counter_pattern::matches(s.raw1, s.raw2)) << "at byte " << at;
        counters.push_back(s.raw1);
        at += SampleFrame::kSize;
        // Goes by the number in the frame, not by its place on the wire, so dropped frames do not
        // shift the garbage. With garbageEvery 2 it follows counters 1, 3, 5: after frame 1 ends
        // at byte 18, the next frame is looked for at byte 21.
        if (garbageEvery != 0 && (s.raw1 + 1u) % garbageEvery == 0) at += kGarbageBytes;
    }
    // Fails as well when the garbage after the last frame was cut short, since the position then
    // lies beyond the end.
    EXPECT_EQ(at, wire.size());
    return counters;
}

// The parameters are the reader's room in bytes and how often garbage follows a frame, 0 for none.
class BoxsimStreamWriterFull : public ::testing::TestWithParam<std::tuple<std::size_t, std::uint64_t>> {};

TEST_P(BoxsimStreamWriterFull, DropsWholeFramesAndFinishesTheTornOne)
{
    const auto [room, garbageEvery] = GetParam();
    Batches batches(garbageEvery);
    StreamWriter writer(batches.shaper(), WhenFull::DropFrames, false);
    FakeLink link;
    // With room 22 and no garbage, frames 0 and 1 fit and 4 bytes of frame 2 go out. Frame 2
    // counts as written and its other 5 bytes are held back, while 3 and 4 are dropped. The second
    // batch is dropped whole. Once there is room the tail goes first, then frames 10 to 19: 13
    // written, 7 dropped.
    link.room = room;

    std::uint64_t written = 0;
    std::uint64_t dropped = 0;
    std::uint64_t bytes = 0;
    const auto send = [&](std::uint64_t first) {
        const OutgoingBatch& batch = batches.frames(first, 5);
        const WriteOutcome outcome = writer.write(batch, link);
        EXPECT_FALSE(outcome.readerGone);
        EXPECT_EQ(outcome.framesWritten + outcome.framesDropped, 5u);
        written += outcome.framesWritten;
        dropped += outcome.framesDropped;
        bytes += outcome.bytesWritten;
    };

    send(0);  // fills the reader's room, perhaps halfway through a frame
    send(5);  // no room at all
    link.room = kUnlimited;  // the reader catches up
    send(10);
    send(15);

    EXPECT_EQ(writer.heldBackBytes(), 0u);
    // A tail sent later counts in the bytesWritten of the call that sends it, so the sum over the
    // calls matches the wire.
    EXPECT_EQ(bytes, link.wire.size());
    const std::vector<std::uint16_t> counters = countersOnWire(link.wire, garbageEvery);
    EXPECT_EQ(counters.size(), written);
    EXPECT_EQ(written + dropped, 20u);
    EXPECT_TRUE(std::is_sorted(counters.begin(), counters.end()));
    // The last two batches went through whole.
    ASSERT_GE(counters.size(), 10u);
    EXPECT_EQ(counters[counters.size() - 10], 10);
}

// Paced to the reader: whatever room it has, every frame reaches it once it
// makes room, in order, none torn.
TEST_P(BoxsimStreamWriterFull, HoldsWhatDoesNotFitAndSendsItOnceThereIsRoom)
{
    const auto [room, garbageEvery] = GetParam();
    Batches batches(garbageEvery);
    StreamWriter writer(batches.shaper(), WhenFull::Hold, false);
    FakeLink link;
    link.room = room;

    std::uint64_t bytes = 0;
    std::uint64_t made = 0;
    for (std::uint64_t first = 0; first < 20; first += 5) {
        const OutgoingBatch& batch = batches.frames(first, 5);
        made += batch.bytes().size();
        const WriteOutcome outcome = writer.write(batch, link);
        // In Hold mode a frame counts as written once the writer has accepted it, even if it is
        // still waiting; bytesWritten counts what the link really took.
        EXPECT_EQ(outcome.framesWritten, 5u);
        EXPECT_EQ(outcome.framesDropped, 0u);
        bytes += outcome.bytesWritten;
        if (first == 5) link.room = 3;  // the reader takes a little, then nothing
    }
    // With room 200 and no garbage the link takes 45 + 45 + 3 + 0 = 93 of 180 bytes, so even the
    // roomiest case ends up holding something.
    EXPECT_EQ(writer.holding(), bytes < made);
    link.room = kUnlimited;
    // An empty batch adds no frames and serves to flush what is held.
    bytes += writer.write(OutgoingBatch{}, link).bytesWritten;

    EXPECT_FALSE(writer.holding());
    EXPECT_EQ(bytes, link.wire.size());
    std::vector<std::uint16_t> expected(20);
    std::iota(expected.begin(), expected.end(), std::uint16_t{0});
    EXPECT_EQ(countersOnWire(link.wire, garbageEvery), expected);
}

// The rooms surround the edges of 9-byte frames: 8, 9 and 10 around one frame, 17 a byte short of
// two, 44 to 46 around a batch of five.
INSTANTIATE_TEST_SUITE_P(Rooms, BoxsimStreamWriterFull,
                         ::testing::Combine(::testing::Values(0, 1, 8, 9, 10, 17, 22, 44, 45, 46, 200),
                                            ::testing::Values(0, 2)));

TEST(BoxsimStreamWriter, SplitWritesStayWithinTheLimit)
{
    Batches batches(0, 4);
    StreamWriter writer(batches.shaper(), WhenFull::DropFrames, false);
    FakeLink link;
    const OutgoingBatch& batch = batches.frames(0, 20);
    const WriteOutcome outcome = writer.write(batch, link);

    EXPECT_EQ(outcome.framesWritten, 20u);
    // The form with four iterators also compares the lengths, so missing bytes at the end are
    // caught.
    EXPECT_TRUE(std::equal(link.wire.begin(), link.wire.end(), batch.bytes().begin(), batch.bytes().end()));
    // 180 bytes in pieces of 4 make 45 writes; more than that means some pieces were shorter than
    // the limit.
    EXPECT_GT(link.writeSizes.size(), 20u * SampleFrame::kSize / 4);
    for (std::size_t size : link.writeSizes) EXPECT_LE(size, 4u);
}

TEST(BoxsimStreamWriter, WaitModeDeliversEverythingToASlowReader)
{
    Batches batches;
    StreamWriter writer(batches.shaper(), WhenFull::Wait, false);
    FakeLink link;
    link.room = 10;
    // Seven bytes per wait is less than a frame, so the writer has to resume at changing places
    // inside frames.
    link.onWait = [](FakeLink& l) { l.room += 7; };

    const WriteOutcome outcome = writer.write(batches.frames(0, 30), link);
    EXPECT_EQ(outcome.framesWritten, 30u);
    EXPECT_EQ(outcome.framesDropped, 0u);
    const std::vector<std::uint16_t> counters = countersOnWire(link.wire, 0);
    ASSERT_EQ(counters.size(), 30u);
    EXPECT_EQ(counters.back(), 29);
}

TEST(BoxsimStreamWriter, WaitModeGivesUpWhenStopped)
{
    Batches batches;
    int asked = 0;
    // Says stop from the fourth call on. Nothing makes room on this link, so the write can end
    // only through this callback.
    StreamWriter writer(batches.shaper(), WhenFull::Wait, false, [&] { return ++asked > 3; });
    FakeLink link;
    link.room = 12;

    const WriteOutcome outcome = writer.write(batches.frames(0, 10), link);
    // The 12 bytes are frame 0 and the first 3 bytes of frame 1.
    EXPECT_EQ(outcome.bytesWritten, 12u);
    EXPECT_LT(outcome.framesWritten, 10u);
}

TEST(BoxsimStreamWriter, ReaderGoneMidwayKeepsNoTail)
{
    Batches batches;
    StreamWriter writer(batches.shaper(), WhenFull::DropFrames, false);
    FakeLink link;
    link.room = 22;
    link.goneWhenFull = true;

    WriteOutcome outcome = writer.write(batches.frames(0, 5), link);
    // Ran out of room inside frame 2: that frame's tail is held back for now.
    EXPECT_FALSE(outcome.readerGone);
    EXPECT_EQ(outcome.framesWritten, 3u);

    outcome = writer.write(batches.frames(5, 5), link);
    // The first batch used up the room, so the next attempt to write meets -1. The 5 bytes held
    // for frame 2 go with the reader they were meant for.
    EXPECT_TRUE(outcome.readerGone);
    EXPECT_EQ(outcome.framesWritten, 0u);
    EXPECT_EQ(writer.heldBackBytes(), 0u);
}

TEST(BoxsimStreamWriter, ResetForgetsTheTailOfTheLastReader)
{
    Batches batches;
    StreamWriter writer(batches.shaper(), WhenFull::DropFrames, false);
    FakeLink first;
    first.room = 13;
    writer.write(batches.frames(0, 3), first);
    ASSERT_EQ(writer.heldBackBytes(), 5u);

    // Without this the second reader's stream would open with the last 5 bytes of frame 1, because
    // 13 bytes of room end 4 bytes into that frame.
    writer.reset();
    FakeLink second;
    writer.write(batches.frames(3, 2), second);
    const std::vector<std::uint16_t> counters = countersOnWire(second.wire, 0);
    EXPECT_EQ(counters, (std::vector<std::uint16_t>{3, 4}));
}

}  // namespace
}  // namespace tramilo::boxsim
