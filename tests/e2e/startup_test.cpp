// The whole program, headless, as a user starts and ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/runprog.h"
#include "support/testenv.h"

namespace {

const char kFactoryIni[] =
    "[Globals]\r\nArea=1\r\nMicGain=5\r\nBrightness=6\r\nDataLogging=0\r\nBass=6\r\nTreble=6\r\nEarBass=6\r\n"
    "EarTreble=6\r\n";

// The INI file is found case-insensitively, as the device finds it.
std::string FindIni(const testenv::TempDataRoot& root) {
  for (const char* p : {"VOC/TY.INI", "Voc/TY.INI"})
    if (root.Exists(p)) return root.Read(p);
  return "";
}

TEST(Startup, FreshDataRootQuitsCleanlyAndWritesTheFactorySettings) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\""));
  EXPECT_TRUE(r.Has("menubar on"));
  EXPECT_TRUE(r.Has("exit 0"));
  EXPECT_EQ(FindIni(root), kFactoryIni);
  // Shipped data was seeded.
  EXPECT_TRUE(root.Exists("SYSTEM/FONT_SM.TRG"));
}

TEST(Startup, EndOfScriptQuitsAsTheUserWould) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "# nothing but a comment\n");
  EXPECT_EQ(r.exit_code, 0) << r.transcript;
  EXPECT_EQ(FindIni(root), kFactoryIni);
}

TEST(Startup, ScreenSmallerThanTheDeviceIsRefused) {
  struct Case {
    const char* size;
    int code;
  } cases[] = {{"799x600", 1}, {"800x599", 1}, {"800x600", 0}};
  for (const Case& c : cases) {
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "quit\n", {"--screen", c.size});
    EXPECT_EQ(r.exit_code, c.code) << c.size << "\n" << r.transcript;
    if (c.code == 1) {
      std::string w = std::string(c.size).substr(0, 3), h = std::string(c.size).substr(4);
      EXPECT_TRUE(r.Contains("box \"Your current screen resolution is " + w + "x" + h +
                             ".\\nPC Tessary requires a screen resolution greater than\\n800x600 to run properly."))
          << r.transcript;
      // The steps are the Linux desktop's.
      EXPECT_TRUE(r.Contains("open the display\\nsettings of your desktop and choose a higher resolution\\nor a "
                             "smaller scale for this display.\""))
          << r.transcript;
      EXPECT_FALSE(r.Contains("right click")) << r.transcript;
      EXPECT_FALSE(r.Contains("window "));
    }
  }
}

TEST(Startup, SecondInstanceRaisesTheFirstAndEndsWithZero) {
  testenv::TempDataRoot root;
  testenv::RunResult first;
  std::thread t([&] { first = testenv::RunTessary(root.path(), "wait 4000\nquit\n"); });
  // Give the first program time to take the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto second = testenv::RunTessary(root.path(), "quit\n");
  t.join();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_TRUE(second.Has("raise other")) << second.transcript;
  EXPECT_FALSE(second.Contains("window "));
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(first.Has("raise")) << first.transcript;
}

TEST(Startup, MissingSystemFontIsAStartupErrorTheScriptAnswers) {
  std::string empty = std::filesystem::temp_directory_path() / "tessary-empty-shipped";
  std::filesystem::create_directories(empty);
  std::string env = "TESSARY_SHIPPED_DATA=" + empty;
  {
    // Yes: keep running; the program ends normally at the end of the script.
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "answer yes\nquit\n", {}, true, {env});
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Contains("fp != INVALID_HANDLE_VALUE")) << r.transcript;
    EXPECT_TRUE(r.Contains("box \"File: ")) << r.transcript;
    EXPECT_TRUE(r.Contains("[Yes/No/Cancel] -> yes")) << r.transcript;
    EXPECT_EQ(FindIni(root), kFactoryIni);
  }
  {
    // No: shut down without saving anything.
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), "answer no\n", {}, true, {env});
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Contains("[Yes/No/Cancel] -> no")) << r.transcript;
    EXPECT_EQ(FindIni(root), "");
  }
}

TEST(Startup, MenuBarTogglesWithF4) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "key F4\nkey F4\nquit\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.Contains("\nmenubar off\nbox \"You can make the Menubar visible\\nagain by pressing F4 at "
                         "any time.\" [OK] -> ok (default)\nmenubar on"))
      << r.transcript;
}

TEST(Startup, ExitCommandEndsTheProgram) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "menu 40001\nwait 5000\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.Has("exit 0"));
  EXPECT_EQ(FindIni(root), kFactoryIni);
}

TEST(Startup, BadScriptIsRefusedWithItsLine) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "tap 1 2\nfrobnicate\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.stderr_text.find("script.txt:2: unknown command: \"frobnicate\""), std::string::npos) << r.stderr_text;
}

