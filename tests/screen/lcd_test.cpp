// The message window and the device bitmap fonts: font files, text drawing,
// the two lines, the changed-span redraw and the cursor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "menus/editor.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "support/testenv.h"

namespace {

// Describes one font file: its data path, the cell size in pixels, and the bytes per glyph row,
// which is the width rounded up to whole bytes: 8 gives 1, 15 gives 2, 30 gives 4.
struct FontShape {
  const char* file;
  int width, height, row_bytes;
};
// Indexed by font number, so the order has to agree with FONT_SMALL, FONT_LARGE and FONT_XLARGE.
const FontShape kFonts[NUM_BITMAP_FONTS] = {
    {"SYSTEM/FONT_SM.TRG", 8, 12, 1}, {"SYSTEM/FONT_LG.TRG", 15, 25, 2}, {"SYSTEM/FONT_XLG.TRG", 30, 50, 4}};

// A tiny font: 'A' and 176 all ink (with the bits past the cell set as well),
// 'B' its left column, 'C' its right column, everything else blank.
std::string MakeFont(const FontShape& f) {
  // Four header bytes come first, then 256 glyphs with their rows from top to bottom. The small
  // font is therefore 4 + 256 * 12 * 1 = 3076 bytes.
  std::string b = "TRG!";
  for (int c = 0; c < 256; c++)
    for (int r = 0; r < f.height; r++)
      for (int k = 0; k < f.row_bytes; k++) {
        // The leftmost pixel is the high bit of the first byte. For 'C' at width 15 the last
        // column is pixel 14, so byte 14 / 8 = 1 gets 0x80 >> 6 = 0x02.
        int v = 0;
        if (c == 'A' || c == 176) v = 0xFF;
        else if (c == 'B') v = k == 0 ? 0x80 : 0;
        else if (c == 'C') v = k == (f.width - 1) / 8 ? 0x80 >> ((f.width - 1) % 8) : 0;
        b.push_back(static_cast<char>(v));
      }
  return b;
}

// Stands in for the window and keeps the rectangles it is asked to show, so a test can check how
// much of the screen a repaint covered.
class RecordingHost : public plat::HeadlessHost {
 public:
  void Present(const uint8_t*, const uint32_t*, int x0, int y0, int x1, int y1) override {
    shown.push_back({x0, y0, x1, y1});
  }
  std::vector<RECT> shown;
};

class LcdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    // Fonts stay loaded between tests, so they are dropped here to make the next drawing read the
    // files written below.
    FreeBitmapFonts();
    for (const FontShape& f : kFonts) root_.Write(f.file, MakeFont(f));
    InitDisplay();
    // Colour 7 is neither the ink (0) nor the blank (255) the tests use, so a pixel that is still
    // 7 was not drawn.
    std::memset(back_buffer, 7, sizeof back_buffer);
    // The record of what is on the screen is emptied, so the first RefreshLcd draws both lines in
    // full instead of comparing with an earlier test.
    lcd_shadow = {};
    lcd_bigfont_drawn = 0;
    lcd_highlight = lcd_highlight_drawn = 0;
    lcd_cursor_shown = 0;
    pkey3d = {0, 0, 0, -1, 0};
    edit_width = LCDWIDTH_SM;
    SetLcdCursor(0);
    ClearLcd(0);
    lcd_dirty = 0;
    // Flushes the changes made during set-up, and the next line forgets them, so a test sees the
    // rectangles of its own drawing.
    PaintScreen();
    host_.shown.clear();
  }
  // The host is a member of the fixture and dies with it, so the platform must let go of the
  // pointer here.
  void TearDown() override {
    FreeBitmapFonts();
    plat::ClearMessages();
    plat::SetHost(nullptr);
  }
  // Takes x first, while the buffer is indexed by row first.
  static int Px(int x, int y) { return back_buffer[y][x]; }
  // Every pixel of the rectangle [x0, x1) x [y0, y1) has colour c.
  static bool All(int x0, int y0, int x1, int y1, int c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (back_buffer[y][x] != c) return false;
    return true;
  }
  // Paints rows 0 to 67 with the marker colour, ends included. The text area, x 12 to 776 and y 8
  // to 57, lies inside, so whatever is no longer 7 afterwards has been redrawn.
  static void Mark() { FillScreenRect(0, 0, 799, 67, 7); }
  // Blank lines with the cursor enabled at (row, column), drawn once: shown.
  static void ShowCursorAt(int row, int column, int bigfont) {
    // The position is set before the refresh because RefreshLcd itself draws the cursor; no timer
    // tick is needed to make it appear.
    SetLcdCursor(1);
    SetLcdCursorPos(row, column);
    SetLcdLine(0, 0, " ", 0, 1, bigfont);
    RefreshLcd();
  }
  testenv::TempDataRoot root_;
  RecordingHost host_;
};

