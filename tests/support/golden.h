// Screenshots compared with the stored pictures in tests/golden, exactly, but
// for what changes by itself: the clock field of the status panel and the
// cursor cell of the message window, which blinks. TESSARY_UPDATE_GOLDEN=1
// stores the pictures anew.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
    // Kept for a look: the shot that differed, in a folder of this test's own,
    // so tests that run side by side keep theirs apart.
    std::string folder = (std::filesystem::temp_directory_path() / "tessary-shot-XXXXXX").string();
    if (!::mkdtemp(folder.data())) folder = ::testing::TempDir();
    std::string kept = folder + "/" + name;
    std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
    ADD_FAILURE() << "the differing shot is kept as " << kept;
  }
}

// A screenshot of the settled screen. The device draws on threads of its own
// (the pressed-key effect, the cursor, timed message lines), so a script takes
// kSettleShots shots a quarter second apart (SettledShotScript) and the screen
// counts as settled when the last two are the same; SettledShot checks that
// and names the last. Runs whose script takes a shot have a fixed clock
// (RunTessary gives them --clock), so the status panel's clock is the same too.
constexpr int kSettleShots = 5;

inline std::string SettledShotScript(const std::string& shot) {
  std::string script;
  for (int i = 0; i < kSettleShots; i++)
    script += (i ? "wait 250\n" : "") + std::string("shot ") + shot + "." + std::to_string(i) + "\n";
  return script;
}

inline std::string SettledShot(const std::string& shot, const std::vector<ShotArea>& also_moving = {}) {
  const std::string last = shot + "." + std::to_string(kSettleShots - 1);
  std::vector<uint8_t> before = ReadBytes(shot + "." + std::to_string(kSettleShots - 2)), after = ReadBytes(last);
  EXPECT_EQ(ShotDifferences(after, before, also_moving), 0)
      << "the screen had not settled " << 250 * (kSettleShots - 1) << " ms after the script: " << last;
  return last;
}

}  // namespace testenv
