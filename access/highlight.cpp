// The scan highlight: four red bars straight in the back buffer, each drawn
// over a saved copy of what it covers, so that erasing puts back exactly what
// was there. The tick thread draws it while the GUI thread redraws the screen,
// so every operation runs under io_lock, and the drawing under the display lock
// taken after it.
#include <algorithm>

#include "access/access.h"
#include "access/scan.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "screen/keydraw.h"
#include "screen/screen.h"

int led_state_saved = 0;

namespace {

enum {
  BAR = 8,                 // the bars' thickness
  KEYS_TOP = 141,          // the grid's top in frame coordinates
  MSG_WIDTH = 794,         // the frame around the message window
  MSG_HEIGHT = 65,
  SLOT_TOP = 84,           // a prediction word's frame
  SLOT_HEIGHT = 40,
  QWERTY_FRAME_W = 74,
  QWERTY_FRAME_H = 65,
  ARG_LIMIT = 4096,        // arguments beyond this are off every layout
  OFF_SCREEN = 1000,       // a frame reaching further off the screen is cut there
};

ScanFrameSTRUCT frame{};         // the frame shown
ScanFrameSTRUCT hidden_frame{};  // the frame to draw when the last hide is restored
bool frame_drawn = false;
// Top, bottom, left and right bar, each with the pixels it covers.
CSavedArea bars[4];

bool bEmpty(const ScanFrameSTRUCT& f) { return !f.row_start && !f.col_start && !f.to_row && !f.to_col; }

int Limit(int v) { return std::clamp(v, -static_cast<int>(ARG_LIMIT), static_cast<int>(ARG_LIMIT)); }

// The frame's rectangle, with its faults reported; false when nothing of it can
// be drawn.
bool FrameRect(const ScanFrameSTRUCT& f, int& left, int& top, int& width, int& height) {
  int row_start = Limit(f.row_start), col_start = Limit(f.col_start);
  int to_row = Limit(f.to_row), to_col = Limit(f.to_col);
  if (f.pixel_mode) {
    left = col_start;
    top = row_start;
    width = to_col;
    height = to_row;
  } else if (row_start == num_rows || col_start == num_cols) {
    left = 0;
    top = 0;
    width = MSG_WIDTH;
    height = MSG_HEIGHT;
  } else {
    int layout = scan_layout >= 1 && scan_layout <= 5 ? scan_layout : 1;
    int px = key_pitch[layout].col, py = key_pitch[layout].row;
    DEV_ASSERT(to_row + row_start <= num_rows);
    DEV_ASSERT(to_col + col_start <= num_cols);
    left = col_start * px;
    top = row_start * py + KEYS_TOP;
    width = to_col * px + (layout == 1 ? 2 : 0);
    height = to_row * py;
    if (layout == 5) {
      width += 3;
      height += 3;
    }
  }
  int top_left_x = left, top_left_y = top, xwidth = width, yheight = height;
  DEV_ASSERT(top_left_x >= 0);
  DEV_ASSERT(top_left_y >= 0);
  DEV_ASSERT((top_left_x + xwidth) < SCREEN_WIDTH);
  DEV_ASSERT((top_left_y + yheight) < SCREEN_HEIGHT);
  // Far off the screen there is nothing to draw, and the bars' copies stay small.
  left = std::clamp(left, -static_cast<int>(OFF_SCREEN), SCREEN_WIDTH + static_cast<int>(OFF_SCREEN));
  top = std::clamp(top, -static_cast<int>(OFF_SCREEN), SCREEN_HEIGHT + static_cast<int>(OFF_SCREEN));
  width = std::min(width, 2 * static_cast<int>(OFF_SCREEN));
  height = std::min(height, 2 * static_cast<int>(OFF_SCREEN));
  // Too small for its bars: nothing sensible to draw.
  return width >= 2 * BAR && height >= 2 * BAR + 1;
}

// Inclusive rectangle, clipped to the buffer.
void Bar(const CDisplayLock& lock, int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, SCREEN_WIDTH - 1);
  bottom = std::min(bottom, SCREEN_HEIGHT - 1);
  if (left > right || top > bottom) return;
  for (int y = top; y <= bottom; y++) std::fill(&lock.m_pBits[y][left], &lock.m_pBits[y][right] + 1, COLOR_RED);
  InvalidateScreenRect(left, top, right - left + 1, bottom - top + 1);
}

