// The whole program, headless: the status panel's gauges on the screen; the
// calculator from the toolbox by taps, with its speech, its faces and OK typing
// into the message window; the hidden debugging menu behind SHIFT and CTRL, and
// its password exit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"

namespace {

// A tap on the middle of the 5 x 9 key or menu cell at row, col.
std::string Tap(int row, int col) {
  return "tap " + std::to_string(col * 88 + 45) + " " + std::to_string(row * 91 + 187) + "\nwait 150\n";
}
// The toolbox page, then one of its keys.
std::string Tool(int row, int col) { return "key F9\nwait 400\n" + Tap(row, col) + "wait 300\n"; }

TEST(StatusPanel, TheGaugesShowOnTheScreenAtStart) {
  testenv::TempDataRoot root;
  std::string shot = root.Host("start.bmp");
  auto r = testenv::RunTessary(root.path(), "wait 300\nshot " + shot + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript;
  std::vector<uint8_t> s = testenv::ReadBytes(shot);
  ASSERT_EQ(s.size(), static_cast<size_t>(testenv::SHOT_HEADER + 800 * 600));
  // The battery on mains: 3 red, 4 amber and 13 green bars of 3 x 6 pixels.
  EXPECT_EQ(testenv::CountShotPixels(s, 426, 81, 506, 86, 29), 3 * 18);
  EXPECT_EQ(testenv::CountShotPixels(s, 426, 81, 506, 86, 11), 4 * 18);
  EXPECT_EQ(testenv::CountShotPixels(s, 426, 81, 506, 86, 227), 13 * 18);
  // The volumes in teal, whole bars.
  for (int top : {101, 121}) {
    int teal = testenv::CountShotPixels(s, 426, top, 506, top + 5, 194);
    EXPECT_GT(teal, 0);
    EXPECT_EQ(teal % 18, 0);
  }
}

std::vector<std::string> Spoken(const testenv::RunResult& r) { return r.Lines("speak "); }

TEST(Calculator, TapsSpeakEachKeyThenTheResultAndOkTypesTheNumber) {
  testenv::TempDataRoot root;
  std::string shot = root.Host("calculator.bmp");
  // 12.5 +/- ... shown -12.5; then 2 x 3 = on a fresh run of the tool.
  std::string script = "wait 300\n" + Tool(0, 6) + Tap(2, 1) + Tap(2, 2) + Tap(3, 3) + Tap(1, 2) + Tap(3, 2) +
                       "wait 1000\nshot " + shot + "\n" + Tap(4, 8) + "wait 300\n" + Tool(0, 6) + Tap(2, 2) +
                       Tap(1, 4) + Tap(2, 3) + Tap(3, 5) + "wait 1000\n" + Tap(4, 8) + "wait 500\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_EQ(Spoken(r), (std::vector<std::string>{"speak \"1\"", "speak \"2\"", "speak \"decimal point\"",
                                                 "speak \"5\"", "speak \"negative\"", "speak \"2\"",
                                                 "speak \"times\"", "speak \"3\"", "speak \"equals\"",
                                                 "speak \"6\""}))
      << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"                    -12.5\"")) << r.transcript;
  EXPECT_TRUE(r.Has("lcd 1 \"-12.5 6\"")) << "both numbers typed, each with a blank\n" << r.transcript;
  testenv::ExpectMatchesGolden(shot, "calculator.bmp");
}

// SHIFT and CTRL from the spelling page, then MAINT-MENU from the toolbox.
std::string Modifiers(bool shift, bool ctrl) {
  std::string s = Tool(0, 1);
  if (shift) s += "tap 40 567\nwait 150\n";
  if (ctrl) s += "tap 112 567\nwait 150\n";
  return s + Tool(0, 7);
}

TEST(DebugMenu, OpensOnlyWithShiftAndCtrlBoth) {
  struct Case {
    bool shift, ctrl;
    const char* title;
  } cases[] = {{true, true, "DEBUGGING MENU"}, {false, true, "MAINTENANCE MENU"}, {true, false, "MAINTENANCE MENU"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "wait 300\n" + Modifiers(c.shift, c.ctrl) + "wait 300\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Has(std::string("lcd 1 \"") + c.title + "\"")) << r.transcript;
    EXPECT_FALSE(r.Contains(c.shift && c.ctrl ? "MAINTENANCE MENU" : "DEBUGGING MENU")) << r.transcript;
  }
}

