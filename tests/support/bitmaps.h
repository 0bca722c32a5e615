// 8-bit Windows bitmaps for tests: uncompressed or with RLE8 codes given, and
// fields that can be spoiled one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

struct BitmapSpec {
  int width = 2, height = 2;
  std::vector<uint32_t> colours = {0x000000, 0xFFFFFF};  // 0x00RRGGBB
  std::vector<uint8_t> pixels;  // rows bottom first, width each (padded when written); empty: all 0
  std::vector<uint8_t> rle;     // with compression 1, the codes written instead of the pixels
  uint32_t compression = 0;
  uint16_t type = 0x4D42;  // 'BM'
  uint32_t info_size = 40;
  uint16_t bits = 8;
  int32_t colours_field = -1;                 // the header's colours-used count; -1 the table's size
  int32_t offset = -1;                        // the data offset; -1 right after the table
  int32_t width_field = 0, height_field = 0;  // when not 0, written instead of the sizes
};

inline void PutLe(std::string& b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b += static_cast<char>(v >> (8 * i));
}

inline std::string Bitmap(const BitmapSpec& s) {
  int stride = (s.width + 3) & ~3;
  std::string data;
  if (s.compression == 1) {
    data.assign(s.rle.begin(), s.rle.end());
  } else {
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < stride; x++) {
        size_t i = static_cast<size_t>(y) * s.width + x;
        data += static_cast<char>(x < s.width && i < s.pixels.size() ? s.pixels[i] : 0);
      }
  }
  uint32_t table = 54, offset = table + 4 * static_cast<uint32_t>(s.colours.size());
  std::string b;
  PutLe(b, s.type, 2);
  PutLe(b, offset + static_cast<uint32_t>(data.size()), 4);
  PutLe(b, 0, 4);
  PutLe(b, s.offset >= 0 ? static_cast<uint32_t>(s.offset) : offset, 4);
  PutLe(b, s.info_size, 4);
  PutLe(b, static_cast<uint32_t>(s.width_field ? s.width_field : s.width), 4);
  PutLe(b, static_cast<uint32_t>(s.height_field ? s.height_field : s.height), 4);
  PutLe(b, 1, 2);
  PutLe(b, s.bits, 2);
  PutLe(b, s.compression, 4);
  PutLe(b, static_cast<uint32_t>(data.size()), 4);
  PutLe(b, 2835, 4);
  PutLe(b, 2835, 4);
  PutLe(b, s.colours_field >= 0 ? static_cast<uint32_t>(s.colours_field) : static_cast<uint32_t>(s.colours.size()), 4);
  PutLe(b, 0, 4);
  for (uint32_t c : s.colours) PutLe(b, c, 4);  // blue, green, red, 0
  return b + data;
}

}  // namespace testenv
