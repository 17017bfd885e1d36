#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "acquisition/network_reader.h"
#include "acquisition/serial_reader.h"
#include "protocol/counter_pattern.h"
#include "support/boxsim_process.h"
#include "support/link_fixtures.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::waitFor;

// The simulator with a counter signal, and the reader of its transport opened on it.
class SimulatedLink {
public:
    SimulatedLink(bool serial, const std::vector<std::string>& faults) : box_(arguments(serial, faults))
    {
        if (serial) {
            opened_ = serial_.openDevice(box_.ptyPath(), 250000);
            reader_ = &serial_;
        } else {
            opened_ = network_.open(testing::kLoopback, box_.port());
            reader_ = &network_;
        }
    }

    bool opened() const { return opened_; }
    ReaderThread& reader() { return *reader_; }

private:
    static std::vector<std::string> arguments(bool serial, const std::vector<std::string>& faults)
    {
        std::vector<std::string> args{"--signal", "counter", "--duration", "60", "--seed", "3"};
        args.insert(args.end(), serial ? std::initializer_list<std::string>{"--pty"}
                                       : std::initializer_list<std::string>{"--port", "0"});
        args.insert(args.end(), faults.begin(), faults.end());
        return args;
    }

    test::BoxsimProcess box_;
    SerialReader serial_;
    NetworkReader network_;
    ReaderThread* reader_ = nullptr;
    bool opened_ = false;
};

// One row: the simulator's faults and whether they must show as lost and found
// boundaries and dropped bytes. A clean stream must show neither, however it is
// cut or wherever reading starts.
struct StatsCase {
    std::string name;
    bool serial;
    std::vector<std::string> faults;
    bool damaged;

    friend void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }
};

class LinkStatsAgainstTheSimulator : public ::testing::TestWithParam<StatsCase> {};

