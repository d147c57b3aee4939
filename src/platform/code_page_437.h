// Code page 437, the PC's character set: the glyph each byte showed on the
// text screen, for drawing the screen model on a terminal or console, for
// names handed to Windows, and for bytes shown in a page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The character a code page 437 byte shows on the screen.
char32_t Cp437ToUnicode(uint8_t character);

// Text of code page 437 bytes in UTF-16, as Windows takes names; byte 0 and
// the control codes stay themselves.
std::u16string Cp437ToUtf16(std::string_view text);

// The byte of code page 437 that shows the character, or -1 when none does.
// Below 128 it is the character itself, control codes included.
int UnicodeToCp437(char32_t character);