void Paint(const ScanFrameSTRUCT& f) {
  int left, top, width, height;
  if (!FrameRect(f, left, top, width, height)) return;
  int right = left + width, bottom = top + height;
  CDisplayLock lock;
  bars[0].Save(left, top, width + 1, BAR, &lock);
  bars[1].Save(left, bottom - 7, width + 1, BAR + 1, &lock);
  bars[2].Save(left, top + BAR, BAR + 1, height - 9, &lock);
  bars[3].Save(right - BAR, top + BAR, BAR + 1, height - 9, &lock);
  Bar(lock, left, top, right, top + 7);
  Bar(lock, left, bottom - 7, right, bottom + 1);
  Bar(lock, left, top + BAR, left + 7, bottom - BAR);
  Bar(lock, right - BAR, top + BAR, right, bottom - BAR);
  frame = f;
  frame_drawn = true;
}

void Erase() {
  if (frame_drawn) {
    CDisplayLock lock;
    for (CSavedArea& bar : bars) {
      bar.Restore(bar.m_iX, bar.m_iY, &lock);
      bar.Free();
    }
  }
  frame_drawn = false;
  frame = {};
}

}  // namespace

void DrawScanHighlight(int row_start, int col_start, int to_row, int to_col, int pixel_mode) {
  IoLock hold(io_lock);
  Erase();
  DEV_ASSERT(row_start >= 0);
  DEV_ASSERT(to_row >= 0);
  DEV_ASSERT(col_start >= 0);
  DEV_ASSERT(to_col >= 0);
  ScanFrameSTRUCT f = {row_start, col_start, to_row, to_col, pixel_mode};
  if (led_state_saved > 0) {
    hidden_frame = f;
    return;
  }
  if (bEmpty(f)) return;
  Paint(f);
}

void EraseScanHighlight() {
  IoLock hold(io_lock);
  Erase();
  if (led_state_saved > 0) hidden_frame = {};
}

void HideScanHighlight() {
  IoLock hold(io_lock);
  if (led_state_saved == 0) {
    hidden_frame = frame;
    Erase();
  }
  led_state_saved++;
}

void RestoreScanHighlight() {
  bool matched;
  {
    IoLock hold(io_lock);
    matched = led_state_saved > 0;
    if (matched && --led_state_saved == 0) {
      ScanFrameSTRUCT f = hidden_frame;
      hidden_frame = {};
      if (!bEmpty(f)) Paint(f);
    }
  }
  // A restore without its hide: reported, and the count stays at 0 so the next
  // hide still takes the frame off.
  if (!matched) ProgramError("led_state_saved > 0", __FILE__, __LINE__);
}

ScanFrameSTRUCT CurrentScanFrame() {
  IoLock hold(io_lock);
  return led_state_saved > 0 ? hidden_frame : frame;
}

void DrawWordSlotHighlight(int slot) {
  int start = 0, end = 0, more = 0;
  if (!scan_links.slot_span(slot, &start, &end, &more) || start == 0) {
    EndWordListScan();
    StopScanning();
    return;
  }
  if (more) DrawScanHighlight(SLOT_TOP, start + 7, SLOT_HEIGHT, end - start - 29, 1);
  else DrawScanHighlight(SLOT_TOP, start - 8, SLOT_HEIGHT, end - start + 16, 1);
}

void DrawQwertyKeyHighlight(int index) {
  if (!DEV_ASSERT(index >= 0 && index < N_QWRTY_KEYS)) return;
  DrawScanHighlight(qwerty[index].y - 5, qwerty[index].x - 5, QWERTY_FRAME_H, QWERTY_FRAME_W, 1);
}
