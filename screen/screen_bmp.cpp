// The device screen as an 8-bit BMP file with the device palette.
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "screen/screen.h"

namespace {
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

bool WriteScreenBmp(const char* host_path) {
  const uint32_t header = 14 + 40 + PALETTE_SIZE * 4;
  const uint32_t image = SCREEN_WIDTH * SCREEN_HEIGHT;  // 800 is a multiple of 4: no row padding
  std::vector<uint8_t> b;
  b.reserve(header + image);
  b.push_back('B');
  b.push_back('M');
  Put32(b, header + image);
  Put32(b, 0);
  Put32(b, header);
  Put32(b, 40);
  Put32(b, SCREEN_WIDTH);
  Put32(b, SCREEN_HEIGHT);
  Put16(b, 1);
  Put16(b, 8);
  Put32(b, 0);
  Put32(b, image);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, PALETTE_SIZE);
  Put32(b, 0);
  for (uint32_t c : device_palette) Put32(b, c & 0xFFFFFF);  // blue, green, red, 0
  {
    // Bottom row first; a drawing on the tick thread waits for the copy.
    CDisplayLock lock;
    for (int y = SCREEN_HEIGHT - 1; y >= 0; y--) b.insert(b.end(), back_buffer[y], back_buffer[y] + SCREEN_WIDTH);
  }
  FILE* f = plat::OpenHostStream(host_path, false);  // the account's own, as every capture
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}
