#pragma once

#include <string>
#include <string_view>

namespace tramilo {

// Our text files are 8-bit and travel to and from Windows machines of the
// West, whose code page is Windows-1252. One byte is always one character,
// so a byte offset in a file is also a character offset in its text.

// Every byte decodes: 0x80-0x9F give the typographic characters of
// Windows-1252 (such as U+20AC and U+2019), and the five bytes that code page
// leaves unassigned give the control characters of the same number, as
// Windows itself decodes them.
std::wstring decodeWindows1252(std::string_view bytes);

// One byte per character, the byte being the character's code (Latin-1).
// A character that has no such byte (above U+00FF) and NUL, which would cut
// the text short for C-string readers, are written as '?'.
std::string encodeLatin1(std::wstring_view text);

}  // namespace tramilo
