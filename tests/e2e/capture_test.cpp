// The whole program, headless: two screen captures opened in a fake
// graphics program (asked about once), the preference commands, and all of it
// kept in settings.ini over a restart. In the window: the program started for
// real, and a box for each started program that fails.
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
  // The program it started writes them: a minute at most on a loaded machine.
  for (int i = 0; i < 3000 && args.empty(); i++) {
    args = desk.Read("bin/xdg-open.args");
    if (args.empty()) ::usleep(20000);
  }
  EXPECT_EQ(args, root.Host("BMP/SCREENDUMP.BMP") + "|") << r.transcript;
}

// In the window, a started program that cannot start or ends at once with an
// error is told in a box that names the program and the file: the graphics
// program of Screen Capture (xdg-open with no viewer exits 3), the word
// processor of New, and the e-mail program. One that works gives no box.
TEST(ScreenCapture, AStartedProgramThatFailsAtOnceIsToldInABox) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  const char* const kOpenFailed = "Cannot open graphics program to display screen print bitmap.\\n\\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> programs;  // name, script body (after #!/bin/sh)
    std::string steps;
    std::vector<std::string> box;  // pieces of the one box, in transcript quoting; none: no box
  } cases[] = {
      {"no viewer: xdg-open exits 3",
       {{"xdg-open", "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n"}},
       "ctrl G\n",
       {kOpenFailed, "@bin/xdg-open ended at once with exit code 3: it found no program to do it with.",
        "The screen print bitmap was saved as %BMP/SCREENDUMP.BMP."}},
      {"no xdg-open at all", {}, "ctrl G\n",
       {"Cannot locate graphics program to display screen print bitmap.\\n\\nThe screen print bitmap was saved as "
        "%BMP/SCREENDUMP.BMP."}},
      {"a viewer that cannot be started",
       {{"xdg-open", ""}},  // its interpreter is missing: see below
       "ctrl G\n",
       {kOpenFailed, "@bin/xdg-open could not be started: No such file or directory.",
        "The screen print bitmap was saved as %BMP/SCREENDUMP.BMP."}},
      {"a viewer that works", {{"xdg-open", "exit 0\n"}}, "ctrl G\n", {}},
      {"a word processor that fails",
       {{"lowriter", "exit 1\n"}},
       "ctrl N\n",
       {"Cannot open Word Processor.\\n\\n@bin/lowriter ended at once with exit code 1."}},
      {"an e-mail program that fails",
       {{"xdg-email", "exit 4\n"}},
       "answer file @shot.bmp\nmenu 32721\n",
       {"Cannot e-mail the file.\\n\\n@bin/xdg-email ended at once with exit code 4: the action failed.\\n\\n"
        "@shot.bmp was not sent."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    testenv::TempDataRoot desk;
    // @ the user's folder, % the data folder.
    auto here = [&](std::string text) {
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, desk.path() + "/");
      for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, root.path() + "/");
      return text;
    };
    // The e-mail program is there unless a case brings its own.
    desk.Write("bin/xdg-email", "#!/bin/sh\nexit 0\n");
    for (const auto& [name, body] : c.programs)
      desk.Write("bin/" + name, body.empty() ? "#!/nonexistent/sh\n" : "#!/bin/sh\n" + body);
    for (const char* p : {"bin/xdg-open", "bin/xdg-email", "bin/lowriter"}) ::chmod(desk.Host(p).c_str(), 0755);
    desk.Write("shot.bmp", "BM");
    auto r = testenv::RunTessary(root.path(), "wait 300\n" + here(c.steps) + "wait 1500\nquit\n", {}, false,
                                 {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + desk.Host("config"),
                                  "PATH=" + desk.Host("bin")});
    EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    std::vector<std::string> boxes;
    for (const std::string& b : r.Lines("box \""))
      if (b.find("Do you want to choose your own") == std::string::npos) boxes.push_back(b);
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty()) << r.transcript;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << r.transcript;
    for (const std::string& piece : c.box)
      EXPECT_NE(boxes[0].find(here(piece)), std::string::npos) << here(piece) << "\n" << boxes[0];
  }
}

}  // namespace
