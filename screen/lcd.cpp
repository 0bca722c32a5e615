// The message window and the device bitmap fonts.
#include "screen/lcd.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "access/access.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/filereports.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "screen/screen.h"

namespace {

// A font file: a 4-byte header whose content is not used, then the glyphs of
// codes 0..255, each its rows top down, each row 1, 2 or 4 bytes with the
// leftmost pixel in the top bit of the first byte; a set bit is ink.
enum { FONT_HEADER_BYTES = 4, FONT_GLYPHS = 256, SOFT_BLANK = 176 };

struct BitmapFontSTRUCT {
  const char* file;
  int width, height, row_bytes;
  std::vector<uint8_t> file_bytes;  // the whole file once loaded, its glyphs after the header
  int loaded;
  int reported;  // a file of the wrong size was reported once
};

BitmapFontSTRUCT fonts[NUM_BITMAP_FONTS] = {
    {"SYSTEM\\FONT_SM.TRG", 8, 12, 1, {}, 0, 0},
    {"SYSTEM\\FONT_LG.TRG", 15, 25, 2, {}, 0, 0},
    {"SYSTEM\\FONT_XLG.TRG", 30, 50, 4, {}, 0, 0},
};
int fonts_tried = 0;

size_t GlyphBytes(const BitmapFontSTRUCT& f) {
  return static_cast<size_t>(FONT_GLYPHS) * f.height * f.row_bytes;
}

// A missing file leaves the font unloaded without a word (power-on checks the
// small font); a file of another size is reported, and one of the larger
// fonts that is there but cannot be read is told once, with why.
void LoadFont(BitmapFontSTRUCT& f) {
  std::vector<uint8_t> bytes;
  // Never more than the font's own size is read: a longer file is one of another size.
  if (!plat::ReadWholeFile(f.file, bytes, FONT_HEADER_BYTES + GlyphBytes(f)) && errno != EFBIG) {
    const int error = errno;
    if (error != ENOENT && &f != &fonts[FONT_SMALL] && !f.reported) {
      f.reported = 1;
      ReportFileTrouble(f.file, ReadTrouble(error),
                        &f == &fonts[FONT_LARGE] ? "The device shows no text in its large font"
                                                 : "The device shows no text in its extra-large font",
                        false, error);
    }
    return;
  }
  if (bytes.size() != FONT_HEADER_BYTES + GlyphBytes(f)) {
    if (!f.reported) {
      f.reported = 1;
      DEV_ASSERT(bytes.size() == FONT_HEADER_BYTES + GlyphBytes(f));
    }
    return;
  }
  f.file_bytes = std::move(bytes);
  f.loaded = 1;
}

// The first text loads all three; later ones retry the small font while it is
// missing.
void LoadBitmapFonts() {
  if (!fonts_tried) {
    fonts_tried = 1;
    for (BitmapFontSTRUCT& f : fonts) LoadFont(f);
  } else if (!fonts[FONT_SMALL].loaded) {
    LoadFont(fonts[FONT_SMALL]);
  }
}

// Each byte of a glyph row spread to eight pixels: 0xFF where its bit (top
// bit first) is set.
struct BitSpread {
  uint64_t mask[256];
  constexpr BitSpread() : mask() {
    for (int v = 0; v < 256; v++)
      for (int i = 0; i < 8; i++)
        if (v & (0x80 >> i)) mask[v] |= uint64_t{0xFF} << (8 * i);
  }
};
constexpr BitSpread kBitSpread;
static_assert(std::endian::native == std::endian::little, "pixels are stored from a word's low byte up");

// Rows r0..r1 of a glyph cell whose rows lie wholly inside the pixels, eight
// pixels at a time; a width that is no multiple of eight ends with eight
// pixels overlapping the ones before, written with the same values.
template <int kWidth, int kRowBytes>
void DrawWholeRows(const uint8_t* rows, int r0, int r1, uint8_t* out, int stride, uint64_t paper8, uint64_t flip8) {
  static_assert(kWidth >= 8 && kWidth <= 8 * kRowBytes && kRowBytes <= 4);
  for (int r = r0; r < r1; r++, out += stride) {
    const uint8_t* bits = rows + r * kRowBytes;
    uint32_t v = 0;  // the leftmost pixel in the top bit
    for (int b = 0; b < kRowBytes; b++) v = v << 8 | bits[b];
    v <<= 8 * (4 - kRowBytes);
    for (int c = 0; c < kWidth; c += 8) {
      const int at = c > kWidth - 8 ? kWidth - 8 : c;
      uint64_t p = paper8 ^ (flip8 & kBitSpread.mask[(v << at) >> 24]);  // pixel at in the low byte
      std::memcpy(out + at, &p, 8);
    }
  }
}

// One glyph cell into rows of pixels (stride bytes apart, width x height),
// clipped to them.
void DrawGlyph(const BitmapFontSTRUCT& f, int glyph, int x, int y, uint8_t paper, uint8_t ink, uint8_t* pixels,
               int stride, int width, int height) {
  const uint8_t* rows = f.file_bytes.data() + FONT_HEADER_BYTES + static_cast<size_t>(glyph) * f.height * f.row_bytes;
  const int r0 = y < 0 ? -y : 0, r1 = y + f.height > height ? height - y : f.height;
  if (r0 >= r1) return;
  if (x >= 0 && x + f.width <= width) {
    const uint64_t paper8 = paper * 0x0101010101010101ull, flip8 = (paper ^ ink) * 0x0101010101010101ull;
    uint8_t* out = pixels + static_cast<size_t>(y + r0) * stride + x;
    if (f.width == 8 && f.row_bytes == 1) return DrawWholeRows<8, 1>(rows, r0, r1, out, stride, paper8, flip8);
    if (f.width == 15 && f.row_bytes == 2) return DrawWholeRows<15, 2>(rows, r0, r1, out, stride, paper8, flip8);
    if (f.width == 30 && f.row_bytes == 4) return DrawWholeRows<30, 4>(rows, r0, r1, out, stride, paper8, flip8);
  }
  for (int r = r0; r < r1; r++) {
    const uint8_t* bits = rows + r * f.row_bytes;
    uint8_t* out = pixels + static_cast<size_t>(y + r) * stride;
    for (int c = 0; c < f.width; c++) {
      int px = x + c;
      if (px < 0 || px >= width) continue;
      out[px] = (bits[c >> 3] & (0x80 >> (c & 7))) ? ink : paper;
    }
  }
}

// A text's glyphs side by side; the font is loaded.
void DrawGlyphs(const BitmapFontSTRUCT& f, int x, int y, int paper, int ink, const char* text, int length,
                uint8_t* pixels, int stride, int width, int height) {
  for (int i = 0; i < length; i++) {
    int c = static_cast<uint8_t>(text[i]);
    DrawGlyph(f, c == SOFT_BLANK ? ' ' : c, x + i * f.width, y, static_cast<uint8_t>(paper),
              static_cast<uint8_t>(ink), pixels, stride, width, height);
  }
}

char* LcdLine(int row) { return row ? lcd_lines.line1 : lcd_lines.line0; }
char* ShadowLine(int row) { return row ? lcd_shadow.line1 : lcd_shadow.line0; }

void BlankLine(char* line, int width) {
  std::memset(line, ' ', LCD_LINE_BYTES - 1);
  line[LCD_LINE_BYTES - 1] = 0;
  line[width] = 0;
}

void StopCursorTimer() {
  if (cursor_timer >= 0) StopTimer(cursor_timer);
}

bool bMessageWindowPressed() { return pkey3d.active && pkey3d.code == KEY_DISPLAY; }

constexpr LcdLinesSTRUCT BlankLines() {
  LcdLinesSTRUCT l{};
  for (int i = 0; i < LCDWIDTH_SM; i++) l.line0[i] = l.line1[i] = ' ';
  return l;
}

// The cursor cell, inverted up to but not including its right and bottom
// ends. It moves with the pressed message window; position and size change only
// while the cursor is hidden.
RECT CursorCell() {
  int w = lcd_bigfont_drawn ? 30 : 15, h = lcd_bigfont_drawn ? 50 : 25;
  int shift = bMessageWindowPressed() ? 4 : 0;
  int x = 12 + w * lcd_lines.cursor_col + shift, y = 8 + h * lcd_lines.cursor_row + shift;
  return {x, y, x + w - 1, y + h - 1};
}

void InvertCursorCell(const CDisplayLock& lock) {
  RECT c = CursorCell();
  InvertScreenRect(c.left, c.top, c.right, c.bottom, &lock);
}

// Redraws the changed span of one line at y.
void RefreshLcdLine(int row, int x0, int y, int count, int cell_width, int font, int paper) {
  char* line = LcdLine(row);
  char* shadow = ShadowLine(row);
  int beg = 0;
  while (beg < count && line[beg] == shadow[beg]) beg++;
  if (beg == count) return;
  int end = count - 1;
  while (end >= 0 && line[end] == shadow[end]) end--;
  if (!DEV_ASSERT(beg <= end)) return;
  char span[LCD_LINE_BYTES];
  int n = end - beg + 1;
  for (int i = 0; i < n; i++) span[i] = line[beg + i] ? line[beg + i] : ' ';
  span[n] = 0;
  DrawLcdText(x0 + beg * cell_width, y, paper, COLOR_BLACK, font, span);
  std::memcpy(shadow + beg, line + beg, n);
}

// The transcript's line for each message line whose text changed: `lcd ROW
// "TEXT"`, rows from 1, trailing blanks left out.
void TranscribeLcdLines(int rows, int count) {
  static std::string reported[2];
  for (int row = 0; row < rows; row++) {
    const char* line = LcdLine(row);
    std::string text(line, strnlen(line, count));
    for (char& c : text)
      if (!c) c = ' ';
    text.erase(text.find_last_not_of(' ') + 1);
    if (text == reported[row]) continue;
    reported[row] = text;
    plat::Transcript("lcd " + std::to_string(row + 1) + " " + plat::Quote(text));
  }
}

}  // namespace

