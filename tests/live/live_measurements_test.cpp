#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

// Every allocation of this program is counted (the benchmarks' counting
// operators, every form of new, are linked into it), so that a test can say
// that taking and measuring frames allocates nothing.
#include "counting_allocator.h"
#include "live/live_measurements.h"
#include "live/live_session.h"
#include "live/sweep_queue_feed.h"
#include "scripted_link.h"
#include "support/fake_devices.h"

namespace tramilo {
namespace {

using Clock = LiveMeasurements::Clock;
using test::ScriptedLink;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The box: channel 1 a sine or a square of the box's own time, channel 2 a
// steady 300. Its stamps can restart or jump.
struct Box {
    enum class Shape { kSine, kSquare };
    Shape shape = Shape::kSine;
    double frequency = 50.0;
    double duty = 0.5;
    std::uint32_t stampUs = 1000;

    RawSample next()
    {
        const std::uint32_t us = stampUs - 1000;
        double v = 0.0;
        if (shape == Shape::kSine) {
            v = std::round(512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * frequency * us * 1e-6));
        } else {
            // In whole µs, so that every edge falls on the same sample of its period.
            const auto periodUs = static_cast<std::uint32_t>(std::lround(1e6 / frequency));
            v = us % periodUs < duty * periodUs ? 912.0 : 112.0;
        }
        const RawSample f{static_cast<std::uint16_t>(v), 300, stampUs};
        stampUs += kNominalPeriodUs;
        return f;
    }
};

ChannelSettings channel(double gain, double offset)
{
    ChannelSettings c;
    c.gain = gain;
    c.offset = offset;
    return c;
}

// A scripted link, its box, the measurements on their own subscription and
// the caller's clock, stepped a quarter of a second per update.
struct Bench {
    explicit Bench(std::size_t queueFrames = LiveMeasurements::kQueueFrames)
    {
        link.signal = [this](long) { return box.next(); };
        link.connect(SourceKind::Serial, 1);
        link.setRunning(true);
        measurements->setChannels(channel(0.01, 12.0), channel(2.0, 0.0));
        EXPECT_TRUE(measurements->feed().attach(link, queueFrames));
    }

    void send(double seconds)
    {
        const int frames = static_cast<int>(std::lround(seconds * kSamplesPerSecond));
        for (int sent = 0; sent < frames; sent += 500) link.send(std::min(500, frames - sent), now);
    }
    bool update(const SweepTrigger* sweep = nullptr)
    {
        now += LiveMeasurements::kUpdatePeriod;
        return measurements->update(now, sweep);
    }
    const WaveformMeasurements& ch1() const { return measurements->values(0); }
    const WaveformMeasurements& ch2() const { return measurements->values(1); }

