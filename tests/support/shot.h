// Files a whole-program run writes: screenshots of the script's `shot` (8-bit
// BMP files of the device screen, bottom row first, with the device palette)
// and the WAV file of --audio-out.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testenv {

enum { SHOT_HEADER = 14 + 40 + 256 * 4, SHOT_WIDTH = 800, SHOT_HEIGHT = 600 };

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian fields of the files' headers.
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The palette index at screen pixel (x, y) of a shot's bytes.
inline int ShotPixel(const std::vector<uint8_t>& shot, int x, int y) {
  return shot[SHOT_HEADER + static_cast<size_t>(SHOT_HEIGHT - 1 - y) * SHOT_WIDTH + x];
}

// How many pixels of the rectangle (right and bottom inclusive) have the index.
inline int CountShotPixels(const std::vector<uint8_t>& shot, int left, int top, int right, int bottom, int index) {
  int n = 0;
  for (int y = top; y <= bottom; y++)
    for (int x = left; x <= right; x++) n += ShotPixel(shot, x, y) == index;
  return n;
}

}  // namespace testenv
