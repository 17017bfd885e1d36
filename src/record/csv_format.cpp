/*
 * Builds and takes apart the text of record files: channel fields, header and data lines. Writing
 * strips spaces from names and units, which is what lets splitChannelField cut a field at its
 * first space. The splitting functions return views into the caller's text, so that text must
 * outlive them; parseChannelField returns decoded strings of its own.
 */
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

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t at = line.find(kFieldSeparator, from);
        // An empty field is kept: "a;;b" gives "a", "" and "b", and an empty line gives one empty
        // field.
        fields.push_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return fields;
        from = at + 1;
    }
}

std::optional<std::string_view> bracketed(std::string_view word)
{
    // The size test comes first because front() and back() need a character, and because size() -
    // 2 would wrap for a shorter word.
    if (word.size() < 2 || word.front() != '[' || word.back() != ']') return std::nullopt;
    return word.substr(1, word.size() - 2);
}

std::optional<ChannelFieldBytes> splitChannelField(std::string_view field)
{
    field = trimmed(field);
    const std::size_t gap = field.find(' ');
    if (gap == 0 || gap == std::string_view::npos) return std::nullopt;
    // Trimming the rest allows several blanks before the bracket: "Data1   [V]" gives Data1 and V.
    // A rest without brackets ends in nullopt.
    const auto inner = bracketed(trimmed(field.substr(gap + 1)));
    if (!inner) return std::nullopt;
    return ChannelFieldBytes{field.substr(0, gap), *inner};
}

std::optional<ChannelFieldText> parseChannelField(std::string_view field)
{
    const auto bytes = splitChannelField(field);
    if (!bytes) return std::nullopt;
    return ChannelFieldText{decodeWindows1252(bytes->name), decodeWindows1252(bytes->unit)};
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
    // Appends without clearing, so a caller can gather many lines in one string.
    appendFixed(out, timeS);
    out += kSeparator;
    appendFixed(out, value1);
    out += kSeparator;
    appendFixed(out, value2);
    out += kLineEnd;
}

}  // namespace tramilo::csv
