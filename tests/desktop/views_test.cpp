// The key views: the core key assignments with rationales, an activity with
// its rows filled with blank keys, a page; key details; the rationale split
// into two records and joined again; the choosers; the saved documents' bytes;
// the search index file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/commands.h"
#include "desktop/lookup.h"
#include "menus/menu.h"
#include "platform/clipboard.h"
#include "screen/keydraw.h"
#include "support/desktop_fixture.h"
#include "vocab/activity.h"
#include "vocab/maps.h"
#include "vocab/pages.h"
#include "vocab/userarea.h"

namespace {

using testenv::DesktopTest;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
  return n;
}

// The pictures of each paragraph of the document, from start.
std::vector<int> PicturesPerLine(int start) {
  std::vector<int> rows;
  int n = 0;
  const std::vector<int32_t>& cells = voc_doc.cells();
  for (size_t i = static_cast<size_t>(start); i < cells.size(); i++) {
    if (cells[i] < 0) n++;
    if (cells[i] == plat::RichText::PARAGRAPH) {
      if (n) rows.push_back(n);
      n = 0;
    }
  }
  if (n) rows.push_back(n);
  return rows;
}

TEST_F(DesktopTest, CoreKeyAssignmentsShowEveryKeyWithItsDetailsAndRationale) {
  StoreText(SPELL_AREA, {'4', 0x12}, "Said first; learnt at school");
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  EXPECT_TRUE(bVocabDisplayShown());
  EXPECT_TRUE(voc_doc.read_only);
  EXPECT_FALSE(voc_doc.modified);
  std::string text = DocText();
  EXPECT_EQ(text.rfind("*\tHold the right mouse button down over a key to view key details.\r\n *\tDouble-click", 0),
            0u);
  EXPECT_NE(text.find("PowerPoint\xAE presentation.\r\n\r\n (Read Only)\r\n\r\n Area 1 - Core Key Assignment "
                      "Information\r\n\r\n "),
            std::string::npos);
  EXPECT_EQ(voc_doc.Text(view_body_start, view_body_start + 6), "Area 1");
  // Four rows of nine keys below the activity row, then each key again with its details.
  std::vector<int> rows = PicturesPerLine(view_body_start);
  ASSERT_GE(rows.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(rows[i], 9);
  EXPECT_EQ(Count(text, "Icon Name:"), 36);
  EXPECT_NE(text.find(" Icon Name:ICON_2\r\n Icon or Tool?:ICON\r\n Rationale:Said first; learnt at school\r\n "
                      "Location:(R2C3)\r\n Icon File:\r\n\r\n "),
            std::string::npos);
  EXPECT_NE(text.find(" Icon Name:ICON_0\r\n Icon or Tool?:ICON\r\n Location:(R2C1)\r\n Icon File:\r\n"),
            std::string::npos);
  // A second time the view is shown again, not built anew.
  uint64_t version = voc_doc.version;
  ToggleVocabularyDisplay();
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  EXPECT_TRUE(bVocabDisplayShown());
  EXPECT_EQ(voc_doc.version, version);
}

// Records the progress message on the device screen whenever the wait cursor
// goes on or a box asks something.
struct ProgressSpy : plat::HeadlessHost {
  std::vector<std::string> seen;
  void Look() {
    const CMenuMessage* m = ViewProgressMessage();
    if (!m || !m->m_bActive) return;
    bool drawn = back_buffer[m->m_iTop + 6][300] == COLOR_YELLOW;
    seen.push_back(std::string(m->m_szText) + (drawn ? "" : " <not drawn>"));
  }
  void SetBusyCursor(bool busy) override {
    if (busy) Look();
  }
  int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
    Look();
    return HeadlessHost::MessageBox(text, caption, buttons, icon);
  }
};

