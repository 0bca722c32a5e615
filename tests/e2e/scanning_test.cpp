// The whole program driven by switches: a selection technique set in the
// stored settings, a message stored under two icons, and a user who only
// presses, holds and lets go of switches 1 and 2 (or, with the joystick, the
// arrow keys) at the right moments. The message reaches the message window and
// speech; a screenshot shows the scan highlight. Every technique runs headless
// and in the desktop window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access/scan.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/golden.h"
#include "support/helloarea.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

// A scan step of 800 ms. A script that must meet a step waits for the step's
// click, then acts at once: a slow machine (the desktop window keeps the
// host's time) has the whole step for it.
constexpr int kSpeedIndex = 8;
constexpr int kStepMs = 800;

// How the stored settings scan, and on which layout: 1 (5 x 9 keys), or the
// 8-key (2) and 4-key (4) overlays.
struct Technique {
  int technique = TECH_1SWITCH;
  int type = SCAN_AUTO;
  int mode1 = 1;
  int direction = DIR_ROW_COL;
  int layout = 1;
  int pattern = PATTERN_LINEAR;
  int quarter = 0;
  int predictive = 0;  // with icon prediction on (greyed keys)
  int manual = 0;      // "Selection Type" MANUAL
};

// The 8- and 4-key overlays have no activity row: the key at row r, column c
// carries icon r * 4 + c + 1.
void SmallOverlay() {
  std::memset(keytab, 0, sizeof keytab);
  std::memset(icontab, 0, sizeof icontab);
  for (int r = 0; r < 2; r++) {
    for (int c = 0; c < 4; c++) {
      int l = r << 4 | c, icon = r * 4 + c + 1;
      keytab[l].icon = static_cast<uint8_t>(icon);
      icontab[icon].location = static_cast<uint8_t>(l);
      std::snprintf(icontab[icon].name, sizeof icontab[icon].name, "ICON_%d", icon);
    }
  }
}

// The technique in the status record, with a step of kStepMs and 3 rescans.
void SetScanning(const Technique& t) {
  status.set_technique(t.technique);
  status.set_scan_type(t.type);
  status.set_scan_mode1(t.mode1);
  status.set_scan_direction(t.direction);
  status.set_overlay_scan_pattern(t.pattern);
  status.set_quarter_scan(t.quarter);
  status.set_predictive_select(t.predictive);
  if (t.predictive) status.set_icon_pred(1);
  if (t.manual) status.set_manual_select(1);
  status.set_scan_speed(kSpeedIndex);
  status.set_scan_beep(1);  // each step clicks: what the scripts wait for
  status.set_rescans(3);
  status.set_auto_restart(0);
}

// User area 1: the factory settings with the technique (one-switch row/column
// AUTO scanning unless asked otherwise), its layout's overlay (on layout 1 the
// factory one: the key at row r >= 1, column c carries icon (r - 1) * 16 + c)
// and "hello world " under the icons (1 and 2 unless asked otherwise).
void WriteVocabulary(const testenv::TempDataRoot& root, const Technique& t = {},
                     const std::vector<uint8_t>& icons = {1, 2}) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(t.layout);
  status.set_dynamic_activities(0);
  SetScanning(t);
  global_settings[GS_AREA]->SetValue(1, 0);
  if (t.layout == 1)
    testenv::FactoryOverlay();
  else
    SmallOverlay();
  testenv::SaveHelloWorldUnder(icons);
}

// Until the scan has moved on `steps` steps; with none, a moment within the
// step it stands on.
std::string Wait(int steps) { return steps ? "wait for " + std::to_string(steps) + " click\n" : "wait 200\n"; }

// One-switch AUTO scanning from idle: the first press shows the first group (or
// key), and each step moves one on; after each number of steps a press
// chooses, the last one the key, selected when the acceptance time has passed.
// The shot, if any, is taken while the first choice is held.
std::string AutoChoices(const std::vector<int>& steps, const std::string& shot_while_held = "") {
  std::string s = "switch 1 down\nswitch 1 up\n";
  for (size_t i = 0; i < steps.size(); i++) {
    s += Wait(steps[i]) + "switch 1 down\n";
    if (i == 0 && !shot_while_held.empty()) s += "wait 300\nshot " + shot_while_held + "\n";
    if (i + 1 == steps.size()) s += "wait 300\n";
    s += "switch 1 up\n";
  }
  return s + "wait 300\n";
}

