// The device screen: the 800 x 600 back buffer that every device routine draws
// into, the lock that guards it, the 256-colour device palette and the key
// colours, the primitive fills and copies, saved screen areas, the pressed-key
// effect, the clearing of the key area and the icon-selection strip.
//
// Pixels are palette indexes. A routine that changes the buffer holds a
// CDisplayLock for exactly the time it draws and invalidates what it changed;
// the window is painted from the invalidated rectangles alone (PaintScreen).
#pragma once

#include <cstdint>

#include "input/keys.h"
#include "screen/lcd.h"  // the text of the screen

enum { SCREEN_WIDTH = 800, SCREEN_HEIGHT = 600 };
enum { SCREEN_W = SCREEN_WIDTH, SCREEN_H = SCREEN_HEIGHT };  // the short forms the window code uses

enum { NUM_KEY_COLORS = 32, PALETTE_SIZE = 256 };

// Colours the device names by index.
enum {
  COLOR_BLACK = 0,
  COLOR_YELLOW = 5,
  COLOR_RED = 29,
  COLOR_OFF_WHITE = 245,
  COLOR_GREY = 246,
  COLOR_WHITE = 255,
};

extern uint8_t back_buffer[SCREEN_HEIGHT][SCREEN_WIDTH];
// 0x00RRGGBB per index.
extern const uint32_t device_palette[PALETTE_SIZE];
// The palette index of each key colour 0..31 stored with vocabulary.
extern const int key_colors[NUM_KEY_COLORS];

// A rectangle with right and bottom exclusive.
struct RECT {
  int left, top, right, bottom;
};

// Owns the back buffer while a routine draws. Not re-entrant: a thread that
// takes it again is reported ("idThread != s_idThread") and goes on inside the
// hold it has; the inner destructor then releases nothing. The report is made
// with the lock let go for its time, since the error box draws and waits for
// keys. When both are needed, io_lock is taken first.
class CDisplayLock {
 public:
  CDisplayLock();
  ~CDisplayLock();
  CDisplayLock(const CDisplayLock&) = delete;
  CDisplayLock& operator=(const CDisplayLock&) = delete;

  uint8_t (*m_pBits)[SCREEN_WIDTH];  // the back buffer, rows top down
};

// The paint handler: shows what was invalidated since the last paint. Nothing
// before InitDisplay.
void PaintScreen();
// Marks a rectangle to be shown at the next paint (asks for one). Any thread.
void InvalidateScreenRect(int x, int y, int width, int height);
void InvalidateScreenRect(const RECT& r);
// red | green << 8 | blue << 16 of the palette entry.
uint32_t PaletteColor(int index);
// Right and bottom inclusive: (x, y, x, y) is one pixel.
void FillScreenRect(int left, int top, int right, int bottom, int colour);
// Right and bottom exclusive: (x, y, x, y) changes nothing. With dc the caller
// holds the lock already.
void InvertScreenRect(int left, int top, int right, int bottom, const CDisplayLock* dc = nullptr);
// Copies the rectangle to (x + dx, y + dy) and invalidates the target.
void ShiftScreenRect(int x, int y, int width, int height, int dx, int dy);
// The bytes a buffer for a cols x rows screen area needs.
int BitmapBytes(int cols, int rows);

// A copy of a screen area. The owner frees it; saving again frees the copy held
// before. Parts off the screen are kept as 0 and never written back.
class CSavedArea {
 public:
  CSavedArea() = default;
  ~CSavedArea() { Free(); }
  CSavedArea(const CSavedArea&) = delete;
  CSavedArea& operator=(const CSavedArea&) = delete;

  // With dc the caller holds the lock already.
  void Save(int x, int y, int width, int height, const CDisplayLock* dc = nullptr);
  // Nothing when no copy is held; the copy is kept, so it can be restored again.
  void Restore(int x, int y, const CDisplayLock* dc = nullptr);
  // At the place the copy was taken from.
  void Restore() { Restore(m_iX, m_iY); }
  void Free();

  uint8_t* m_pCopy = nullptr;  // null when nothing is held
  int m_iWidth = 0, m_iHeight = 0;
  int m_iX = 0, m_iY = 0;
};

// The key shown pressed, written by the key-press feedback.
struct PressedKeySTRUCT {
  int x, y;     // top left of the key cell
  int type;     // key type
  int code;     // key code, or KEY_DISPLAY
  int active;
};
extern PressedKeySTRUCT pkey3d;
// The key a drawing routine is drawing, -1 none (consulted by the scan highlight).
extern int key_being_drawn;

// The pressed-key effect: the key image moves 4 px right and down; releasing
// puts the screen back as it was.
void PressKey3d();
void ReleaseKey3d();

void DrawResourceBitmap(int x, int y, int width, int height, int resourceId, int srcX, int srcY);
// Clears the key area; with full also the top of the screen.
void ClearDeviceScreen(int full);
// Power-on passes a second flag, which changes nothing.
inline void ClearDeviceScreen(int full, int) { ClearDeviceScreen(full); }
// The icons chosen so far in the top strip, at most five.
void DrawSelectionStrip(const uint8_t* icons, int count, int redrawAll);

void InitDisplay();
void FreeDisplayObjects();
// The older name of FillScreenRect.
inline void FillRect(int left, int top, int right, int bottom, int colour) {
  FillScreenRect(left, top, right, bottom, colour);
}
// Sends the screen to the display hardware: a hardware hook, nothing on the PC
// (the window is painted from the invalidated rectangles).
inline void FlushScreen() {}

// The screen as an 8-bit BMP file with the device palette.
bool WriteScreenBmp(const char* host_path);

