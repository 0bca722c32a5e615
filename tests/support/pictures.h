// Icon picture files for tests: the header the reader expects and RLE codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A picture file: the header (with its own data length unless one is given)
// and the codes.
inline std::string PictureFile(int width, int height, const std::vector<uint8_t>& codes, long length = -1) {
  std::vector<uint8_t> b = {'D', 'Z'};
  Put32(b, 18);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put32(b, static_cast<uint32_t>(length < 0 ? static_cast<long>(codes.size()) : length));
  b.insert(b.end(), codes.begin(), codes.end());
  return std::string(b.begin(), b.end());
}

// Every row one run of the row's number (bottom row 0), then the end.
inline std::vector<uint8_t> RowRuns(int width, int height) {
  std::vector<uint8_t> c;
  for (int r = 0; r < height; r++) c.insert(c.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(r), 0, 0});
  c.insert(c.end(), {0, 1});
  return c;
}

// A picture of one colour.
inline std::vector<uint8_t> Uniform(int width, int height, uint8_t colour) {
  std::vector<uint8_t> c;
  for (int r = 0; r < height; r++) c.insert(c.end(), {static_cast<uint8_t>(width), colour, 0, 0});
  c.insert(c.end(), {0, 1});
  return c;
}

}  // namespace testenv
