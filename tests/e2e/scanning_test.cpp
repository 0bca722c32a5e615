// The whole program driven by one switch: row/column AUTO scanning set in the
// stored settings, a message stored under two icons, and a user who only
// presses and lets go of switch 1 at the right moments. The message reaches
// the message window and speech; a screenshot shows the scan highlight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/scan.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/golden.h"
#include "support/helloarea.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

// A scan step of 800 ms: each wait below falls in the middle of a step, so a
// slow machine has 400 ms either side.
constexpr int kSpeedIndex = 8;
constexpr int kStepMs = 800;

// How the stored settings scan.
struct Technique {
  int technique = TECH_1SWITCH;
  int type = SCAN_AUTO;
  int mode1 = 1;
  int direction = DIR_ROW_COL;
};

// User area 1: the factory settings with the technique (one-switch row/column
// AUTO scanning unless asked otherwise), the factory overlay (the key at row
// r >= 1, column c carries icon (r - 1) * 16 + c) and "hello world " under
// icons 1 and 2.
void WriteVocabulary(const testenv::TempDataRoot& root, const Technique& t = {}) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  status.set_technique(t.technique);
  status.set_scan_type(t.type);
  status.set_scan_mode1(t.mode1);
  status.set_scan_direction(t.direction);
  status.set_scan_speed(kSpeedIndex);
  status.set_rescans(3);
  status.set_auto_restart(0);
  testenv::SaveHelloWorldArea();
}

std::string Wait(int steps) { return "wait " + std::to_string(steps * kStepMs + kStepMs / 2) + "\n"; }

// From idle: the first press shows row 0, and each step moves one row; a press
// takes the row, whose keys then step the same way; the last press chooses
// the key, selected when the acceptance time has passed.
std::string SelectKey(int row, int col, const std::string& shot_while_on_the_row = "") {
  std::string s = "switch 1 down\nswitch 1 up\n" + Wait(row) + "switch 1 down\n";
  if (!shot_while_on_the_row.empty()) s += "wait 300\nshot " + shot_while_on_the_row + "\n";
  s += "switch 1 up\n" + Wait(col) + "switch 1 down\nwait 300\nswitch 1 up\nwait 300\n";
  return s;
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

// Techniques where the switches alone move the highlight, each with a script
// that selects the keys (1,1) and (1,2). From idle the first press shows the
// first row or key.
struct ClockFreeCase {
  const char* name;
  Technique technique;
  std::string script;
};

std::vector<ClockFreeCase> ClockFreeCases() {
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
  };
}

void ExpectSelectedWithoutTheClock(bool headless) {
  for (const ClockFreeCase& c : ClockFreeCases()) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    WriteVocabulary(root, c.technique);
    RunAndExpectTheMessage(root, "wait 300\n" + c.script + "wait 1500\nquit\n", headless);
  }
}

TEST(Scanning, SwitchDrivenTechniquesSelectTheIconsOfAStoredMessage) { ExpectSelectedWithoutTheClock(true); }

TEST(Scanning, TheSwitchDrivenTechniquesInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectSelectedWithoutTheClock(false);
}

}  // namespace