TEST_F(DesktopTest, EveryViewShowsItsProgressMessageWhileItIsMadeAndNotAfter) {
  ASSERT_GT(CreateActivity("", "Play", "", 1, 0, 3, 0, -1), 0);
  ASSERT_EQ(CreatePageHeader(10, 1, "Home"), 1);
  std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
  const std::string kClear = " Clearing display area...";
  struct Case {
    int command;
    std::vector<std::string> seen;
    int result;
  } cases[] = {
      {CMD_VIEW_CORE_KEYS, {"Please wait for Icons info display." + kClear}, 1},
      {CMD_VIEW_ACTIVITY, {"Please wait for Activities info display." + kClear}, 1},
      {CMD_VIEW_PAGE, {"Please wait for Pages info display." + kClear}, 1},
      // Nothing found: the box is asked with the message up, then the display cleans up.
      {CMD_CORE_STARTS_WITH,
       {"Please wait for Core Vocabulary info display." + kClear,
        "Please wait for Core Vocabulary info display." + kClear, "Please wait while I clean up!"},
       0},
      {CMD_DYNAMIC_CONTAINS,
       {"Please wait for Dynamic Activity info display." + kClear,
        "Please wait for Dynamic Activity info display." + kClear, "Please wait while I clean up!"},
       0},
  };
  ProgressSpy spy;
  plat::SetHost(&spy);
  for (const Case& c : cases) {
    selected_activity_id = 3;
    std::snprintf(selected_page_name, sizeof selected_page_name, "Home");
    selected_core_icon = 1;
    if (bVocabDisplayExists()) CloseVocabularyDisplay(false);
    spy.seen.clear();
    EXPECT_EQ(ShowVocView(c.command), c.result) << c.command;
    EXPECT_EQ(spy.seen, c.seen) << c.command;
    EXPECT_EQ(ViewProgressMessage(), nullptr) << c.command;
    EXPECT_EQ(CursorShape(), CURSOR_ARROW) << c.command;
    EXPECT_EQ(menu_running, 0) << c.command;
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++) ASSERT_EQ(back_buffer[y][x], COLOR_GREY) << c.command << " " << x << "," << y;
  }
  plat::SetHost(&host_);
}

TEST_F(DesktopTest, AProgressMessageIsCutAt255AndAnOpenOneTakesTheNewText) {
  struct Case {
    std::string text;
    const char* text2;
    std::string shown;
  } cases[] = {{std::string(300, 'a'), "b", std::string(255, 'a')},
               {std::string(250, 'a'), "bcdefgh", std::string(250, 'a') + " bcde"},
               {"Working", nullptr, "Working"}};
  for (const Case& c : cases) {
    CMenuMessage* box = OpenProgressMessage(nullptr, c.text.c_str(), c.text2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::string(box->m_szText), c.shown);
    EXPECT_EQ(OpenProgressMessage(box, "again", nullptr), box);
    EXPECT_STREQ(box->m_szText, "again");
    CloseProgressMessage(box);
  }
  ShowPleaseWait(nullptr);
  ASSERT_NE(ViewProgressMessage(), nullptr);
  EXPECT_STREQ(ViewProgressMessage()->m_szText, "Clearing display area...");
  EXPECT_EQ(CursorShape(), CURSOR_WAIT);
  CloseVocabularyDisplay(false);
  EXPECT_EQ(ViewProgressMessage(), nullptr);
}

TEST_F(DesktopTest, KeyPicturesLeaveTheDeviceScreenAsItWas) {
  std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
  back_buffer[150][10] = 7;
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++)
      ASSERT_EQ(back_buffer[y][x], (y == 150 && x == 10) ? 7 : COLOR_GREY) << x << "," << y;
  // Each picture is the key drawn, not the grey screen under it.
  const plat::RichPicture& p = voc_doc.pictures().front();
  EXPECT_EQ(p.width, key_geom[1].width + 3);
  EXPECT_EQ(p.height, key_geom[1].height + 3);
  int grey = 0;
  uint32_t g = device_palette[COLOR_GREY];
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    grey += p.rgb[i] == ((g >> 16) & 0xFF) && p.rgb[i + 1] == ((g >> 8) & 0xFF) && p.rgb[i + 2] == (g & 0xFF);
  EXPECT_LT(grey, p.width * p.height / 2);
}

TEST_F(DesktopTest, KeyDetailPopUpsNameTheKeyUnderThePointer) {
  StoreText(SPELL_AREA, {'4', 0x10}, "why");
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  int first = -1;
  for (int i = 0; i < voc_doc.Length(); i++)
    if (voc_doc.IsPicture(i)) {
      first = i;
      break;
    }
  ASSERT_GE(first, 0);
  VocDisplayMessage(plat::MSG_DISPLAY_MOUSE, plat::MSG_RBUTTONDOWN, first);
  VocDisplayMessage(plat::MSG_DISPLAY_MOUSE, plat::MSG_RBUTTONDOWN, first - 1);  // no key there: nothing
  std::string t = Transcript();
  EXPECT_EQ(Count(t, "popup "), 1) << t;
  EXPECT_NE(t.find("popup \"Icon Name:ICON_0\\nIcon or Tool?:ICON\\nRationale:why\\n\\nLocation:(R2C1)\\nIcon File:\""),
            std::string::npos)
      << t;
}

