// The whole program, headless, as a user starts and ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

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
  EXPECT_NE(r.stderr_text.find(":2: unknown command 'frobnicate'"), std::string::npos) << r.stderr_text;
}

}  // namespace
