#include "platform/devicechars.h"

namespace plat {

namespace {

// Codes 128..159: the code page's typographic characters and the device's own
// glyphs; 0 where the code page has none.
constexpr char16_t kHigh[32] = {
    0x00BB, 0x00AB, 0x00FC, 0x00B0, 0x201E, 0x2026, 0x2020, 0x2021,  // » « ü ° „ … † ‡
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x2190, 0x2500,  // ˆ ‰ Š ‹ Œ . ← ─
    0x2192, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // → ‘ ’ “ ” • – —
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // ˜ ™ š › œ . ž Ÿ
};

constexpr uint8_t kSignChange = 164, kEuro = 240;

// The device's own glyphs among 128..159: typing their characters would give a
// piece of an arrow or a stand-in, so none is typed by them.
bool IsOwnGlyph(int code) { return code <= 131 || (code >= 142 && code <= 144); }

}  // namespace

char32_t DeviceCharToUnicode(uint8_t c) {
  if (c == 24) return 0x2191;
  if (c == 25) return 0x2193;
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80] ? kHigh[c - 0x80] : c;
  if (c == kSignChange) return 0x00B1;
  if (c == kEuro) return 0x20AC;
  return c;
}

int UnicodeToDeviceChar(char32_t c) {
  if (c < 32 || (c >= 127 && c < 160)) return -1;
  if (c < 256) return c == kSignChange || c == kEuro ? -1 : static_cast<int>(c);
  if (c == 0x20AC) return kEuro;
  for (int d = 128; d < 160; d++)
    if (kHigh[d - 0x80] == c && !IsOwnGlyph(d)) return d;
  return -1;
}

std::string DeviceTextFromUtf8(std::string_view utf8, char unknown) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0, n = utf8.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      i++;
      continue;
    }
    int more = b >= 0xF5 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    char32_t c = more == 3 ? b & 0x07u : more == 2 ? b & 0x0Fu : b & 0x1Fu;
    size_t j = i + 1;
    for (int k = 0; k < more; k++, j++) {
      if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
        more = -1;
        break;
      }
      c = c << 6 | (static_cast<unsigned char>(utf8[j]) & 0x3Fu);
    }
    int d = more < 0 ? -1 : UnicodeToDeviceChar(c);
    if (d >= 0)
      out += static_cast<char>(d);
    else if (unknown)
      out += unknown;
    i = more < 0 ? i + 1 : j;
    // The rest of a broken sequence is one unknown character, not several.
    while (more < 0 && i < n && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) i++;
  }
  return out;
}

std::string DeviceTextFromHostName(std::string_view utf8) {
  std::string out = DeviceTextFromUtf8(utf8, '?');
  for (char& ch : out) {
    auto c = static_cast<uint8_t>(ch);
    if (c == 252) ch = static_cast<char>(130);
    else if (c == 176) ch = static_cast<char>(131);
    else if (c > 252) ch = '?';
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace plat
