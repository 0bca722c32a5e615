// The desktop shell: the menu state with the display shown or hidden and
// read-only or not, the dispatch guards, Find and Find Next, the edit
// commands, saving the display in each format and a save that fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "desktop/commands.h"
#include "support/desktop_fixture.h"

namespace {

using testenv::DesktopTest;

// The four rows pair shown or hidden with read-only or not. Saving is grey while the display is
// hidden, the capture and key commands while it is shown, and editing unless the display is both
// shown and writable. The rows run on the same menus one after another, so an update must clear
// the grey of the row before as well as set its own. The second accelerator table follows the
// display alone: 149 shown, 148 hidden.
TEST_F(DesktopTest, MenuStateFollowsTheDisplayShownAndReadOnly) {
  struct Case {
    bool shown, read_only;
    bool save_grey, capture_grey, edit_grey;
    int accel;
  };
  const Case cases[] = {
      {false, false, true, false, true, 148},
      {true, false, false, true, false, 149},
      {true, true, false, true, true, 149},
      {false, true, true, false, true, 148},
  };
  for (const Case& c : cases) {
    voc_read_only = c.read_only;
    UpdateVocabularyDisplayMenus(c.shown);
    SCOPED_TRACE(std::to_string(c.shown) + std::to_string(c.read_only));
    EXPECT_FALSE(bMenuItemGrey(CMD_RETURN_TO_DEVICE));
    for (int id : {CMD_SAVE, CMD_SAVE_AND_OPEN}) EXPECT_EQ(bMenuItemGrey(id), c.save_grey) << id;
    for (int id : {CMD_SCREEN_CAPTURE, CMD_USER_KEY_1, CMD_USER_KEY_2, CMD_SETUP_KEY})
      EXPECT_EQ(bMenuItemGrey(id), c.capture_grey) << id;
    EXPECT_EQ(bEditMenuGrey(), c.edit_grey);
    // This takes every id from Undo to Find Next, so a command numbered between them has to go
    // grey with editing too.
    for (int id = CMD_UNDO; id <= CMD_FIND_NEXT; id++) EXPECT_EQ(bMenuItemGrey(id), c.edit_grey) << id;
    EXPECT_EQ(accel_tables[1]->id, c.accel);
  }
}

TEST_F(DesktopTest, VocabularyCommandsOnAnEmptyAreaSayWhatIsMissing) {
  // A fresh database holds no activities and no core sequences.
  OnMenuCommand(CMD_VIEW_ACTIVITY);
  OnMenuCommand(CMD_CORE_CONTAINS);
  OnMenuCommand(CMD_DYNAMIC_STARTS_WITH);
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"No Activities for Area 1\" [OK]"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"No Core Vocabulary for Area 1\" [OK]"), std::string::npos) << t;
  EXPECT_NE(t.find("box \"No Dynamic Activities for Area 1\" [OK]"), std::string::npos) << t;
  // The command is remembered even though it ended in a message and opened no view.
  EXPECT_EQ(last_menu_command, CMD_DYNAMIC_STARTS_WITH);
}

TEST_F(DesktopTest, AnUnsupportedSystemRefusesTheVocabularyCommandsOnly) {
  unsupported_os = 1;
  for (int id : {CMD_VIEW_CORE_KEYS, CMD_VIEW_ACTIVITY, CMD_VIEW_PAGE, CMD_CORE_CONTAINS, CMD_RETURN_TO_DEVICE})
    OnMenuCommand(id);
  // The refusal is silent. The area is empty, so a command that got past the guard would have put
  // up a box such as "No Activities for Area 1"; finding no box shows that the guard comes first.
  EXPECT_FALSE(bVocabDisplayExists());
  EXPECT_EQ(Transcript().find("box"), std::string::npos);
  OnMenuCommand(CMD_WELCOME_MESSAGE);  // the other commands still work
  EXPECT_NE(Transcript().find("dialog \"Welcome - Tessary/Mirelock Boardwright\""), std::string::npos);
}