// Row/column: the row after `row` steps, its key after `col` more.
std::string SelectKey(int row, int col, const std::string& shot_while_on_the_row = "") {
  return AutoChoices({row, col}, shot_while_on_the_row);
}

// Runs the script headless or in the desktop window (offscreen) and checks that
// the stored message reached the message window and speech, once.
testenv::RunResult RunAndExpectTheMessage(const testenv::TempDataRoot& root, const std::string& script, bool headless) {
  std::vector<std::string> env;
  if (!headless) env.push_back("QT_QPA_PLATFORM=offscreen");
  auto r = testenv::RunTessary(root.path(), script, {}, headless, env);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak "), std::vector<std::string>{"speak \"hello world\""}) << r.transcript;
  EXPECT_EQ(r.Lines("lcd 1 "), std::vector<std::string>{"lcd 1 \"hello world\""}) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  return r;
}

void ExpectSelectedBySwitch(bool headless) {
  testenv::TempDataRoot root;
  WriteVocabulary(root);
  std::string shot = root.Host("row1.bmp");
  std::string script = "wait 300\n" + SelectKey(1, 1, shot) + SelectKey(1, 2) + "wait 1500\nquit\n";
  auto r = RunAndExpectTheMessage(root, script, headless);

  // The frame stands on the first key of row 1 while the switch is held.
  std::vector<uint8_t> got = testenv::ReadBytes(shot);
  ASSERT_EQ(got.size(), static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600)) << r.transcript;
  EXPECT_EQ(testenv::ShotPixel(got, 0, 232), 29);
  EXPECT_EQ(testenv::ShotPixel(got, 90, 323), 29);
  EXPECT_NE(testenv::ShotPixel(got, 100, 232), 29);
  if (headless) testenv::ExpectMatchesGolden(shot, "scan_highlight.bmp");
}

TEST(Scanning, OneSwitchSelectsTheIconsOfAStoredMessage) { ExpectSelectedBySwitch(true); }

TEST(Scanning, TheSameInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectSelectedBySwitch(false);
}

// Switch N pressed and let go, `times` times.
std::string Press(int sw, int times = 1) {
  std::string s;
  for (int i = 0; i < times; i++) s += "switch " + std::to_string(sw) + " down\nswitch " + std::to_string(sw) + " up\n";
  return s;
}

// A pause longer than a scan step: what the STEP techniques take as a choice.
// Nothing moves on its own in these, so a slow machine only waits longer.
const std::string kPause = "wait " + std::to_string(kStepMs * 2) + "\n";

// A technique with a script that selects the icons of the stored message (1
// and 2, on the keys (1,1) and (1,2), unless the case says otherwise).
struct ScriptedCase {
  const char* name;
  Technique technique;
  std::string script;
  std::vector<uint8_t> icons = {1, 2};
};

void ExpectSelected(const std::vector<ScriptedCase>& cases, bool headless) {
  for (const ScriptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    WriteVocabulary(root, c.technique, c.icons);
    RunAndExpectTheMessage(root, "wait 300\n" + c.script + "wait 1500\nquit\n", headless);
  }
}

// Techniques where the switches alone move the highlight. From idle the first
// press shows the first row or key.
std::vector<ScriptedCase> ClockFreeCases() {
  return {
      // Switch 1 steps, switch 2 chooses the row and then the key.
      {"two switches, MODE 2",
       {.technique = TECH_2SWITCH, .mode1 = 0},
       Press(1, 2) + Press(2) + Press(1, 1) + Press(2) + "wait 300\n" + Press(1, 2) + Press(2) + Press(1, 2) +
           Press(2)},
      // Presses step, a pause chooses the row; under MODE 2 a press starts its
      // keys, the next ones step, and a pause chooses the key.
      {"one switch, STEP, MODE 2",
       {.type = SCAN_STEP, .mode1 = 0},
       Press(1, 2) + kPause + Press(1, 2) + kPause + Press(1, 2) + kPause + Press(1, 3) + kPause},
      // Key by key along the rows: row 0's nine keys, then row 1.
      {"one switch, STEP, linear",
       {.type = SCAN_STEP, .direction = DIR_LINEAR_ROWS},
       Press(1, 11) + kPause + Press(1, 12) + kPause},
      // The 8-key overlay's keys in LINEAR order, (1,0) and (1,1) fifth and
      // sixth: the first press of switch 1 shows a key, each further one moves
      // on, switch 2 selects at once; the next pass shows the key chosen first.
      {"8-key overlay, LINEAR, two switches, HOLD",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD, .layout = 2},
       Press(1, 5) + Press(2) + Press(1, 2) + Press(2),
       {5, 6}},
      // CIRCULAR goes right along the upper row and back along the lower one:
      // (1,3) is fifth, (1,2) sixth. Presses move on, a pause chooses; the next
      // pass goes on from the key chosen.
      {"8-key overlay, CIRCULAR, one switch, STEP",
       {.type = SCAN_STEP, .layout = 2, .pattern = PATTERN_CIRCULAR},
       Press(1, 5) + kPause + Press(1, 1) + kPause,
       {8, 7}},
  };
}