// A subscriber attached from the start takes every frame the reader decodes,
// so the count of decoded frames must be exactly what it received.
TEST_P(LinkStatsAgainstTheSimulator, CountFramesResyncsAndDroppedBytes)
{
    const auto& c = GetParam();
    SimulatedLink link(c.serial, c.faults);
    ASSERT_TRUE(link.opened());
    ReaderThread& reader = link.reader();
    auto queue = FrameQueue::create(1 << 15);
    ASSERT_TRUE(reader.fanOut().subscribe(queue));
    EXPECT_FALSE(reader.stats().lastFrameTime().has_value());

    ASSERT_TRUE(reader.start(false));
    ASSERT_TRUE(waitFor([&] { return reader.ring()->peekTime().has_value(); }, 3s));
    reader.start(true);
    // About a second of the stream, however long a busy machine takes to bring it.
    std::vector<RawSample> got;
    waitFor(
        [&] {
            const auto more = drain(*queue);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= 2000;
        },
        10s);
    reader.stop();
    const auto more = drain(*queue);
    got.insert(got.end(), more.begin(), more.end());

    const LinkStats& stats = reader.stats();
    ASSERT_GT(got.size(), 1000u);
    EXPECT_EQ(queue->lost(), 0u);
    EXPECT_EQ(stats.framesDecoded(), got.size());
    int gaps = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_TRUE(counter_pattern::matches(got[k].raw1, got[k].raw2)) << "garbage at " << k;
        if (k > 0 && !counter_pattern::follows(got[k - 1].raw1, got[k].raw1)) ++gaps;
    }
    if (c.damaged) {
        EXPECT_GT(stats.resyncs(), 0u);
        EXPECT_GT(stats.discardedBytes(), 0u);
    } else {
        EXPECT_EQ(stats.resyncs(), 0u);
        EXPECT_EQ(stats.discardedBytes(), 0u);
        EXPECT_EQ(gaps, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkStatsAgainstTheSimulator,
    ::testing::Values(StatsCase{"SerialClean", true, {}, false},
                      StatsCase{"SerialStartingMidFrame", true, {"--start-mid-frame", "5"}, false},
                      StatsCase{"SerialSplitWrites", true, {"--split", "7"}, false},
                      StatsCase{"SerialDamagedSyncBytes", true, {"--damage-sync-every", "40"}, true},
                      StatsCase{"SerialGarbageBetweenFrames", true, {"--garbage-every", "60"}, true},
                      StatsCase{"TcpClean", false, {}, false},
                      StatsCase{"TcpSplitWrites", false, {"--split", "5"}, false},
                      StatsCase{"TcpGarbageBetweenFrames", false, {"--garbage-every", "60"}, true}),
    [](const auto& info) { return info.param.name; });

class LastFrameTime : public ::testing::TestWithParam<bool> {};

TEST_P(LastFrameTime, AdvancesWhileFramesComeAndStopsWhenTheBoxFallsSilent)
{
    using Clock = LinkStats::Clock;
    SimulatedLink link(GetParam(), {"--silent-after", "800"});  // 0.4 s of frames
    ASSERT_TRUE(link.opened());
    ReaderThread& reader = link.reader();
    ASSERT_TRUE(reader.start(true));
    const LinkStats& stats = reader.stats();

    ASSERT_TRUE(waitFor([&] { return stats.framesDecoded() > 100; }, 3s));
    const auto early = stats.lastFrameTime();
    const std::uint64_t framesEarly = stats.framesDecoded();
    // Some steps later, with frames in each.
    ASSERT_TRUE(waitFor([&] { return stats.framesDecoded() >= framesEarly + 40; }, 3s));
    const auto later = stats.lastFrameTime();
    ASSERT_TRUE(early && later);
    EXPECT_GT(*later, *early) << "frames came, the time of the last did not move";

    // Silent once the count has stood still for a while: elapsed time is what
    // tells silence, here and below.
    std::uint64_t frames = stats.framesDecoded();
    ASSERT_TRUE(waitFor(
        [&] {
            std::this_thread::sleep_for(100ms);
            const std::uint64_t now = stats.framesDecoded();
            const bool still = now == frames;
            frames = now;
            return still;
        },
        5s));
    const auto last = stats.lastFrameTime();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(stats.lastFrameTime(), last) << "no frame came, yet the time moved";
    EXPECT_GE(Clock::now() - *last, 250ms);
    EXPECT_LE(frames, 800u);
}

INSTANTIATE_TEST_SUITE_P(Links, LastFrameTime, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Serial" : "Tcp"; });

struct LossCase {
    std::string name;
    bool serial;
    bool acquiring;
    std::string fault;  // after 400 frames (0.2 s)
    bool lost;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class LinkLost : public ::testing::TestWithParam<LossCase> {};

// A device pulled out or a server that closes is told at once, paused display
// or not; a box that merely falls silent may yet resume, and is no loss.
TEST_P(LinkLost, IsToldWhenTheFarEndGoesNotWhenItFallsSilent)
{
    const LossCase& c = GetParam();
    SimulatedLink link(c.serial, {c.fault, "400"});
    ASSERT_TRUE(link.opened());
    ReaderThread& reader = link.reader();
    ASSERT_TRUE(reader.start(c.acquiring));
    const LinkStats& stats = reader.stats();
    EXPECT_FALSE(stats.linkLost());

    if (c.lost) {
        EXPECT_TRUE(waitFor([&] { return stats.linkLost(); }, 5s));
    } else {
        // Frames came, then a second of silence (however late the box began:
        // the serial box restarts for 0.3 s when opened). A silence is told by
        // its length, so that second is what is checked.
        EXPECT_TRUE(waitFor(
            [&] {
                const auto last = stats.lastFrameTime();
                return last && LinkStats::Clock::now() - *last >= 1s;
            },
            10s));
        EXPECT_FALSE(stats.linkLost());
    }
    reader.stop();
    EXPECT_EQ(stats.linkLost(), c.lost) << "the flag stays for the window to read after the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkLost,
    ::testing::Values(LossCase{"SerialUnpluggedWhileAcquiring", true, true, "--close-after", true},
                      LossCase{"SerialUnpluggedWhilePaused", true, false, "--close-after", true},
                      LossCase{"SerialSilent", true, true, "--silent-after", false},
                      LossCase{"TcpClosedWhileAcquiring", false, true, "--close-after", true},
                      LossCase{"TcpClosedWhilePaused", false, false, "--close-after", true},
                      LossCase{"TcpSilent", false, true, "--silent-after", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tramilo
