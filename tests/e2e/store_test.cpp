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
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/database.h"

namespace {

using testenv::Tap;
using testenv::TapKey;
using testenv::kToolbox;
using testenv::SwitchByUserKey;

// The key that carries icon on the factory 5 x 9 overlay.
std::string TapIcon(int icon) { return Tap(icon / 16 + 1, icon % 16); }

constexpr int kIconA = 2, kIconB = 21;
const std::string kIconMode = Tap(0, 0);                           // GOTO-PICTOLEX on the toolbox
const std::string kStoreCore = Tap(3, 0);
const std::string kChooserOk = "tap 662 104\nwait 200\n";          // OK beside the selection strip
const std::string kSpellForMessage = TapKey(2, 0, 6), kMenuOk = TapKey(4, 8, 0);
const std::string kRetrieve = TapIcon(kIconA) + TapIcon(kIconB) + "wait 1500\n";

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
