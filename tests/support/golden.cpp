/*
 * Counts the pixels in which a screen differs from its stored picture, leaving out the moving
 * rectangles; -2 means the stored picture is absent or empty, -1 that sizes or headers disagree.
 */
#include "support/golden.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/shot.h"

namespace testenv {

namespace {

// Rectangles (right and bottom inclusive) that change with time.
struct Area {
  int left, top, right, bottom;
};
// With both edges counted, these cover 136 by 18 and 37 by 55 pixels.
constexpr Area kMoving[] = {{533, 74, 668, 91}, {8, 6, 44, 60}};

bool bMoving(int x, int y) {
  for (const Area& a : kMoving)
    if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return true;
  return false;
}

}  // namespace

long GoldenDifferences(const std::vector<uint8_t>& got, const std::string& name) {
  const std::string golden = std::string(TESSARY_SOURCE_DIR) + "/tests/golden/" + name;
  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  // Storing comes before reading, so an update run compares the screen with the bytes just
  // written.
  if (update && std::string(update) == "1")
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
  std::vector<uint8_t> want = ReadBytes(golden);
  if (want.empty()) return -2;
  if (got.size() != want.size() || got.size() != SHOT_HEADER + SHOT_WIDTH * SHOT_HEIGHT) return -1;
  if (!std::equal(got.begin(), got.begin() + SHOT_HEADER, want.begin())) return -1;
  long n = 0;
  for (int y = 0; y < SHOT_HEIGHT; y++)
    for (int x = 0; x < SHOT_WIDTH; x++) n += !bMoving(x, y) && ShotPixel(got, x, y) != ShotPixel(want, x, y);
  return n;
}

}  // namespace testenv
