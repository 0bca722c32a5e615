// The whole program with the head pointer: the mouse moves without a button
// ("drag" with no press), resting on a key selects it, a short rest does not;
// and an I/O board on a pseudo-terminal whose TOOLS press reaches the device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/helloarea.h"
#include "support/overlay.h"
#include "support/pty.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;

// The acceptance index 10 is 100 hundredths: a rest of 15 ticks (750 ms).
constexpr int kAcceptIndex = 10;

// User area 1: head pointing with dwell, the factory overlay and
// "hello world " under icons 1 and 2 (the keys at row 1, columns 1 and 2).
void WriteVocabulary() {
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  status.set_technique(TECH_HEADPNTG);
  status.set_manual_select(0);
  status.set_hp_accept_time(kAcceptIndex);
  status.set_highlight_keys(1);
  status.set_auto_repeat(0);
  testenv::SaveHelloWorldArea();
}

// The middle of the key at row, col of the 5 x 9 layout.
std::string Over(int row, int col) {
  int x = KeyCellX(col, 1) + key_pitch[1].col / 2, y = KeyCellY(row, 1) + key_pitch[1].row / 2;
  return "drag " + std::to_string(x) + " " + std::to_string(y) + "\n";
}

void ExpectDwellSelects(bool headless) {
  testenv::TempDataRoot root;
  WriteVocabulary();
  // A short rest on icon 3, then long rests on icons 1 and 2, then away.
  std::string script = "wait 500\n" + Over(1, 3) + "wait 250\n" + Over(1, 1) + "wait 1500\n" + Over(1, 2) +
                       "wait 1500\ndrag 400 590\nwait 1500\nquit\n";
  std::vector<std::string> env;
  if (!headless) env.push_back("QT_QPA_PLATFORM=offscreen");
  auto r = testenv::RunTessary(root.path(), script, {}, headless, env);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak "), std::vector<std::string>{"speak \"hello world\""}) << r.transcript;
  EXPECT_EQ(r.Lines("lcd 1 "), std::vector<std::string>{"lcd 1 \"hello world\""}) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
}

TEST(HeadPointer, RestingOnKeysSelectsThemAndAShortRestDoesNot) { ExpectDwellSelects(true); }

TEST(HeadPointer, TheSameInTheDesktopWindow) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  ExpectDwellSelects(false);
}

TEST(IoBoard, ABoardOnAPortNamedOnTheCommandLineSendsTools) {
  testenv::TempDataRoot root;
  WriteVocabulary();
  testenv::PtyPeer board;
  ASSERT_FALSE(board.node().empty());
  testenv::RunningTessary run(root.path(), "wait 4000\nquit\n", {"--port", "IOBOARD=" + board.node()});
  ASSERT_TRUE(board.WaitUntilRaw(20000)) << "the board's port was never opened";
  // TOOLS pressed and released: the key's click.
  ASSERT_TRUE(board.Send(std::string("\xFF\x40\xD0\xFF\x20\xD0", 6)));
  auto r = run.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("click"), std::vector<std::string>{"click"}) << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
}

TEST(IoBoard, ABusyOrMissingPortIsSaidOnStderrAndTheDeviceRuns) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "wait 200\nquit\n", {"--port", "IOBOARD=" + root.Host("none")});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("cannot open IOBOARD"), std::string::npos) << r.stderr_text;
  auto bad = testenv::RunTessary(root.path(), "quit\n", {"--port", "LPT1=/dev/null"});
  EXPECT_EQ(bad.exit_code, 2);
}

// A critical host battery, alone in the power-supply folder or beside named
// pipes (a supply's type, a mains supply's state), which are passed over
// without waiting on them.
TEST(Battery, ACriticalHostBatterySaysSoAndTurnsTheDeviceOff) {
  for (bool pipes : {false, true}) {
    SCOPED_TRACE(pipes ? "beside named pipes" : "alone");
    testenv::TempDataRoot root;
    if (pipes) {
      fs::create_directories(root.Host("ps/AC0"));
      ASSERT_EQ(::mkfifo(root.Host("ps/AC0/type").c_str(), 0600), 0);
      root.Write("ps/AC1/type", "Mains\n");
      ASSERT_EQ(::mkfifo(root.Host("ps/AC1/online").c_str(), 0600), 0);
    }
    root.Write("ps/BAT0/type", "Battery\n");
    root.Write("ps/BAT0/capacity", "2\n");
    root.Write("ps/BAT0/status", "Discharging\n");
    root.Write("ps/BAT0/capacity_level", "Critical\n");
    // Nothing in the script ends the run: the battery does.
    auto r = testenv::RunTessary(root.path(), "wait 20000\n", {"--power-supply", root.Host("ps")});
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_TRUE(r.Has("lcd 1 \"             Your batteries are dead!\"")) << r.transcript;
    EXPECT_TRUE(r.Has("lcd 2 \"                   Turning off!\"")) << r.transcript;
    EXPECT_TRUE(r.Has("power off")) << r.transcript;
    EXPECT_TRUE(root.Exists("VOC/TY.INI"));
  }
}

}  // namespace
