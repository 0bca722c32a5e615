// The whole program, headless, with eSpeak NG: the engine starts, and the sound
// goes to the --audio-out file; the SPEECH MENU changes the main voice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "menus/menu.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

TEST(Speech, StartsWithTheEngineAndLeavesAWholeEmptyWavFile) {
  testenv::TempDataRoot root;
  std::string wav = root.path() + "/speech.wav";
  auto r = testenv::RunTessary(root.path(), "quit\n", {"--audio-out", wav});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("Text To Speech")) << r.transcript;
  EXPECT_FALSE(r.Contains("DECtalk Dictionary")) << r.transcript;
  std::vector<uint8_t> b = testenv::ReadBytes(wav);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(testenv::Le32(b, 40), 0u);
}

// The touch on a menu key at row, column; right: its right half.
std::string TapMenuKey(int row, int col, bool right = false) {
  const KeyGeomSTRUCT& g = key_geom[SM_MENU_KEY];
  int x = KeyCellX(col, SM_MENU_KEY) + g.x + g.width / 2 + (right ? MENU_VALUE_OFFSET : 0);
  int y = KeyCellY(row, SM_MENU_KEY) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}

// The main voice in the live status record of the status file.
int SavedMainVoice(const testenv::TempDataRoot& root) {
  std::string b = root.Read("VOC/STATUS.1");
  if (b.size() < 128) return -1;
  StatusSTRUCT live{};
  std::memcpy(live.data, b.data(), 128);
  return live.main_voice();
}

// User key 1 (F8) opens the SPEECH MENU; "Voice" Up steps PAUL to HARRY with
// HARRY's own settings. Cancel keeps PAUL; OK keeps HARRY across a start, and
// the next message is spoken.
TEST(Speech, TheSpeechMenuChangesTheMainVoiceOnlyOnOk) {
  testenv::TempDataRoot root;
  testenv::FactoryArea();
  const uint8_t icon[] = {4};
  ASSERT_EQ(StoreMessage(PCT_AREA, icon, 1, "hello there ", 12, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  status.user_key1()[0] = TK_LEAD;
  status.user_key1()[1] = FUNC_SPEECH_MENU;
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
  ASSERT_EQ(SavedMainVoice(root), 0x4220) << "PAUL";

  const std::string menu = "wait 300\nkey F8\nwait 300\n", voice_up = TapMenuKey(1, 0, true);
  auto r = testenv::RunTessary(root.path(), menu + voice_up + TapMenuKey(4, 7) + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("beep")) << r.transcript;
  EXPECT_EQ(SavedMainVoice(root), 0x4220) << "cancelled\n" << r.transcript;

  r = testenv::RunTessary(root.path(), menu + voice_up + TapMenuKey(4, 8) + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(SavedMainVoice(root), 0x3121) << "HARRY\n" << r.transcript;
  r = testenv::RunTessary(root.path(), "wait 300\ntap 397 278\nwait 1500\nquit\n");
  EXPECT_EQ(SavedMainVoice(root), 0x3121) << r.transcript;
  EXPECT_TRUE(r.Has("speak \"hello there\"")) << r.transcript;
}

}  // namespace