// ---------------------------------------------------------------------------
// Fonts and text.

TEST_F(LcdTest, EachFontDrawsItsGlyphCells) {
  for (int font = 0; font < NUM_BITMAP_FONTS; font++) {
    const FontShape& f = kFonts[font];
    std::memset(back_buffer, 7, sizeof back_buffer);
    const int x = 100, y = 100;
    // The \xB0 at the end is character 176, all ink in the test font, so a blank fourth cell
    // proves that the drawing code treats it specially.
    ASSERT_EQ(DrawLcdText(x, y, 255, 0, font, "ABC\xB0"), 1) << "font " << font;
    EXPECT_TRUE(All(x, y, x + f.width, y + f.height, 0)) << "'A' fills exactly its cell, font " << font;
    EXPECT_EQ(Px(x + f.width, y + f.height - 1), 0) << "'B' left column";
    EXPECT_TRUE(All(x + f.width + 1, y, x + 2 * f.width, y + f.height, 255));
    EXPECT_TRUE(All(x + 2 * f.width, y, x + 3 * f.width - 1, y + f.height, 255));
    EXPECT_EQ(Px(x + 3 * f.width - 1, y), 0) << "'C' right column";
    EXPECT_TRUE(All(x + 3 * f.width, y, x + 4 * f.width, y + f.height, 255)) << "176 is drawn as a blank";
    EXPECT_EQ(Px(x + 4 * f.width, y), 7) << "nothing past the text";
    EXPECT_EQ(Px(x, y + f.height), 7) << "nothing below the cells";
    // Bits right of the cell width are not drawn.
    DrawLcdText(x, 300, 255, 0, font, "A");
    // Glyph 'A' has its padding bits set too. At width 15 its row holds 16 set bits, and the
    // sixteenth would land on the pixel checked next.
    EXPECT_EQ(Px(x + f.width - 1, 300), 0);
    EXPECT_EQ(Px(x + f.width, 300), 7) << "font " << font;
  }
}

// Text drawn into pixels of one's own is the screen's text, for glyphs of
// every bit pattern, clipped at each edge.
TEST_F(LcdTest, TextIntoOnesOwnPixelsIsTheScreensText) {
  // A fixed seed makes the glyphs the same on every run. The byte is taken from bit 16 upwards
  // because the low bits of this kind of generator repeat quickly.
  uint32_t seed = 7;
  for (const FontShape& f : kFonts) {
    std::string b = "TRG!";
    for (int i = 0; i < 256 * f.height * f.row_bytes; i++)
      b.push_back(static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16));
    root_.Write(f.file, b);
  }
  // Without this the fonts already in memory could be used instead of the random ones just
  // written.
  FreeBitmapFonts();
  std::vector<uint8_t> own(sizeof back_buffer);
  // The positions are inside the screen, over the top left corner, over the bottom right corner,
  // and inside again. At -7, -11 the small font keeps one column and one row of its first glyph.
  struct Case {
    int x, y;
  } cases[] = {{3, 5}, {-7, -11}, {780, 590}, {401, 300}};
  for (int font = 0; font < NUM_BITMAP_FONTS; font++)
    for (const Case& c : cases) {
      std::memset(back_buffer, 7, sizeof back_buffer);
      // Both buffers start with the same colour, so the comparison of the whole screen also
      // catches a pixel written outside the text.
      std::fill(own.begin(), own.end(), 7);
      const char text[] = "Qz!\xB0~Aj";
      ASSERT_EQ(DrawLcdText(c.x, c.y, 3, 250, font, text), 1);
      ASSERT_EQ(DrawLcdTextInto(own.data(), SCREEN_WIDTH, SCREEN_WIDTH, SCREEN_HEIGHT, c.x, c.y, 3, 250, font, text), 1);
      EXPECT_EQ(std::memcmp(own.data(), back_buffer, own.size()), 0) << "font " << font << " at " << c.x << "," << c.y;
    }
}

