#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/link_watch.h"

namespace tramilo {
namespace {

using State = LinkHealth::State;
using std::chrono::milliseconds;

struct Look {
    int atMs;  // after the connection's last frame (or its start, without one)
    bool paused;
    State state;
    int silentSeconds;
};

struct WatchCase {
    const char* name;
    bool frameCame;
    bool lost;
    bool beginsPaused;
    std::vector<Look> looks;
};

class LinkWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(LinkWatchTest, TellsSilenceAndLoss)
{
    const WatchCase& c = GetParam();
    LinkStats stats;
    DecoderCounts counts;
    if (c.frameCame) {
        counts.frames = 1;
        stats.publish(counts);
    }
    if (c.lost) stats.markLinkLost();
    const auto t0 = stats.lastFrameTime().value_or(LinkWatch::Clock::now());

    LinkWatch watch;
    watch.begin(c.beginsPaused, t0);
    for (const Look& look : c.looks) {
        const LinkHealth health = watch.update(stats, look.paused, t0 + milliseconds(look.atMs));
        EXPECT_EQ(health.state, look.state) << "at " << look.atMs << " ms";
        EXPECT_EQ(health.silentSeconds, look.silentSeconds) << "at " << look.atMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkWatchTest,
    ::testing::Values(
        WatchCase{"frames_keep_coming", true, false, false, {{1000, false, State::Flowing, 0}}},
        // Past one second the silence is told, in whole seconds that go on counting.
        WatchCase{"box_falls_silent",
                  true,
                  false,
                  false,
                  {{1001, false, State::Silent, 1}, {1999, false, State::Silent, 1}, {2700, false, State::Silent, 2}}},
        WatchCase{"no_frame_since_the_start", false, false, false, {{1200, false, State::Silent, 1}}},
        // Nobody waits for frames while the display is paused; a resumption
        // starts the count afresh, however old the last frame is.
        WatchCase{"paused_is_not_silent",
                  true,
                  false,
                  true,
                  {{5000, true, State::Flowing, 0},
                   {6000, false, State::Flowing, 0},
                   {6900, false, State::Flowing, 0},
                   {7100, false, State::Silent, 1}}},
        WatchCase{"paused_during_a_silence", true, false, false,
                  {{1500, false, State::Silent, 1}, {1600, true, State::Flowing, 0}}},
        // A device gone is told whatever the display does.
        WatchCase{"device_gone_while_paused", true, true, true, {{10, true, State::Lost, 0}}},
        WatchCase{"server_closed_while_acquiring", true, true, false, {{10, false, State::Lost, 0}}}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
