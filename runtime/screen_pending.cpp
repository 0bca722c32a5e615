// The back buffer with a plain stand-in palette and rectangles until the device
// screen, its palette and its fonts are built. Text is not drawn yet.
#include <cstring>

#include "platform/platform.h"
#include "runtime/screen.h"

uint8_t back_buffer[SCREEN_H][SCREEN_W];
uint32_t device_palette[256];

namespace {
void InitPalette() {
  // A grey ramp: multiplying by 0x010101 puts the index in all three colour bytes, so 128 becomes
  // 0x808080. The fixed entries below must follow, as they overwrite parts of it.
  for (int i = 0; i < 256; i++) device_palette[i] = static_cast<uint32_t>(i * 0x010101);
  device_palette[0] = 0x000000;
  device_palette[5] = 0xFFFF00;
  device_palette[29] = 0xC00000;
  device_palette[245] = 0xF8F8F0;
  device_palette[246] = 0xC0C0C0;
  device_palette[255] = 0xFFFFFF;
}
}  // namespace

void InitDisplay() {
  InitPalette();
  std::memset(back_buffer, 246, sizeof back_buffer);
}

void PaintScreen() {
  if (plat::HaveHost()) plat::host().Present(&back_buffer[0][0], device_palette, 0, 0, SCREEN_W, SCREEN_H);
}

void FlushScreen() { PaintScreen(); }

void ClearDeviceScreen(int, int) {
  std::memset(back_buffer, 246, sizeof back_buffer);
  FlushScreen();
}

void FreeDisplayObjects() {}

void FillRect(int x0, int y0, int x1, int y1, int color) {
  // The corners are clipped to the screen. A rectangle wholly outside ends up with its start past
  // its end, for example x from 900 to 799, and the loops write nothing.
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= SCREEN_W) x1 = SCREEN_W - 1;
  if (y1 >= SCREEN_H) y1 = SCREEN_H - 1;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) back_buffer[y][x] = static_cast<uint8_t>(color);
}

void DrawSmallText(int, int, const char*, int, int) {}
void DrawSmallTextCentred(int, int, const char*, int, int) {}

// Frees an earlier save first, so one object can be reused. The rectangle must lie inside the
// screen, since the rows are copied without clipping.
void CSavedArea::Save(int sx, int sy, int sw, int sh) {
  Free();
  x = sx;
  y = sy;
  w = sw;
  h = sh;
  pixels = new uint8_t[static_cast<size_t>(w) * h];
  for (int r = 0; r < h; r++) std::memcpy(pixels + r * w, &back_buffer[y + r][x], w);
}

void CSavedArea::Restore() const {
  // The pixels are kept after a restore, so it can be repeated; without a save it does nothing.
  // The caller flushes the screen.
  if (!pixels) return;
  for (int r = 0; r < h; r++) std::memcpy(&back_buffer[y + r][x], pixels + r * w, w);
}

void CSavedArea::Free() {
  delete[] pixels;
  // The null pointer makes a second Free, such as the destructor's, harmless.
  pixels = nullptr;
}
