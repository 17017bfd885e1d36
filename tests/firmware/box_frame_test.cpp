// The firmware's frame builder, read back by the decoder of Tramilo's serial link.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "box_frame.h"
#include "protocol/sample_frame.h"

namespace tramilo {
namespace {

// Each row holds the inputs of boxBuildFrame and the nine bytes they must give: four of stamp, two
// per channel, each field low byte first, then 0x55. A stamp of 10000 is 0x2710, so its frame
// starts 10 27 00 00.
struct FrameCase {
    const char* name;
    std::uint32_t stampUs;
    std::uint16_t channel1;
    std::uint16_t channel2;
    std::array<std::uint8_t, 9> bytes;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the row's name.
std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

class FirmwareFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FirmwareFrame, IsTheSerialFormTheLinkDecodes)
{
    const FrameCase& c = GetParam();
    std::array<std::uint8_t, TRAMILO_BOX_FRAME_SIZE> frame{};
    boxBuildFrame(frame.data(), c.stampUs, c.channel1, c.channel2);
    // std::array compares only with an array of the same length, so a TRAMILO_BOX_FRAME_SIZE other
    // than 9 stops the build here.
    EXPECT_EQ(frame, c.bytes);

    const RawSample decoded = SampleFrame::decodeSerial(frame.data());
    EXPECT_EQ(decoded.timeUs, c.stampUs);
    EXPECT_EQ(decoded.raw1, c.channel1);
    EXPECT_EQ(decoded.raw2, c.channel2);
    EXPECT_EQ(frame[SampleFrame::kSerialSyncOffset], SampleFrame::kSync);
}

// 0xFFFFFE0C is 2^32 - 500, one 500 µs step short of the wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareFrame,
    ::testing::Values(
        FrameCase{"LinkExample", 10000, 1023, 512, {0x10, 0x27, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x02, 0x55}},
        FrameCase{"FirstFrameAfterReset", 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0x55}},
        // Every byte of every field in its place: a swapped pair shows.
        FrameCase{"EveryByteDistinct", 0x04030201, 0x0605, 0x0807, {1, 2, 3, 4, 5, 6, 7, 8, 0x55}},
        FrameCase{"LastStampBeforeTheWrap", 0xFFFFFE0C, 0xFFFF, 0x8000, {0x0C, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x55}},
        FrameCase{"SyncLookalikesInside", 0x55555555, 0x5555, 0x0055, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x00, 0x55}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