TEST_F(LcdTest, TextOffTheScreenIsClipped) {
  // Clipping still counts as success: the return value is 1 although the first cell is cut at both
  // edges and the later ones lie wholly off the screen.
  EXPECT_EQ(DrawLcdText(790, 580, 255, 0, FONT_XLARGE, "AAAA"), 1);
  EXPECT_EQ(Px(799, 599), 0);
  EXPECT_EQ(DrawLcdText(-20, -30, 255, 0, FONT_XLARGE, "A"), 1);
  EXPECT_EQ(Px(0, 0), 0);
  // A 30 by 50 cell at -20, -30 leaves columns 0 to 9 and rows 0 to 19 on the screen, so this is
  // the first pixel diagonally past its corner.
  EXPECT_EQ(Px(10, 20), 7);
}

TEST_F(LcdTest, MissingFontsDrawNothingAndOnlyTheSmallOneIsTriedAgain) {
  testenv::ErrorSpy spy;
  FreeBitmapFonts();
  for (const FontShape& f : kFonts) std::remove(root_.Host(f.file).c_str());
  // This first attempt with the files gone decides what follows: the small font is looked for
  // again at the next drawing, the large one is remembered as missing.
  EXPECT_EQ(DrawLcdText(10, 10, 255, 0, FONT_SMALL, "A"), -1);
  EXPECT_EQ(DrawLcdText(10, 10, 255, 0, FONT_LARGE, "A"), -1);
  EXPECT_EQ(Px(10, 10), 7);
  for (const FontShape& f : kFonts) root_.Write(f.file, MakeFont(f));
  EXPECT_EQ(DrawLcdText(10, 10, 255, 0, FONT_SMALL, "A"), 1);
  // The file is back, but the earlier failure still holds until FreeBitmapFonts forgets it.
  EXPECT_EQ(DrawLcdText(10, 30, 255, 0, FONT_LARGE, "A"), -1);
  EXPECT_EQ(Px(10, 30), 7);
  // A missing file makes the drawing return -1 without a program error, unlike a file of the wrong
  // size.
  EXPECT_TRUE(spy.reports().empty());
  FreeBitmapFonts();
  EXPECT_EQ(DrawLcdText(10, 30, 255, 0, FONT_LARGE, "A"), 1);
}

TEST_F(LcdTest, WrongSizedFontFilesAreReportedOnceAndNotUsed) {
  // The wrong files are cut from or added to a good one, so the size is what is at fault in them,
  // not the header text.
  const std::string good = MakeFont(kFonts[FONT_SMALL]);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 4)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte long", good + "x"},
      {"a large font in its place", MakeFont(kFonts[FONT_LARGE])},
  };
  for (const Case& c : cases) {
    // A new spy for each case starts the count at zero, and freeing the fonts makes each case load
    // its own file.
    testenv::ErrorSpy spy;
    FreeBitmapFonts();
    root_.Write(kFonts[FONT_SMALL].file, c.bytes);
    EXPECT_EQ(DrawLcdText(10, 10, 255, 0, FONT_SMALL, "A"), -1) << c.what;
    EXPECT_EQ(DrawLcdText(10, 10, 255, 0, FONT_SMALL, "A"), -1) << c.what;
    // Two failed drawings but one report: the second attempt must not report the same file again.
    EXPECT_EQ(spy.reports().size(), 1u) << c.what;
    EXPECT_TRUE(spy.Saw("FONT_HEADER_BYTES")) << c.what;
    EXPECT_EQ(Px(10, 10), 7) << c.what;
    EXPECT_EQ(DrawLcdText(10, 40, 255, 0, FONT_LARGE, "A"), 1) << "the other fonts still draw";
  }
}