TEST(Scanning, SwitchDrivenTechniquesSelectTheIconsOfAStoredMessage) { ExpectSelected(ClockFreeCases(), true); }

TEST(Scanning, TheSwitchDrivenTechniquesInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectSelected(ClockFreeCases(), false);
}

// The switch held for that many steps.
std::string Hold(int sw, int steps) {
  std::string n = std::to_string(sw);
  return "switch " + n + " down\n" + Wait(steps) + "switch " + n + " up\n";
}

// Row/column and linear scanning where the scan steps on its own or while the
// switch is held.
std::vector<ScriptedCase> TimedRowColumnCases() {
  return {
      // Held: the rows move; let go, the row is taken (its first key shows);
      // held again, its keys move; let go, the key is chosen.
      {"one switch, HOLD",
       {.type = SCAN_HOLD},
       Hold(1, 1) + Hold(1, 1) + "wait 300\n" + Hold(1, 1) + Hold(1, 2) + "wait 300\n"},
      // Key by key down the columns: (2,0) is the third key, (3,0) the fourth.
      {"one switch, AUTO, linear", {.direction = DIR_LINEAR_COLS}, AutoChoices({2}) + AutoChoices({3}), {16, 32}},
      // The first block is rows 0-3 of columns 0-7: chosen at once, then its
      // row 1, then the key.
      {"one switch, AUTO, quarter blocks", {.quarter = 1}, AutoChoices({0, 1, 1}) + AutoChoices({0, 1, 2})},
      // Only rows and keys that may come next in a stored message are offered:
      // the scan starts on row 1, the row of icon 1, and its keys on icon 1;
      // then the same for icon 2.
      {"one switch, AUTO, predictive selection", {.predictive = 1}, AutoChoices({0, 0}) + AutoChoices({0, 0})},
      // On the 8-key overlay the COL/ROW pattern makes columns the groups:
      // (1,0) is the second key of column 0, (1,1) of column 1.
      {"8-key overlay, COL/ROW, two switches, MODE 1",
       {.technique = TECH_2SWITCH, .layout = 2, .pattern = PATTERN_COL_ROW},
       AutoChoices({0, 1}) + AutoChoices({1, 1}),
       {5, 6}},
  };
}

TEST(Scanning, TimedRowColumnTechniquesSelectTheIconsOfAStoredMessage) { ExpectSelected(TimedRowColumnCases(), true); }

TEST(Scanning, TheTimedRowColumnTechniquesInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectSelected(TimedRowColumnCases(), false);
}

// The mouse resting (no button) on the middle of the key at row, col of the
// 5 x 9 layout: where the head pointer points.
std::string Over(int row, int col) {
  int x = KeyCellX(col, 1) + key_pitch[1].col / 2, y = KeyCellY(row, 1) + key_pitch[1].row / 2;
  return "drag " + std::to_string(x) + " " + std::to_string(y) + "\n";
}

