// The whole program, headless: a user loads the shipped Starter 45 from the
// overlay menu and says a sentence with two of its icons; makes a page with one
// key on the device, finds it by PAGE-MENU after a restart and hears the key;
// makes an activity with a key that survives a restart.
#include <gtest/gtest.h>

#include <string>

#include "screen/keydraw.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 200\n";
}
std::string Tap(int row, int col) { return TapKey(row, col, 1); }
std::string TapMenu(int row, int col) { return TapKey(row, col, 0); }
std::string TapText(int row, int col) { return TapKey(row, col, 9); }

const std::string kToolbox = "key F9\nwait 300\n";
const std::string kIconMode = Tap(0, 0);  // GOTO-PICTOLEX on the toolbox
const std::string kOverlayMenu = Tap(2, 5), kCreatePage = Tap(4, 0), kPageMenu = Tap(4, 2);
const std::string kCreateActivity = Tap(4, 5);
const std::string kNoIcon = TapMenu(4, 7);  // Cancel in the icon picker

TEST(VocabularyOnTheDevice, StarterFortyFiveLoadsFromTheOverlayMenuAndSpeaksAPhrase) {
  testenv::TempDataRoot root;
  // The overlay menu, its overlay chooser, the sixth choice (Starter 45) and
  // YES to the question; then say + eat in icon mode.
  std::string script = "wait 300\n" + kToolbox + kOverlayMenu + TapText(2, 0) + "answer yes\n" + TapText(0, 3) +
                       "wait 500\n" + kToolbox + kIconMode + Tap(4, 4) + Tap(3, 0) + "wait 1500\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"Loading a different overlay will erase")) << r.transcript;
  EXPECT_TRUE(r.Has("speak \"I want to eat.\"")) << r.transcript;
  // The area's files now hold the starter's vocabulary.
  EXPECT_NE(root.Read("VOC/PICTOLEX.1").find("I want to eat."), std::string::npos);
  EXPECT_EQ(root.Read("VOC/AREA.1"), "Starter 45");
}

TEST(VocabularyOnTheDevice, APageMadeOnTheDeviceIsFoundByPageMenuAfterARestart) {
  testenv::TempDataRoot root;
  // CREATE-PAGE: the name, OK on the size menu (45 keys), the key to define,
  // its message, OK.
  std::string make = "wait 300\n" + kToolbox + kCreatePage + "type Pets\nkey Enter\nwait 200\n" + TapMenu(4, 8) +
                     Tap(1, 2) + TapMenu(2, 0) + "type I love my dog\nkey Enter\nwait 200\n" + TapMenu(4, 8) + "quit\n";
  auto r = testenv::RunTessary(root.path(), make);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_NE(root.Read("VOC/PAGE.1").find("I love my dog"), std::string::npos) << r.transcript;

  // Started again: PAGE-MENU offers "Pets" first (before "TOOLBOX"); its key speaks.
  r = testenv::RunTessary(
      root.path(), "wait 300\n" + kToolbox + kPageMenu + Tap(0, 0) + "wait 300\n" + Tap(1, 2) + "wait 1500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("speak \"I love my dog\"")) << r.transcript;
}

TEST(VocabularyOnTheDevice, AnActivityMadeOnTheDeviceSpeaksFromTheActivityRowAfterARestart) {
  testenv::TempDataRoot root;
  // CREATE-ACTIVITY: the name (Cancel in the picker: no icon), then the key editor on
  // row 0 key 0: its message, OK.
  std::string make = "wait 300\n" + kToolbox + kCreateActivity + "type Toys\nkey Enter\nwait 200\n" + kNoIcon +
                     TapMenu(3, 0) + "type ball\nkey Enter\nwait 200\n" + TapMenu(4, 8) + "quit\n";
  auto r = testenv::RunTessary(root.path(), make);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_NE(root.Read("VOC/ACT.1").find("Toys"), std::string::npos) << r.transcript;

  // Started again: in icon mode the selector's first key opens Toys, whose
  // first key says "ball".
  r = testenv::RunTessary(
      root.path(), "wait 300\n" + kToolbox + kIconMode + Tap(0, 0) + "wait 300\n" + Tap(0, 0) + "wait 1500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("speak \"ball\"")) << r.transcript;
}

}  // namespace
