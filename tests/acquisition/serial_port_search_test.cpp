/*
 * Checks the verdict that listenForFrames gives for one stream of bytes. Each case fills an
 * in-memory port, or makes it fail, or raises the cancel flag, and a single call then reads it
 * under a deadline 50 ms away. The parameter table pairs each input with its expected verdict, so
 * a new kind of input needs an enum value, a branch in the switch and a row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "acquisition/serial_port_search.h"
#include "support/link_fixtures.h"
#include "support/memory_byte_source.h"

namespace tramilo {
namespace {

using std::chrono::milliseconds;

enum class Input { Frames, FramesAfterNoise, DamagedFrames, Noise, Nothing, DeviceFails, Cancelled };

struct ListenCase {
    const char* name;
    Input input;
    PortProbeVerdict verdict;
};

std::vector<std::uint8_t> noise(int n)
{
    // Sync bytes here and there, never a frame apart.
    std::vector<std::uint8_t> bytes;
    // Puts 'U' at indices 3, 10, 17 and so on, and elsewhere the low eight bits of i * 37: index 7
    // gives 259, stored as 3. The bytes are the same on every run.
    for (int i = 0; i < n; ++i) bytes.push_back(i % 7 == 3 ? 'U' : static_cast<std::uint8_t>(i * 37));
    return bytes;
}

class ListenForFrames : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenForFrames, TellsTheBoxFromNoiseAndSilence)
{
    const ListenCase& c = GetParam();
    testing::MemoryByteSource port;
    std::atomic<bool> cancel{false};
    switch (c.input) {
    case Input::Frames:
        port.append(testing::serialFrames(0, 20));
        break;
    case Input::FramesAfterNoise:
        port.append(noise(300));
        port.append(testing::serialFrames(0, 20));
        break;
    case Input::DamagedFrames: {
        auto bytes = testing::serialFrames(0, 200);
        // Overwrites offsets 8, 17, 26 and so on with 'V', so that no frame in the long stream is
        // left whole to be found.
        for (std::size_t i = 8; i < bytes.size(); i += 9) bytes[i] = 'V';
        port.append(bytes);
        break;
    }
    case Input::Noise:
        port.append(noise(2000));
        break;
    case Input::Nothing:
        break;
    case Input::DeviceFails:
        port.fail();
        break;
    case Input::Cancelled:
        // Raised before the call on an empty port, so the verdict must be Cancelled and not the
        // NoData of a silent one.
        cancel = true;
        break;
    }
    // The deadline only ends the probes that find nothing; it is short so the test is.
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(50);
    EXPECT_EQ(listenForFrames(port, deadline, cancel), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ListenForFrames,
    ::testing::Values(ListenCase{"frames", Input::Frames, PortProbeVerdict::ValidFrames},
                      ListenCase{"frames_after_noise", Input::FramesAfterNoise, PortProbeVerdict::ValidFrames},
                      // A wrong speed or another firmware: bytes, never a frame.
                      ListenCase{"damaged_frames", Input::DamagedFrames, PortProbeVerdict::BadData},
                      ListenCase{"noise", Input::Noise, PortProbeVerdict::BadData},
                      ListenCase{"nothing", Input::Nothing, PortProbeVerdict::NoData},
                      ListenCase{"device_fails", Input::DeviceFails, PortProbeVerdict::Failed},
                      ListenCase{"cancelled", Input::Cancelled, PortProbeVerdict::Cancelled}),
    [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
