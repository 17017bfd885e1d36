// tramilo-bench-trigger: how close to the signal's real crossing a sweep
// starts, and what the trigger costs while frames come in.
//
// The box simulator sends its sines over TCP on loopback as fast as the link
// takes them (the time stamps still 500 µs apart). An AcquisitionLink reads
// it, headless, and a subscriber's queue feeds several SweepTriggers in Normal
// mode, one per case (channel, edge, level, share before the event), until
// each has started its sweeps. The simulator's sine is a known function of the
// box's time stamp, so the instant it really crosses each level is solved for
// exactly; the jitter of a sweep is the time stamp of its event frame minus
// that instant.
//
// The goal is one frame. Part of the jitter is not the trigger's to choose:
// the box sends whole readings, so the readings reach a level when the sine
// reaches the rounding boundary of the first reading at or past it, up to half
// a reading away from the level itself (about 200 µs on the 1 Hz sine, 40 µs
// on the 5 Hz one, early or late depending on where the level lies between two
// readings). That instant is solved for too, and the verdict is that every
// event lies at it or less than one frame after it: the first frame at or past
// the level, neither one before nor one after.
//
// With whole-hertz sines and stamps on a 500 µs grid, every crossing of a run
// falls at the same point between two frames, and 100 sweeps would measure one
// number 100 times. The sweeps are therefore spread over runs whose box clocks
// start at offsets across one period, so that the crossings meet the frame
// grid at every phase.
//
// A last run sends a flat signal sitting on the first case's level: the
// triggers must start nothing there, however long it lasts.
//
// Also measured: operator new over the feeding loop once the link is up (all
// threads, the reader's among them; goal 0), and the frames a second that
// SweepTrigger::feed alone gets through (reported only).
//
// Exit status: 0 when every goal is met, 1 otherwise, 2 on bad usage.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acquisition/acquisition_link.h"
#include "counting_allocator.h"
#include "live/sweep_trigger.h"
#include "support/box_sine.h"
#include "support/boxsim_process.h"

namespace {

using namespace tramilo;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kJitterGoalUs = 500.0;  // one frame of the box
constexpr int kSweepsPerCase = 100;
constexpr int kRuns = 10;  // start offsets 0, 50, ... 450 µs
constexpr int kSweepsPerRun = kSweepsPerCase / kRuns;
constexpr std::uint32_t kFramePeriodUs = 500;
constexpr std::uint32_t kStartStepUs = kFramePeriodUs / kRuns;
// Frames of the flat run: well past the 4 s after which Auto would sweep on
// its own, so a Normal trigger that did so would show.
constexpr std::size_t kFlatFrames = 3 * SweepTrigger::kAutoWaitFrames;
// More than a whole run: a consumer held off by the scheduler loses nothing.
constexpr std::size_t kQueueFrames = std::size_t{1} << 17;
// Less than the frames from one sweep's event to the next one's (at least
// half a sweep), so a chunk holds at most one start and its event is the one
// on show when feed returns.
constexpr std::size_t kChunkFrames = 1024;
constexpr auto kRunTimeout = 20s;

using test::boxSineHz;
using test::kBoxSineAmplitude;
using test::kBoxSineMid;

std::uint16_t boxReading(int channel, std::uint32_t stampUs)
{
    const double t = static_cast<double>(stampUs) * 1e-6;
    return static_cast<std::uint16_t>(
        std::round(kBoxSineMid + kBoxSineAmplitude * std::sin(2.0 * std::numbers::pi * boxSineHz(channel) * t)));
}

double trueCrossingUs(int channel, TriggerEdge edge, double rawLevel, double nearUs)
{
    return test::sineCrossingUs(boxSineHz(channel), rawLevel, edge == TriggerEdge::Rising, nearUs);
}

struct Case {
    const char* name;
    TriggerSettings trigger;
};

// Channel 1 in raw units; channel 2 in volts of a 5 V converter, so that the
// level goes through the conversion and lands between two readings.
ChannelSettings channel1Settings() { return ChannelSettings{}; }
ChannelSettings channel2Settings()
{
    ChannelSettings c;
    c.gain = 5.0 / 1023.0;
    c.axisMin = 0.0;
    c.axisMax = 5.0;
    return c;
}

TriggerSettings normal(int source, TriggerEdge edge, double level, int position)
{
    TriggerSettings t;
    t.mode = TriggerMode::Normal;
    t.source = source;
    t.edge = edge;
    t.level = level;
    t.positionPercent = position;
    return t;
}

const std::array<Case, 4> kCases = {{
    {"ch1 1 Hz, rising through 612, 10 %", normal(1, TriggerEdge::Rising, 612.0, 10)},
    {"ch1 1 Hz, falling through 400, 25 %", normal(1, TriggerEdge::Falling, 400.0, 25)},
    {"ch2 5 Hz, rising through 3.5 V, 10 %", normal(2, TriggerEdge::Rising, 3.5, 10)},
    {"ch2 5 Hz, falling through 1.5 V, 50 %", normal(2, TriggerEdge::Falling, 1.5, 50)},
}};

// The level in the box's readings, where the continuous sine meets it.
double rawLevel(const TriggerSettings& t)
{
    const ChannelSettings c = t.source == 2 ? channel2Settings() : channel1Settings();
    return t.level / c.gain + c.offset;
}

// Where the continuous sine is when its rounded reading first counts as at or
// past the level: the rounding boundary of the first such reading.
double readingsLevel(const TriggerSettings& t)
{
    const ChannelSettings c = t.source == 2 ? channel2Settings() : channel1Settings();
    const auto past = [&](int raw) {
        const double v = c.convert(static_cast<std::uint16_t>(raw));
        return t.edge == TriggerEdge::Rising ? v >= t.level : v <= t.level;
    };
    // The readings nearest the level, searched from it, as the conversion
    // rounds as it will.
    const int step = t.edge == TriggerEdge::Rising ? 1 : -1;
    auto first = static_cast<int>(std::round(rawLevel(t)));
    while (past(first - step)) first -= step;
    while (!past(first)) first += step;
    return static_cast<double>(first) - 0.5 * step;
}

// One case's trigger and what it has measured.
struct Probe {
    explicit Probe(const Case& c)
        : what(&c), levelRaw(rawLevel(c.trigger)), readingsRaw(readingsLevel(c.trigger))
    {
    }

