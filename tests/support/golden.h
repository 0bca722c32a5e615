// Screenshots compared with the stored pictures in tests/golden, exactly, but
// for what changes by itself: the clock field of the status panel and the
// cursor cell of the message window, which blinks. TESSARY_UPDATE_GOLDEN=1
// stores the pictures anew.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/shot.h"

namespace testenv {

// The number of differing pixels outside the moving areas; -1 when the files
// are not screens of the same format.
struct ShotArea {
  int left, top, right, bottom;
};

// The pixel is in an area that changes by itself (the clock, the cursor cell)
// or in one of also_moving.
inline bool InMovingArea(int x, int y, const std::vector<ShotArea>& also_moving = {}) {
  constexpr ShotArea kMoving[] = {{533, 74, 668, 91}, {8, 6, 44, 60}};
  for (const ShotArea& a : kMoving)
    if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return true;
  for (const ShotArea& a : also_moving)
    if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return true;
  return false;
}

inline long ShotDifferences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            const std::vector<ShotArea>& also_moving = {}) {
  auto moving = [&](int x, int y) { return InMovingArea(x, y, also_moving); };
  if (got.size() != want.size() || got.size() != SHOT_HEADER + SHOT_WIDTH * SHOT_HEIGHT) return -1;
  if (!std::equal(got.begin(), got.begin() + SHOT_HEADER, want.begin())) return -1;
  long n = 0;
  for (int y = 0; y < SHOT_HEIGHT; y++)
    for (int x = 0; x < SHOT_WIDTH; x++) n += !moving(x, y) && ShotPixel(got, x, y) != ShotPixel(want, x, y);
  return n;
}

// Compares the shot file with tests/golden/name; also_moving are further areas
// that change by themselves in this shot (a cursor that blinks elsewhere).
inline void ExpectMatchesGolden(const std::string& shot, const std::string& name,
                                const std::vector<ShotArea>& also_moving = {}) {
  std::vector<uint8_t> got = ReadBytes(shot);
  ASSERT_FALSE(got.empty()) << "no shot " << shot;
  const std::string golden = std::string(TESSARY_SOURCE_DIR) + "/tests/golden/" + name;
  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  if (update && std::string(update) == "1")
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
  std::vector<uint8_t> want = ReadBytes(golden);
  ASSERT_FALSE(want.empty()) << "no " << golden << " (TESSARY_UPDATE_GOLDEN=1 makes it)";
  long differences = ShotDifferences(got, want, also_moving);
  EXPECT_EQ(differences, 0) << "pixels differ from " << golden;
  if (differences != 0) {
    // Kept for a look: the shot that differed, beside the test's working folder.
    std::string kept = ::testing::TempDir() + "/" + name;
    std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
    ADD_FAILURE() << "the differing shot is kept as " << kept;
  }
}

}  // namespace testenv