TEST_F(LcdTest, SmallTextFillsItsMarginsAndRightTextIsRightAligned) {
  // With margin 3 the fill runs from 100 - 3 = 97 to 100 + 16 + 3 - 1 = 118, and the pixels on
  // either side keep the marker.
  EXPECT_EQ(DrawSmallText(100, 100, 0, 5, "AB", 1, 3), 1);
  EXPECT_EQ(Px(97, 100), 5);
  EXPECT_EQ(Px(96, 100), 7);
  EXPECT_EQ(Px(118, 111), 5);  // x + 8 * 2 + 3 - 1
  EXPECT_EQ(Px(119, 100), 7);
  EXPECT_EQ(Px(100, 100), 0);
  DrawSmallText(100, 200, 0, 5, "AB", 1, 0);  // no margin: no fill
  EXPECT_EQ(Px(99, 200), 7);
  // The field is 5 cells of 8 pixels and ends at 140. Two letters take 16, so the text starts at
  // 124 and the unused left part of the field is not painted.
  EXPECT_EQ(DrawRightText(100, 300, "AB", 5), 1);
  EXPECT_EQ(Px(123, 300), 7);
  EXPECT_EQ(Px(124, 300), 0);
  EXPECT_EQ(Px(132, 300), 0);  // 'B' left column
  // The rest of the 'B' cell has colour 246, the background that DrawRightText uses, as no colour
  // is passed to it.
  EXPECT_EQ(Px(133, 300), 246);
}

// ---------------------------------------------------------------------------
// The lines.

TEST_F(LcdTest, CentredTextStartsAtTheMiddleOrAtColumnZeroWhenTooLong) {
  // Column -1 asks for centring: (51 - 5) / 2 = 23 blanks before the text. The return value is the
  // number of characters written.
  EXPECT_EQ(SetLcdLine(0, -1, "HELLO", 0, 1, 0), 5);
  EXPECT_EQ(std::string(lcd_lines.line0, 29), std::string(23, ' ') + "HELLO ");
  EXPECT_EQ(lcd_lines.line0[51], 0);
  const std::string long_text(60, 'X');
  testenv::ErrorSpy spy;
  // Sixty characters would centre at a negative column, so the text starts at column 0 and is cut
  // at 51, with a report.
  EXPECT_EQ(SetLcdLine(1, -1, long_text.c_str(), 0, 1, 0), 51);
  EXPECT_EQ(std::string(lcd_lines.line1), std::string(51, 'X'));
  EXPECT_TRUE(spy.Saw("(bigfont && len <= LCDWIDTH_LG) || len <= LCDWIDTH_SM"));
}

TEST_F(LcdTest, TextLongerThanItsLineIsCutAndReported) {
  // The pointer 30 characters in gives a text of 30. That passes the first length check, whose
  // second half allows 51 even for big text, so the column check is what reports it.
  const std::string x60(60, 'X');
  // What fits is the width less the column: 51 - 45 = 6, and 25 - 20 = 5 in big text. Centring big
  // text is reported, yet still uses the small width: column (51 - 5) / 2 = 23, which leaves 2
  // characters.
  struct Case {
    int row, column;
    const char* text;
    int bigfont;
    int written;
    const char* report;  // nullptr: none
  } cases[] = {
      {0, 0, "HI", 0, 2, nullptr},
      {0, 0, x60.c_str(), 0, 51, "(bigfont && len <= LCDWIDTH_LG) || len <= LCDWIDTH_SM"},
      {0, 0, x60.c_str() + 30, 1, 25, "column + len <= width"},
      {1, 45, "0123456789", 0, 6, "column + len <= width"},
      {0, 20, "0123456789", 1, 5, "column + len <= width"},
      {0, 51, "X", 0, 0, "column + len <= width"},
      {0, -1, "HELLO", 1, 2, "!bigfont"},
      {2, 0, "X", 0, 0, "row == 0 || row == 1"},
  };
  for (const Case& c : cases) {
    testenv::ErrorSpy spy;
    int width = c.bigfont ? LCDWIDTH_LG : LCDWIDTH_SM;
    ClearLcd(0);
    // An empty text with the fifth argument set lays out blank lines of this font's width, which
    // puts the terminator at index 25 or 51 before the snapshot is taken.
    SetLcdLine(0, 0, "", 0, 1, c.bigfont);
    LcdLinesSTRUCT before = lcd_lines;
    int n = SetLcdLine(c.row, c.column, c.text, 0, 0, c.bigfont);
    EXPECT_EQ(n, c.written) << c.text << " at " << c.column;
    if (c.report) EXPECT_TRUE(spy.Saw(c.report)) << c.text << " at " << c.column;
    else EXPECT_TRUE(spy.reports().empty()) << c.text;
    // Never written past the line: the terminator, the other line and the
    // cursor position are as they were.
    EXPECT_EQ(lcd_lines.line0[width], 0);
    EXPECT_EQ(lcd_lines.line1[width], 0);
    // Compares the tail of the array from the terminator on, so a write past the visible width
    // shows even where it would not change the string.
    EXPECT_EQ(std::memcmp(lcd_lines.line0 + width, before.line0 + width, LCD_LINE_BYTES - width), 0);
    EXPECT_EQ(std::memcmp(lcd_lines.line1 + width, before.line1 + width, LCD_LINE_BYTES - width), 0);
    EXPECT_EQ(lcd_lines.cursor_col, before.cursor_col);
  }
}

