#include "record/record_writer.h"

#include <charconv>

#include "record/csv_format.h"

namespace tramilo::record {
namespace {

void appendUnsigned(std::string& out, std::uint32_t v)
{
    char text[16];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    (void)ec;  // ten digits always fit
    out.append(text, end);
}

}  // namespace

RecordFormatter RecordFormatter::raw()
{
    RecordFormatter f;
    f.raw_ = true;
    // The same line ends as the CSV export, so both kinds of file open alike on Windows.
    f.header_ = csv::kRawHeader;
    f.header_ += csv::kLineEnd;
    return f;
}

RecordFormatter RecordFormatter::converted(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    RecordFormatter f;
    f.raw_ = false;
    f.channel1_ = channel1;
    f.channel2_ = channel2;
    f.header_ = csv::plainHeader(channel1, channel2);
    return f;
}

void RecordFormatter::appendLine(std::string& out, const RawSample& s, std::uint64_t elapsedUs) const
{
    if (raw_) {
        appendUnsigned(out, s.timeUs);
        out += csv::kFieldSeparator;
        appendUnsigned(out, s.raw1);
        out += csv::kFieldSeparator;
        appendUnsigned(out, s.raw2);
        out += csv::kLineEnd;
        return;
    }
    // A division, not a product with 1e-6: it gives the double nearest to the
    // exact time, which the six decimals then show without a stray last digit.
    const double timeS = static_cast<double>(elapsedUs) / 1e6;
    csv::appendPlainLine(out, timeS, channel1_.convert(s.raw1), channel2_.convert(s.raw2));
}

}  // namespace tramilo::record
