// The whole program, headless: two screen captures opened in a fake
// graphics program (asked about once), the preference commands, and all of it
// kept in settings.ini over a restart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/runprog.h"
#include "support/testenv.h"

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

TEST(ScreenCapture, TwoCapturesAndThePreferencesSurviveARestart) {
  testenv::TempDataRoot root;
  testenv::TempDataRoot desk;  // the user's configuration and programs
  desk.Write("bin/xdg-open", "#!/bin/sh\n");
  desk.Write("bin/xdg-email", "#!/bin/sh\n");
  for (const char* p : {"bin/xdg-open", "bin/xdg-email"}) ::chmod(desk.Host(p).c_str(), 0755);
  const std::string paint = desk.Host("bin/xdg-open");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + desk.Host("config"), "PATH=" + desk.Host("bin")};
  // First start: the welcome dialog shows (the preferences are created); the
  // welcome and labels preferences are turned off; two captures.
  auto r = testenv::RunTessary(root.path(),
                               "wait 200\nanswer no\nctrl G\nwait 100\nmenu 32715\nmenu 32737\nmenu 32726\nquit\n", {},
                               true, env);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  const std::string file = root.Host("BMP/SCREENDUMP.BMP");
  const std::string run = "run \"" + paint + "\" \"" + file + "\"";
  EXPECT_EQ(Count(r.transcript, "dialog \"Welcome - Tessary/Mirelock Boardwright\""), 1) << r.transcript;
  EXPECT_EQ(Count(r.transcript, "box \"Screen print bitmap will be displayed in the xdg-open graphics program."), 1)
      << r.transcript;
  EXPECT_EQ(Count(r.transcript, run + "\n"), 2) << r.transcript;
  EXPECT_EQ(Count(r.transcript, "box \"e-mail XFR not enabled."), 0);
  std::string bmp = root.Read("BMP/SCREENDUMP.BMP");
  ASSERT_EQ(bmp.size(), 1440054u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  std::string ini = desk.Read("config/tessary/settings.ini");
  for (const std::string& line :
       {std::string("ShowTips=0"), std::string("ShowLabels=0"), std::string("ShowSequenceChoices=1"),
        "recent\\\\BMPfile=" + file, "Extensions\\\\.BMP=" + paint + " ^.BMP"})
    EXPECT_NE(ini.find("Tessary Benchkit\\\\" + line + "\n"), std::string::npos) << line << "\n" << ini;
  // Restart: no welcome, no question, the capture opens at once; the menu
  // texts follow the kept values.
  r = testenv::RunTessary(root.path(), "wait 200\nctrl G\nquit\n", {}, true, env);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(Count(r.transcript, "dialog \"Welcome"), 0) << r.transcript;
  EXPECT_EQ(Count(r.transcript, "box "), 0) << r.transcript;
  EXPECT_EQ(Count(r.transcript, run + "\n"), 1) << r.transcript;
}

// The window starts the program for real: it gets the capture's path as its one argument.
TEST(ScreenCapture, TheWindowStartsTheGraphicsProgram) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  testenv::TempDataRoot desk;
  desk.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\n");
  desk.Write("bin/xdg-email", "#!/bin/sh\n");
  for (const char* p : {"bin/xdg-open", "bin/xdg-email"}) ::chmod(desk.Host(p).c_str(), 0755);
  auto r = testenv::RunTessary(root.path(), "wait 200\nanswer no\nctrl G\nwait 500\nquit\n", {}, false,
                               {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + desk.Host("config"),
                                "PATH=" + desk.Host("bin") + ":/usr/bin:/bin"});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::string args;
  for (int i = 0; i < 100 && args.empty(); i++) {
    args = desk.Read("bin/xdg-open.args");
    if (args.empty()) ::usleep(20000);
  }
  EXPECT_EQ(args, root.Host("BMP/SCREENDUMP.BMP") + "|") << r.transcript;
}

}  // namespace
