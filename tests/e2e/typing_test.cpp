// The whole program, headless: the code page's typographic characters typed by
// a script reach the device as the window's keyboard sends them, are drawn in
// the text entry, and typed into the look-up's Find field are found, named
// whole when they are not, and saved as the display shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"
#include "support/typography.h"
#include "support/vocview.h"

namespace {

TEST(Typing, EachTypedMarkIsTheKeyboardsCharacterAndIsDrawn) {
  testenv::TempDataRoot root;
  const std::string shot = root.Host("entry.bmp");
  // The toolbox's new page key asks for the page's name; Esc keeps none.
  std::string script = "wait 300\nkey F9\nwait 500\ntap 46 554\nwait 500\ntype " + testenv::TypedMarksUtf8() +
                       "\nwait 300\nshot " + shot + "\nkey Esc\nwait 300\nquit\n";
  auto r = testenv::RunTessary(root.path(), script);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("lcd 1 " + plat::Quote(testenv::TypedMarksDevice()))) << r.transcript;
  std::vector<uint8_t> bytes = testenv::ReadBytes(shot);
  ASSERT_EQ(bytes.size(), size_t(testenv::SHOT_HEADER + testenv::SHOT_WIDTH * testenv::SHOT_HEIGHT));
  auto ink = [&](int x, int y) { return testenv::ShotPixel(bytes, x, y) == 0; };
  int col = 0;
  for (const testenv::TypedMark& m : testenv::kTypedMarks) {
    EXPECT_GT(testenv::LcdCellDifferences(col, ' ', ink), 0) << m.utf8 << " is drawn as a blank";
    EXPECT_EQ(testenv::LcdCellDifferences(col, m.device, ink), 0) << m.utf8 << " is not its glyph";
    col++;
  }
}

// A message with the marks inside; the index keeps a message's text from its
// first letter to its last.
const char kMarked[] =
    "I\x92m \x93"
    "caf\xE9\x94 \x96 ok\x85 \x91yes\x92 \xBB \x97 fine";
const char kMarkedTyped[] =
    "I\xE2\x80\x99m \xE2\x80\x9C"
    "caf\xC3\xA9\xE2\x80\x9D \xE2\x80\x93 ok\xE2\x80\xA6 \xE2\x80\x98yes\xE2\x80\x99 "
    "\xC2\xBB \xE2\x80\x94 fine";

TEST(Typing, TheLookUpFindsTypedMarksSavesThemAndNamesWhatItDoesNotFind) {
  testenv::TempDataRoot root;
  testenv::WriteViewArea(root, {{}, {{0, kMarked}, {1, "ball"}}});
  char script[2048];
  std::snprintf(script, sizeof script,
                "wait 300\nmenu 32724\nanswer value %s\nanswer file %s\nmenu 32702\nanswer file %s\nmenu 32702\n"
                "menu 32724\nanswer value I\xE2\x80\x99m \xC3\xA9\xE2\x80\xA6\nwait 300\nquit\n",
                kMarkedTyped, root.Host("found.txt").c_str(), root.Host("found.rtf").c_str());
  auto r = testenv::RunTessary(root.path(), script);
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Lines("error").empty()) << r.transcript;
  std::string text = root.Read("found.txt");
  EXPECT_EQ(text.rfind("i\x92m \x93"
                       "caf\xE9\x94 \x96 ok\x85 \x91yes\x92 \xBB \x97 fine found in the following",
                       0),
            0u)
      << text;
  std::string rtf = root.Read("found.rtf");
  EXPECT_NE(rtf.find("i\\'92m \\'93caf\\'e9\\'94 \\'96 ok\\'85 \\'91yes\\'92 \\'bb \\'97 fine found"),
            std::string::npos)
      << rtf;
  EXPECT_TRUE(r.Contains("box \"I\\x92m \\xE9\\x85 not found.\"")) << r.transcript;
}

}  // namespace
