// The help viewer on small fixture files: page lengths per font and mode, long
// lines in the large font, item pages, paging beeps, the font change, Find
// with its wrap, contents and their targets, Go To Page, a missing topic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applets/help.h"
#include "menus/menu.h"
#include "runtime/status.h"
#include "support/testenv.h"
#include "vocab/device_fixture.h"

namespace {

// Writes small help files under root_, opens them through the viewer's test entry points and
// compares the view it reports with fixed counts. Lines builds the bodies, so the text of a row
// tells which line of the file it came from. A test opens a topic, shows a page by its entry in
// page_starts and then takes CurrentHelpView again, since a view taken earlier holds what was true
// then. Press stands in for the menu loop, while Boxes and Beeps tell what the user would have
// seen and heard. The viewer outlives a single call, so TearDown closes it.
std::string Lines(const std::string& prefix, int n, int width = 0) {
  std::string out;
  for (int i = 1; i <= n; i++) {
    // Padding puts a blank at every added index that leaves 6 when divided by 7: "long 1" at width
    // 50 gets blanks at 6, 13, 20, 27, 34, 41 and 48. A width of 0 adds nothing.
    std::string line = prefix + " " + std::to_string(i);
    while (static_cast<int>(line.size()) < width) line += line.size() % 7 == 6 ? ' ' : 'x';
    out += line + "\r\n";
  }
  return out;
}

class HelpViewerTest : public testenv::DeviceTest {
 protected:
  void TearDown() override {
    // Closed first, while the device fixture is still up; TearDown also runs when an ASSERT has
    // ended the test early.
    CloseHelpForTest();
    DeviceTest::TearDown();
  }
  // Runs the handler of the item at key of menu.
  static void Press(const MenuSTRUCT& menu, int count, int key) {
    // The globals are set as if this menu were the one running, because the handler is called
    // directly, without the loop that would set them.
    crnt_menu = &menu;
    menuitems = count;
    for (int i = 0; i < count; i++)
      if (menu.items[i].key == key) {
        menu_running = 1;
        menu.items[i].handler(MI_SELECT, key);
        return;
      }
    // A key missing from the table fails the test, which would otherwise go on with nothing
    // pressed.
    ADD_FAILURE() << "no item " << key;
  }
  // Counts the message boxes in the transcript whose text is exactly this one: the closing quote
  // is part of the search, so a longer text does not count.
  int Boxes(const std::string& text) {
    std::string t = Transcript();
    int n = 0;
    for (size_t p = 0; (p = t.find("box \"" + text + "\"", p)) != std::string::npos; p++) n++;
    return n;
  }
};

TEST_F(HelpViewerTest, PageLengthsFollowTheFontAndTheMode) {
  root_.Write("HELP/TESSARY.HLP", "{T025 B}\r\n" + Lines("line", 60) + "{T025 E}\r\n");
  root_.Write("HELP/TESSARY.MAN", "{Document B}\r\n" + Lines("line", 60) + "{Document E}\r\n");
  // 60 lines make 28 + 28 + 4 on pages of 28, four pages of 13 and one of 8, three of 20, or six
  // of 9 and one of 6.
  struct Case {
    const char* path;
    char kind;
    const char* key;
    int large, per_page, pages;
  } cases[] = {{"HELP\\TESSARY.HLP", 'T', "{T025", 0, 28, 3},
               {"HELP\\TESSARY.HLP", 'T', "{T025", 1, 13, 5},
               {"HELP\\TESSARY.MAN", 'D', "{Document", 0, 20, 3},
               {"HELP\\TESSARY.MAN", 'D', "{Document", 1, 9, 7}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, OpenHelpForTest(c.path, c.kind, c.key, nullptr, c.large)) << c.kind << c.large;
    HelpView v = CurrentHelpView();
    EXPECT_EQ(c.per_page, v.lines_per_page);
    EXPECT_EQ(c.pages, v.page_count) << c.kind << c.large;
    ASSERT_EQ(0, ShowHelpPage(v.page_starts[0]));
    v = CurrentHelpView();
    ASSERT_EQ(c.per_page, static_cast<int>(v.rows.size()));
    EXPECT_EQ("line 1", v.rows[0]);
  }
}

