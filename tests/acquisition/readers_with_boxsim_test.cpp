#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "protocol/counter_pattern.h"
#include "acquisition/network_reader.h"
#include "acquisition/serial_reader.h"
#include "support/link_fixtures.h"
#include "support/boxsim_process.h"

namespace tramilo {
namespace {

using namespace std::chrono_literals;
using testing::drain;
using testing::waitFor;

// One row: the simulator's arguments (counter signal, 500 µs, clock from startUs)
// and whether the stream may lose frames inside a run (damaged frames are dropped).
struct BoxCase {
    std::string name;
    bool serial;
    std::vector<std::string> faults;
    std::uint32_t startUs;
    bool lossInsideRuns;

    friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class ReaderAgainstTheSimulator : public ::testing::TestWithParam<BoxCase> {};

constexpr int kFramesPerRun = 600;

// Drives the reader as the window does: origin frame, then runs separated by
// pauses. Every sample must be a frame the box sent, read at its true boundary.
TEST_P(ReaderAgainstTheSimulator, PushesOnlyFramesTheBoxSent)
{
    const auto& c = GetParam();
    std::vector<std::string> args{"--signal", "counter", "--duration", "60"};
    args.insert(args.end(), c.serial ? std::initializer_list<std::string>{"--pty"}
                                     : std::initializer_list<std::string>{"--port", "0"});
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    test::BoxsimProcess box(args);

    SerialReader serial;
    NetworkReader network;
    ReaderThread* reader = nullptr;
    if (c.serial) {
        ASSERT_TRUE(serial.openDevice(box.ptyPath(), 250000));
        reader = &serial;
    } else {
        ASSERT_TRUE(network.open(testing::kLoopback, box.port()));
        reader = &network;
    }
    ASSERT_TRUE(reader->start(false));
    SampleRing& ring = *reader->ring();
    ASSERT_TRUE(waitFor([&] { return ring.peekTime().has_value(); }, 3s));

    std::vector<RawSample> got = drain(ring);
    int resumes = 0;
    for (int cycle = 0; cycle < 4; ++cycle) {
        reader->start(true);
        ++resumes;
        // A run lasts until the reader has taken this much, about 300 ms of
        // the stream, however long a busy machine makes that.
        ASSERT_TRUE(waitFor([&] { return ring.fillLevel() >= kFramesPerRun; }, 10s))
            << "the reader took too little of the stream in run " << cycle;
        reader->start(false);
        // A pause of the display lets a stretch of the stream go by unread (a
        // paused serial reader throws its input away undecoded, so no count
        // tells how much): the pause's length is the case, and nothing after
        // it waits on it, so it stays a time.
        std::this_thread::sleep_for(40ms);
        auto more = drain(ring);
        got.insert(got.end(), more.begin(), more.end());
    }
    reader->stop();

    ASSERT_GT(got.size(), 1000u) << "the reader took too little of a 2000-frame/s stream";
    int gaps = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& s = got[i];
        ASSERT_TRUE(counter_pattern::matches(s.raw1, s.raw2)) << "garbage at " << i;
        const std::uint32_t frameNo = (s.timeUs - c.startUs) / 500u;
        ASSERT_EQ(static_cast<std::uint16_t>(frameNo), s.raw1) << "misaligned at " << i;
        if (i > 0 && !counter_pattern::follows(got[i - 1].raw1, s.raw1)) ++gaps;
    }
    if (!c.lossInsideRuns) {
        EXPECT_LE(gaps, resumes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderAgainstTheSimulator,
    ::testing::Values(
        BoxCase{"SerialPlain", true, {}, 0, false},
        BoxCase{"SerialStartingMidFrame", true, {"--start-mid-frame", "5"}, 0, false},
        BoxCase{"SerialSyncBytesInTimeStamps", true, {"--sync-in-timestamp"}, 0x55550000u, false},
        BoxCase{"SerialSplitWrites", true, {"--split", "7"}, 0, false},
        BoxCase{"SerialDamagedSyncBytes", true, {"--damage-sync-every", "40"}, 0, true},
        BoxCase{"SerialGarbageBetweenFrames", true, {"--garbage-every", "60"}, 0, true},
        BoxCase{"TcpSplitWrites", false, {"--split", "5"}, 0, false},
        BoxCase{"TcpFirstByteNotU", false, {"--first-byte-not-u", "--split", "11"}, 0, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tramilo