TEST_F(LcdTest, ClearLcdEndsTheLinesAtTheEditWidth) {
  edit_width = LCDWIDTH_LG;
  // Fills all 51 columns, so the X's beyond column 25 would show up in the strings if ClearLcd did
  // not end the lines there.
  SetLcdLine(0, 0, std::string(51, 'X').c_str(), 0, 0, 0);
  ClearLcd(1);
  EXPECT_EQ(std::string(lcd_lines.line0), std::string(25, ' '));
  EXPECT_EQ(std::string(lcd_lines.line1), std::string(25, ' '));
  EXPECT_EQ(lcd_dirty, 1);
}

// ---------------------------------------------------------------------------
// The redraw.

TEST_F(LcdTest, RefreshDrawsOnlyTheChangedSpan) {
  SetLcdLine(0, 0, "AAAA", 0, 1, 0);
  RefreshLcd();
  // Cells are 15 by 25 from x 12, y 8: four of them end at 12 + 4 * 15 = 72, and all 51 end at
  // 777.
  EXPECT_TRUE(All(12, 8, 72, 33, 0));
  EXPECT_TRUE(All(72, 8, 777, 33, 255)) << "the first refresh draws both whole lines";
  EXPECT_TRUE(All(12, 33, 777, 58, 255));
  EXPECT_EQ(lcd_dirty, 0);

  Mark();
  // Mark goes through FillScreenRect and so leaves a change of its own to show. It is painted and
  // forgotten before the span is measured.
  PaintScreen();
  host_.shown.clear();
  // Column 50 starts at 12 + 50 * 15 = 762. The cell was blank, so it is the one difference from
  // the last refresh.
  SetLcdLine(1, 50, "B", 0, 0, 0);
  RefreshLcd();
  EXPECT_EQ(Px(762, 33), 0) << "the last cell of line 1";
  EXPECT_TRUE(All(763, 33, 777, 58, 255));
  EXPECT_EQ(Px(761, 33), 7);
  EXPECT_EQ(Px(12, 8), 7);
  EXPECT_EQ(Px(777, 33), 7);
  PaintScreen();
  // One rectangle with exclusive right and bottom ends, exactly the size of the changed cell.
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].left, 762);
  EXPECT_EQ(host_.shown[0].top, 33);
  EXPECT_EQ(host_.shown[0].right, 777);
  EXPECT_EQ(host_.shown[0].bottom, 58);

  // The same text again draws nothing.
  host_.shown.clear();
  SetLcdLine(1, 50, "B", 0, 0, 0);
  RefreshLcd();
  PaintScreen();
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(Px(12, 8), 7);

  // A span from its first to its last change, in one piece.
  Mark();
  // The line goes from "AAAA " to "ACAAC". Columns 1 and 4 differ, so the span is drawn from x 27
  // up to 87, while column 0 keeps the marker.
  SetLcdLine(0, 1, "CAAC", 0, 0, 0);
  RefreshLcd();
  EXPECT_EQ(Px(12, 8), 7);
  EXPECT_EQ(Px(27 + 14, 8), 0) << "column 1 'C'";
  EXPECT_TRUE(All(42, 8, 72, 33, 0)) << "columns 2 and 3 unchanged but inside the span";
  EXPECT_EQ(Px(72 + 14, 8), 0) << "column 4 'C'";
  EXPECT_EQ(Px(87, 8), 7);
}

