// The whole program, headless, on a fresh data root: a user stores a message
// under two icons through the STORE menu by touch and typing, finds it after
// the next start, gives user key 1 the switch to another user area, finds the
// other area empty and comes back to find the message where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "input/textentry.h"
#include "runtime/commands.h"
#include "screen/keydraw.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/database.h"

namespace {

// The middle of a key face of a key type at a grid position.
std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}
// A key of the 5 x 9 layout: an icon key, a toolbox key.
std::string Tap(int row, int col) { return TapKey(row, col, 1); }
// The key that carries icon on the factory 5 x 9 overlay.
std::string TapIcon(int icon) { return Tap(icon / 16 + 1, icon % 16); }

constexpr int kIconA = 2, kIconB = 21;
const std::string kToolbox = "key F9\nwait 300\n";
const std::string kIconMode = Tap(0, 0);                           // GOTO-PICTOLEX on the toolbox
const std::string kStoreCore = Tap(3, 0), kAssignCoreKeys = Tap(3, 4);
const std::string kChooserOk = "tap 662 104\nwait 200\n";          // OK beside the selection strip
const std::string kSpellForMessage = TapKey(2, 0, 6), kMenuOk = TapKey(4, 8, 0);
const std::string kRetrieve = TapIcon(kIconA) + TapIcon(kIconB) + "wait 1500\n";

// User key 1 (F8) is given SWITCH-USER-AREA to area, through ASSIGN-CORE-KEYS,
// the tool chooser and the area chooser; then F8 switches.
std::string SwitchByUserKey(int area) {
  SortToolList();
  int index = static_cast<int>(std::find(tool_list, tool_list + NUM_TOOLS, FUNC_SWITCH_USER_AREA) - tool_list);
  // Each answer is queued before the touch that opens its box.
  std::string s = kToolbox + kAssignCoreKeys + "answer yes\nkey F8\nwait 200\n";
  for (int screen = 0; screen < index / TOOLS_PER_SCREEN; screen++) s += Tap(4, 7);  // More Items
  int at = index % TOOLS_PER_SCREEN;
  s += Tap(at / 9, at % 9);
  s += "answer ok\n" + TapKey((area - 1) % 3, (area - 1) / 3 * 3, 9);  // the area's key
  return s + "key F8\nwait 500\n";
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

TEST(StoreOnTheDevice, AMessageStoredByTouchSurvivesARestartAndAnAreaSwitch) {
  testenv::TempDataRoot root;
  // Store "I like music" under two icons: STORE-CORE, the icons, OK, the
  // message typed, OK.
  std::string store = "wait 300\n" + kToolbox + kStoreCore + TapIcon(kIconA) + TapIcon(kIconB) + kChooserOk +
                      kSpellForMessage + "type I like music\nkey Enter\nwait 200\n" + kMenuOk;
  auto r = testenv::RunTessary(root.path(), store + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("beep")) << r.transcript;
  // The area file holds the record under the two icons.
  std::string area1 = root.Read("VOC/PICTOLEX.1");
  EXPECT_NE(area1.find("I like music"), std::string::npos);
  EXPECT_NE(area1.find(std::string{'\x80', static_cast<char>(kIconA)}), std::string::npos) << "a block of the first icon";

  // Started again: the two icons say it.
  r = testenv::RunTessary(root.path(), "wait 300\n" + kToolbox + kIconMode + kRetrieve + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("speak \"I like music\"")) << r.transcript;

  // To area 2: a new area with nothing stored, whose title says so.
  r = testenv::RunTessary(root.path(), "wait 300\n" + SwitchByUserKey(2) + kToolbox + kIconMode + kRetrieve +
                                           "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_NE(r.transcript.find("title \"Tessary/Mirelock Boardwright - Apr 25 2005 - Area 2 - Area 2\""),
            std::string::npos)
      << r.transcript;
  EXPECT_TRUE(r.Contains("SWITCH-USER-AREA(2)\\x80.\" [OK/Cancel] -> ok\n")) << r.transcript;
  EXPECT_FALSE(r.Contains("speak \"I like music\"")) << "area 2 holds no vocabulary\n" << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(root.Exists("VOC/STATUS.1")) << "the switch saved area 1";
  EXPECT_EQ(root.Read("VOC/PICTOLEX.1"), area1) << "area 1's vocabulary is as it was";
  EXPECT_NE(root.Read("VOC/TY.INI").find("Area=2"), std::string::npos);

  // Started again in area 2, back to area 1 the same way: the message is there.
  r = testenv::RunTessary(root.path(), "wait 300\n" + SwitchByUserKey(1) + kToolbox + kIconMode + kRetrieve +
                                           "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(Count(r.transcript, "speak \"I like music\""), 1) << r.transcript;
  EXPECT_TRUE(root.Exists("VOC/STATUS.2")) << "area 2 was saved when it was left";
  EXPECT_TRUE(root.Exists("VOC/KEYTAB.2"));
  EXPECT_NE(root.Read("VOC/TY.INI").find("Area=1"), std::string::npos);
}

}  // namespace
