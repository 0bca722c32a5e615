// The device's characters as a person reads them. The device stores 8-bit
// characters of the Windows code page (1252), except the codes it keeps for its
// own glyphs: 24 and 25 the up and down arrows, 128 » and 129 «, 130 ü and 131 °
// (stand-ins for 252 and 176, which lead a token and are the soft blank), 142 and
// 144 the heads of the left and right arrows with 143 their shaft, 164 ± (the
// calculator's sign change) and 240 €. The device's fonts, speech, the desktop
// display and dialogs, the keyboard and scripts all read and write through these
// two routines, so a character typed anywhere is the one drawn and spoken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// What device character c shows. A code with no character (a control, 127,
// 141, 157) comes back as itself, a control character.
char32_t DeviceCharToUnicode(uint8_t c);

// The device character typed for the printable character c, as the PC sends it
// to the device (252 for ü, 176 for °; the device keeps them as 130 and 131), or
// -1 when the device has no code for it: a control, a character outside the
// code page, or one whose code draws one of the device's own glyphs (‚ ƒ Ž ¤ ð).
int UnicodeToDeviceChar(char32_t c);

// UTF-8 text as device characters: ASCII as it is (controls too), others by
// UnicodeToDeviceChar; one the device has no code for becomes `unknown`, or is
// left out when `unknown` is 0. Bytes that are no UTF-8 count as unknown.
std::string DeviceTextFromUtf8(std::string_view utf8, char unknown);

// A host file name (UTF-8) as the device's own screen draws it, as a box that
// names a chosen file shows it: ü as ü (the device's 130), ° as 131, a
// character it has no code for, or one whose code leads a token (ý þ ÿ), as "?".
std::string DeviceTextFromHostName(std::string_view utf8);

// c appended to out as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace plat
