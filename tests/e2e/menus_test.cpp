// The whole program, headless: a user opens the settings menu from a user key,
// changes the settings by touch, leaves with Cancel or OK, and finds what OK
// kept after the next start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

constexpr int kSlotKeyType = 9;
constexpr int kFuncSettingsMenu = 72;
constexpr int kSlotVolume = 2;

// The middle of a menu key's face.
std::string Tap(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}
const std::string kUseSlot2 = Tap(1, 3, kSlotKeyType), kSaveSlot3 = Tap(2, 0, kSlotKeyType);
const std::string kCancel = Tap(4, 7, 0), kOk = Tap(4, 8, 0);
const std::string kOpenMenu = "wait 300\nkey F7\nwait 300\n";  // user key 2

// User area 1 with the factory settings, user key 2 running SETTINGS MENU, and
// settings slot 2 holding another volume.
void WriteSettings(const testenv::TempDataRoot&) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  status.set_raw(105, 252);
  status.set_raw(106, kFuncSettingsMenu);
  *SettingsSlot(2) = status;
  SettingsSlot(2)->set_volume(kSlotVolume);
  ASSERT_NE(status.volume(), kSlotVolume);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// The live record and the three slots, as the status file holds them.
struct Saved {
  int volume, slot3_volume;
};
Saved ReadSaved(const testenv::TempDataRoot& root) {
  std::string b = root.Read("VOC/STATUS.1");
  EXPECT_EQ(b.size(), 4u * 128u);
  if (b.size() < 512) return {-1, -1};
  StatusSTRUCT live{}, slot3{};
  std::memcpy(live.data, b.data(), 128);
  std::memcpy(slot3.data, b.data() + 3 * 128, 128);
  return {live.volume(), slot3.volume()};
}

TEST(SettingsMenu, CancelUndoesWhatTheMenuChangedAndOkKeepsItAcrossAStart) {
  testenv::TempDataRoot root;
  WriteSettings(root);
  int factory_volume = ReadSaved(root).volume;

  // Use slot 2 (YES to its question), then Cancel: the volume is the old one.
  auto r = testenv::RunTessary(root.path(), kOpenMenu + "answer yes\n" + kUseSlot2 + kCancel + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Contains("box \"")) << "the slot asked first\n" << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_EQ(ReadSaved(root).volume, factory_volume) << r.transcript;

  // The same with OK, and save the result into slot 3 on the way.
  r = testenv::RunTessary(root.path(),
                          kOpenMenu + "answer yes\n" + kUseSlot2 + "answer yes\n" + kSaveSlot3 + kOk + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  Saved s = ReadSaved(root);
  EXPECT_EQ(s.volume, kSlotVolume) << r.transcript;
  EXPECT_EQ(s.slot3_volume, kSlotVolume);

  // Started again, the device keeps it: a plain start and quit saves it unchanged.
  r = testenv::RunTessary(root.path(), "wait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(ReadSaved(root).volume, kSlotVolume);
}

}  // namespace
