// The whole program, headless: what the message lines show while a device
// menu asks a question again, swaps keys or comes back from Help; the keys
// that end a menu; the window title after a factory reset; the name entry of
// Rename User Area; serial output that cannot reach its port; and the quiet
// after power-off.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "access/scan.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

// The middle of a menu key's face (or of a toolbox key: the same grid).
std::string Tap(int row, int col) {
  const KeyGeomSTRUCT& g = key_geom[0];
  int x = KeyCellX(col, 0) + g.x + g.width / 2, y = KeyCellY(row, 0) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
}
// A tool of the toolbox page.
std::string Tool(int row, int col) { return "wait 300\nkey F9\nwait 400\n" + Tap(row, col) + "wait 200\n"; }
const std::string kDisplay = "tap 400 35\nwait 300\n";  // the message window

// The message lines as the screen showed them when the transcript reached
// the line marker: the last "lcd 1" and "lcd 2" texts before it.
struct Lines {
  std::string top, bottom;
};
Lines LinesAt(const std::string& transcript, const std::string& marker) {
  Lines l;
  std::istringstream in(transcript);
  std::string line;
  auto text = [](const std::string& s) { return s.substr(7, s.size() - 8); };  // lcd N "TEXT"
  while (std::getline(in, line) && line != marker) {
    if (line.rfind("lcd 1 \"", 0) == 0) l.top = text(line);
    if (line.rfind("lcd 2 \"", 0) == 0) l.bottom = text(line);
  }
  return l;
}
std::string ShotLine(const testenv::TempDataRoot& root, const char* name) {
  return "shot \"" + root.Host(name) + "\"";
}

// User area 1 with the factory settings and whatever prepare adds; saved.
template <typename F>
void WriteArea(F prepare) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  prepare();
  MarkAllDirty();
  ASSERT_EQ(SaveChanges(1, 0), 1);
  FreeDatabase();
}

