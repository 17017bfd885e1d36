#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"
#include "protocol/sample_frame.h"

namespace tramilo::record {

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