    Box box;
    ScriptedLink link;
    std::unique_ptr<LiveMeasurements> measurements = std::make_unique<LiveMeasurements>();
    Clock::time_point now{};
};

void expectFrequency(const WaveformMeasurements& m, double hz)
{
    ASSERT_TRUE(m[Measurement::kFrequency].defined()) << undefinedReason(m[Measurement::kFrequency].why);
    EXPECT_NEAR(m[Measurement::kFrequency].value, hz, hz * 1e-4);
}

struct Case {
    const char* name;
    std::size_t queueFrames;
    std::function<void(Bench&)> script;  // ends with the update whose values are checked
    int frames;                          // frames the values rest on
    double frequency;                    // channel 1; 0: undefined, for `why`
    Undefined why;
    double duty;  // NaN: not checked
    double mean;  // channel 1, converted; NaN: not checked
    double peakToPeak;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LiveMeasurementsTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveMeasurementsTest, MeasuresWhatTheChartShowsSinceTheLastBreak)
{
    const Case& c = GetParam();
    Bench bench(c.queueFrames);
    c.script(bench);

    EXPECT_EQ(bench.measurements->measuredFrames(), c.frames);
    const WaveformMeasurements& m = bench.ch1();
    if (c.frequency > 0.0) {
        expectFrequency(m, c.frequency);
        EXPECT_NEAR(m[Measurement::kPeriod].value, 1.0 / c.frequency, 1e-4 / c.frequency);
    } else {
        EXPECT_EQ(m[Measurement::kFrequency].why, c.why);
        EXPECT_EQ(m[Measurement::kPeriod].why, c.why);
        EXPECT_EQ(m[Measurement::kDutyCycle].why, c.why);
    }
    if (!std::isnan(c.duty)) {
        ASSERT_TRUE(m[Measurement::kDutyCycle].defined());
        EXPECT_NEAR(m[Measurement::kDutyCycle].value, c.duty, 0.005);
    }
    // One raw step of channel 1 is 0.01 after conversion.
    if (!std::isnan(c.mean)) {
        EXPECT_NEAR(m[Measurement::kMean].value, c.mean, 0.01);
    }
    if (!std::isnan(c.peakToPeak)) {
        EXPECT_NEAR(m[Measurement::kPeakToPeak].value, c.peakToPeak, 0.01);
    }

    // Channel 2 is steady: its own gain, and no level to cross.
    if (c.frames > 0) {
        EXPECT_DOUBLE_EQ(bench.ch2()[Measurement::kMean].value, 600.0);
        EXPECT_EQ(bench.ch2()[Measurement::kFrequency].why, Undefined::kConstant);
    } else {
        EXPECT_EQ(bench.ch2()[Measurement::kMean].why, Undefined::kNoData);
    }
}

const Case kCases[] = {
    {"SineOverTheLast4s", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.send(5.0);
         ASSERT_TRUE(b.update());
     },
     kCaptureSamples, 50.0, Undefined::kNone, 0.5, 5.0, 8.0},
    {"SquareAtAQuarter", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.box.shape = Box::Shape::kSquare;
         b.box.frequency = 20.0;
         b.box.duty = 0.25;
         b.send(4.0);
         ASSERT_TRUE(b.update());
     },
     kCaptureSamples, 20.0, Undefined::kNone, 0.25, kNaN, 8.0},
    {"SquareAtSeventyPercent", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.box.shape = Box::Shape::kSquare;
         b.box.frequency = 10.0;
         b.box.duty = 0.7;
         b.send(4.0);
         ASSERT_TRUE(b.update());
     },
     kCaptureSamples, 10.0, Undefined::kNone, 0.7, kNaN, 8.0},
    {"BoxRestartMidWindow", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.send(2.0);
         b.box.stampUs = 1000;  // the box was reset: its clock starts again
         b.box.frequency = 20.0;
         b.send(1.5);
         ASSERT_TRUE(b.update());
     },
     3000, 20.0, Undefined::kNone, 0.5, 5.0, 8.0},
    {"QueueOverflowed", 4096,
     [](Bench& b) {
         b.send(2.0);
         ASSERT_TRUE(b.update());
         b.box.frequency = 20.0;
         b.send(2.5);  // 5000 frames into a queue of 4096: the last 904 are lost
         b.measurements->take();
         b.send(0.5);
         ASSERT_TRUE(b.update());
     },
     1000, 20.0, Undefined::kNone, 0.5, kNaN, 8.0},
    {"FramesMissingFromTheStamps", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.send(2.0);
         b.box.stampUs += 20'000;
         b.box.frequency = 20.0;
         b.send(1.0);
         ASSERT_TRUE(b.update());
     },
     2000, 20.0, Undefined::kNone, 0.5, kNaN, 8.0},
    {"FewerThanTwoPeriods", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.box.frequency = 1.0;
         b.send(1.5);
         ASSERT_TRUE(b.update());
     },
     3000, 0.0, Undefined::kFewerThanTwoPeriods, kNaN, kNaN, 8.0},
    {"NothingSent", LiveMeasurements::kQueueFrames, [](Bench& b) { ASSERT_TRUE(b.update()); }, 0, 0.0,
     Undefined::kNoData, kNaN, kNaN, kNaN},
    {"PauseFreezesThenStartsAgain", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.send(2.0);
         ASSERT_TRUE(b.update());
         b.measurements->setRunning(false);
         b.box.frequency = 20.0;
         b.send(1.0);
         EXPECT_FALSE(b.update());
         expectFrequency(b.ch1(), 50.0);
         EXPECT_EQ(b.measurements->measuredFrames(), 4000);
         b.measurements->setRunning(true);
         b.send(1.0);
         ASSERT_TRUE(b.update());
     },
     2000, 20.0, Undefined::kNone, 0.5, kNaN, 8.0},
    {"RazClearsAndStartsAgain", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.send(2.0);
         ASSERT_TRUE(b.update());
         b.measurements->clear();
         EXPECT_EQ(b.ch1()[Measurement::kMean].why, Undefined::kNoData);
         EXPECT_EQ(b.measurements->statistics(0).updates(), 0u);
         b.box.frequency = 20.0;
         b.send(1.0);
         ASSERT_TRUE(b.update());
     },
     2000, 20.0, Undefined::kNone, 0.5, kNaN, 8.0},
    {"NewGainAndOffsetFromTheNextUpdate", LiveMeasurements::kQueueFrames,
     [](Bench& b) {
         b.send(2.0);
         ASSERT_TRUE(b.update());
         b.measurements->setChannels(channel(0.02, 112.0), channel(2.0, 0.0));
         ASSERT_TRUE(b.update());  // no new frame: the same ones, converted anew
     },
     4000, 50.0, Undefined::kNone, 0.5, 8.0, 16.0},
};