// A refused answer beeps and its message stands in the message lines while
// the question waits again; the first key brings the question back. The WORD
// PREDICTION and DICTIONARY menus.
TEST(MenuLines, TheWordPredictionMenuShowsWhyAnAnswerIsRefused) {
  const std::string add = Tool(2, 0) + Tap(0, 3), review = Tool(2, 0) + Tap(2, 3);
  const std::string dictionary_add = Tool(2, 1) + Tap(0, 0);  // DICTIONARY MENU, Add Word
  const struct {
    const char* name;
    std::string steps;
    const char* top;
    const char* bottom;
    const char* question;
  } cases[] = {
      {"too short", add + "type ab\nkey Enter\nwait 300\n", "Words must be 3 or more characters.", "",
       "Enter proper spelling, then select OK"},
      {"a mark", add + "type a-b'\nkey Enter\nwait 300\n", "Only alphabet characters and { are permitted in the",
       "proper spelling.", "Enter proper spelling, then select OK"},
      {"a digit", add + "type ab1c\nkey Enter\nwait 300\n", "Only alphabet characters and { are permitted in the",
       "proper spelling.", "Enter proper spelling, then select OK"},
      {"similar word too short", add + "type Zorblat\nkey Enter\nwait 300\ntype ab\nkey Enter\nwait 300\n",
       "Words must be 3 or more characters.", "", "Enter a word with similar endings, then select OK."},
      {"start letters", review + "type wa1\nkey Enter\nwait 300\n", "Only alphabet characters and apostrophes are",
       "permitted in the proper spelling.", "Enter start letter(s) then OK, or OK for ALL words."},
      {"dictionary: a digit", dictionary_add + "type ab1\nkey Enter\nwait 300\n",
       "Only alphabet characters and apostrophes are", "permitted in the proper spelling.",
       "Enter proper spelling, then select OK"},
      {"dictionary: nothing", dictionary_add + "key Enter\nwait 300\n",
       "Only alphabet characters and apostrophes are", "permitted in the proper spelling.",
       "Enter proper spelling, then select OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDataRoot root;
    WriteArea([] {});
    auto r = testenv::RunTessary(root.path(), c.steps + "shot " + root.Host("refused.bmp") + "\ntype w\nwait 300\n" +
                                                  "shot " + root.Host("typed.bmp") + "\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_TRUE(r.Has("beep")) << r.transcript;
    Lines refused = LinesAt(r.transcript, ShotLine(root, "refused.bmp"));
    EXPECT_EQ(refused.top, c.top) << r.transcript;
    EXPECT_EQ(refused.bottom, *c.bottom ? c.bottom : c.question) << r.transcript;
    Lines typed = LinesAt(r.transcript, ShotLine(root, "typed.bmp"));
    EXPECT_EQ(typed.top, "w");
    EXPECT_EQ(typed.bottom, c.question);
  }
}

// SWAP-PAGE-KEYS tells what to do and what it did over the page it shows.
TEST(MenuLines, SwapPageKeysSaysWhatToTouchAndWhatWasSwapped) {
  testenv::TempDataRoot root;
  WriteArea([] {
    ASSERT_EQ(CreatePageHeader(FIRST_USER_PAGE, 1, "Home"), 1);
    ASSERT_EQ(WritePageKey(FIRST_USER_PAGE, 0x11, "yes", nullptr, "YES", 0, 0), DB_OK);
  });
  // The page chooser's first key, then keys (1,1) and (2,3) of the page.
  auto r = testenv::RunTessary(root.path(), Tool(4, 3) + Tap(0, 0) + "shot " + root.Host("first.bmp") + "\n" +
                                                Tap(1, 1) + "shot " + root.Host("second.bmp") + "\n" + Tap(2, 3) +
                                                "shot " + root.Host("swapped.bmp") + "\n" + kDisplay + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const struct {
    const char* shot;
    const char* top;
  } steps[] = {{"first.bmp", "Select one of the keys to swap..."},
               {"second.bmp", "Select key to swap with Row 2 Column 2"},
               {"swapped.bmp", "Swapped Row 3 Column 4, Row 2 Column 2"}};
  for (const auto& s : steps) {
    Lines l = LinesAt(r.transcript, ShotLine(root, s.shot));
    EXPECT_EQ(l.top, s.top) << r.transcript;
    EXPECT_EQ(l.bottom, "Select the text area to cancel") << s.shot;
  }
}

// Help inside a menu gives the message lines back with the menu's title.
TEST(MenuLines, HelpInsideAMenuGivesTheMenuItsTitleBack) {
  const struct {
    const char* menu;
    std::string open;
    const char* top;
    const char* bottom;
  } cases[] = {
      {"SPEECH MENU", Tool(1, 4), "SPEECH MENU", "Choose voice, then modify settings"},
      {"SELECTION TECHNIQUE MENU", Tool(1, 8), "SELECTION TECHNIQUE MENU", "Choose technique, then modify settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    testenv::TempDataRoot root;
    WriteArea([] {});
    // Help, then the menu's Cancel key: the viewer shows its topic; the
    // viewer's Cancel goes back to the menu.
    auto r = testenv::RunTessary(root.path(), c.open + Tap(4, 6) + Tap(4, 7) + "wait 300\n" + Tap(4, 8) +
                                                  "shot " + root.Host("back.bmp") + "\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_TRUE(r.Contains("Tool and Menu Help")) << r.transcript;
    Lines l = LinesAt(r.transcript, ShotLine(root, "back.bmp"));
    auto trimmed = [](std::string s) { return s.erase(0, s.find_first_not_of(' ')); };
    EXPECT_EQ(trimmed(l.top), c.top) << r.transcript;
    EXPECT_EQ(trimmed(l.bottom), c.bottom) << r.transcript;
  }
}

// Enter takes the menu's OK, in the SPEECH MENU as in the FEEDBACK MENU.
TEST(MenuLines, EnterClosesTheSpeechMenuThroughItsOk) {
  testenv::TempDataRoot root;
  WriteArea([] {});
  auto r = testenv::RunTessary(root.path(), Tool(1, 4) + "key Enter\nwait 300\nshot " + root.Host("after.bmp") +
                                                "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  Lines l = LinesAt(r.transcript, ShotLine(root, "after.bmp"));
  EXPECT_EQ(l.top.find("SPEECH MENU"), std::string::npos) << r.transcript;
  // The toolbox again, not the menu: its OK key is no longer there to press.
  EXPECT_TRUE(r.Has("lcd 1 \"\"")) << r.transcript;
}

// Rename User Area edits the name as text entry does: line 0 shows the name
// as it is, the question below, and typing goes on at its end (Delete Word
// clears it first).
TEST(MenuLines, RenameUserAreaEditsTheNameItShows) {
  testenv::TempDataRoot root;
  WriteArea([] {});
  auto r = testenv::RunTessary(root.path(), Tool(2, 5) + Tap(1, 0) + Tap(0, 0) + "shot " + root.Host("asked.bmp") +
                                                "\ntype X\nwait 200\nkey Enter\nwait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  Lines l = LinesAt(r.transcript, ShotLine(root, "asked.bmp"));
  EXPECT_EQ(l.top, "Area 1") << r.transcript;
  EXPECT_EQ(l.bottom, "Enter Area Name, then select OK") << r.transcript;
  EXPECT_TRUE(r.Has("title \"Tessary/Mirelock Boardwright - Apr 25 2005 - Area 1 - Area 1X\"")) << r.transcript;
}

// After "Reset to Factory Defaults" the window is titled with the area the
// device is in.
TEST(MenuLines, AFactoryResetTitlesTheWindowWithTheCurrentArea) {
  testenv::TempDataRoot root;
  WriteArea([] {});
  auto r = testenv::RunTessary(root.path(), Tool(0, 7) + "answer yes\n" + Tap(3, 3) + "wait 3000\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  std::vector<std::string> titles = r.Lines("title ");
  ASSERT_GE(titles.size(), 2u) << r.transcript;
  EXPECT_EQ(titles.back().find("title \"Tessary/Mirelock Boardwright - Apr 25 2005 - Area 1 - "), 0u)
      << r.transcript;
}

// With serial output on and a port that cannot be opened, one chosen
// prediction word asks for the port once; the box says why in one sentence,
// and the saved Output setting stays on.
TEST(MenuLines, AChosenWordAsksForTheSerialPortOnce) {
  testenv::TempDataRoot root;
  WriteArea([] {
    status.set_wp_on(1);
    status.set_output_on(1);
    status.set_output_delayed(0);
    status.set_raw(111, 252);  // user key 1: GOTO-SPELL
    status.set_raw(112, 132);
  });
  auto letter = [](char c) {
    for (int i = 0; i < N_QWRTY_KEYS; i++)
      if (qwerty[i].code == c)
        return "tap " + std::to_string(qwerty[i].x + QWERTY_KEY_W / 2) + " " +
               std::to_string(qwerty[i].y + QWERTY_KEY_H / 2) + "\nwait 150\n";
    return std::string();
  };
  // "he" typed, then the strip's first word.
  const std::string node = root.Host("no-port");
  auto r = testenv::RunTessary(root.path(), "wait 300\nkey F8\nwait 300\n" + letter('h') + letter('e') +
                                                "wait 300\ntap 30 100\nwait 500\nquit\n",
                               {"--port", "COM1=" + node});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.Has("lcd 1 \"here\"")) << r.transcript;
  EXPECT_EQ(r.Lines("dialog \"Set Comm Port\"").size(), 1u) << r.transcript;
  EXPECT_TRUE(r.Contains("box \"The serial port COM1 (" + node.substr(0, 12))) << r.transcript;
  EXPECT_TRUE(r.Contains(") cannot be used: there is no such device.\\nThis text was not sent.\" [OK]")) << r.transcript;
  std::string saved = root.Read("VOC/STATUS.1");
  ASSERT_GE(saved.size(), 128u);
  StatusSTRUCT kept{};
  std::memcpy(kept.data, saved.data(), 128);
  EXPECT_EQ(kept.output_on(), 1);
}

// After power-off nothing runs: a scan going on is not heard any more.
TEST(MenuLines, NoScanClickAfterPowerOff) {
  testenv::TempDataRoot root;
  WriteArea([] {
    status.set_technique(TECH_1SWITCH);
    status.set_scan_type(SCAN_AUTO);
    status.set_scan_speed(2);  // a step of 200 ms
    status.set_scan_beep(1);
    status.set_rescans(3);
  });
  auto r = testenv::RunTessary(root.path(), "wait 300\nswitch 1 down\nswitch 1 up\nwait 700\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  size_t off = r.transcript.find("power off");
  ASSERT_NE(off, std::string::npos) << r.transcript;
  EXPECT_GT(r.Lines("click").size(), 1u) << "the scan stepped before\n" << r.transcript;
  EXPECT_EQ(r.transcript.find("click", off), std::string::npos) << r.transcript;
}

}  // namespace
