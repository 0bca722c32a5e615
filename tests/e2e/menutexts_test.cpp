// The whole program, headless: every menu of the toolbox, each variant of the
// technique and output menus and the grids the overlay menu opens draw their
// button texts whole (no transcript line says a text was cut); the CLOCK MENU
// shows the device time from its first drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menus/menu.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "support/golden.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"

namespace {

// The middle of a menu key's face (a toolbox key's too: the same grid); right:
// the right half of a value item.
std::string Tap(int location, bool right = false) {
  const KeyGeomSTRUCT& g = key_geom[0];
  int x = KeyCellX(location & 15, 0) + g.x + g.width / 2 + (right ? MENU_VALUE_OFFSET : 0);
  int y = KeyCellY(location >> 4, 0) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
}
// A tool of the toolbox page.
std::string Tool(int location) { return "wait 300\nkey F9\nwait 400\n" + Tap(location); }
// Out of whatever menus are open (Esc is Cancel, or NO).
const std::string kLeave = "key Esc\nwait 300\nkey Esc\nwait 300\nkey Esc\nwait 300\n";

std::string CutLines(const testenv::RunResult& r) {
  std::string cuts;
  for (const std::string& l : r.Lines("cut ")) cuts += l + "\n";
  return cuts;
}

TEST(MenuTexts, EveryMenuOfTheToolboxDrawsItsButtonTextsWhole) {
  testenv::TempDataRoot root;
  struct Walk {
    std::string steps;
    const char* title;  // message line 1 while it shows
  } walks[] = {
      {Tool(0x04), "                   NOTEBOOK MENU"},
      {Tool(0x05), "CLOCK MENU"},
      {Tool(0x07), "MAINTENANCE MENU"},
      {Tool(0x10), "SETTINGS MENU"},
      {Tool(0x14), "                    SPEECH MENU"},
      {Tool(0x15), "AUDITORY PROMPTS MENU"},
      {Tool(0x16), "FEEDBACK MENU"},
      // Each output method and each technique has a menu of its own.
      {Tool(0x17) + Tap(0x03, true) + Tap(0x03, true), "OUTPUT MENU"},
      {Tool(0x18) + Tap(0x03, true) + Tap(0x03, true) + Tap(0x03, true) + Tap(0x03, true),
       "SELECTION TECHNIQUE MENU"},
      {Tool(0x20), "WORD PREDICTION MENU"},
      {Tool(0x21), "DICTIONARY MENU"},
      {Tool(0x22), "               TRANSFER MEMORY MENU"},
      {Tool(0x23), "IR SETUP MENU"},
      {Tool(0x24), "REVIEW VOCABULARY MENU"},
      {Tool(0x25), "OVERLAY MENU - Area 1"},
      {Tool(0x25) + Tap(0x00), "Select the User Area to Switch to."},
      {Tool(0x25) + Tap(0x20), "Select the overlay you wish to load."},
      {Tool(0x26), "Dynamic Activity Menu"},
      {Tool(0x27), "On-Line Manual Table of Contents"},
      {Tool(0x28), "Lesson Plan Table of Contents"},
      {Tool(0x42), "Choose the page to go to."},
      {Tool(0x46), "Choose activity then modify as needed."},
  };
  std::string script;
  for (const Walk& w : walks) script += w.steps + kLeave;
  script += Tool(0x17) + "shot " + root.Host("output.bmp") + "\n" + kLeave + "quit\n";
  testenv::RunResult r = testenv::RunTessary(root.path(), script, {}, true, {testenv::kShippedData});
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  for (const Walk& w : walks)
    EXPECT_FALSE(r.Lines(std::string("lcd 1 \"") + w.title).empty()) << w.title << " was not opened";
  EXPECT_EQ("", CutLines(r)) << "texts cut at their box";
  // "IMMEDIATE" is wider than its half-button: broken after "IMMEDI", with a hyphen.
  testenv::ExpectMatchesGolden(root.Host("output.bmp"), "output_menu.bmp");
}

// What a menu value field shows: the field as DrawMenuValue draws text there,
// compared with the shot.
bool ShowsValue(const std::vector<uint8_t>& shot, int location, const char* text) {
  std::memset(back_buffer, 0, sizeof back_buffer);
  DrawMenuValue(location, text);
  int left = (location & 15) * 88, top = (location >> 4) * 91 + 146;
  for (int y = top + 33; y <= top + 59; y++)
    for (int x = left + 95; x <= left + 176; x++)
      if (testenv::ShotPixel(shot, x, y) != back_buffer[y][x]) return false;
  return true;
}

TEST(MenuTexts, TheClockMenuOpensOnTheDeviceTime) {
  testenv::TempDataRoot root;
  const std::string first = root.Host("first.bmp"), up = root.Host("up.bmp");
  testenv::RunResult r = testenv::RunTessary(
      root.path(), Tool(0x05) + "shot " + first + "\n" + Tap(0x00, true) + "shot " + up + "\n" + kLeave + "quit\n",
      {"--clock", "2030-06-15T20:00:00"});
  ASSERT_EQ(0, r.exit_code) << r.stderr_text;
  // The values are drawn with the data root's bitmap font, as the run drew them.
  FreeBitmapFonts();
  std::vector<uint8_t> shot = testenv::ReadBytes(first);
  ASSERT_FALSE(shot.empty());
  EXPECT_TRUE(ShowsValue(shot, 0x00, "2030"));
  EXPECT_TRUE(ShowsValue(shot, 0x10, "JUNE"));
  EXPECT_TRUE(ShowsValue(shot, 0x20, "15"));
  EXPECT_TRUE(ShowsValue(shot, 0x03, "8 PM"));
  EXPECT_TRUE(ShowsValue(shot, 0x33, "12 hour"));
  EXPECT_FALSE(ShowsValue(shot, 0x00, "2000")) << "the comparison tells values apart";
  shot = testenv::ReadBytes(up);
  EXPECT_TRUE(ShowsValue(shot, 0x00, "2031"));
  FreeBitmapFonts();
}

}  // namespace
