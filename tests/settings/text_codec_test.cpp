/*
 * Checks the two one-byte encodings apart: Windows-1252 is decoded byte by byte, and Latin-1 is
 * encoded with '?' for what it cannot hold.
 */
#include "settings/text_codec.h"

#include <gtest/gtest.h>

namespace tramilo {
namespace {

// The edges of the range where Windows-1252 and Latin-1 part, and the bytes
// Windows-1252 leaves unassigned.
TEST(DecodeWindows1252, EveryByteGivesOneCharacter)
{
    struct Case {
        unsigned char byte;
        wchar_t expected;
    };
    // Bytes that Windows-1252 leaves unassigned, such as 0x81 and 0x9D, keep their own number as
    // the character code.
    const Case cases[] = {
        {0x00, L'\0'},     {0x41, L'A'},      {0x7F, L'\x7F'},   {0x80, L'\u20AC'},
        {0x81, L'\x81'},   {0x8D, L'\x8D'},   {0x8F, L'\x8F'},   {0x90, L'\x90'},
        {0x92, L'\u2019'}, {0x9C, L'\u0153'}, {0x9D, L'\x9D'},   {0x9F, L'\u0178'},
        {0xA0, L'\xA0'},   {0xB0, L'\xB0'},   {0xE9, L'\xE9'},   {0xFF, L'\xFF'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const char byte = static_cast<char>(c.byte);
        // The explicit length of 1 makes the zero byte count as a character.
        EXPECT_EQ(decodeWindows1252(std::string_view(&byte, 1)), std::wstring(1, c.expected));
    }
}

TEST(EncodeLatin1, OneBytePerCharacterQuestionMarkOutsideLatin1)
{
    using namespace std::string_literals;
    EXPECT_EQ(encodeLatin1(L"\x01 A\x7F\x80\xE9\xFF"), "\x01 A\x7F\x80\xE9\xFF"s);
    // Four characters give four marks; NUL is replaced too, although Latin-1 has a code for it.
    EXPECT_EQ(encodeLatin1(L"\u0100\u20AC\U0001F600"s + L'\0'), "????");
}

}  // namespace
}  // namespace tramilo
