// The message window and the device bitmap fonts: text drawing in the three
// fonts of the SYSTEM folder, the two message-window lines with their
// changed-span redraw, and the blinking block cursor.
#pragma once

#include <cstdint>

enum {
  LCDWIDTH_SM = 51,     // characters of a line in small text
  LCDWIDTH_LG = 25,     // characters of the one line of big text
  LCD_LINE_BYTES = 53,  // a line's characters, its terminator and a spare byte
  CURSOR_BLINK_UNITS = 50,
  BEZEL_MSG_WINDOW = 16,      // the message-window frame
  BEZEL_MSG_WINDOW_LIT = 17,  // the same on the highlight colour
};

// Bitmap fonts.
enum { FONT_SMALL = 0, FONT_LARGE = 1, FONT_XLARGE = 2, NUM_BITMAP_FONTS = 3 };
enum : int { SRCCOPY = 0x00CC0020 };

// The lines as they should show.
struct LcdLinesSTRUCT {
  int cursor_row;
  char line0[LCD_LINE_BYTES];
  char line1[LCD_LINE_BYTES];
  int cursor_col;
};
// The lines as last drawn, with the font size the lines want.
struct LcdShadowSTRUCT {
  int bigfont;
  char line0[LCD_LINE_BYTES];
  char line1[LCD_LINE_BYTES];
};

extern LcdLinesSTRUCT lcd_lines;
extern LcdShadowSTRUCT lcd_shadow;
extern int lcd_bigfont_drawn;    // the font size as drawn
extern int lcd_dirty;
extern int lcd_highlight;        // set for highlighted messages, cleared by SetLcdLine
extern int lcd_highlight_drawn;  // the highlight as drawn
extern int lcd_cursor_on;        // the cursor is enabled (1 at start)
extern int lcd_cursor_shown;     // the cursor cell is inverted now
extern int cursor_timer;         // the blink timer; -1 until InitDisplay

// Draws a NUL-terminated text in bitmap font 0 (8 x 12), 1 (15 x 25) or 2
// (30 x 50), ink on paper; only copying is drawn. Loads the fonts on first use.
// -1 and nothing drawn when the font could not be loaded.
int DrawLcdText(int x, int y, int paper, int ink, int font, const char* text, int rasterOp = SRCCOPY);
// The same glyphs into rows of pixels of one's own (stride bytes apart, width x
// height, clipped to them), with no lock and nothing invalidated.
int DrawLcdTextInto(uint8_t* pixels, int stride, int width, int height, int x, int y, int paper, int ink, int font,
                    const char* text);
// Font 0; with fill and margin both non-zero the paper is painted margin pixels
// beyond the text on either side first.
int DrawSmallText(int x, int y, int ink, int paper, const char* text, int fill, int margin);
// Font 0, black on grey, right-aligned in a field of width characters.
int DrawRightText(int x, int y, const char* text, int width);
// Forgets the loaded fonts; they load again on the next text.
void FreeBitmapFonts();
// Whether bitmap font font can draw (loading the fonts as the first text does).
int bBitmapFontReady(int font);

// Copies text (length 0: all of it) into line row from column (-1: centred on
// 51); with clear both lines are blanked first. Returns the characters written:
// a text longer than its line is cut (and reported).
int SetLcdLine(int row, int column, const char* text, int length, int clear, int bigfont);
void ClearLcd(int markDirty);
// Draws what changed since the last refresh.
void RefreshLcd();
void SetLcdCursorPos(int row, int column);
// The cursor at the current editor's cursor position.
void SyncLcdCursor();
void SetLcdCursor(int on);
int bLcdCursorOn();
// The cursor timer's callback (tick thread); inverts the cursor cell.
void BlinkLcdCursor();
void HideLcdCursor();
void DrawLcdFrame(int highlight);