    const Case* what;
    double levelRaw;
    double readingsRaw;
    std::unique_ptr<SweepTrigger> trigger = std::make_unique<SweepTrigger>();
    std::array<double, kSweepsPerCase> jitterUs{};  // from the true crossing
    std::array<double, kSweepsPerCase> delayUs{};   // from the crossing as the readings show it
    int sweeps = 0;      // started, over every run
    int thisRun = 0;     // started in the run under way
    int mismatches = 0;  // event frames whose reading is not the box's formula
    std::uint64_t framesFed = 0;
    Clock::duration feeding{};

    bool runDone() const { return thisRun >= kSweepsPerRun; }
};

struct RunFigures {
    bool ok = false;
    std::uint64_t frames = 0;
    std::uint64_t gaps = 0;         // breaks in the time stamps, each followed by interrupt()
    std::uint64_t allocations = 0;  // from the first frame to the end of the loop
    std::uint64_t chunks = 0;
};

void noteSweep(Probe& p)
{
    const SweepTrigger& t = *p.trigger;
    const std::int64_t eventUs = t.shownEventUs();
    const auto stamp = static_cast<std::uint32_t>(eventUs);  // the box's own, as the sine sees it
    const TriggerSettings& s = p.what->trigger;

    // The frames around the event must be the box's formula, or the crossing
    // solved for below is not that of the signal received.
    const int pre = t.shownPreFrames();
    const std::uint16_t raw = s.source == 2 ? t.shownRaw2(pre) : t.shownRaw1(pre);
    if (raw != boxReading(s.source, stamp)) ++p.mismatches;
    if (pre > 0) {
        const std::uint16_t before = s.source == 2 ? t.shownRaw2(pre - 1) : t.shownRaw1(pre - 1);
        if (before != boxReading(s.source, stamp - kFramePeriodUs)) ++p.mismatches;
    }

    const double at = static_cast<double>(stamp);
    if (p.sweeps < kSweepsPerCase) {
        const auto k = static_cast<std::size_t>(p.sweeps);
        p.jitterUs[k] = at - trueCrossingUs(s.source, s.edge, p.levelRaw, at);
        p.delayUs[k] = at - trueCrossingUs(s.source, s.edge, p.readingsRaw, at);
    }
    ++p.sweeps;
    ++p.thisRun;
}

// One simulator, one connection: frames until every probe has its sweeps for
// the run (or, with `flatFrames`, until that many frames have been fed).
RunFigures run(std::vector<std::string> boxArgs, std::vector<Probe>& probes, std::size_t flatFrames = 0)
{
    RunFigures f;
    std::vector<std::string> args{"--port", "0", "--period-us", "0"};
    args.insert(args.end(), boxArgs.begin(), boxArgs.end());
    test::BoxsimProcess box(args);

    LinkSettings settings;
    settings.serverIp = 0x7F000001u;
    settings.serverPort = box.port();
    AcquisitionLink link(settings);
    const auto queue = link.subscribe(kQueueFrames);
    if (!queue || !link.connect(SourceKind::Tcp, 100)) {
        std::fprintf(stderr, "tramilo-bench-trigger: cannot connect to the simulator on port %u\n", box.port());
        return f;
    }

    for (Probe& p : probes) {
        p.trigger->configure(p.what->trigger, channel1Settings(), channel2Settings());
        p.trigger->restart();
        p.trigger->arm(false);
        p.thisRun = 0;
    }

    std::array<RawSample, kChunkFrames> chunk{};
    bool started = false;
    std::uint32_t lastStamp = 0;
    std::uint64_t alloc0 = 0;
    auto lastProgress = Clock::now();
    const auto allDone = [&] {
        if (flatFrames > 0) return f.frames >= flatFrames;
        return std::all_of(probes.begin(), probes.end(), [](const Probe& p) { return p.runDone(); });
    };
    while (!allDone()) {
        const std::size_t n = queue->popInto(std::span(chunk).first(
            flatFrames > 0 ? std::min<std::size_t>(kChunkFrames, flatFrames - f.frames) : kChunkFrames));
        if (n == 0) {
            if (Clock::now() - lastProgress > kRunTimeout) {
                std::fprintf(stderr, "tramilo-bench-trigger: no frame from the link for %lld s\n",
                             static_cast<long long>(kRunTimeout.count()));
                return f;
            }
            std::this_thread::sleep_for(50us);
            continue;
        }
        lastProgress = Clock::now();
        if (!started) {
            // From here on the reader is set up and in its steady loop.
            alloc0 = bench::allocationCount();
            lastStamp = chunk[0].timeUs - kFramePeriodUs;
            started = true;
        }
        ++f.chunks;

        // Pieces without a break in the time stamps; a break is what the live
        // view would meet after lost frames, and is handled the same way.
        std::size_t from = 0;
        while (from < n) {
            std::size_t to = from;
            while (to < n && chunk[to].timeUs - lastStamp == kFramePeriodUs) lastStamp = chunk[to++].timeUs;
            const std::span<const RawSample> piece(chunk.data() + from, to - from);
            for (Probe& p : probes) {
                if (flatFrames == 0 && p.runDone()) continue;
                const auto t0 = Clock::now();
                const SweepTrigger::Events e = p.trigger->feed(piece);
                p.feeding += Clock::now() - t0;
                p.framesFed += piece.size();
                if (e.sweepStarted) noteSweep(p);
            }
            f.frames += piece.size();
            if (to < n) {
                ++f.gaps;
                for (Probe& p : probes) p.trigger->interrupt();
                lastStamp = chunk[to].timeUs - kFramePeriodUs;
            }
            from = to;
        }
    }
    f.allocations = bench::allocationCount() - alloc0;
    link.unsubscribe(queue);
    link.teardown();
    f.ok = true;
    return f;
}

struct Stats {
    double maxAbs = 0, mean = 0, min = 0, max = 0;
};

Stats stats(std::span<const double> values)
{
    Stats s;
    if (values.empty()) return s;
    s.min = s.max = values[0];
    double sum = 0;
    for (double v : values) {
        s.maxAbs = std::max(s.maxAbs, std::fabs(v));
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        sum += v;
    }
    s.mean = sum / static_cast<double>(values.size());
    return s;
}

const char* verdict(bool met) { return met ? "PASS" : "FAIL"; }

std::vector<Probe> probesForEveryCase()
{
    std::vector<Probe> probes;
    for (const Case& c : kCases) probes.emplace_back(c);
    return probes;
}

// Runs the simulator and the link; false when either cannot be set up.
bool runSafely(RunFigures& into, std::vector<std::string> boxArgs, std::vector<Probe>& probes,
               std::size_t flatFrames = 0)
{
    try {
        const RunFigures f = run(std::move(boxArgs), probes, flatFrames);
        into.frames += f.frames;
        into.gaps += f.gaps;
        into.allocations += f.allocations;
        into.chunks += f.chunks;
        return f.ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tramilo-bench-trigger: %s\n", e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::fprintf(stderr, "usage: tramilo-bench-trigger\n");
        return arg == "--help" || arg == "-h" ? 0 : 2;
    }

    const auto wall0 = Clock::now();
    std::vector<Probe> probes = probesForEveryCase();
    RunFigures total;
    bool setUp = true;
    for (int r = 0; r < kRuns && setUp; ++r) {
        const auto start = static_cast<std::uint32_t>(r) * kStartStepUs;
        setUp = runSafely(total, {"--start-time-us", std::to_string(start)}, probes);
    }
    // Fresh probes, so that what they count is the flat run's alone.
    std::vector<Probe> flat = probesForEveryCase();
    RunFigures flatRun;
    const auto flatLevel = static_cast<int>(kCases[0].trigger.level);
    if (setUp) {
        const std::vector<std::string> flatBox{"--signal", "constant", "--constant", std::to_string(flatLevel)};
        setUp = runSafely(flatRun, flatBox, flat, kFlatFrames);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const std::uint64_t frames = total.frames + flatRun.frames;
    const std::uint64_t chunks = total.chunks + flatRun.chunks;

    std::printf("tramilo-bench-trigger: %d runs of the simulator over TCP (flood, stamps 500 us apart), box clocks "
                "starting %u us apart, and a flat run; %llu frames in %.1f s, %llu per pop on average\n",
                kRuns, kStartStepUs, static_cast<unsigned long long>(frames), wall,
                static_cast<unsigned long long>(chunks ? frames / chunks : 0));
    std::printf("%-38s %6s | %-37s | %-29s | %9s\n", "", "", "jitter from the true crossing, us",
                "after the readings' crossing", "feed");
    std::printf("%-38s %6s | %9s %9s %8s %8s | %9s %9s %9s | %9s\n", "case (Normal mode)", "sweeps", "max|jit|",
                "mean", "min", "max", "rounding", "min", "max", "frames/s");
    bool eventsMet = setUp;
    double worstJitter = 0, worstDelay = 0, earliestDelay = 0, latestRounding = 0;
    Clock::duration feeding{};
    std::uint64_t fed = 0;
    int mismatches = 0;
    bool first = true;
    for (const Probe& p : probes) {
        const auto n = static_cast<std::size_t>(std::min(p.sweeps, kSweepsPerCase));
        const Stats j = stats(std::span(p.jitterUs).first(n));
        const Stats d = stats(std::span(p.delayUs).first(n));
        // Where the readings reach the level, from the true crossing: the same for every sweep.
        const double rounding = j.mean - d.mean;
        const double seconds = std::chrono::duration<double>(p.feeding).count();
        std::printf("%-38s %6d | %9.1f %9.1f %8.1f %8.1f | %+9.1f %9.1f %9.1f | %9.3g\n", p.what->name, p.sweeps,
                    j.maxAbs, j.mean, j.min, j.max, rounding, d.min, d.max,
                    seconds > 0 ? static_cast<double>(p.framesFed) / seconds : 0.0);
        eventsMet = eventsMet && n == kSweepsPerCase && d.min >= 0.0 && d.max < kJitterGoalUs;
        worstJitter = std::max(worstJitter, j.maxAbs);
        latestRounding = std::max(latestRounding, rounding);
        worstDelay = first ? d.max : std::max(worstDelay, d.max);
        earliestDelay = first ? d.min : std::min(earliestDelay, d.min);
        first = false;
        feeding += p.feeding;
        fed += p.framesFed;
        mismatches += p.mismatches;
    }
    if (mismatches > 0)
        std::printf("  %d event frames did not carry the box's sine: the crossings solved for are not those of the "
                    "signal received\n", mismatches);
    eventsMet = eventsMet && mismatches == 0;
    std::printf("event jitter from the true crossing, all cases: max |jitter| %.1f us; the box's rounding alone "
                "puts the readings' crossing up to %+.1f us from the true one\n",
                worstJitter, latestRounding);
    std::printf("event from the crossing as the readings show it: %.1f to %.1f us (goal 0 <= delay < %.0f us, "
                "the first frame at or past the level)  %s\n",
                earliestDelay, worstDelay, kJitterGoalUs, verdict(eventsMet));

    int flatSweeps = 0;
    for (const Probe& p : flat) flatSweeps += p.sweeps;
    const bool flatMet = setUp && flatRun.frames >= kFlatFrames && flatSweeps == 0;
    std::printf("flat signal at %d on both channels, %llu frames: %d sweeps started (goal 0)  %s\n", flatLevel,
                static_cast<unsigned long long>(flatRun.frames), flatSweeps, verdict(flatMet));

    const std::uint64_t allocations = total.allocations + flatRun.allocations;
    const bool allocMet = setUp && allocations == 0;
    std::printf("heap allocations in the feeding loop (all threads): %llu in %llu frames, %.6f per frame "
                "(goal 0)  %s\n", static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(frames),
                frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0, verdict(allocMet));

    const double feedSeconds = std::chrono::duration<double>(feeding).count();
    std::printf("SweepTrigger::feed alone: %.3g frames/s per trigger (%llu frames in %.3f s; report only)\n",
                feedSeconds > 0 ? static_cast<double>(fed) / feedSeconds : 0.0, static_cast<unsigned long long>(fed),
                feedSeconds);
    const std::uint64_t gaps = total.gaps + flatRun.gaps;
    if (gaps > 0)
        std::printf("  the stream broke %llu times (frames lost on the way); each break interrupted the triggers\n",
                    static_cast<unsigned long long>(gaps));

    return eventsMet && flatMet && allocMet ? 0 : 1;
}