TEST_F(LcdTest, SwitchingBetweenSmallAndBigTextRedrawsTheWholeLine) {
  SetLcdLine(0, 0, "A", 0, 1, 0);
  RefreshLcd();
  Mark();
  // The text is the same letter as before, so a comparison of characters alone would miss the
  // change; the switch of font has to force the redraw.
  SetLcdLine(0, 0, "A", 0, 1, 1);
  RefreshLcd();
  EXPECT_TRUE(All(12, 8, 42, 58, 0)) << "one big cell";
  EXPECT_TRUE(All(42, 8, 762, 58, 255)) << "24 big blanks";
  // Big text is 25 cells of 30 pixels and ends at 762, so the last 15 columns that small text uses
  // are left alone.
  EXPECT_EQ(Px(762, 8), 7);
  Mark();
  SetLcdLine(0, 0, "A", 0, 1, 0);
  RefreshLcd();
  EXPECT_TRUE(All(12, 8, 27, 33, 0));
  EXPECT_TRUE(All(27, 8, 777, 33, 255));
  EXPECT_TRUE(All(12, 33, 777, 58, 255));
}

TEST_F(LcdTest, HighlightedMessageUsesTheHighlightColourUntilTheNextLine) {
  status.set_highlight_color(2);
  SetLcdLine(0, 0, "A", 0, 1, 0);
  RefreshLcd();
  Mark();
  // The flag is set directly and the text stays as it was, so the redraw comes from lcd_highlight
  // differing from lcd_highlight_drawn.
  lcd_highlight = 1;
  lcd_dirty = 1;
  RefreshLcd();
  EXPECT_EQ(lcd_highlight_drawn, 1);
  EXPECT_TRUE(All(12, 8, 27, 33, 0));
  EXPECT_TRUE(All(27, 8, 777, 33, 2)) << "both lines on the highlight colour";
  EXPECT_TRUE(All(12, 33, 777, 58, 2));
  // Even the same text, written without clearing the lines, ends the highlight; the refresh after
  // it must then repaint both lines in white.
  SetLcdLine(0, 0, "A", 0, 0, 0);
  EXPECT_EQ(lcd_highlight, 0);
  RefreshLcd();
  EXPECT_EQ(lcd_highlight_drawn, 0);
  EXPECT_TRUE(All(27, 8, 777, 33, 255));
  EXPECT_TRUE(All(12, 33, 777, 58, 255));
}

TEST_F(LcdTest, SoftBlankShowsAsABlankAndAPressedWindowDrawsFourPixelsOff) {
  pkey3d = {5, 5, 0, KEY_DISPLAY, 1};
  // The literal is split because a hex escape takes every hex digit after it, and 'A' is one.
  SetLcdLine(0, 0, "\xB0" "A", 0, 1, 0);
  RefreshLcd();
  // The pressed window draws from 12 + 4, 8 + 4, so the pixel just before that corner must stay
  // untouched.
  EXPECT_EQ(Px(15, 11), 7);
  EXPECT_TRUE(All(16, 12, 31, 37, 255)) << "176 as a blank";
  EXPECT_TRUE(All(31, 12, 46, 37, 0));
  EXPECT_TRUE(All(16, 37, 31, 62, 255)) << "line 1 at y 37";
  pkey3d.active = 0;
}

// ---------------------------------------------------------------------------
// The cursor.