LcdLinesSTRUCT lcd_lines = BlankLines();
LcdShadowSTRUCT lcd_shadow = {};
int lcd_bigfont_drawn = 0;
int lcd_dirty = 0;
int lcd_highlight = 0;
int lcd_highlight_drawn = 0;
int lcd_cursor_on = 1;
int lcd_cursor_shown = 0;
int cursor_timer = -1;

// ---------------------------------------------------------------------------
// Text in the bitmap fonts.

int DrawLcdText(int x, int y, int paper, int ink, int font, const char* text, int rasterOp) {
  if (!DEV_ASSERT(font >= 0 && font < NUM_BITMAP_FONTS)) return -1;
  LoadBitmapFonts();
  const BitmapFontSTRUCT& f = fonts[font];
  if (!f.loaded) return -1;
  int length = static_cast<int>(std::strlen(text));
  CDisplayLock lock;
  DrawGlyphs(f, x, y, paper, ink, text, length, &back_buffer[0][0], SCREEN_WIDTH, SCREEN_WIDTH, SCREEN_HEIGHT);
  InvalidateScreenRect(x, y, f.width * length, f.height);
  return 1;
}

int DrawLcdTextInto(uint8_t* pixels, int stride, int width, int height, int x, int y, int paper, int ink, int font,
                    const char* text) {
  if (!DEV_ASSERT(font >= 0 && font < NUM_BITMAP_FONTS)) return -1;
  LoadBitmapFonts();
  const BitmapFontSTRUCT& f = fonts[font];
  if (!f.loaded) return -1;
  DrawGlyphs(f, x, y, paper, ink, text, static_cast<int>(std::strlen(text)), pixels, stride, width, height);
  return 1;
}

