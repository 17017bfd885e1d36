/*
 * Converts between 8-bit text and wide strings, one byte to one character in both directions. The
 * two functions are not inverses: decoding reads Windows-1252 but encoding writes Latin-1, so the
 * euro sign decoded from 0x80 is written back as '?'.
 */
#include "settings/text_codec.h"

#include <array>
#include <cstdint>

namespace tramilo {

namespace {

// Windows-1252 departs from Latin-1 only in 0x80-0x9F.
constexpr std::array<char32_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::wstring decodeWindows1252(std::string_view bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        // Goes through unsigned char because, where char is signed, 0xE9 would widen to a negative
        // value instead of the code 0xE9.
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x80 && code < 0xA0)
            text.push_back(static_cast<wchar_t>(kHighControlRange[code - 0x80]));
        else
            text.push_back(static_cast<wchar_t>(code));
    }
    return text;
}

std::string encodeLatin1(std::wstring_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t c : text) {
        // wchar_t may be signed: compare as an unsigned code.
        const auto code = static_cast<std::uint32_t>(c);
        bytes.push_back(code >= 0x01 && code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return bytes;
}

}  // namespace tramilo
