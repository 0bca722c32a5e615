// The device screen: the 800x600 indexed back buffer and its palette.
#pragma once

#include <cstdint>

enum { SCREEN_W = 800, SCREEN_H = 600 };

extern uint8_t back_buffer[SCREEN_H][SCREEN_W];
extern uint32_t device_palette[256];   // 0x00RRGGBB

void InitDisplay();
void PaintScreen();
void ClearDeviceScreen(int keys, int message_window);
void FreeDisplayObjects();
void FillRect(int x0, int y0, int x1, int y1, int color);   // inclusive ends
void DrawSmallText(int x, int y, const char* text, int fg, int bg);
void DrawSmallTextCentred(int cx, int y, const char* text, int fg, int bg);
void FlushScreen();
// A saved rectangle of the back buffer.
struct CSavedArea {
  int x = 0, y = 0, w = 0, h = 0;
  uint8_t* pixels = nullptr;
  CSavedArea() = default;
  CSavedArea(const CSavedArea&) = delete;
  CSavedArea& operator=(const CSavedArea&) = delete;
  void Save(int x, int y, int w, int h);
  void Restore() const;
  void Free();
  ~CSavedArea() { Free(); }
};
bool WriteScreenBmp(const char* host_path);