int DrawSmallText(int x, int y, int ink, int paper, const char* text, int fill, int margin) {
  if (fill && margin) {
    int length = static_cast<int>(std::strlen(text));
    FillScreenRect(x - margin, y, x + 8 * length + margin - 1, y + 11, paper);
  }
  return DrawLcdText(x, y, paper, ink, FONT_SMALL, text);
}

int DrawRightText(int x, int y, const char* text, int width) {
  int length = static_cast<int>(std::strlen(text));
  return DrawLcdText(x + (width - length) * 8, y, COLOR_GREY, COLOR_BLACK, FONT_SMALL, text);
}

int bBitmapFontReady(int font) {
  if (font < 0 || font >= NUM_BITMAP_FONTS) return 0;
  LoadBitmapFonts();
  return fonts[font].loaded;
}

void FreeBitmapFonts() {
  for (BitmapFontSTRUCT& f : fonts) {
    f.file_bytes.clear();
    f.file_bytes.shrink_to_fit();
    f.loaded = 0;
    f.reported = 0;
  }
  fonts_tried = 0;
}

// ---------------------------------------------------------------------------
// The two lines.

int SetLcdLine(int row, int column, const char* text, int length, int clear, int bigfont) {
  lcd_highlight = 0;
  StopCursorTimer();
  if (!DEV_ASSERT(row == 0 || row == 1)) return 0;
  int len = length ? length : static_cast<int>(std::strlen(text));
  if (column == -1) {
    DEV_ASSERT(!bigfont);
    column = (LCDWIDTH_SM - len) / 2;
    if (column < 0) column = 0;  // longer than the line: from its start
  }
  int width = bigfont ? LCDWIDTH_LG : LCDWIDTH_SM;
  if (clear) {
    BlankLine(lcd_lines.line0, width);
    BlankLine(lcd_lines.line1, width);
  }
  // What does not fit the line from its column is cut.
  if (!DEV_ASSERT((bigfont && len <= LCDWIDTH_LG) || len <= LCDWIDTH_SM) ||
      !DEV_ASSERT(column >= 0 && len >= 0 && column + len <= width)) {
    len = column < 0 || column >= width ? 0 : len < 0 ? 0 : len < width - column ? len : width - column;
  }
  if (len > 0) std::memcpy(LcdLine(row) + column, text, len);
  lcd_shadow.bigfont = bigfont;
  lcd_dirty = 1;
  return len;
}

