#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/serial_frame_search.h"
#include "support/memory_byte_source.h"

namespace tramilo {
namespace {

using testing::serialBytes;

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> bytes(std::uint8_t value, std::size_t count)
{
    return std::vector<std::uint8_t>(count, value);
}

const RawSample kShown{7, 65528, 10000};
// Its time stamp's second byte is the sync byte (0x5510 = 21776 µs).
const RawSample kSyncInTimeStamp{1, 2, 0x5510};

struct SearchCase {
    const char* name;
    std::vector<std::uint8_t> stream;
    int closedAt;                     // the 1-based byte that closes the first frame recognised, 0 for none
    std::optional<RawSample> frame;  // what that frame holds

    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class SerialFrameSearchStream : public ::testing::TestWithParam<SearchCase> {};

// Each sync byte ends an attempt; only one with exactly eight bytes of its
// own attempt before it closes a frame, and that frame is what frame() holds.
TEST_P(SerialFrameSearchStream, RecognisesTheFirstAttemptOfEightBytesAndItsSync)
{
    const SearchCase& c = GetParam();
    SerialFrameSearch search;
    int closedAt = 0;
    for (std::size_t i = 0; i < c.stream.size() && closedAt == 0; ++i)
        if (search.take(c.stream[i])) closedAt = static_cast<int>(i) + 1;

    EXPECT_EQ(closedAt, c.closedAt);
    if (c.frame) {
        EXPECT_EQ(SampleFrame::decodeSerial(search.frame().data()), *c.frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SerialFrameSearchStream,
    ::testing::Values(
        SearchCase{"FrameAtOnce", serialBytes({kShown}), 9, kShown},
        // More than eight bytes before a sync byte are no frame, however many; the attempt after it counts.
        SearchCase{"LongAttemptThenFrame", bytes('A', 40) + bytes('U', 1) + serialBytes({kShown}), 50, kShown},
        SearchCase{"SevenBytesThenSync", bytes('B', 7) + bytes('U', 1) + bytes('B', 7) + bytes('U', 1), 0, {}},
        // A sync byte alone is an attempt of no bytes.
        SearchCase{"SyncBytesBeforeTheFrame", bytes('U', 2) + serialBytes({kShown}), 11, kShown},
        // Unlike the reader's scanner, the search skips a frame that holds a sync byte.
        SearchCase{"FrameHoldingASyncByteIsSkipped", serialBytes({kSyncInTimeStamp, kShown}), 18, kShown}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
