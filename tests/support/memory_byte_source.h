#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/sample_frame.h"
#include "protocol/serial_byte_source.h"

namespace tramilo::testing {

// A serial port whose input queue the test fills by hand.
class MemoryByteSource : public SerialByteSource {
public:
    void append(const std::vector<std::uint8_t>& bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }
    void fail() { failed_ = true; }

    int queuedBytes() override { return failed_ ? -1 : static_cast<int>(queue_.size()); }
    int read(std::uint8_t* dst, int n) override
    {
        if (failed_) return -1;
        const int got = std::min(n, static_cast<int>(queue_.size()));
        std::copy_n(queue_.begin(), got, dst);
        queue_.erase(queue_.begin(), queue_.begin() + got);
        return got;
    }

private:
    std::deque<std::uint8_t> queue_;
    bool failed_ = false;
};

inline std::vector<std::uint8_t> serialBytes(const std::vector<RawSample>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * SampleFrame::kSize);
    for (std::size_t i = 0; i < samples.size(); ++i)
        SampleFrame::encodeSerial(samples[i], bytes.data() + i * SampleFrame::kSize);
    return bytes;
}

}  // namespace tramilo::testing