TEST_F(DesktopTest, RationalesSplitAt127AndJoinAgain) {
  struct Case {
    size_t length;
    size_t first, second;  // characters under '4' and '5' (0: no record)
  };
  const Case cases[] = {{200, 127, 73}, {127, 127, 0}, {128, 127, 1}, {253, 127, 126}, {1, 1, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.length; i++) text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(StoreRationale(0x23, text), 1);
    for (auto [part, want] : {std::pair<uint8_t, size_t>{'4', c.first}, {'5', c.second}}) {
      uint8_t key[2] = {part, 0x23};
      char* m = nullptr;
      int len = LookupMessage(SPELL_AREA, key, 2, &m);
      EXPECT_EQ(len < 0 ? 0u : static_cast<size_t>(len), want) << c.length << " " << part;
      if (m) BufFree(&m);
    }
    EXPECT_EQ(ReadRationale(0x23), text) << c.length;
  }
}

TEST_F(DesktopTest, EditingARationaleStoresItAndRewritesTheDetails) {
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  int first = -1;
  for (int i = 0; i < voc_doc.Length() && first < 0; i++)
    if (voc_doc.IsPicture(i)) first = i;
  std::string long_text(300, 'r');
  Answer("answer value " + long_text + "\n");
  VocDisplayMessage(plat::MSG_DISPLAY_MOUSE, plat::MSG_LBUTTONDBLCLK, first);
  // The box keeps exactly what is stored: 253 characters.
  EXPECT_EQ(ReadRationale(0x10), std::string(253, 'r'));
  EXPECT_NE(DocText().find(" Rationale:" + std::string(253, 'r') + "\r\n Location:(R2C1)"), std::string::npos);
  EXPECT_TRUE(voc_doc.read_only);
  EXPECT_FALSE(voc_doc.modified);
  EXPECT_NE(Transcript().find("dialog \"Icon Rationale\""), std::string::npos);
  // Cancel changes nothing.
  Answer("answer cancel\n");
  VocDisplayMessage(plat::MSG_DISPLAY_MOUSE, plat::MSG_LBUTTONDBLCLK, first);
  EXPECT_EQ(ReadRationale(0x10), std::string(253, 'r'));
}

// A change of the vocabulary behind the display closes it with its views: F2,
// Save and a double click on where a key was reach nothing, in either area.
TEST_F(DesktopTest, AnAreaSwitchOrOverlayLoadClosesTheDisplayAndItsViews) {
  struct Case {
    const char* what;
    void (*change)();
  } cases[] = {
      {"area switch", [] { SwitchUserArea(2, 0, 0); }},
      {"overlay load", [] { LoadOverlay(nullptr, 1, 1); }},
      {"the close hook", [] { CloseDisplayForVocabularyChange(); }},
  };
  for (const Case& c : cases) {
    if (user_area != 1) SwitchUserArea(1, 0, 0);
    ASSERT_EQ(StoreRationale(0x10, "area one's reason"), 1);
    ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1) << c.what;
    int first = -1;
    for (int i = 0; i < voc_doc.Length() && first < 0; i++)
      if (voc_doc.IsPicture(i)) first = i;
    ASSERT_GE(first, 0);
    Transcript();
    c.change();
    EXPECT_FALSE(bVocabDisplayExists()) << c.what;
    EXPECT_EQ(voc_view_id, 0) << c.what;
    EXPECT_TRUE(bMenuItemGrey(CMD_SAVE)) << c.what;
    OnMenuCommand(CMD_RETURN_TO_DEVICE);
    EXPECT_FALSE(bVocabDisplayShown()) << c.what;
    Answer("answer value written after the change\n");
    VocDisplayMessage(plat::MSG_DISPLAY_MOUSE, plat::MSG_LBUTTONDBLCLK, first);
    OnMenuCommand(CMD_SAVE);
    std::string t = Transcript();
    EXPECT_EQ(t.find("dialog \"Icon Rationale\""), std::string::npos) << c.what << "\n" << t;
    EXPECT_EQ(t.find("file save"), std::string::npos) << c.what << "\n" << t;
    EXPECT_NE(ReadRationale(0x10), "written after the change") << c.what;
  }
}