// Directed movement, the overlays on the clock, the joystick and the head
// pointer's switch.
std::vector<ScriptedCase> FurtherTechniqueCases() {
  return {
      // From the home key (2,4): each press of switch 2 turns the vertical
      // direction (down first, so a tap and a hold go up), switch 1 the
      // horizontal one (right first); letting go chooses the key after the
      // acceptance time, and the highlight goes home.
      {"two switches, MODE 1: directed",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD},
       Press(2) + Hold(2, 1) + "wait 1200\n" + Hold(1, 1) + "wait 1200\n",
       {4, 21}},
      // The 4-key overlay in LINEAR order: (1,0) third, (1,1) fourth; the next
      // pass starts on the key chosen.
      {"4-key overlay, LINEAR, one switch, AUTO", {.layout = 4}, AutoChoices({2}) + AutoChoices({1}), {5, 6}},
      // The arrow keys held: up and left together step diagonally from the home
      // key (2,4) to (1,3), left alone goes on along the row; letting go
      // chooses.
      {"joystick, HOLD",
       {.technique = TECH_JOYSTICK, .type = SCAN_HOLD},
       "key Up down\nkey Left down\n" + Wait(1) + "key Up up\n" + Wait(2) + "key Left up\nwait 300\n" +
           "key Up down\nkey Left down\n" + Wait(1) + "key Up up\n" + Wait(1) + "key Left up\nwait 300\n"},
      // Under AUTO a push held for a step sets the highlight moving, and it goes
      // on after the arrow is let go: right from the home key to (2,5), then
      // (2,6), where a tap chooses; a tap on the home key chooses it.
      {"joystick, AUTO",
       {.technique = TECH_JOYSTICK},
       "key Right down\n" + Wait(1) + "key Right up\n" + Wait(1) + "key Up\nwait 300\nkey Down\nwait 300\n",
       {22, 20}},
      // With MANUAL selection the head pointer only points: a press of switch 1
      // selects the key it rests on.
      {"head pointer, MANUAL",
       {.technique = TECH_HEADPNTG, .manual = 1},
       Over(1, 1) + "wait 300\n" + Press(1) + "wait 300\n" + Over(1, 2) + "wait 300\n" + Press(1) + "wait 300\n"},
  };
}

TEST(Scanning, FurtherTechniquesSelectTheIconsOfAStoredMessage) { ExpectSelected(FurtherTechniqueCases(), true); }

TEST(Scanning, TheFurtherTechniquesInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectSelected(FurtherTechniqueCases(), false);
}

// A page of its own with prediction on and one-switch row/column AUTO
// scanning: key (0,0) types "h", key (0,1) holds SCAN-WORD-LIST.
void WritePageVocabulary(const testenv::TempDataRoot& root) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(PAGE_MODE);
  SetScanning({});
  status.set_wp_on(1);
  global_settings[GS_AREA]->SetValue(1, 0);
  constexpr int kPage = FIRST_USER_PAGE;
  ASSERT_EQ(CreatePageHeader(kPage, 1, "letters"), 1);
  const char scan_word_list[] = {static_cast<char>(252), 23, 0};
  ASSERT_EQ(WritePageKey(kPage, 0x00, "h", nullptr, nullptr, 0, 0), DB_OK);
  ASSERT_EQ(WritePageKey(kPage, 0x01, scan_word_list, nullptr, nullptr, 0, 0), DB_OK);
  status.set_page(kPage);
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// Row/column scanning types "h" and takes SCAN-WORD-LIST; the pass over the
// prediction strip steps from its first word to its second, which a press
// chooses; the pass ends, and row/column scanning types "h" again.
void ExpectAWordChosenFromTheStrip(bool headless) {
  testenv::TempDataRoot root;
  WritePageVocabulary(root);
  std::string script = "wait 300\n" + AutoChoices({0, 0}) + AutoChoices({0, 1}) + Wait(1) +
                       "switch 1 down\nwait 300\nswitch 1 up\nwait 300\n" + AutoChoices({0, 0}) + "wait 1500\nquit\n";
  std::vector<std::string> env;
  if (!headless) env.push_back("QT_QPA_PLATFORM=offscreen");
  auto r = testenv::RunTessary(root.path(), script, {}, headless, env);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("lcd 1 "), (std::vector<std::string>{"lcd 1 \"h\"", "lcd 1 \"here\"", "lcd 1 \"here h\""}))
      << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
}

TEST(Scanning, AWordListPassChoosesAPredictedWord) { ExpectAWordChosenFromTheStrip(true); }

TEST(Scanning, TheWordListPassInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectAWordChosenFromTheStrip(false);
}

}  // namespace