TEST_F(HelpViewerTest, ALongLineCountsTwiceInTheLargeFontAndBreaksAtABlank) {
  // With blanks at 34 and 41, the first one from column 35 is at 41: the rows get 41 and 8
  // characters, and the blank between them is dropped, 41 + 1 + 8 = 50.
  std::string text = "{T025 B}\r\n" + Lines("long", 13, 50) + "{T025 E}\r\n";
  root_.Write("HELP/TESSARY.HLP", text);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'T', "{T025", nullptr, 0));
  EXPECT_EQ(1, CurrentHelpView().page_count);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'T', "{T025", nullptr, 1));
  HelpView v = CurrentHelpView();
  // A seventh line would need rows 13 and 14, so it moves whole to the next page and row 13 stays
  // empty. The 13 lines split 6, 6 and 1.
  EXPECT_EQ(3, v.page_count) << "six lines of two rows on a page of 13 rows";
  ShowHelpPage(v.page_starts[0]);
  v = CurrentHelpView();
  ASSERT_EQ(12u, v.rows.size());
  // Broken at the first blank from column 35: the rest continues on the next row.
  EXPECT_GE(v.rows[0].size(), 35u);
  EXPECT_LT(v.rows[0].size(), 46u);
  EXPECT_EQ(50u, v.rows[0].size() + 1 + v.rows[1].size());
}

TEST_F(HelpViewerTest, AnItemStartsAPageAndATopicEndsAtItsEndMarker) {
  std::string text = "{M1032 B}\r\nFEEDBACK MENU\r\n" + Lines("intro", 3) + "{M1032:2}\r\nBeep Volume\r\n" +
                     Lines("beep", 3) + "{M1032 E}\r\n{M1033 B}\r\n" + Lines("other", 40) + "{M1033 E}\r\n";
  root_.Write("HELP/TESSARY.HLP", text);
  // Asking for item 2 starts a new page at its marker, although the four lines before it leave
  // most of the 28 rows free. Pages count from 0, so the item is on page 1.
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'M', "{M1032", "{M1032:2}", 0));
  HelpView v = CurrentHelpView();
  EXPECT_EQ(2, v.page_count);
  EXPECT_EQ(1, v.page);
  EXPECT_EQ(1, v.item_page);
  ShowHelpPage(v.page_starts[v.page]);
  EXPECT_EQ("Beep Volume", CurrentHelpView().rows[0]);
  // An item without its marker: the whole topic, and not a line of the next one.
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'M', "{M1032", "{M1032:9}", 0));
  v = CurrentHelpView();
  EXPECT_EQ(0, v.page);
  EXPECT_EQ(1, v.page_count);
  ShowHelpPage(v.page_starts[0]);
  v = CurrentHelpView();
  EXPECT_EQ("beep 3", v.rows.back());
  // A topic that is not there.
  EXPECT_EQ(-1, OpenHelpForTest("HELP\\TESSARY.HLP", 'M', "{M1040", nullptr, 0));
  EXPECT_EQ(-1, OpenHelpForTest("HELP\\MISSING.HLP", 'T', "{T001", nullptr, 0));
}

TEST_F(HelpViewerTest, PagingBeepsAtBothEndsAndTheFontChangeKeepsThePlace) {
  root_.Write("HELP/TESSARY.HLP", "{T025 B}\r\n" + Lines("line", 40) + "{T025 E}\r\n");
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'T', "{T025", nullptr, 0));
  ShowHelpPage(CurrentHelpView().page_starts[0]);
  // Reading the beeps also clears them, so this drops earlier ones and each later check sees just
  // the beeps since the one before.
  Beeps();
  Press(help_menu, help_menu_items, 0x46);  // Page Up on page 1
  EXPECT_EQ(1, Beeps());
  Press(help_menu, help_menu_items, 0x47);  // Page Down
  EXPECT_EQ(1, CurrentHelpView().page);
  EXPECT_EQ("line 29", CurrentHelpView().rows[0]);
  EXPECT_EQ(0, Beeps());
  Press(help_menu, help_menu_items, 0x47);  // Page Down on the last page
  EXPECT_EQ(1, Beeps());
  // Large font: the page that holds line 29.
  Press(help_menu, help_menu_items, 0x42);
  HelpView v = CurrentHelpView();
  EXPECT_EQ(13, v.lines_per_page);
  EXPECT_EQ(2, v.page);
  ShowHelpPage(v.page_starts[v.page]);
  EXPECT_EQ("line 27", CurrentHelpView().rows[0]);
  Press(help_menu, help_menu_items, 0x42);  // back to small
  EXPECT_EQ(0, CurrentHelpView().page) << "line 27 is on the first small page";
}

