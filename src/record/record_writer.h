#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"
#include "protocol/sample_frame.h"

namespace tramilo::record {

// The box's clock is 32-bit microseconds and wraps every 71.6 minutes. A
// recording may run across the wrap, so each sample's time is taken as the
// sum of the steps since the first sample, each step read modulo 2^32.
class StampUnwrapper {
public:
    // Microseconds from the first stamp seen to this one (0 for the first).
    std::uint64_t elapsedUs(std::uint32_t stampUs)
    {
        if (started_) elapsed_ += static_cast<std::uint32_t>(stampUs - previous_);
        started_ = true;
        previous_ = stampUs;
        return elapsed_;
    }

private:
    bool started_ = false;
    std::uint32_t previous_ = 0;
    std::uint64_t elapsed_ = 0;
};

// The lines of a recording: either the readings as the box sent them, or the
// processing window's CSV export (no derived view) of the converted values.
class RecordFormatter {
public:
    static RecordFormatter raw();
    static RecordFormatter converted(const ChannelSettings& channel1, const ChannelSettings& channel2);

    const std::string& header() const { return header_; }

    // Appends one sample's line. elapsedUs is its time since the first sample
    // recorded; the raw form writes the box's own stamp instead, untouched.
    void appendLine(std::string& out, const RawSample& s, std::uint64_t elapsedUs) const;

private:
    RecordFormatter() = default;

    bool raw_ = true;
    ChannelSettings channel1_;
    ChannelSettings channel2_;
    std::string header_;
};

}  // namespace tramilo::record
