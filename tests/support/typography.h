// The code page's typographic characters as a user types them, the device
// characters they become, and the message window's cells that show them: the
// Qt window's keyboard and a script's `type` are checked against one table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/shot.h"

namespace testenv {

struct TypedMark {
  const char* utf8;
  uint8_t device;
};

// Every printable character of 0x80..0x9F that the device holds (the Euro sign
// is its own 240), and é beside them.
inline constexpr TypedMark kTypedMarks[] = {
    {"\xE2\x82\xAC", 0xF0}, {"\xE2\x80\x9E", 0x84}, {"\xE2\x80\xA6", 0x85}, {"\xE2\x80\xA0", 0x86},
    {"\xE2\x80\xA1", 0x87}, {"\xCB\x86", 0x88},     {"\xE2\x80\xB0", 0x89}, {"\xC5\xA0", 0x8A},
    {"\xE2\x80\xB9", 0x8B}, {"\xC5\x92", 0x8C},     {"\xE2\x80\x98", 0x91}, {"\xE2\x80\x99", 0x92},
    {"\xE2\x80\x9C", 0x93}, {"\xE2\x80\x9D", 0x94}, {"\xE2\x80\xA2", 0x95}, {"\xE2\x80\x93", 0x96},
    {"\xE2\x80\x94", 0x97}, {"\xCB\x9C", 0x98},     {"\xE2\x84\xA2", 0x99}, {"\xC5\xA1", 0x9A},
    {"\xE2\x80\xBA", 0x9B}, {"\xC5\x93", 0x9C},     {"\xC5\xBE", 0x9E},     {"\xC5\xB8", 0x9F},
    {"\xC3\xA9", 0xE9},
};

inline std::string TypedMarksUtf8() {
  std::string s;
  for (const TypedMark& m : kTypedMarks) s += m.utf8;
  return s;
}

inline std::string TypedMarksDevice() {
  std::string s;
  for (const TypedMark& m : kTypedMarks) s += static_cast<char>(m.device);
  return s;
}

// The message window's first line: cells of the 15 x 25 font from x 12, y 8.
enum { LCD_CELL_X = 12, LCD_CELL_Y = 8, LCD_CELL_W = 15, LCD_CELL_H = 25 };

// Whether pixel (x, y) of glyph code of the shipped 15 x 25 font is ink.
inline bool LargeGlyphInk(int code, int x, int y) {
  static const std::vector<uint8_t> font = ReadBytes(TESSARY_SOURCE_DIR "/data/SYSTEM/FONT_LG.TRG");
  size_t at = 4 + (static_cast<size_t>(code) * LCD_CELL_H + y) * 2 + x / 8;
  return at < font.size() && (font[at] >> (7 - x % 8)) & 1;
}

// Pixels of the message window's cell at column col (ink(x, y) tells whether
// the screen shows ink there) that differ from glyph code drawn alone.
inline int LcdCellDifferences(int col, int code, const std::function<bool(int, int)>& ink) {
  int n = 0;
  for (int y = 0; y < LCD_CELL_H; y++)
    for (int x = 0; x < LCD_CELL_W; x++)
      n += ink(LCD_CELL_X + col * LCD_CELL_W + x, LCD_CELL_Y + y) != LargeGlyphInk(code, x, y);
  return n;
}

}  // namespace testenv