TEST_F(HelpViewerTest, FindWrapsToTheTopicStartAndTellsWhenNothingIsThere) {
  std::string text = "{T025 B}\r\nApples\r\n" + Lines("filler", 40) + "more apples here\r\n{T025 E}\r\n";
  root_.Write("HELP/TESSARY.HLP", text);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.HLP", 'T', "{T025", nullptr, 0));
  // Case is ignored and part of a word is enough: "APPLE" matches "Apples" at column 0 and
  // "apples" at column 5, after "more ".
  SetHelpFindText("APPLE", 1);
  ASSERT_EQ(1, FindInHelp());
  EXPECT_EQ(0, CurrentHelpView().page);
  EXPECT_EQ(0, CurrentHelpView().match_column);
  ASSERT_EQ(1, FindInHelp());
  EXPECT_EQ(1, CurrentHelpView().page);
  EXPECT_EQ(5, CurrentHelpView().match_column);
  ASSERT_EQ(1, FindInHelp()) << "wraps to the start";
  EXPECT_EQ(0, CurrentHelpView().page);
  // Headings only: the second one is in a text line.
  SetHelpFindText("apples", 0);
  ASSERT_EQ(1, FindInHelp());
  // The second find wraps to the same heading. Had it taken the text line, the page would be 1.
  ASSERT_EQ(1, FindInHelp());
  EXPECT_EQ(0, CurrentHelpView().page);
  SetHelpFindText("zebra", 1);
  EXPECT_EQ(0, FindInHelp());
  EXPECT_EQ(1, Boxes("Text not found."));
}

// In the contents a section marker follows the entry it belongs to; in the document the same
// marker comes before the section. The text stops inside the document, so each test adds its own
// lines and the end marker.
const char kManual[] =
    "{Contents BC}\r\n"
    "Contents\r\n"
    "Getting started\r\n{C1}\r\n"
    "A note without a section\r\n"
    "Speaking\r\n{C2}\r\n"
    "{Contents EC}\r\n"
    "{Document B}\r\n"
    "{C1}\r\nGetting started\r\n";

TEST_F(HelpViewerTest, ContentsEntriesLeadToTheirSections) {
  std::string text = kManual + Lines("start", 30) + "{C2}\r\nSpeaking\r\n" + Lines("speak", 5) + "{Document E}\r\n";
  root_.Write("HELP/TESSARY.MAN", text);
  ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 0));
  HelpView v = CurrentHelpView();
  // The marker lines are not counted, but the title and the note are: entries 0 to 3, of which
  // only 1 and 3 have a section.
  EXPECT_EQ(4, v.contents_count);
  // 31 lines of the first section and 6 of the second run on without a break, 20 + 17. A page
  // break at {C2} would have made three pages.
  EXPECT_EQ(2, v.page_count);
  SetHelpContentsMode(1, 1);
  Press(manual_menu, manual_menu_items, 0x36);  // Line Down: past the entry without a section
  EXPECT_EQ(3, CurrentHelpView().selection);
  Press(manual_menu, manual_menu_items, 0x37);  // View Selection
  v = CurrentHelpView();
  EXPECT_EQ(0, v.in_contents);
  // "Speaking" is the 32nd line of the document and so on the second page.
  EXPECT_EQ(1, v.page);
  Beeps();
  SetHelpContentsMode(1, 1);
  Press(manual_menu, manual_menu_items, 0x35);  // Line Up: no entry with a section before
  // Above entry 1 there is only the title, which leads nowhere, so the selection stays.
  EXPECT_EQ(1, Beeps());
  EXPECT_EQ(1, CurrentHelpView().selection);
}

