#include "record/csv_format.h"

#include <charconv>

#include "settings/number_text.h"
#include "settings/text_codec.h"

namespace tramilo::csv {

std::string fieldText(std::wstring_view text)
{
    std::wstring packed;
    packed.reserve(text.size());
    for (wchar_t c : text)
        if (c != L' ') packed.push_back(c);
    return encodeLatin1(packed);
}

std::string channelField(const ChannelSettings& channel)
{
    std::string field = fieldText(channel.name);
    field += " [";
    field += fieldText(channel.unit);
    field += ']';
    return field;
}

std::optional<ChannelFieldText> parseChannelField(std::string_view field)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!field.empty() && blank(field.front())) field.remove_prefix(1);
    while (!field.empty() && blank(field.back())) field.remove_suffix(1);
    const std::size_t gap = field.find(' ');
    if (gap == 0 || gap == std::string_view::npos) return std::nullopt;
    std::string_view unit = field.substr(gap + 1);
    while (!unit.empty() && blank(unit.front())) unit.remove_prefix(1);
    if (unit.size() < 2 || unit.front() != '[' || unit.back() != ']') return std::nullopt;
    return ChannelFieldText{decodeWindows1252(field.substr(0, gap)),
                            decodeWindows1252(unit.substr(1, unit.size() - 2))};
}

std::string plainHeader(const ChannelSettings& channel1, const ChannelSettings& channel2)
{
    std::string line(kTimeField);
    line += kSeparator;
    line += channelField(channel1);
    line += kSeparator;
    line += channelField(channel2);
    line += kLineEnd;
    return line;
}

void appendPlainLine(std::string& out, double timeS, double value1, double value2)
{
    appendFixed(out, timeS);
    out += kSeparator;
    appendFixed(out, value1);
    out += kSeparator;
    appendFixed(out, value2);
    out += kLineEnd;
}

}  // namespace tramilo::csv