// Sel() packs the selection into one number, start times 1000 plus end: 4007 is 4 to 7, the second
// "cat", and 8011 is 8 to 11, the third. The steps build on each other, as each search begins from
// the selection the last one left.
TEST_F(DesktopTest, FindAndFindNextWalkCatCatCat) {
  EditableDisplay("cat cat cat");
  // Find Next before any Find does nothing and shows nothing.
  OnMenuCommand(CMD_FIND_NEXT);
  EXPECT_EQ(Sel(), 0);
  Answer("answer value cat\n");
  OnMenuCommand(CMD_FIND);
  EXPECT_EQ(Sel(), 3);              // 0..3
  EXPECT_FALSE(bFindDialogOpen());  // one search closes the dialog
  // Each F3 starts one character past the match.
  for (int want : {4007, 8011}) {
    OnMenuCommand(CMD_FIND_NEXT);
    EXPECT_EQ(Sel(), want);
  }
  // Past the last match: no dialog open, so no message; the selection collapses.
  OnMenuCommand(CMD_FIND_NEXT);
  // The search starts at 9, one past the match at 8, finds nothing and leaves the caret there: 9 *
  // 1000 + 9.
  EXPECT_EQ(Sel(), 9009);
  EXPECT_EQ(Transcript().find("not found"), std::string::npos);
  // Up from the end finds the last one, then the one before it.
  voc_doc.SetSel(-1, -1);
  // This answer gives only the direction; the text "cat" carries over from the first search.
  Answer("answer value Up\n");
  OnMenuCommand(CMD_FIND);
  EXPECT_EQ(Sel(), 8011);
  // Find Next keeps the direction of the last Find, so it now goes from 8 back to 4.
  OnMenuCommand(CMD_FIND_NEXT);
  EXPECT_EQ(Sel(), 4007);
  // Not found while the dialog is open says so.
  Answer("answer value dog\n");
  OnMenuCommand(CMD_FIND);
  EXPECT_NE(Transcript().find("box \"The search text is not found.\" [OK]"), std::string::npos);
}