// The password exit saves and ends the program only on the password exactly as
// the setting holds it; the shipped default holds when the user set none, and
// an empty setting turns the exit off.
TEST(DebugMenu, ThePasswordExitTakesTheSettingExactly) {
  struct Case {
    const char* setting;  // the settings file's line, null for none
    const char* typed;
    bool ends;
  } cases[] = {
      {nullptr, "zenk", true},
      {nullptr, "ZENK", false},
      {nullptr, "zen", false},
      {"Debug\\\\Password=open sesame", "open sesame", true},
      {"Debug\\\\Password=open sesame", "zenk", false},
      {"Debug\\\\Password=", "zenk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(shipped)") + " / " + c.typed);
    testenv::TempDataRoot root;
    std::vector<std::string> env;
    if (c.setting) {
      root.Write("cfg/tessary/settings.ini", std::string(c.setting) + "\n");
      env.push_back("XDG_CONFIG_HOME=" + root.Host("cfg"));
    }
    std::string script = "wait 300\n" + Modifiers(true, true) + "wait 300\n" + "tap 661 189\nwait 400\ntype " +
                         c.typed + "\nkey Enter\nwait 800\nkey F9\nwait 400\nquit\n";
    auto r = testenv::RunTessary(root.path(), script, {}, true, env);
    ASSERT_EQ(r.exit_code, 0) << r.transcript;
    bool empty = c.setting && std::string(c.setting).back() == '=';
    EXPECT_EQ(r.Has("lcd 2 \"Password?\""), !empty) << r.transcript;
    if (empty) {
      EXPECT_TRUE(r.Has("beep")) << r.transcript;
    }
    // The program ends before the script's F9; a wrong password leaves the
    // menu, whose title comes back.
    size_t typed_at = r.transcript.find("lcd 1 \"" + std::string(c.typed) + "\"");
    size_t title_again = r.transcript.rfind("lcd 1 \"DEBUGGING MENU\"");
    if (c.ends) {
      ASSERT_NE(typed_at, std::string::npos) << r.transcript;
      EXPECT_LT(title_again, typed_at) << r.transcript;
    } else if (!empty) {
      EXPECT_GT(title_again, typed_at) << r.transcript;
    }
  }
}

// The user's password, and a read of the settings file that fails once, at
// each read of it in turn: the shipped password never opens the exit, since a
// failed read gives what the file held, not the defaults.
TEST(DebugMenu, AFailedReadOfTheSettingsNeverOpensTheExitToTheShippedPassword) {
  testenv::TempDataRoot root;
  root.Write("cfg/tessary/settings.ini", "Debug\\\\Password=open sesame\n");
  const std::string settings = root.Host("cfg/tessary/settings.ini");
  const std::string script = "wait 300\n" + Modifiers(true, true) + "wait 300\n" +
                             "tap 661 189\nwait 400\ntype zenk\nkey Enter\nwait 800\nkey F9\nwait 400\nquit\n";
  auto calls_of = [&](const std::string& log) {
    std::vector<long> opens;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.ends_with(" open-read " + settings)) opens.push_back(std::atol(line.c_str()));
    return opens;
  };
  const std::string probe_log = root.path() + "-calls";
  auto probe = testenv::RunTessary(root.path(), script, {}, true,
                                   {"XDG_CONFIG_HOME=" + root.Host("cfg"), "TESSARY_TEST_FILE_CALLS=" + probe_log});
  ASSERT_EQ(probe.exit_code, 0) << probe.transcript;
  const std::vector<long> reads = calls_of(probe_log);
  ASSERT_GE(reads.size(), 3u) << "the settings file is read at the start and at the password";
  std::vector<testenv::RunResult> runs(reads.size());
  std::vector<std::string> failed_call(reads.size());
  testenv::InParallel(reads.size(), 4, [&](size_t i) {
    // A run whose calls came in another order failed another call: it runs again.
    for (int attempt = 0; attempt < 3 && !failed_call[i].ends_with(" open-read settings.ini"); attempt++) {
      testenv::TempDataRoot run;
      run.Write("cfg/tessary/settings.ini", "Debug\\\\Password=open sesame\n");
      const std::string log = run.path() + "-calls";
      runs[i] = testenv::RunTessary(run.path(), script, {}, true,
                                    {"XDG_CONFIG_HOME=" + run.Host("cfg"), "TESSARY_TEST_FILE_CALLS=" + log,
                                     "TESSARY_TEST_FILE_FAIL=" + std::to_string(reads[i]),
                                     "TESSARY_TEST_FILE_FAIL_ERRNO=" + std::to_string(EIO)});
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (std::atol(line.c_str()) == reads[i])
          failed_call[i] = line.ends_with(" open-read " + run.Host("cfg/tessary/settings.ini"))
                               ? std::to_string(reads[i]) + " open-read settings.ini"
                               : line;
    }
  });
  for (size_t i = 0; i < reads.size(); i++) {
    SCOPED_TRACE("read " + std::to_string(reads[i]) + " of the settings file failed");
    const testenv::RunResult& r = runs[i];
    ASSERT_TRUE(failed_call[i].ends_with(" open-read settings.ini")) << "the call failed: " << failed_call[i];
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Lines("error ").empty()) << r.transcript;
    // "zenk" typed, then the menu's title again: the program did not end.
    const size_t typed_at = r.transcript.find("lcd 1 \"zenk\"");
    ASSERT_NE(typed_at, std::string::npos) << r.transcript;
    EXPECT_GT(r.transcript.rfind("lcd 1 \"DEBUGGING MENU\""), typed_at) << r.transcript;
  }
}

}  // namespace