// A view made in one area never writes into another, even were it still open.
TEST_F(DesktopTest, AViewOfAnotherAreaStoresNoRationale) {
  ASSERT_EQ(ShowVocView(CMD_VIEW_CORE_KEYS), 1);
  int first = -1;
  for (int i = 0; i < voc_doc.Length() && first < 0; i++)
    if (voc_doc.IsPicture(i)) first = i;
  ASSERT_GE(first, 0);
  EXPECT_EQ(VocDisplayArea(), 1);
  user_area = 2;
  Answer("answer value not for this area\n");
  EditRationaleAt(first);
  EXPECT_EQ(Transcript().find("dialog \"Icon Rationale\""), std::string::npos);
  EXPECT_EQ(ReadRationale(0x10), "");
  user_area = 1;
}

// Text the user typed is offered for saving before a change closes the display.
TEST_F(DesktopTest, TypedTextIsOfferedForSavingBeforeAChangeClosesTheDisplay) {
  EditableDisplay("typed by the user");
  voc_doc.modified = true;
  Answer("answer yes\nanswer file " + root_.Host("kept.txt") + "\n");
  CloseDisplayForVocabularyChange();
  EXPECT_FALSE(bVocabDisplayExists());
  std::string t = Transcript();
  EXPECT_NE(t.find("Vocabulary Display is closing."), std::string::npos) << t;
  EXPECT_NE(root_.Read("kept.txt").find("typed by the user"), std::string::npos);
}

TEST_F(DesktopTest, ARationaleThatDoesNotFitKeepsTheOldOne) {
  ASSERT_EQ(StoreRationale(0x11, "old reason"), 1);
  // Fill the vocabulary heap so that no longer rationale fits.
  int n = 0;
  for (size_t size : {8000, 800, 80, 8, 1}) {
    std::string filler(size, 'f');
    for (;;) {
      uint8_t key[4] = {'9', static_cast<uint8_t>(n & 0x7F), static_cast<uint8_t>((n >> 7) & 0x7F),
                        static_cast<uint8_t>(n >> 14)};
      n++;
      if (StoreMessage(SPELL_AREA, key, 4, filler.data(), static_cast<int>(filler.size()), nullptr, nullptr, 0, 0,
                       nullptr, 0) != DB_OK)
        break;
    }
  }
  std::string big(250, 'n');
  EXPECT_EQ(StoreRationale(0x11, big), 0);
  EXPECT_EQ(ReadRationale(0x11), "old reason");
  EXPECT_NE(Transcript().find("The rationale could not be stored"), std::string::npos);
}

TEST_F(DesktopTest, AnActivityRowStartsWithItsEmptyKeysAndFillsToTheEnd) {
  ASSERT_GT(CreateActivity("", "Snack", "", 1, 0, 7, 0, -1), 0);
  // Row 0: keys 2 and 5; row 1: none; row 2: key 8 (the last of nine).
  for (auto [row, key] : {std::pair<int, int>{0, 2}, {0, 5}, {2, 8}})
    ASSERT_GT(WriteActivityKey(7, row, key, ("say " + std::to_string(row) + std::to_string(key)).c_str(), "", "", 0, 0,
                               nullptr),
              0);
  RebuildActivityRowTable();
  Answer("answer value Snack\n");
  OnMenuCommand(CMD_VIEW_ACTIVITY);
  ASSERT_EQ(voc_view_id, CMD_VIEW_ACTIVITY);
  std::string text = DocText();
  EXPECT_NE(text.find("Area 1 - Activity Snack Definition\r\n\r\n "), std::string::npos);
  // The activity's own picture, then one line of nine for each row with keys.
  std::vector<int> rows = PicturesPerLine(view_body_start);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], 1);
  EXPECT_EQ(rows[1], 9);
  EXPECT_EQ(rows[2], 9);
  EXPECT_EQ(Count(text, "Activity Name: Snack"), 3);
  EXPECT_NE(text.find(" Key Label: say 05\r\n Icon File: none\r\n Row 1; Key 6\r\nsay 05\r\n"), std::string::npos);
  // Nothing links to the activity: the heading says so.
  EXPECT_NE(text.find("\r\n\r\nNO Links to Activity Snack\r\n "), std::string::npos);
}

