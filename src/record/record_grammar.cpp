#include "record/record_grammar.h"

#include <utility>

#include "settings/text_codec.h"

namespace tramilo::detail {
namespace {

using Kind = RecordFileProblem::Kind;

// A header field holding a name and a unit at their longest, "name [unit]".
constexpr std::size_t kMaxChannelField = 2 * csv::kMaxNameLength + 3;

bool isRawHeader(const std::vector<std::string_view>& fields)
{
    static const std::vector<std::string_view> raw = csv::splitFields(csv::kRawHeader);
    if (fields.size() != raw.size()) return false;
    for (std::size_t k = 0; k < raw.size(); ++k)
        if (csv::trimmed(fields[k]) != raw[k]) return false;
    return true;
}

// Names and units are one byte per character.
bool withinNameLength(const csv::ChannelFieldBytes& field)
{
    return field.name.size() <= csv::kMaxNameLength && field.unit.size() <= csv::kMaxNameLength;
}

// "[mV];" gives mV: the word without its first character and its last two,
// whatever they are, as "Load CSV" has always taken them.
std::string_view unitBeforeSeparator(std::string_view word)
{
    return word.size() >= 3 ? word.substr(1, word.size() - 3) : std::string_view{};
}

}  // namespace

Kind readHeaderLine(std::string_view line, HeaderLayout& layout)
{
    const std::vector<std::string_view> fields = csv::splitFields(line);
    if (isRawHeader(fields)) {
        layout.form = RecordFileForm::kRaw;
        layout.columns = fields.size();
        return Kind::kNone;
    }
    if (fields.size() < 3 || csv::trimmed(fields[0]) != csv::kTimeField) return Kind::kUnknownHeader;
    const auto first = csv::splitChannelField(fields[1]);
    if (!first) return Kind::kUnknownHeader;
    // The views of chart 1 stand between the two channels, those of chart 2 after them.
    for (std::size_t c = 2; c < fields.size(); ++c) {
        if (const auto second = csv::splitChannelField(fields[c])) {
            // Refused here, before a window lays out a name it cannot show.
            if (!withinNameLength(*first) || !withinNameLength(*second)) return Kind::kNameTooLong;
            layout.form = RecordFileForm::kCsv;
            layout.columns = fields.size();
            layout.channel2Column = c;
            layout.name1 = first->name;
            layout.unit1 = first->unit;
            layout.name2 = second->name;
            layout.unit2 = second->unit;
            return Kind::kNone;
        }
    }
    return Kind::kUnknownHeader;
}

Kind overlongHeader(std::string_view start)
{
    for (std::string_view field : csv::splitFields(start))
        if (csv::trimmed(field).size() > kMaxChannelField) return Kind::kNameTooLong;
    return Kind::kLineTooLong;
}

bool HeaderWords::take(std::string word)
{
    switch (taken_++) {
    case 0:
        layout_.name1 = std::move(word);
        return false;
    case 1:
        layout_.unit1 = unitBeforeSeparator(word);
        return false;
    case 2:
        candidate_ = std::move(word);
        return false;
    default:
        break;
    }
    if (candidate_.back() == csv::kFieldSeparator) ++layout_.channel2Column;
    if (word.front() != '[') {
        candidate_ = std::move(word);
        return false;
    }
    layout_.name2 = std::move(candidate_);
    if (const auto unit = csv::bracketed(word)) {
        layout_.unit2 = *unit;
        lastColumn_ = layout_.channel2Column;
    } else {
        // "[mA];": a view of chart 2 follows.
        layout_.unit2 = unitBeforeSeparator(word);
        lastColumn_ = layout_.channel2Column + 1;
    }
    return true;
}

HeaderLayout HeaderWords::layout(std::size_t separators) const
{
    HeaderLayout layout = layout_;
    layout.form = RecordFileForm::kCsv;
    layout.columns = lastColumn_ + separators + 1;
    return layout;
}

void giveRecord(RecordFileResult& result, const HeaderLayout& layout, RecordColumns&& columns,
                const RecordReadOptions& options)
{
    ChannelSettings channel1 = options.channel1;
    ChannelSettings channel2 = options.channel2;
    if (layout.form == RecordFileForm::kCsv) {
        channel1.name = decodeWindows1252(layout.name1);
        channel1.unit = decodeWindows1252(layout.unit1);
        channel2.name = decodeWindows1252(layout.name2);
        channel2.unit = decodeWindows1252(layout.unit2);
    }
    result.record = Record(std::move(columns.time), std::move(columns.value1), std::move(columns.value2),
                           std::move(channel1), std::move(channel2));
    result.columns = layout.columns;
    result.channel2Column = layout.channel2Column;
}

}  // namespace tramilo::detail