TEST_F(LcdTest, CursorBlinksOnTheTickAndHidingStopsIt) {
  ShowCursorAt(0, 2, 0);
  // Cell (42, 8), inverted up to but not including (56, 32).
  EXPECT_EQ(lcd_cursor_shown, 1);
  // Column 2 starts at 12 + 2 * 15 = 42. The inverted area is 14 by 24, one less than the cell
  // each way, because the inversion leaves out its right and bottom ends.
  EXPECT_TRUE(All(42, 8, 56, 32, 0));
  EXPECT_EQ(Px(56, 8), 255);
  EXPECT_EQ(Px(42, 32), 255);
  EXPECT_EQ(GetTimerRemaining(cursor_timer), CURSOR_BLINK_UNITS);

  // Calls the tick handler by hand for one blink period, so the test does not depend on real time.
  for (int t = 0; t < int(CURSOR_BLINK_UNITS) / int(TICK_UNITS); t++) TimerInterrupt();
  EXPECT_EQ(lcd_cursor_shown, 0);
  EXPECT_TRUE(All(42, 8, 56, 32, 255));
  for (int t = 0; t < int(CURSOR_BLINK_UNITS) / int(TICK_UNITS); t++) TimerInterrupt();
  EXPECT_EQ(lcd_cursor_shown, 1);

  HideLcdCursor();
  EXPECT_EQ(lcd_cursor_shown, 0);
  EXPECT_TRUE(All(42, 8, 56, 32, 255));
  // Hiding also stops the timer. If it kept running, the next blink would bring the cursor back.
  EXPECT_EQ(GetTimerRemaining(cursor_timer), 0);
  for (int t = 0; t < 3 * int(CURSOR_BLINK_UNITS) / int(TICK_UNITS); t++) TimerInterrupt();
  EXPECT_TRUE(All(42, 8, 56, 32, 255)) << "a stopped cursor stays hidden";

  // Switched off, a blink shows nothing.
  SetLcdCursor(0);
  BlinkLcdCursor();
  EXPECT_EQ(lcd_cursor_shown, 0);
  EXPECT_TRUE(All(42, 8, 56, 32, 255));
}

TEST_F(LcdTest, BigTextCursorIsABigCellAndIsHiddenWhereItWasShown) {
  ShowCursorAt(0, 1, 1);
  // Big column 1 starts at 12 + 30 = 42, and the inverted area is 29 by 49, again one less than
  // the cell.
  EXPECT_TRUE(All(42, 8, 71, 57, 0));
  EXPECT_EQ(Px(71, 8), 255);
  // Back to small text: the big cell is put back before the small one shows.
  SetLcdLine(0, 0, " ", 0, 1, 0);
  RefreshLcd();
  // Checks the window around the small cell at column 1. Any part of the big cursor left behind,
  // at x 42 to 70, would break it.
  EXPECT_TRUE(All(12, 8, 27, 58, 255) && All(42, 8, 777, 58, 255) && All(27, 33, 42, 58, 255));
  EXPECT_TRUE(All(27, 8, 41, 32, 0)) << "small cursor at column 1";
}

TEST_F(LcdTest, CursorFollowsThePressedMessageWindow) {
  ShowCursorAt(0, 2, 0);
  ASSERT_TRUE(All(42, 8, 56, 32, 0));
  pkey3d = {5, 5, 0, KEY_DISPLAY, 0};
  // Pressing moves the picture of the window by 4, 4, inverted cell included, so the later blinks
  // have to work at the moved place as well.
  PressKey3d();
  EXPECT_TRUE(All(46, 12, 60, 36, 0)) << "the shown cursor moved with the window";
  BlinkLcdCursor();
  EXPECT_TRUE(All(46, 12, 60, 36, 255));
  BlinkLcdCursor();
  EXPECT_TRUE(All(46, 12, 60, 36, 0));
  ReleaseKey3d();
  EXPECT_TRUE(All(42, 8, 56, 32, 0));
  HideLcdCursor();
  // The whole text area is blank again: an inversion taken back at the wrong place would leave
  // marks here.
  EXPECT_TRUE(All(12, 8, 777, 58, 255));
}

TEST_F(LcdTest, BlinksOnAnotherThreadNeverLeaveTheCellInverted) {
  ShowCursorAt(1, 10, 0);
  HideLcdCursor();
  // A copy of rows 0 to 67 with the cursor hidden, the picture that has to come back at the end.
  std::vector<uint8_t> hidden(&back_buffer[0][0], &back_buffer[68][0]);
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop) BlinkLcdCursor();
  });
  // Two threads toggle the same cell. Inverting is its own undo, so if the pixels and
  // lcd_cursor_shown were not changed as one step, the cell could stay inverted while marked
  // hidden.
  for (int i = 0; i < 20000; i++) {
    if (i % 2) HideLcdCursor();
    else BlinkLcdCursor();
  }
  stop = true;
  // The other thread has to be finished before the last hide, or a late blink could show the
  // cursor again before the check.
  tick.join();
  HideLcdCursor();
  EXPECT_EQ(lcd_cursor_shown, 0);
  EXPECT_EQ(std::memcmp(hidden.data(), &back_buffer[0][0], hidden.size()), 0);
}

}  // namespace