INSTANTIATE_TEST_SUITE_P(Scripts, LiveMeasurementsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the trigger on, the sweep on show is measured, not the last 4 s: a
// single sweep of a 50 Hz sine stays on show while the box goes on at 20 Hz.
TEST(LiveMeasurementsSweep, MeasuresTheSweepOnShow)
{
    Bench bench;
    auto sweeps = std::make_unique<SweepTrigger>();
    Subscription triggerFeed;
    ASSERT_TRUE(triggerFeed.attach(bench.link, LiveMeasurements::kQueueFrames));
    TriggerSettings settings;
    settings.mode = TriggerMode::Normal;
    settings.level = 512.0;
    sweeps->configure(settings, ChannelSettings{}, ChannelSettings{});
    sweeps->restart();
    sweeps->arm(true);
    std::array<RawSample, 512> batch{};

    bench.send(5.0);
    feedSweeps(triggerFeed, *sweeps, batch);
    ASSERT_TRUE(sweeps->shownComplete());
    bench.box.frequency = 20.0;
    bench.send(4.5);
    feedSweeps(triggerFeed, *sweeps, batch);

    ASSERT_TRUE(bench.update(sweeps.get()));
    EXPECT_EQ(bench.measurements->measuredFrames(), SweepTrigger::kSweepFrames);
    expectFrequency(bench.ch1(), 50.0);
    // Off again: the last 4 s, all of them 20 Hz by now.
    ASSERT_TRUE(bench.update());
    EXPECT_EQ(bench.measurements->measuredFrames(), kCaptureSamples);
    expectFrequency(bench.ch1(), 20.0);
}

// Four updates a second whether the caller ticks often or its timer fires a
// little early; frames are taken at every call all the same.
TEST(LiveMeasurementsSchedule, MeasuresFourTimesASecond)
{
    Bench bench;
    const Clock::time_point t0{};
    using std::chrono::milliseconds;
    EXPECT_TRUE(bench.measurements->update(t0));
    bench.send(0.1);
    EXPECT_FALSE(bench.measurements->update(t0 + milliseconds(100)));
    EXPECT_EQ(bench.measurements->heldFrames(), 200);
    EXPECT_EQ(bench.measurements->measuredFrames(), 0);
    EXPECT_TRUE(bench.measurements->update(t0 + milliseconds(240)));
    EXPECT_EQ(bench.measurements->measuredFrames(), 200);
    EXPECT_FALSE(bench.measurements->update(t0 + milliseconds(400)));
    EXPECT_TRUE(bench.measurements->update(t0 + milliseconds(500)));
    // A caller that stopped for a while is not owed the updates it missed.
    EXPECT_TRUE(bench.measurements->update(t0 + milliseconds(5000)));
    EXPECT_FALSE(bench.measurements->update(t0 + milliseconds(5100)));
}

// Statistics over a run whose frequency changes, then reset on their own.
TEST(LiveMeasurementsStatistics, FollowTheUpdatesUntilReset)
{
    Bench bench;
    bench.send(2.0);
    ASSERT_TRUE(bench.update());
    bench.box.stampUs = 1000;  // a restart: the next window holds 20 Hz alone
    bench.box.frequency = 20.0;
    bench.send(1.0);
    ASSERT_TRUE(bench.update());

    const RunningStatistics& f = bench.measurements->statistics(0)[Measurement::kFrequency];
    EXPECT_EQ(bench.measurements->statistics(0).updates(), 2u);
    ASSERT_EQ(f.count(), 2u);
    EXPECT_NEAR(f.min(), 20.0, 20.0 * 1e-4);
    EXPECT_NEAR(f.max(), 50.0, 50.0 * 1e-4);
    EXPECT_NEAR(f.mean(), 35.0, 35.0 * 1e-4);
    // Channel 2 updated as often, its frequency never defined.
    EXPECT_EQ(bench.measurements->statistics(1).updates(), 2u);
    EXPECT_EQ(bench.measurements->statistics(1)[Measurement::kFrequency].count(), 0u);

    bench.measurements->resetStatistics();
    EXPECT_EQ(bench.measurements->statistics(0).updates(), 0u);
    EXPECT_EQ(f.count(), 0u);
    expectFrequency(bench.ch1(), 20.0);  // the values themselves stay
}

// Through the session, as the window drives it: the measurements follow its
// pause, its "RAZ", its channels and its trigger.
TEST(LiveMeasurementsSession, FollowTheLiveSession)
{
    using namespace std::chrono_literals;
    Box box;
    auto* link = new ScriptedLink;
    link->signal = [&box](long) { return box.next(); };
    LiveSession session(std::unique_ptr<BoxLink>(link),
                        std::make_shared<test::FakeDeviceCatalog>(std::make_shared<test::FakeDeviceList>()));
    session.settings.channel1.gain = 0.01;
    session.settings.channel1.offset = 12.0;
    session.settings.channel1.axisMin = 0.0;  // the trigger's hysteresis is a share of this range
    session.settings.channel1.axisMax = 20.0;
    session.channelsChanged();
    session.configure({SourceKind::Tcp, LinkSettings{}});
    ASSERT_TRUE(session.setMeasurements(true));
    LiveSession::Clock::time_point now{};
    // The window's loop: a tick every 3 ms, the box's 6 frames meanwhile.
    const auto runFor = [&](std::chrono::milliseconds d) {
        for (const auto end = now + d; now < end; now += 3ms) {
            link->send(6, now);
            session.tick(now);
            session.updateMeasurements(now);
        }
    };
    session.connect(now);
    runFor(30ms);
    ASSERT_EQ(session.state(), LiveSession::State::Running);
    const auto& m = session.measurements();

    runFor(2s);
    expectFrequency(m.values(0), 50.0);
    EXPECT_NEAR(m.values(0)[Measurement::kMean].value, 5.0, 0.01);

    // Paused: the values stand still while the box goes on at 20 Hz.
    session.toggleRun(now);
    box.frequency = 20.0;
    runFor(1s);
    expectFrequency(m.values(0), 50.0);
    // Running again: only what came after the pause.
    session.toggleRun(now);
    runFor(1s);
    expectFrequency(m.values(0), 20.0);
    EXPECT_LE(m.measuredFrames(), 2000);

    // A new gain holds from the next update, on the same frames.
    session.settings.channel1.gain = 0.02;
    session.channelsChanged();
    runFor(300ms);
    EXPECT_NEAR(m.values(0)[Measurement::kPeakToPeak].value, 16.0, 0.02);
    EXPECT_NEAR(m.values(0)[Measurement::kMean].value, 10.0, 0.1);

    // "RAZ": nothing measured, no statistics, until frames come again.
    session.reset(now);
    EXPECT_EQ(m.values(0)[Measurement::kMean].why, Undefined::kNoData);
    EXPECT_EQ(m.statistics(0).updates(), 0u);
    runFor(1s);
    expectFrequency(m.values(0), 20.0);

    // The trigger on: the sweep on show is what is measured.
    TriggerSettings trigger;
    trigger.mode = TriggerMode::Normal;
    trigger.level = 10.0;  // the middle of channel 1, converted
    ASSERT_TRUE(session.setTrigger(trigger));
    runFor(1s);
    now += LiveMeasurements::kUpdatePeriod;  // the box quiet for one update
    session.tick(now);
    ASSERT_TRUE(session.updateMeasurements(now));
    EXPECT_GT(session.sweeps().shownCount(), 0);
    EXPECT_EQ(m.measuredFrames(), session.sweeps().shownCount());
    expectFrequency(m.values(0), 20.0);

    session.setMeasurements(false);
    EXPECT_FALSE(session.measurementsOn());
}

// Taking frames and measuring them allocate nothing, whatever the stream
// does: restarts, a full window that wraps, a trigger's sweep.
TEST(LiveMeasurementsAllocation, NoneWhileFramesComeAndAreMeasured)
{
    Bench bench;
    auto sweeps = std::make_unique<SweepTrigger>();
    sweeps->configure(TriggerSettings{}, ChannelSettings{}, ChannelSettings{});
    sweeps->restart();
    std::uint64_t during = 0;
    for (int round = 0; round < 40; ++round) {
        bench.send(0.25);
        if (round % 10 == 9) bench.box.stampUs = 1000;
        const std::uint64_t before = tramilo::bench::allocationCount();
        bench.measurements->take();
        ASSERT_TRUE(bench.update(round % 2 == 0 ? sweeps.get() : nullptr));
        during += tramilo::bench::allocationCount() - before;
    }
    EXPECT_EQ(during, 0u);
    EXPECT_GT(bench.measurements->measuredFrames(), 0);
    // The counter counts: a check that cannot fail would prove nothing.
    const std::uint64_t before = tramilo::bench::allocationCount();
    auto probe = std::make_unique<int>(1);
    EXPECT_EQ(bench::allocationCount() - before, 1u);
}

}  // namespace
}  // namespace tramilo
