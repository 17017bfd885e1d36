#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "protocol/counter_pattern.h"
#include "acquisition/sample_ring.h"
#include "protocol/serial_frame_scanner.h"
#include "support/memory_byte_source.h"

namespace tramilo {
namespace {

using testing::MemoryByteSource;
using testing::serialBytes;

constexpr int kAll = std::numeric_limits<int>::max();

// Frames of a box that started at startUs, one every periodUs, with readings from a rule.
std::vector<RawSample> boxFrames(int count, std::uint32_t startUs, std::uint32_t periodUs,
                                 const std::function<RawSample(int)>& readings)
{
    std::vector<RawSample> frames;
    for (int i = 0; i < count; ++i) {
        RawSample s = readings(i);
        s.timeUs = startUs + static_cast<std::uint32_t>(i) * periodUs;
        frames.push_back(s);
    }
    return frames;
}

RawSample counter(int i)
{
    return RawSample{counter_pattern::ch1(i), counter_pattern::ch2(i), 0};
}

std::vector<RawSample> drain(SampleRing& ring)
{
    std::vector<RawSample> out;
    while (auto s = ring.pop()) out.push_back(*s);
    return out;
}

// Runs steps until the source has nothing left that could make a frame.
std::vector<RawSample> scanAll(MemoryByteSource& source, SerialFrameScanner& scanner)
{
    auto ring = SampleRing::create();
    std::vector<RawSample> out;
    for (int guard = 0; guard < 10000; ++guard) {
        const int before = source.queuedBytes();
        scanner.step(source, *ring, kAll);
        auto got = drain(*ring);
        out.insert(out.end(), got.begin(), got.end());
        if (source.queuedBytes() == before && got.empty() && before < 64) break;
    }
    return out;
}

std::vector<RawSample> tail(const std::vector<RawSample>& v, std::size_t from)
{
    return {v.begin() + static_cast<long>(from), v.end()};
}

// One row: a stream that starts somewhere, and from which frame on everything must come through.
struct SearchCase {
    std::string name;
    std::vector<RawSample> frames;
    int skipBytes;    // the stream starts this many bytes into the first frame
    int firstKept;    // index of the first frame that must be pushed

    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class SerialSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SerialSearch, LocksOntoTheTrueBoundaryAndLosesNothingAfterIt)
{
    const auto& c = GetParam();
    auto bytes = serialBytes(c.frames);
    bytes.erase(bytes.begin(), bytes.begin() + c.skipBytes);
    MemoryByteSource source;
    source.append(bytes);
    SerialFrameScanner scanner;

    EXPECT_EQ(scanAll(source, scanner), tail(c.frames, static_cast<std::size_t>(c.firstKept)));
    EXPECT_TRUE(scanner.synced());
}

std::vector<SearchCase> searchCases()
{
    std::vector<SearchCase> cases;
    cases.push_back({"WholeFirstFrame", boxFrames(40, 10000, 500, counter), 0, 0});
    // The first 'U' is the 6th byte: the partial frame before it is no frame.
    cases.push_back({"StartsMidFrame", boxFrames(40, 10000, 500, counter), 3, 1});
    // Bytes 10 55 00 00: the search meets a 'U' at the second byte first.
    cases.push_back({"UInLowTimeStampByte", boxFrames(40, 0x5510, 500, counter), 0, 0});
    // The fourth time-stamp byte is 0x55 for 16.8 s: every frame has a 'U' 5 bytes
    // before its sync, and flat readings make that false boundary look regular.
    cases.push_back({"FlatReadingsUnderConstantUTimeStampByte",
                     boxFrames(60, 0x55000000, 500, [](int) { return RawSample{512, 300, 0}; }), 0, 0});
    cases.push_back({"CounterUnderConstantUTimeStampByte", boxFrames(60, 0x55000000, 500, counter), 0, 0});
    // The third byte is 0x55 for 65 ms; the false frame then reads channel 1 as time.
    cases.push_back({"SlowRampUnderConstantUThirdByte",
                     boxFrames(60, 0x00550000, 500,
                               [](int i) { return RawSample{static_cast<std::uint16_t>(200 + i / 3), 700, 0}; }),
                     0, 0});
    // Readings whose high byte is 0x55 for 256 frames put a second column of
    // 'U' one byte (channel 2) or three bytes (channel 1) before the sync byte.
    cases.push_back({"ChannelTwoHighByteU", boxFrames(40, 10000, 50, [](int i) { return counter(0xAA00 + i); }), 0, 0});
    cases.push_back({"ChannelOneHighByteU", boxFrames(40, 10000, 50, [](int i) { return counter(0x5500 + i); }), 0, 0});
    cases.push_back({"AcrossTheCounterWrap", boxFrames(40, 0xFFFFF000u, 500, counter), 5, 1});
    cases.push_back({"BoxRunningTenTimesFast", boxFrames(40, 77, 50, counter), 0, 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, SerialSearch, ::testing::ValuesIn(searchCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SerialFrameScanner, TimeStampsThatDoNotAdvanceAreNoBoundary)
{
    // Sync bytes every 9 bytes but a frozen time stamp: no box sends that.
    const auto frames = boxFrames(20, 123456, 0, counter);
    MemoryByteSource source;
    source.append(serialBytes(frames));
    SerialFrameScanner scanner;
    EXPECT_TRUE(scanAll(source, scanner).empty());
    EXPECT_FALSE(scanner.synced());
}

class SyncedScanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.append(serialBytes(boxFrames(4, 1000, 500, counter)));
        scanner.step(source, *ring, kAll);
        ASSERT_TRUE(scanner.synced());
        ASSERT_EQ(drain(*ring).size(), 4u);
    }

    MemoryByteSource source;
    SerialFrameScanner scanner;
    std::unique_ptr<SampleRing> ring = SampleRing::create();
};

TEST_F(SyncedScanner, DamagedFrameDropsTheRestOfItsBlockAndSearchesAgain)
{
    auto block = boxFrames(20, 3000, 500, counter);
    auto bytes = serialBytes(block);
    bytes[6 * 9 + 8] = 0xAA;  // the 7th frame's sync byte
    source.append(bytes);
    const auto result = scanner.step(source, *ring, kAll);
    EXPECT_EQ(result.pushed, 6);
    EXPECT_EQ(drain(*ring), std::vector<RawSample>(block.begin(), block.begin() + 6));
    EXPECT_FALSE(scanner.synced());

    const auto after = boxFrames(10, 13000, 500, counter);
    source.append(serialBytes(after));
    EXPECT_EQ(scanAll(source, scanner), after);
}

TEST_F(SyncedScanner, BlockTakesAtMost113FramesAndLeavesTheRestQueued)
{
    auto bytes = serialBytes(boxFrames(600, 3000, 500, counter));
    bytes.resize(5000);
    source.append(bytes);
    EXPECT_EQ(scanner.step(source, *ring, kAll).pushed, 113);
    EXPECT_EQ(source.queuedBytes(), 5000 - 113 * 9);
}

TEST_F(SyncedScanner, PartialFrameWaitsForItsEnd)
{
    auto bytes = serialBytes(boxFrames(3, 3000, 500, counter));
    source.append(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 13));
    EXPECT_EQ(scanner.step(source, *ring, kAll).pushed, 1);
    source.append(std::vector<std::uint8_t>(bytes.begin() + 13, bytes.end()));
    EXPECT_EQ(scanner.step(source, *ring, kAll).pushed, 2);
    EXPECT_EQ(drain(*ring).back().timeUs, 4000u);
}

TEST_F(SyncedScanner, BoxRestartIsFollowed)
{
    // Time stamps jump back once when the box resets; the sync bytes stay in place.
    auto frames = boxFrames(10, 90000, 500, counter);
    const auto restarted = boxFrames(10, 0, 500, counter);
    frames.insert(frames.end(), restarted.begin(), restarted.end());
    source.append(serialBytes(frames));
    EXPECT_EQ(scanAll(source, scanner), frames);
    EXPECT_TRUE(scanner.synced());
}

TEST_F(SyncedScanner, PushLimitDropsTheFramesBeyondIt)
{
    source.append(serialBytes(boxFrames(10, 3000, 500, counter)));
    EXPECT_EQ(scanner.step(source, *ring, 1).pushed, 1);
    EXPECT_EQ(ring->fillLevel(), 1);
}

TEST(SerialFrameScanner, FirstSearchWithPushLimitPushesOneFrame)
{
    MemoryByteSource source;
    source.append(serialBytes(boxFrames(30, 3000, 500, counter)));
    SerialFrameScanner scanner;
    auto ring = SampleRing::create();
    EXPECT_EQ(scanner.step(source, *ring, 1).pushed, 1);
    EXPECT_EQ(ring->pop()->timeUs, 3000u);
}

// Serial bytes of counter frames first .. first + count - 1, one every 500 µs.
std::vector<std::uint8_t> framesFrom(int first, int count)
{
    auto frames = boxFrames(count, 1000 + 500 * static_cast<std::uint32_t>(first), 500,
                            [first](int i) { return counter(first + i); });
    return serialBytes(frames);
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row: chunks that reach the port one after another, each read to its end
// before the next arrives (which fixes where blocks begin), and the counts the
// scanner must end with.
struct CountCase {
    std::string name;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::uint64_t frames;
    std::uint64_t resyncs;
    std::uint64_t discarded;

    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class SerialScannerCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SerialScannerCounts, CountFramesResyncsAndDroppedBytes)
{
    const auto& c = GetParam();
    MemoryByteSource source;
    SerialFrameScanner scanner;
    std::size_t pushed = 0;
    for (const auto& chunk : c.chunks) {
        source.append(chunk);
        pushed += scanAll(source, scanner).size();
    }
    EXPECT_EQ(scanner.counts().frames, c.frames);
    EXPECT_EQ(pushed, c.frames) << "every frame counted is a frame pushed";
    EXPECT_EQ(scanner.counts().resyncs, c.resyncs);
    EXPECT_EQ(scanner.counts().discardedBytes, c.discarded);
}

std::vector<CountCase> countCases()
{
    std::vector<CountCase> cases;
    cases.push_back({"Clean", {framesFrom(0, 30)}, 30, 0, 0});
    // Reading began inside the first frame: its cut end is not counted.
    auto cut = framesFrom(0, 30);
    cut.erase(cut.begin(), cut.begin() + 5);
    cases.push_back({"StartingInsideAFrame", {cut}, 29, 0, 0});
    // The first reads took the first frame in pieces, before its sync byte had
    // come: the search keeps them, and the frame is whole once the rest is read.
    const auto whole = framesFrom(0, 30);
    for (const int split : {1, 5, 8}) {
        cases.push_back({"FirstFrameSplitAfterByte" + std::to_string(split),
                         {std::vector<std::uint8_t>(whole.begin(), whole.begin() + split),
                          std::vector<std::uint8_t>(whole.begin() + split, whole.end())},
                         30,
                         0,
                         0});
    }
    // Noise with no sync byte, then a frame cut after its fifth byte: the noise
    // goes, the frame stays.
    cases.push_back({"NoiseThenFirstFrameInPieces",
                     {joined(std::vector<std::uint8_t>(20, 0x11), std::vector<std::uint8_t>(whole.begin(), whole.begin() + 5)),
                      std::vector<std::uint8_t>(whole.begin() + 5, whole.end())},
                     30,
                     0,
                     20 - DecoderCounts::kFirstFrameGrace});
    // More than a frame's worth before the first boundary is counted, beyond that frame.
    cases.push_back({"NoiseBeforeTheFirstFrame", {joined(std::vector<std::uint8_t>(20, 0x11), framesFrom(0, 30))}, 30,
                     0, 20 - DecoderCounts::kFirstFrameGrace});
    // The 7th frame of a block lacks its sync byte: it and the 13 after it go.
    auto damaged = framesFrom(4, 20);
    damaged[6 * 9 + 8] = 0xAA;
    cases.push_back({"DamagedSyncByteInABlock", {framesFrom(0, 4), damaged, framesFrom(24, 10)}, 20, 1, 14 * 9});
    // Three bytes slip every frame of the block after them: the block is dropped,
    // and the search drops what is left of the slipped stream, all 93 bytes.
    cases.push_back({"GarbageBetweenFrames",
                     {framesFrom(0, 4), joined({0x11, 0x22, 0x33}, framesFrom(4, 10)), framesFrom(14, 10)},
                     14,
                     1,
                     93});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, SerialScannerCounts, ::testing::ValuesIn(countCases()),
                         [](const auto& info) { return info.param.name; });

TEST(SerialFrameScanner, DiscardThrowsAwayAtMostOneChunk)
{
    MemoryByteSource source;
    source.append(std::vector<std::uint8_t>(5000, 0x11));
    SerialFrameScanner scanner;
    EXPECT_TRUE(scanner.discardQueued(source));
    EXPECT_EQ(source.queuedBytes(), 5000 - SerialFrameScanner::kDiscardChunk);
}

TEST(SerialFrameScanner, DeviceFailureIsReportedAndPushesNothing)
{
    MemoryByteSource source;
    source.append(serialBytes(boxFrames(30, 3000, 500, counter)));
    source.fail();
    SerialFrameScanner scanner;
    auto ring = SampleRing::create();
    EXPECT_FALSE(scanner.discardQueued(source));
    EXPECT_TRUE(scanner.step(source, *ring, kAll).deviceFailed);
    EXPECT_EQ(ring->fillLevel(), 0);
}

}  // namespace
}  // namespace tramilo