// Options and scripts that mean nothing, or whose output would be lost, are
// refused before the program starts: exit code 2, a message naming what is
// wrong, and the data root untouched.
TEST(Startup, BadOptionsAndScriptsAreRefusedBeforeTheStart) {
  testenv::TempDataRoot scratch;
  scratch.Write("folder/keep", "");
  const std::string folder = scratch.Host("folder");
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    std::string message;  // on stderr
  } cases[] = {
      {"transcript into a missing folder", "quit\n", {"--transcript", scratch.Host("nope/t.txt")},
       "tessary: --transcript " + scratch.Host("nope/t.txt") + ": the folder " + scratch.Host("nope") +
           " does not exist"},
      {"audio into a missing folder", "quit\n", {"--audio-out", scratch.Host("nope/a.wav")},
       "tessary: --audio-out " + scratch.Host("nope/a.wav") + ": the folder " + scratch.Host("nope") +
           " does not exist"},
      {"audio onto a folder", "quit\n", {"--audio-out", folder}, "tessary: --audio-out " + folder + ": is a folder"},
      {"transcript below a file", "quit\n", {"--transcript", scratch.Host("folder/keep/t.txt")},
       scratch.Host("folder/keep") + " is not a folder"},
      {"an empty data folder", "quit\n", {"--data", ""}, "tessary: --data with an empty value\nusage: tessary"},
      {"an empty script name", "quit\n", {"--script", ""}, "tessary: --script with an empty value\nusage: tessary"},
      {"a stray argument", "quit\n", {"junk"}, "tessary: unexpected argument \"junk\"\nusage: tessary"},
      {"an unknown option", "quit\n", {"--fast"}, "tessary: unknown option \"--fast\"\nusage: tessary"},
      {"a screen size with more after it", "quit\n", {"--screen", "800x600x"},
       "tessary: --screen 800x600x: expected WxH\nusage: tessary"},
      {"the script is a folder", "quit\n", {"--script", folder}, folder + ": is a folder, not a script"},
      {"the script cannot be read", "quit\n", {"--script", "/proc/self/mem"}, "/proc/self/mem: Input/output error"},
      {"the script is missing", "quit\n", {"--script", scratch.Host("none.txt")},
       scratch.Host("none.txt") + ": No such file or directory"},
      {"a tap right of and below the screen", "tap 801 601\n", {},
       "script.txt:1: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"tap 801 601\""},
      {"a tap left of and above the screen", "wait 10\ntap -1 -1\n", {},
       "script.txt:2: X Y outside the 800x600 screen (X 0..799, Y 0..599): \"tap -1 -1\""},
      {"an answer no box has", "answer maybe\n", {},
       "script.txt:1: expected: answer ok|cancel|yes|no, answer file PATH or answer value TEXT: \"answer maybe\""},
      {"a wait in fractions", "wait 1.5\n", {}, "script.txt:1: expected whole milliseconds (0..3600000): \"wait 1.5\""},
      {"a switch with more after it", "switch 1 down extra\n", {},
       "script.txt:1: expected: switch 1|2 down|up: \"switch 1 down extra\""},
      {"a long bad line", "quit\n" + std::string(1000, 'z') + "\n", {},
       "script.txt:2: unknown command: \"" + std::string(200, 'z') + "\"...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), c.script, c.args);
    EXPECT_EQ(r.exit_code, 2) << r.transcript << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(c.message), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.transcript, "");
    EXPECT_FALSE(root.Exists("SYSTEM")) << "the data folder was prepared";
  }
  // The same outputs where they can be written: the run goes ahead.
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "tap 799 599\ntap 0 0\nanswer value COM2\nquit\n",
                               {"--audio-out", scratch.Host("folder/a.wav")});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(scratch.Exists("folder/a.wav"));
}

// Every power-off writes its line before the exit: a touch on POWER OFF in the
// toolbox, the Exit command and quit alike. The run ends there: the screenshot
// after it is never taken.
TEST(Startup, PowerOffIsWrittenBeforeTheExit) {
  const std::string power_off_key = "tap " + std::to_string(8 * 88 + 5 + 40) + " " + std::to_string(146 + 41) + "\n";
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"POWER OFF", "key F9\nwait 300\n" + power_off_key + "wait 5000\n"},
      {"the Exit command", "menu 40001\nwait 5000\n"},
      {"quit", "quit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    auto r = testenv::RunTessary(root.path(), c.script + "shot " + root.Host("after.bmp") + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.transcript;
    EXPECT_TRUE(r.Contains("\npower off\nexit 0\n")) << r.transcript;
    EXPECT_FALSE(r.Contains("shot ")) << r.transcript;
    EXPECT_EQ(FindIni(root), kFactoryIni) << "the power-off saved";
  }
}

}  // namespace