TEST_F(HelpViewerTest, GoToPageIsClampedToThePagesThereAre) {
  std::string text = std::string(kManual) + Lines("start", 50) + "{Document E}\r\n";
  root_.Write("HELP/TESSARY.MAN", text);
  // 51 lines at 20 a page make three pages. The user types page numbers from 1 while the view
  // counts from 0: "2" gives 1, "0" stops at 0 and "999" at 2. The last case types a letter first,
  // is asked again and then types 3.
  struct Case {
    const char* typed;
    int page;
  } cases[] = {{"0", 0}, {"2", 1}, {"999", 2}, {"x\nkey Enter\nwait 20\ntype 3", 2}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 0));
    ASSERT_EQ(3, CurrentHelpView().page_count);
    // The script has to be in place before Press, as the handler takes the typed number before it
    // returns.
    Script(std::string("type ") + c.typed + "\nkey Enter\nwait 20\n");
    Press(manual_menu, manual_menu_items, 0x38);
    EXPECT_EQ(c.page, CurrentHelpView().page) << c.typed;
  }
}

TEST_F(HelpViewerTest, AMissingFileIsToldOnceAndTheViewerCloses) {
  EXPECT_EQ(0, ShowHelp(25, 0, 0));
  EXPECT_EQ(1, Boxes("No Help available"));
  EXPECT_FALSE(CurrentHelpView().open);
  root_.Write("HELP/TESSARY.HLP", "{T025 B}\r\nsomething\r\n{T025 E}\r\n");
  // Here the file exists but has no menu topic 1099; the user gets the same box as with no file.
  EXPECT_EQ(0, ShowHelp(0, 1099, 0));
  EXPECT_EQ(1, Boxes("No Help available"));
}

// A help file that is there but gives no help at all is named with what is
// wrong; one that only lacks the topic asked for has no help for it.
TEST_F(HelpViewerTest, AFileWithoutAnyTopicIsNamedAndOneWithoutThisTopicHasNoHelp) {
  const struct {
    const char* name;
    std::string bytes;
    // The backslash is doubled once more than C++ needs, because the transcript writes it as two.
    const char* box;
  } cases[] = {
      {"empty", "", "HELP\\\\TESSARY.HLP is empty. Help cannot be shown."},
      {"words without any topic", "just words\r\nand more\r\n",
       "HELP\\\\TESSARY.HLP is damaged. Help cannot be shown."},
      {"zeros", std::string(300, '\0'), "HELP\\\\TESSARY.HLP is damaged. Help cannot be shown."},
      {"another topic only", "{T026 B}\r\nsomething\r\n{T026 E}\r\n", "No Help available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Write("HELP/TESSARY.HLP", c.bytes);
    // Two cases expect the same text, so the count is taken before the call and the box must add
    // exactly one.
    const int boxes = Boxes(c.box);
    EXPECT_EQ(0, ShowHelp(25, 0, 0));
    EXPECT_EQ(boxes + 1, Boxes(c.box));
    EXPECT_FALSE(CurrentHelpView().open);
  }
}

TEST_F(HelpViewerTest, DamagedFilesNeverShowPastTheirTables) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no end marker", "{T025 B}\r\n" + Lines("x", 5)},
      {"a line of 5000 bytes", "{T025 B}\r\n" + std::string(5000, 'a') + "\r\n{T025 E}\r\n"},
      {"bare CR line ends", "{T025 B}\rone\rtwo\r{T025 E}\r"},
      {"NUL bytes", std::string("{T025 B}\n\0\0x\n{T025 E}\n", 20)},
      {"3000 pages of lines", "{T025 B}\n" + std::string(3000 * 28, '\n') + "{T025 E}\n"},
  };
  for (const Case& c : cases) {
    root_.Write("HELP/TESSARY.HLP", c.bytes);
    int r = OpenHelpForTest("HELP\\TESSARY.HLP", 'T', "{T025", nullptr, 1);
    // A file may be refused, and then nothing more is asked of it. One that opens must keep within
    // the page table, show every page it lists and hold no row longer than the limit; the rows are
    // those of the page shown last.
    if (r == 0) {
      HelpView v = CurrentHelpView();
      EXPECT_LE(v.page_count, HELP_PAGES - 1) << c.name;
      for (int p : v.page_starts) EXPECT_EQ(0, ShowHelpPage(p)) << c.name;
      for (const std::string& row : CurrentHelpView().rows) EXPECT_LE(row.size(), size_t{HELP_LINE_MAX}) << c.name;
    }
  }
  // Checked once at the end, so a report from any of the files fails the test.
  EXPECT_TRUE(spy_.reports().empty());
}

}  // namespace
