#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "settings/settings.h"

namespace tramilo::csv {

// Record files travel between this program and Windows desktops, and are read
// back by a scanner that expects exactly this form: 8-bit text, CR LF line
// ends, fields joined by "; ", numbers in "%lf" form with a point whatever
// the locale.

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kSeparator = "; ";
inline constexpr std::string_view kTimeField = "Temps [s]";
// What separates fields, on both forms; the export puts a blank after it.
inline constexpr char kFieldSeparator = ';';
// The header of tramilo-record --raw, without its line end.
inline constexpr std::string_view kRawHeader = "timeUs;raw1;raw2";

// Blanks a field may have around it, within its line.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
// What separates the words of a header read as words, and may come before a
// number there: any white space of the C locale, line ends included.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text without the blanks around it.
std::string_view trimmed(std::string_view text);

// The fields of a line without its line end, as they stand between the
// separators: n separators give n + 1 fields, blanks kept.
std::vector<std::string_view> splitFields(std::string_view line);

// The longest channel name or unit, in characters, that a record's header may
// hold. Names come from the channel settings, a word or two; a longer one is
// a damaged or foreign file, and laying it out would stall the window and
// stretch it beyond the screen.
inline constexpr std::size_t kMaxNameLength = 256;

// A name or unit as the header holds it: every blank removed, so the reader
// can split the header at white space, then one byte per character (Latin-1,
// '?' for what has no byte).
std::string fieldText(std::wstring_view text);

// "name [unit]" of one channel.
std::string channelField(const ChannelSettings& channel);

// A channel's name and unit as a header field gives them back.
struct ChannelFieldText {
    std::wstring name;
    std::wstring unit;
};

// The same as the header's bytes, which stay Windows-1252 until decoded.
struct ChannelFieldBytes {
    std::string_view name;
    std::string_view unit;
};

// The inverse of channelField: the name runs to the first blank (it holds
// none), the rest is the unit between square brackets ("[[]]" gives "[]").
// Blanks around the field are ignored. Nothing for a field of another form,
// such as a derived view's "d/dt(Data1)" or "vue filtrée 1".
std::optional<ChannelFieldBytes> splitChannelField(std::string_view field);
// The same, decoded.
std::optional<ChannelFieldText> parseChannelField(std::string_view field);

// "[unit]" gives unit; nothing for a word that is not between square brackets.
std::optional<std::string_view> bracketed(std::string_view word);

// How a number of a data line reads.
enum class NumberRead { kRead, kNotANumber, kNotFinite };

// The number at p, as the export writes it or as any from_chars reads it; a
// leading '+' is allowed, as a C scanner allows it. p moves past what was
// read, finite or not. Infinities and NaN are no measurement and would poison
// every statistic of the span around them.
inline NumberRead readNumber(const char*& p, const char* end, double& v)
{
    const char* first = p != end && *p == '+' && (end - p < 2 || p[1] != '-') ? p + 1 : p;
    const auto [after, ec] = std::from_chars(first, end, v);
    if (ec != std::errc{}) return NumberRead::kNotANumber;
    p = after;
    return std::isfinite(v) ? NumberRead::kRead : NumberRead::kNotFinite;
}

// The header line of an export with no derived view, line end included.
std::string plainHeader(const ChannelSettings& channel1, const ChannelSettings& channel2);

// One data line of that export, line end included.
void appendPlainLine(std::string& out, double timeS, double value1, double value2);

}  // namespace tramilo::csv