void ClearLcd(int markDirty) {
  StopCursorTimer();
  int width = edit_width < 0 ? 0 : edit_width > LCDWIDTH_SM ? LCDWIDTH_SM : edit_width;
  BlankLine(lcd_lines.line0, width);
  BlankLine(lcd_lines.line1, width);
  if (markDirty) lcd_dirty = 1;
}

void RefreshLcd() {
  if (!lcd_dirty) return;
  // The scan highlight may frame the message window.
  HideScanHighlight();
  key_being_drawn = KEY_DISPLAY;
  // Hidden first: with its timer stopped the tick reads nothing below.
  HideLcdCursor();
  if (lcd_shadow.bigfont != lcd_bigfont_drawn) {
    std::memset(lcd_shadow.line0, 0, sizeof lcd_shadow.line0);
    std::memset(lcd_shadow.line1, 0, sizeof lcd_shadow.line1);
    lcd_bigfont_drawn = lcd_shadow.bigfont;
  }
  if (lcd_highlight != lcd_highlight_drawn) {
    DrawLcdFrame(lcd_highlight);
    std::memset(lcd_shadow.line0, 0, sizeof lcd_shadow.line0);
    std::memset(lcd_shadow.line1, 0, sizeof lcd_shadow.line1);
    lcd_highlight_drawn = lcd_highlight;
  }
  int paper = lcd_highlight ? status.highlight_color() : COLOR_WHITE;
  int big = lcd_bigfont_drawn;
  int count = big ? LCDWIDTH_LG : LCDWIDTH_SM;
  int cell_width = big ? 30 : 15;
  int shift = bMessageWindowPressed() ? 4 : 0;
  RefreshLcdLine(0, 12 + shift, 8 + shift, count, cell_width, big ? FONT_XLARGE : FONT_LARGE, paper);
  if (!big) RefreshLcdLine(1, 12 + shift, 33 + shift, count, cell_width, FONT_LARGE, paper);
  TranscribeLcdLines(big ? 1 : 2, count);
  if (lcd_cursor_on) BlinkLcdCursor();
  key_being_drawn = -1;
  lcd_dirty = 0;
  RestoreScanHighlight();
}

// ---------------------------------------------------------------------------
// The cursor. It is drawn from the tick thread and the GUI thread: the check,
// the inversion and the shown flag change together under io_lock and the
// display lock, and a stopped timer (stopped under io_lock) calls back no more.

void SetLcdCursorPos(int row, int column) {
  HideLcdCursor();
  {
    IoLock hold(io_lock);
    lcd_lines.cursor_row = row;
    lcd_lines.cursor_col = column;
  }
  lcd_dirty = 1;
}

void SyncLcdCursor() {
  if (crnt_edit) SetLcdCursorPos(crnt_edit->cursor_row, crnt_edit->cursor_col);
}

void SetLcdCursor(int on) {
  IoLock hold(io_lock);
  lcd_cursor_on = on;
}

int bLcdCursorOn() { return lcd_cursor_on; }

void BlinkLcdCursor() {
  IoLock hold(io_lock);
  {
    CDisplayLock lock;
    if (!lcd_cursor_shown && !lcd_cursor_on) return;  // switched off while hidden: the blinking ends
    InvertCursorCell(lock);
    lcd_cursor_shown = !lcd_cursor_shown;
  }
  if (lcd_cursor_on && cursor_timer >= 0) StartTimer(cursor_timer);
}

void HideLcdCursor() {
  IoLock hold(io_lock);
  StopCursorTimer();
  CDisplayLock lock;
  if (!lcd_cursor_shown) return;
  InvertCursorCell(lock);
  lcd_cursor_shown = 0;
}

void DrawLcdFrame(int highlight) {
  DrawBezelBitmap(5, 5, 790, 62, highlight ? BEZEL_MSG_WINDOW_LIT : BEZEL_MSG_WINDOW, 0);
}
