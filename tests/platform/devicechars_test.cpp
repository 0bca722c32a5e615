// The device's character set: what each code shows, and the code each typed
// character becomes (the keyboard, dialog fields and scripts share it).
#include <gtest/gtest.h>

#include <string>

#include "platform/devicechars.h"

namespace {

// Every printable character of the code page that the device can hold goes
// to its code and shows as itself again.
TEST(DeviceChars, TypographicCharactersRoundTrip) {
  const char32_t typed[] = {U'„', U'…', U'†', U'‡', U'ˆ', U'‰', U'Š', U'‹', U'Œ', U'‘', U'’',
                            U'“', U'”', U'•', U'–', U'—', U'˜', U'™', U'š', U'›', U'œ', U'ž',
                            U'Ÿ', U'é', U'«', U'»', U'ü', U'°', U'±', U'ÿ', U' ', U'~', U'A'};
  for (char32_t c : typed) {
    int d = plat::UnicodeToDeviceChar(c);
    ASSERT_GE(d, 0) << "U+" << std::hex << uint32_t(c);
    EXPECT_EQ(plat::DeviceCharToUnicode(static_cast<uint8_t>(d)), c) << "U+" << std::hex << uint32_t(c);
  }
  EXPECT_EQ(plat::UnicodeToDeviceChar(U'’'), 0x92);
  EXPECT_EQ(plat::UnicodeToDeviceChar(U'…'), 0x85);
  EXPECT_EQ(plat::UnicodeToDeviceChar(U'ü'), 252) << "the PC's ü; the device keeps it as 130";
  EXPECT_EQ(plat::UnicodeToDeviceChar(U'°'), 176);
}

// The codes the device keeps for its own glyphs show those glyphs; their code
// page characters cannot be typed, and the Euro sign is the device's 240.
TEST(DeviceChars, TheDevicesOwnCodes) {
  const struct {
    int code;
    char32_t shows;
  } own[] = {{128, U'»'}, {129, U'«'}, {130, U'ü'}, {131, U'°'}, {142, U'←'}, {143, U'─'},
             {144, U'→'}, {164, U'±'}, {240, U'€'}, {24, U'↑'},  {25, U'↓'}};
  for (const auto& o : own) EXPECT_EQ(plat::DeviceCharToUnicode(static_cast<uint8_t>(o.code)), o.shows) << o.code;
  EXPECT_EQ(plat::UnicodeToDeviceChar(U'€'), 240);
  for (char32_t c : {U'‚', U'ƒ', U'Ž', U'¤', U'ð', U'←', U'→', U'─', U'↑', U'中', U'\u0085', U'\t', U'\x7f'})
    EXPECT_EQ(plat::UnicodeToDeviceChar(c), -1) << "U+" << std::hex << uint32_t(c);
  // Codes without a character come back as themselves.
  for (int code : {0, 13, 127, 141, 157})
    EXPECT_EQ(plat::DeviceCharToUnicode(static_cast<uint8_t>(code)), char32_t(code));
}

TEST(DeviceChars, Utf8TextBecomesDeviceText) {
  const struct {
    const char* utf8;
    char unknown;
    std::string want;
  } cases[] = {
      {"I\xE2\x80\x99m \xC3\xA9\xE2\x80\xA6", '?', "I\x92m \xE9\x85"},
      {"5\xE2\x82\xAC \xE2\x80\x9C"
       "a\xE2\x80\x9D",
       '?',
       "5\xF0 \x93"
       "a\x94"},
      {"a\tb\r\n", '?', "a\tb\r\n"},  // ASCII controls stay
      {"x\xE4\xB8\xAD"
       "y",
       '?', "x?y"},  // no code: the stand-in
      {"x\xE4\xB8\xAD"
       "y\xC3\xB0",
       0, "xy"},                         // or nothing
      {"\xF0\x9F\x98\x80!", '?', "?!"},  // four bytes, one character
      {"\xC3"
       "a \xE2\x80"
       "b \x80\x80 c\xFF",
       '?', "?a ?b ? c?"},  // broken sequences, each one unknown
  };
  for (const auto& c : cases) EXPECT_EQ(plat::DeviceTextFromUtf8(c.utf8, c.unknown), c.want) << c.utf8;
}

TEST(DeviceChars, Utf8OfEachLength) {
  std::string out;
  for (char32_t c : {U'a', U'é', U'’', U'😀'}) plat::AppendUtf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80");
}

}  // namespace
