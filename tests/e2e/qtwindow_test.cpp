// The desktop window, started as a user starts it, on Qt's offscreen platform,
// also on a scaled desktop.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/runprog.h"
#include "support/testenv.h"

namespace {

TEST(QtWindow, StartsWithTheDeviceScreenAndMenuBarAndClosesWhenAsked) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "key F4\nkey F4\nshot " + root.path() + ".shot.bmp\nquit\n", {},
                               /*headless=*/false, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("window 800x600 \"Tessary/Mirelock Boardwright - Apr 25 2005\"")) << r.transcript;
  EXPECT_TRUE(r.Contains("menubar on\n")) << r.transcript;
  EXPECT_TRUE(r.Contains("\nmenubar off\n")) << r.transcript;
  EXPECT_TRUE(r.Has("exit 0"));
  EXPECT_TRUE(root.Exists("VOC/TY.INI") || root.Exists("Voc/TY.INI"));
  std::filesystem::remove(root.path() + ".shot.bmp");
}

// A desktop scaled to twice the size shows 800 x 600 device pixels on the
// offscreen platform's 800 x 600 screen: the window starts.
TEST(QtWindow, AScaledDesktopWithEnoughDevicePixelsIsNotRefused) {
#ifndef TESSARY_HAVE_QT
  GTEST_SKIP() << "built without the Qt backend";
#endif
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "wait 200\nquit\n", {}, /*headless=*/false,
                               {"QT_QPA_PLATFORM=offscreen", "QT_SCALE_FACTOR=2"});
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("screen resolution")) << r.transcript;
  EXPECT_TRUE(r.Contains("window 800x600 ")) << r.transcript;
}

}  // namespace
