/*
 * Checks that a frame's time stamp, readings and wire bytes follow from the settings and the frame
 * number alone. The generators are const and are asked for frames in any order, so no test has to
 * produce the earlier frames first. sample gives the values of frame n, encode writes them in the
 * chosen wire form, and the decoders of SampleFrame turn the bytes back for comparison. Tables of
 * cases cover the arithmetic that is easy to get wrong: clock wrap, restart, rounding, clipping
 * and the edges of a wave's period.
 */
#include "boxsim/frame_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

#include "boxsim/options.h"
#include "protocol/counter_pattern.h"
#include "protocol/sample_frame.h"

namespace tramilo::boxsim {
namespace {

// One row of the stamp table. The step is a double because a period need not be a whole number of
// microseconds, a restartAfter of 0 means no restart, and expected is the stamp after wrapping to
// 32 bits.
struct StampCase {
    const char* name;
    double stepUs;
    std::uint32_t startUs;
    std::uint64_t restartAfter;
    std::uint64_t n;
    std::uint32_t expected;
};

// googletest finds this overload through the namespace of its argument, so it has to stay beside
// StampCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxsimTimeStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(BoxsimTimeStamps, FollowFrameNumber)
{
    const StampCase& c = GetParam();
    GeneratorSettings settings;
    settings.stampStepUs = c.stepUs;
    settings.startTimeUs = c.startUs;
    settings.restartAfter = c.restartAfter;
    const FrameGenerator generator(settings, WireForm::Network);
    EXPECT_EQ(generator.timeStamp(c.n), c.expected);
    // The stamp inside the sample must agree with the one asked for directly, since other tests
    // use either.
    EXPECT_EQ(generator.sample(c.n).timeUs, c.expected);
}

// Expected stamps are start + step * count, modulo 2^32, where count is n before the restart and n
// - restartAfter from it on. Starting at 0xFFFFFF00, 256 below the top, one step of 500 gives 244.
// With a restart at 10, frame 25 counts 15 steps, 7500 µs; restarting every 10 frames would give
// only 2500.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxsimTimeStamps,
    ::testing::Values(
        StampCase{"FirstFrameAtStart", 500, 0, 0, 0, 0},
        StampCase{"NominalPeriod", 500, 0, 0, 3, 1500},
        StampCase{"OffsetStart", 500, 1000, 0, 2, 2000},
        StampCase{"FastBox", 450, 0, 0, 1000, 450000},
        // 3 frames of a third of a millisecond make exactly one: nothing lost to rounding.
        StampCase{"FractionalStepHasNoDrift", 1000.0 / 3.0, 0, 0, 3'000'000, 1'000'000'000},
        StampCase{"TimeScaleMultipliesStep", 500.0 * 100, 0, 0, 10, 500000},
        StampCase{"WrapsFromStartNearTop", 500, 0xFFFFFF00u, 0, 1, 244},
        // 8589935 frames of 500 µs is 204 µs past 2^32.
        StampCase{"WrapsAfterLongRun", 500, 0, 0, 8'589'935, 204},
        StampCase{"WrapsManyTimesWithTimeScale", 500.0 * 1e6, 0, 0, 100'000,
                  static_cast<std::uint32_t>(50'000'000'000'000ull % 4'294'967'296ull)},
        StampCase{"BeforeRestart", 500, 7, 10, 9, 7 + 4500},
        StampCase{"RestartJumpsBackToStart", 500, 7, 10, 10, 7},
        StampCase{"AfterRestartCountsOn", 500, 7, 10, 12, 7 + 1000},
        StampCase{"RestartHappensOnce", 500, 7, 10, 25, 7 + 7500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxsimFrameGenerator, CounterFollowsFrameNumberAcrossItsWrap)
{
    GeneratorSettings settings;
    settings.signal = Signal::Counter;
    const FrameGenerator generator(settings, WireForm::Serial);

    std::uint16_t previous = generator.sample(65530).raw1;
    EXPECT_EQ(previous, 65530);
    // The counter runs from 65531 to 65535 and then from 0 to 8, so follows has to accept the step
    // from 65535 to 0.
    for (std::uint64_t n = 65531; n < 65545; ++n) {
        const RawSample s = generator.sample(n);
        EXPECT_TRUE(counter_pattern::matches(s.raw1, s.raw2)) << "frame " << n;
        EXPECT_TRUE(counter_pattern::follows(previous, s.raw1)) << "frame " << n;
        previous = s.raw1;
    }
    // Frame 65541 keeps only its low 16 bits, 5, and the second channel carries the complement,
    // 65530.
    EXPECT_EQ(generator.sample(65536 + 5).raw1, 5);
    EXPECT_EQ(generator.sample(65536 + 5).raw2, 0xFFFF - 5);
}

TEST(BoxsimFrameGenerator, CounterPatternRejectsNeighbours)
{
    // What a receiver relies on: a frame read one byte off, or a skipped or
    // repeated frame, does not pass.
    EXPECT_FALSE(counter_pattern::matches(0x1234, 0x1234));
    // The complement of 0x1234 is 0xEDCB and this passes 0xEDCA, a miss by one. The cast is needed
    // because ~ works on an int and would give a negative value.
    EXPECT_FALSE(counter_pattern::matches(0x1234, static_cast<std::uint16_t>(~0x1235)));
    EXPECT_FALSE(counter_pattern::follows(10, 12));
    EXPECT_FALSE(counter_pattern::follows(10, 10));
    EXPECT_TRUE(counter_pattern::follows(65535, 0));
}

TEST(BoxsimFrameGenerator, CounterKeepsCountingThroughRestart)
{
    GeneratorSettings settings;
    settings.signal = Signal::Counter;
    settings.restartAfter = 4;
    const FrameGenerator generator(settings, WireForm::Network);
    // Frame 4 is the first after the restart: its stamp is back at the start time while its
    // counter goes on, so a clock jump does not look like lost frames.
    EXPECT_EQ(generator.sample(4).timeUs, 0u);
    EXPECT_EQ(generator.sample(4).raw1, 4);
}

TEST(BoxsimFrameGenerator, SineIsAFunctionOfTheTimeStamp)
{
    // The readings swing 400 either side of 512. At 1 Hz the peak comes a quarter period in, at
    // 250,000 µs, and the trough at 750,000; at 5 Hz the period is 200,000 µs, so they come at
    // 50,000 and 150,000.
    EXPECT_EQ(sineReading(1.0, 0), 512);
    EXPECT_EQ(sineReading(1.0, 250'000), 912);
    EXPECT_EQ(sineReading(1.0, 750'000), 112);
    EXPECT_EQ(sineReading(5.0, 50'000), 912);
    EXPECT_EQ(sineReading(5.0, 150'000), 112);

    GeneratorSettings settings;
    settings.startTimeUs = 0xFFFF0000u;  // across the clock's wrap too
    const FrameGenerator generator(settings, WireForm::Network);
    for (std::uint64_t n = 0; n < 4000; n += 7) {
        const RawSample s = generator.sample(n);
        // Expected values come from the wrapped stamp, not from the time elapsed. 2^32 µs is no
        // whole number of seconds, so the 1 Hz sine jumps at the wrap and the two would disagree
        // from there on.
        EXPECT_EQ(s.raw1, sineReading(1.0, s.timeUs));
        EXPECT_EQ(s.raw2, sineReading(5.0, s.timeUs));
        EXPECT_GE(s.raw1, 112);
        EXPECT_LE(s.raw1, 912);
    }
}

struct ConstantCase {
    const char* name;
    std::optional<std::uint16_t> reading;  // nothing: the generator's default
    std::uint16_t expected;
};

void PrintTo(const ConstantCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxsimConstantSignal : public ::testing::TestWithParam<ConstantCase> {};

// The reading reaches the wire untouched on both channels, however long the
// box runs and whatever its clock does, while the time stamps go on as usual.
TEST_P(BoxsimConstantSignal, SendsTheSameReadingInEveryFrame)
{
    GeneratorSettings settings;
    settings.signal = Signal::Constant;
    // This tests whether a reading is present, not its value, so the Zero case does set 0 and only
    // nullopt leaves the default in place.
    if (GetParam().reading) settings.constantReading = *GetParam().reading;
    settings.startTimeUs = 0xFFFFF000u;  // the clock wraps after 9 frames
    settings.restartAfter = 3000;
    const FrameGenerator generator(settings, WireForm::Network);

    // Picked around the events: 8 and 9 lie either side of the clock wrap, 2999 to 3001 straddle
    // the restart, and 200,000 stands for a long run.
    for (std::uint64_t n : {0u, 1u, 8u, 9u, 2999u, 3000u, 3001u, 200'000u}) {
        std::array<std::uint8_t, SampleFrame::kSize> frame{};
        generator.encode(n, frame.data());
        const RawSample s = SampleFrame::decodeNetwork(frame.data());
        EXPECT_EQ(s.raw1, GetParam().expected) << "frame " << n;
        EXPECT_EQ(s.raw2, GetParam().expected) << "frame " << n;
        EXPECT_EQ(s.timeUs, generator.timeStamp(n)) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, BoxsimConstantSignal,
    ::testing::Values(ConstantCase{"MidScaleByDefault", std::nullopt, 512}, ConstantCase{"Zero", 0, 0},
                      // Past the sine's 10-bit range: nothing clips it to what a sine may send.
                      ConstantCase{"FullSixteenBits", 65535, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// Ties a wire form to the place of its sync byte and to the decoder that reads it, so the same
// test bodies serve both forms.
struct FormCase {
    WireForm form;
    std::size_t syncOffset;
    RawSample (*decode)(const std::uint8_t*);
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << (c.form == WireForm::Serial ? "serial" : "network");
}

class BoxsimFrameForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(BoxsimFrameForms, EncodeWithSyncInItsPlace)
{
    const FormCase& c = GetParam();
    GeneratorSettings settings;
    settings.signal = Signal::Counter;
    // The bytes of the start time differ from one another, as do those of frame number 0x1A2B,
    // which helps a swapped byte order show up in the decoded sample.
    settings.startTimeUs = 0x01020304;
    const FrameGenerator generator(settings, c.form);

    std::array<std::uint8_t, SampleFrame::kSize> frame{};
    generator.encode(0x1A2B, frame.data());
    EXPECT_EQ(frame[c.syncOffset], SampleFrame::kSync);
    EXPECT_EQ(c.decode(frame.data()), generator.sample(0x1A2B));
    EXPECT_EQ(generator.syncOffset(), c.syncOffset);
}

TEST_P(BoxsimFrameForms, DamageEveryNthSyncAndNothingElse)
{
    const FormCase& c = GetParam();
    GeneratorSettings clean;
    clean.signal = Signal::Counter;
    GeneratorSettings damaging = clean;
    // Copied from the clean settings so that the two generators differ in nothing but the damage.
    damaging.damageSyncEvery = 3;
    const FrameGenerator good(clean, c.form);
    const FrameGenerator bad(damaging, c.form);

    for (std::uint64_t n = 0; n < 12; ++n) {
        std::array<std::uint8_t, SampleFrame::kSize> expected{};
        std::array<std::uint8_t, SampleFrame::kSize> actual{};
        good.encode(n, expected.data());
        bad.encode(n, actual.data());
        const bool damaged = n % 3 == 2;  // the 3rd, 6th, 9th... frame
        EXPECT_EQ(bad.syncDamaged(n), damaged) << "frame " << n;
        // Only this byte of the good frame is replaced before the whole frames are compared, so
        // damage to any other byte, or to a frame syncDamaged does not report, fails.
        if (damaged) expected[c.syncOffset] = kDamagedSync;
        EXPECT_EQ(actual, expected) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BoxsimFrameForms,
                         ::testing::Values(FormCase{WireForm::Serial, 8, &SampleFrame::decodeSerial},
                                           FormCase{WireForm::Network, 0, &SampleFrame::decodeNetwork}),
                         [](const auto& info) {
                             // googletest takes only letters, digits and underscores in these
                             // names, and they must be unique within the suite.
                             return std::string(info.param.form == WireForm::Serial ? "Serial" : "Network");
                         });

TEST(BoxsimFrameGenerator, SyncInTimestampPutsSyncLookalikesInTheStamp)
{
    const CommandLine cl = parseCommandLine({"--sync-in-timestamp"});
    // Stops here on a parse error, as the options would then say nothing about the flag.
    ASSERT_EQ(cl.error, "");
    const FrameGenerator generator(cl.options.generatorSettings(), WireForm::Network);

    // Stamp bytes 2 and 3 of the early frames are 'U' in network form (bytes 3 and 4).
    for (std::uint64_t n : {0u, 1u, 100u}) {
        std::array<std::uint8_t, SampleFrame::kSize> frame{};
        generator.encode(n, frame.data());
        EXPECT_EQ(frame[3], SampleFrame::kSync) << "frame " << n;
        EXPECT_EQ(frame[4], SampleFrame::kSync) << "frame " << n;
    }

    // A start time of the user's own wins.
    const CommandLine own = parseCommandLine({"--sync-in-timestamp", "--start-time-us", "5"});
    ASSERT_EQ(own.error, "");
    EXPECT_EQ(own.options.generatorSettings().startTimeUs, 5u);
}

}  // namespace
}  // namespace tramilo::boxsim

namespace tramilo::boxsim {
namespace {

// One point on a wave: the reading expected from the given shape and channel wave at timeUs, after
// clipping to 0 to 1023.
struct WaveCase {
    const char* name;
    WaveShape shape;
    ChannelWave wave;
    std::uint32_t timeUs;
    std::uint16_t reading;
};

class BoxsimWaveShapes : public ::testing::TestWithParam<WaveCase> {};

TEST_P(BoxsimWaveShapes, ReadAtTheirTimeStamp)
{
    const WaveCase& c = GetParam();
    EXPECT_EQ(waveReading(c.shape, c.wave, c.timeUs), c.reading);
}

// The members act as frequency, swing, middle and duty. This one switches between 400 + 300 = 700
// and 400 - 300 = 100.
constexpr ChannelWave kSquare{50.0, 300.0, 400.0, 0.25};  // 20 ms, high for 5 ms
// A period of 100 ms. It climbs from 500 to 950 in the first 25 ms, so 12.5 ms gives 500 + 225 =
// 725, and it reaches 50 at 75 ms.
constexpr ChannelWave kTriangle{10.0, 450.0, 500.0};
// A period of 10 ms, with the peak of 400 at 2.5 ms and the trough of 200 at 7.5 ms.
constexpr ChannelWave kSine{100.0, 100.0, 300.0};

// The square's edges belong to what follows them: 4999 µs is still high, 5000 is low, and 20000
// opens the next period. The last two cases would reach 512 + 800 = 1312 and 512 - 800 = -288, and
// are held at 1023 and 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BoxsimWaveShapes,
    ::testing::Values(WaveCase{"SquareStartsHigh", WaveShape::kSquare, kSquare, 0, 700},
                      WaveCase{"SquareHighToTheDuty", WaveShape::kSquare, kSquare, 4999, 700},
                      WaveCase{"SquareLowFromTheDuty", WaveShape::kSquare, kSquare, 5000, 100},
                      WaveCase{"SquareLowToThePeriod", WaveShape::kSquare, kSquare, 19999, 100},
                      WaveCase{"SquareNextPeriod", WaveShape::kSquare, kSquare, 20000, 700},
                      WaveCase{"TriangleStartsInTheMiddle", WaveShape::kTriangle, kTriangle, 0, 500},
                      WaveCase{"TriangleHalfwayUp", WaveShape::kTriangle, kTriangle, 12500, 725},
                      WaveCase{"TrianglePeak", WaveShape::kTriangle, kTriangle, 25000, 950},
                      WaveCase{"TriangleMiddleGoingDown", WaveShape::kTriangle, kTriangle, 50000, 500},
                      WaveCase{"TriangleTrough", WaveShape::kTriangle, kTriangle, 75000, 50},
                      WaveCase{"SinePeak", WaveShape::kSine, kSine, 2500, 400},
                      WaveCase{"SineTrough", WaveShape::kSine, kSine, 7500, 200},
                      WaveCase{"ClippedAtFullScale", WaveShape::kSquare, ChannelWave{1.0, 800.0, 512.0}, 0, 1023},
                      WaveCase{"ClippedAtZero", WaveShape::kSquare, ChannelWave{1.0, 800.0, 512.0}, 600'000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each channel its own wave, both of the one shape.
TEST(BoxsimFrameGenerator, EachChannelSendsItsOwnWave)
{
    GeneratorSettings settings;
    settings.shape = WaveShape::kTriangle;
    // The first wave feeds raw1 and the second raw2. The signal setting keeps its default, under
    // which the shape and waves are what is sent.
    settings.waves = {kTriangle, ChannelWave{20.0, 100.0, 200.0}};
    settings.stampStepUs = 500.0;
    const FrameGenerator generator(settings, WireForm::Network);
    const RawSample s = generator.sample(25);  // 12.5 ms: a peak of the 20 Hz triangle
    // The 10 Hz triangle is halfway up at 12.5 ms, while the 20 Hz one has a 50 ms period and is
    // at its peak, 200 + 100. Swapped or shared waves would change at least one of the readings.
    EXPECT_EQ(s.raw1, 725);
    EXPECT_EQ(s.raw2, 300);
}

}  // namespace
}  // namespace tramilo::boxsim