// The words start at 0, 7, 11 and 17. A whole-word search passes over the "cat" at 3, inside
// "concat", and the one at 11, because the underscore counts as part of a word. An upward search
// finds only matches before its start: from 17 it gives 7, not 17, and from 7 it gives -1. A start
// of 22, past the end of the text at 21, is accepted.
TEST_F(DesktopTest, FindMatchesWholeWordsAndCase) {
  plat::RichText doc;
  doc.ReplaceSel("concat Cat cat_1 cat.");
  struct Case {
    int from;
    bool down, whole, match_case;
    int want;
  };
  const Case cases[] = {
      {0, true, false, false, 3},  {0, true, true, false, 7},    {0, true, true, true, 17},
      {8, true, false, true, 11},  {22, false, true, false, 17}, {17, false, true, false, 7},
      {7, false, true, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(doc.Find("cat", c.from, c.down, c.whole, c.match_case), c.want)
        << c.from << c.down << c.whole << c.match_case;
  // An empty search text matches nowhere, not at the starting position.
  EXPECT_EQ(doc.Find("", 0, true, false, false), -1);
}

TEST_F(DesktopTest, EditCommandsActOnlyOnAnEditableDisplay) {
  EditableDisplay("abc");
  voc_doc.SetSel(1, 1);
  OnMenuCommand(CMD_CLEAR);  // an empty selection takes the character after the caret
  EXPECT_EQ(DocText(), "ac");
  OnMenuCommand(CMD_UNDO);
  EXPECT_EQ(DocText(), "abc");
  OnMenuCommand(CMD_SELECT_ALL);
  OnMenuCommand(CMD_COPY);
  // The caret goes to the end first; with everything still selected, the paste would replace the
  // text and leave "abc".
  voc_doc.SetSel(-1, -1);
  OnMenuCommand(CMD_PASTE);
  EXPECT_EQ(DocText(), "abcabc");
  // The paste could still be undone, so its record is dropped to reach the message.
  voc_doc.ForgetUndo();
  OnMenuCommand(CMD_UNDO);
  EXPECT_NE(Transcript().find("box \"Nothing to undo.\" [OK]"), std::string::npos);
  voc_read_only = 1;
  OnMenuCommand(CMD_SELECT_ALL);
  OnMenuCommand(CMD_CLEAR);
  EXPECT_EQ(DocText(), "abcabc");
}

TEST_F(DesktopTest, TheDisplayTakesTypingAndPhraseMarksOnlyWhenEditable) {
  EditableDisplay("");
  // The backspace removes the "i", and the carriage return is stored as the two characters of a
  // paragraph mark, giving "ho" and a line end.
  for (char c : std::string("hi\x08o\r")) VocDisplayMessage(plat::MSG_CHAR, static_cast<uint8_t>(c), 0);
  EXPECT_EQ(voc_doc.Text(0, voc_doc.Length()), "ho\r\n");
  EXPECT_TRUE(voc_doc.modified);
  voc_doc.SetSel(1, 1);
  // F6 puts the start of the phrase at the caret and F7 its end; -1 means no mark is set.
  VocDisplayMessage(plat::MSG_KEYDOWN, plat::VK_F6, 0);
  voc_doc.SetSel(2, 2);
  VocDisplayMessage(plat::MSG_KEYDOWN, plat::VK_F7, 0);
  EXPECT_EQ(phrase_start, 1);
  EXPECT_EQ(phrase_end, 2);
  VocDisplayMessage(plat::MSG_KEYDOWN, plat::VK_ESCAPE, 0);
  EXPECT_EQ(phrase_start, -1);
  EXPECT_EQ(phrase_end, -1);
  // Touches never reach the device while the display covers it.
  EXPECT_EQ(VocDisplayMessage(plat::MSG_LBUTTONDOWN, 1, plat::MakePoint(10, 10)), 1);
  voc_read_only = 1;
  VocDisplayMessage(plat::MSG_CHAR, 'x', 0);
  VocDisplayMessage(plat::MSG_KEYDOWN, plat::VK_F6, 0);
  EXPECT_EQ(voc_doc.Text(0, voc_doc.Length()), "ho\r\n");
  // Escape had already cleared the mark, so -1 here shows that F6 set none on a read-only display.
  EXPECT_EQ(phrase_start, -1);
}

// A position cut to 16 bits would come out as 69990 - 65536 = 4454. The match lies at 70001
// because the 70000 letters are followed by one blank. GetSel is read directly since the packed
// form of Sel() is clear only for positions below 1000.
TEST_F(DesktopTest, PositionsPast65535StayWhole) {
  EditableDisplay(std::string(70000, 'w') + " cat");
  voc_doc.SetSel(69990, 69990);
  VocDisplayMessage(plat::MSG_KEYDOWN, plat::VK_F6, 0);
  EXPECT_EQ(phrase_start, 69990);
  voc_doc.SetSel(0, 0);
  Answer("answer value cat\n");
  OnMenuCommand(CMD_FIND);
  int s, e;
  voc_doc.GetSel(s, e);
  EXPECT_EQ(s, 70001);
  EXPECT_EQ(e, 70004);
}

TEST_F(DesktopTest, TheChosenFilterGivesTheSavedFormat) {
  EditableDisplay("x\r\n y");
  view_body_start = 0;
  struct Case {
    const char* name;
    const char* start;  // the first bytes the file holds
  };
  const Case cases[] = {{"a.txt", "x\r\n y"}, {"b.rtf", "{\\rtf1"}, {"c.TXT", "x\r\n y"}, {"d", "{\\rtf1"}};
  for (const Case& c : cases) {
    Answer("answer file " + root_.Host(c.name) + "\n");
    EXPECT_EQ(SaveVocabularyDisplay(0, 1), 1) << c.name;
    // A name without an extension is saved as RTF and gets ".doc" added, so "d" is read back as
    // "d.doc".
    std::string saved = root_.Read(std::string(c.name) + (std::string(c.name) == "d" ? ".doc" : ""));
    // Only the opening bytes are compared, enough to tell plain text from RTF.
    EXPECT_EQ(saved.rfind(c.start, 0), 0u) << c.name << ": " << saved;
  }
  plat::FileDialogRequest r;
  r.filters = {{"Text", "*.TXT;*.txt"}, {"RTF", "*.RTF;*.rtf"}, {"RTF w/o", "*.RTF;*.rtf"}, {"Textized", "*.TXT"}};
  struct Pick {
    int start;
    const char* path;
    int want;
  };
  // Filters count from 1. The current filter stays if it fits the extension, so "b.RTF" keeps 3
  // although 2 fits as well; otherwise the first fitting one is taken, as for "a.TXT". Capitals do
  // not matter. With no extension, or one that no filter lists, the choice stays, and the dot in
  // "dir.v/e" belongs to the folder.
  const Pick picks[] = {{2, "a.TXT", 1}, {2, "b.rtf", 2},   {3, "b.RTF", 3}, {4, "c.txt", 4},
                        {2, "d", 2},     {2, "dir.v/e", 2}, {1, "f.doc", 1}};
  for (const Pick& p : picks) {
    r.filter_index = p.start;
    EXPECT_EQ(plat::ScriptedFilter(r, p.path), p.want) << p.path;
  }
}

TEST_F(DesktopTest, ASaveClearsTheChangeAndAFailedOneSaysSoAndKeepsIt) {
  EditableDisplay("typed");
  voc_doc.modified = true;
  int s = 0, e = 0;
  // Cancelled: no message, nothing written, the change kept.
  Answer("answer cancel\n");
  EXPECT_EQ(SaveVocabularyDisplay(0, 1), 0);
  EXPECT_EQ(Transcript().find("box \""), std::string::npos);
  EXPECT_TRUE(voc_doc.modified);
  // A folder that does not exist: the error, no file, the display as it was.
  std::string missing = root_.Host("no/such/dir/x.rtf");
  Answer("answer file " + missing + "\n");
  EXPECT_EQ(SaveVocabularyDisplay(0, 1), 0);
  // The number in brackets varies with the cause: 2 for the missing folder here, 21 below for a
  // folder in the file's place.
  EXPECT_NE(Transcript().find("box \"Error saving document. [2]\" [OK]"), std::string::npos);
  EXPECT_TRUE(voc_doc.modified);
  // A file whose place is taken by a folder is not half written.
  mkdir(root_.Host("taken.rtf").c_str(), 0755);
  Answer("answer file " + root_.Host("taken.rtf") + "\n");
  EXPECT_EQ(SaveVocabularyDisplay(0, 1), 0);
  EXPECT_NE(Transcript().find("box \"Error saving document. [21]\" [OK]"), std::string::npos);
  // Saved: the change is no longer one, and the next view asks nothing.
  Answer("answer file " + root_.Host("ok.txt") + "\n");
  EXPECT_EQ(SaveVocabularyDisplay(0, 1), 1);
  EXPECT_FALSE(voc_doc.modified);
  voc_doc.GetSel(s, e);
  // A successful save leaves the caret at the end of the text.
  EXPECT_EQ(s, voc_doc.Length());
  EXPECT_EQ(root_.Read("ok.txt"), "typed");
  // The new view goes ahead without a question because the save cleared the change mark.
  ASSERT_NE(BeginNewView(), nullptr);
  EXPECT_EQ(Transcript().find("Vocabulary Display is changing"), std::string::npos);
}

TEST_F(DesktopTest, AChangedDisplayAsksBeforeANewView) {
  struct Case {
    const char* answer;
    bool replaced;
    bool saved;
  };
  const Case cases[] = {{"cancel", false, false}, {"no", true, false}, {"yes", true, true}};
  for (const Case& c : cases) {
    EditableDisplay("old");
    voc_doc.SetSel(-1, -1);
    voc_doc.ReplaceSel(" typed");
    // The file answer is queued in every case but should be used only after "yes"; a "cancel.txt"
    // or "no.txt" would mean that text was saved against the answer.
    Answer(std::string("answer ") + c.answer + "\nanswer file " + root_.Host(std::string(c.answer) + ".txt") + "\n");
    // A null result means the user kept the old display, and the new view must not be built.
    plat::RichText* doc = BeginNewView();
    EXPECT_EQ(doc != nullptr, c.replaced) << c.answer;
    EXPECT_EQ(root_.Exists(std::string(c.answer) + ".txt"), c.saved) << c.answer;
    if (!c.replaced) {
      EXPECT_TRUE(bVocabDisplayShown());  // the old display stays
      EXPECT_EQ(DocText(), "old typed");
    }
    // After "cancel" the old display is still open with its change, so it is closed before the
    // next case sets up its own.
    CloseVocabularyDisplay(true);
  }
}

TEST_F(DesktopTest, F2AlternatesTheDisplayAndTheDevice) {
  ToggleVocabularyDisplay();  // no display: nothing
  EXPECT_FALSE(bVocabDisplayShown());
  EditableDisplay("x");
  // The device is not painted while the display covers it; hiding the display turns painting on
  // again.
  EXPECT_EQ(device_paint_enabled, 0);
  ToggleVocabularyDisplay();
  EXPECT_FALSE(bVocabDisplayShown());
  EXPECT_EQ(device_paint_enabled, 1);
  EXPECT_EQ(accel_tables[1]->id, 148);
  // Hiding keeps the display, so the second toggle brings it back without building it again.
  ToggleVocabularyDisplay();
  EXPECT_TRUE(bVocabDisplayShown());
  EXPECT_EQ(accel_tables[1]->id, 149);
}

TEST_F(DesktopTest, TheWelcomeTextHasItsLinesAndBullets) {
  std::string t = WelcomeText();
  EXPECT_EQ(t.rfind("This program will help you to work with Tessary/Mirelock by giving you easy ways to:\r\n\r\n"
                    "\xB7 Make vocabulary changes on your computer, then XFR the vocabulary to a device.\r\n\r\n",
                    0),
            0u);
  EXPECT_NE(t.find("using the Vocabulary Menu > Vocabulary Display Options:\r\n\r\n        - If you want"),
            std::string::npos);
  EXPECT_NE(t.find("vocabulary,\r\n             select \"Core Key Assignment.\"\r\n\r\n"), std::string::npos);
  std::string end = "refer to the \"Help\" menu in this program or the accompanying manual.\r\n";
  EXPECT_EQ(t.substr(t.size() - end.size()), end);
  // The bullet is a single byte in the code page, so counting bytes counts the bullets.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\xB7'), 6);
}

}  // namespace