TEST_F(DesktopTest, AnActivityNamedLinksKeepsItsName) {
  ASSERT_GT(CreateActivity("", "Links", "", 1, 0, 3, 0, -1), 0);
  ASSERT_GT(WriteActivityKey(3, 0, 0, "Links", "", "", 0, 0, nullptr), 0);
  RebuildActivityRowTable();
  Answer("answer value Links\n");
  OnMenuCommand(CMD_VIEW_ACTIVITY);
  std::string text = DocText();
  EXPECT_NE(text.find("Activity Links Definition"), std::string::npos);
  EXPECT_NE(text.find("NO Links to Activity Links\r\n"), std::string::npos);
  EXPECT_EQ(Count(text, "NO Links"), 1);
}

TEST_F(DesktopTest, ThePageChooserListsNamesSortedInCapitals) {
  ASSERT_EQ(CreatePageHeader(10, 1, "zoo"), 1);
  ASSERT_EQ(CreatePageHeader(11, 1, "Food"), 1);
  ASSERT_EQ(CreatePageHeader(12, 1, "apple"), 1);
  ASSERT_EQ(WritePageKey(11, 0x12, "apple", "", "Apple", 0, 3), 1);
  // The first name in order is selected at first; the answer picks another.
  Answer("answer value FOOD\n");
  OnMenuCommand(CMD_VIEW_PAGE);
  EXPECT_NE(Transcript().find("dialog \"Pages\" \"APPLE\" -> ok \"FOOD\"\n"), std::string::npos);
  ASSERT_EQ(voc_view_id, CMD_VIEW_PAGE);
  std::string text = DocText();
  EXPECT_NE(text.find("Area 1 - Page FOOD Definition"), std::string::npos);
  EXPECT_NE(text.find(" Page Name: Food\r\n Key Label: Apple\r\n Icon File: none\r\n Location: (R2C3)\r\n apple\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("NO Links to Page FOOD"), std::string::npos);
  EXPECT_EQ(selected_page_name[0], 0);
}

TEST_F(DesktopTest, TheSavedDocumentsHaveTheirOwnBytes) {
  plat::RichText doc;
  doc.ReplaceSel("A\\{}\tb\xE9\xAE\x01\r\n");
  plat::RichPicture p;
  p.width = 2;
  p.height = 1;
  p.rgb = {255, 0, 0, 0, 0, 255};
  doc.InsertPicture(p);
  doc.ReplaceSel("end");
  EXPECT_EQ(WriteDocument(doc, SAVE_TXT, 0, -1), std::string("A\\{}\tb\xE9\xAE\x01\r\n end"));
  EXPECT_EQ(WriteDocument(doc, SAVE_TEXTIZED, 0, -1), WriteDocument(doc, SAVE_TXT, 0, -1));
  const std::string head =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 A\\\\\\{\\}\\tab b\\'e9\\'ae\\'01\\par\r\n";
  EXPECT_EQ(WriteDocument(doc, SAVE_RTF, 0, -1),
            head +
                "{\\pict\\dibitmap0\\picw2\\pich1\\picwgoal30\\pichgoal15\r\n"
                "280000000200000001000000010018000000000008000000130b0000130b00000000000000000000"
                "0000ffff00000000}end}\r\n");
  EXPECT_EQ(WriteDocument(doc, SAVE_RTF_NO_OBJECTS, 0, -1), head + " end}\r\n");
  EXPECT_EQ(WriteDocument(doc, SAVE_TXT, 10, -1), std::string(" end"));
}

// The plain text of the display (a ".txt" save, the text of a copy) has one
// blank for a run of key pictures and the blanks about them, so the words
// between read as a sentence; blanks without a picture stay as typed.
TEST_F(DesktopTest, ThePlainTextHasOneBlankForEachRunOfPictures) {
  struct Case {
    const char* doc;  // '#' a key picture, '|' a paragraph mark
    const char* text;
  };
  const Case cases[] = {
      {"I  #        want  ##        to eat  #        ", "I want to eat "},
      {"##end", " end"},
      {"a#b", "a b"},
      {"two  blanks, no picture", "two  blanks, no picture"},
      {"a\t#\tb", "a\t \tb"},
      {"x #|  # y", "x \r\n y"},
      {"#", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    plat::RichText doc;
    for (const char* p = c.doc; *p; p++) {
      if (*p == '#') {
        plat::RichPicture pic;
        pic.width = pic.height = 1;
        pic.rgb = {1, 2, 3};
        doc.InsertPicture(pic);
      } else {
        doc.ReplaceSel(*p == '|' ? "\r\n" : std::string(1, *p));
      }
    }
    EXPECT_EQ(WriteDocument(doc, SAVE_TXT, 0, -1), c.text);
    plat::SetClipboard(doc, 0, doc.Length());
    EXPECT_EQ(plat::ClipboardText(), c.text) << "the copied text";
  }
}

// The saved files are in the code page: its typographic marks keep their bytes,
// the device's own characters take the bytes of what they show (130 ü, 128 »,
// 240 €, 164 ±), and the arrows, which it lacks, their look-alikes (in RTF
// after the Unicode character).
TEST_F(DesktopTest, SavedTextIsInTheCodePage) {
  plat::RichText doc;
  doc.ReplaceSel(
      "\x92\x85 \x82"
      "ber \x80\xF0 5 \x8E\x8F \x8F\x90 \xA4\x18");
  EXPECT_EQ(WriteDocument(doc, SAVE_TXT, 0, -1), std::string("\x92\x85 \xFC"
                                                             "ber \xBB\x80 5 <- -> \xB1^"));
  std::string rtf = WriteDocument(doc, SAVE_RTF, 0, -1);
  EXPECT_NE(rtf.find("\\'92\\'85 \\'fcber \\'bb\\'80 5 \\u8592<\\u9472- \\u9472-\\u8594> \\'b1\\u8593^}"),
            std::string::npos)
      << rtf;
}

TEST_F(DesktopTest, EveryByteOfUserTextComesOutEscapedInRtf) {
  plat::RichText doc;
  std::string all;
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  doc.ReplaceSel(all + "}}}{\\");
  for (int format : {SAVE_RTF, SAVE_RTF_NO_OBJECTS}) {
    std::string rtf = WriteDocument(doc, format, 0, -1);
    int depth = 0, min_depth = 1;
    for (size_t i = 0; i < rtf.size(); i++) {
      uint8_t c = static_cast<uint8_t>(rtf[i]);
      ASSERT_TRUE((c >= 32 && c < 127) || c == '\r' || c == '\n') << i << " " << int(c);
      if (c == '\\') {
        i++;  // an escaped character or a control word's first letter
        continue;
      }
      if (c == '{') depth++;
      if (c == '}') depth--;
      if (i > 0 && i + 3 < rtf.size()) min_depth = std::min(min_depth, depth);
    }
    EXPECT_EQ(depth, 0) << format;
    EXPECT_GE(min_depth, 1) << format;  // the document never closes early
  }
}

TEST_F(DesktopTest, TheSearchIndexFileIsTakenOnlyWhenItIsASoundIndexThatFits) {
  InitIconTutor(0);
  EXPECT_EQ(LoadSearchIndex(3), 0);  // no file
  // A sound image: one word with one path.
  const std::string sound("\xFF\x80" "a" "\x0D\0\0\0" "\x07\x80\0\0" "\x02\x03\x04", 14);
  // More than the store holds.
  const std::string huge = sound + std::string(IT_MAX_MEM, 'x');
  struct Case {
    std::string bytes;
    int loaded;
    size_t store;
  };
  const Case cases[] = {{"", 1, 0}, {"\xFF", 1, 0}, {sound, 1, sound.size() - 1}, {"xxxxx", 0, 0}, {huge, 0, 0}};
  for (const Case& c : cases) {
    InitIconTutor(0);
    root_.Write("VOC/BWSEARCH.3", c.bytes);
    search_index_loaded = 0;
    EXPECT_EQ(LoadSearchIndex(3), c.loaded) << c.bytes.size();
    EXPECT_EQ(SearchIndexStore().size(), c.store) << c.bytes.size();
    EXPECT_EQ(search_index_loaded, c.loaded) << c.bytes.size();
  }
  // A refused file is built anew instead.
  InitIconTutor(0);
  root_.Write("VOC/BWSEARCH.3", "xxxxx");
  user_area = 3;
  voc_changed = 0;
  search_index_loaded = 0;
  EnsureSearchIndex();
  EXPECT_EQ(search_index_loaded, 1);
  EXPECT_TRUE(SearchIndexStore().empty());
}

}  // namespace
