// Pages: numbering, the header and key records, deleting, the page names,
// showing a page (and what takes its place when it is missing), the
// SET-PAGE-TEMPORARY and OK returns, drawing a page and the page chooser.
#include "vocab/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

namespace {

// Pixels of one palette index in a rectangle (right and bottom exclusive).
int CountPixels(int left, int top, int right, int bottom, int colour) {
  int n = 0;
  // back_buffer is indexed by row first. The comparison adds 1 for a match and 0 otherwise, and an
  // empty rectangle gives 0.
  for (int y = top; y < bottom; y++)
    for (int x = left; x < right; x++) n += back_buffer[y][x] == colour;
  return n;
}

// The page code works on many globals, so SetUp puts each one it needs to a known value. Tests
// with a table of cases call SetUp and TearDown themselves for each case, inside the calls the
// test framework makes. Both must therefore bear being run twice in a row.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    msg_timer = -1;
    InitDatabase(1);
    status = StatusSTRUCT{};
    scan_settings = StatusSTRUCT{};
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    // The names are a separate copy in memory beside the header records, so clearing the database
    // alone would leave names from an earlier case.
    std::memset(page_names, 0, sizeof page_names);
    page_prev = 0;
    page_layout = 1;
    CancelTemporaryPage();
    qwerty_mode = menu_running = 0;
    crnt_menu = nullptr;
    menuitems = 0;
    help_mode = 0;
    key_queue_index = 0;
    posted_key = pc_key = 0;
    func_code = 0;
    std::memset(func_args, 0, sizeof func_args);
    seq_len = 0;
    seq_state = SEQ_EMPTY;
    plat::ClearMessages();
    plat::OpenTranscript(root_.Host("t.txt"));
    startup_flag = 0;  // touches count
  }
  void TearDown() override {
    plat::ClearMessages();
    plat::CloseTranscript();
    FreeDatabase();
    startup_flag = 1;
  }
  // The transcript is closed before it is read, so that what was written is in the file, and then
  // opened again for the output that follows.
  std::string Transcript() {
    plat::CloseTranscript();
    std::string t = root_.Read("t.txt");
    plat::OpenTranscript(root_.Host("t.txt"));
    return t;
  }
  // Beeps since the last call.
  int Beeps() {
    std::string t = Transcript();
    // The file is emptied between reading and reopening, so the next call counts just the beeps
    // made after this one.
    root_.Write("t.txt", "");
    plat::CloseTranscript();
    plat::OpenTranscript(root_.Host("t.txt"));
    int n = 0;
    // The step of 5 is the length of "beep\n", so the search goes on behind the match and counts
    // each beep once.
    for (size_t p = 0; (p = t.find("beep\n", p)) != std::string::npos; p += 5) n++;
    return n;
  }
  // A program error is found by the exact text of its failed expression, which the tests spell
  // out. Changing that text in the program means changing it here too.
  int Reports(const std::string& expression) const {
    int n = 0;
    for (const testenv::Report& r : spy_.reports()) n += r.expression == expression;
    return n;
  }
  // Creates the header record and the name in page_names together. A failed ASSERT leaves just
  // this helper and not the calling test.
  static void Page(int page, int layout, const char* name) {
    ASSERT_EQ(CreatePageHeader(page, layout, name), 1) << page;
  }
  static void Key(int page, int location, const char* message, int colour = 0, const char* picture = nullptr) {
    ASSERT_EQ(WritePageKey(page, location, message, picture, nullptr, 0, colour), DB_OK) << page << "/" << location;
  }
  static std::string KeyText(int page, int location) {
    char* text = nullptr;
    int len = ReadPageKey(page, location, &text, nullptr);
    std::string s = len >= 0 && text ? std::string(text, len) : "<none>";
    // The buffer is given back whenever there is one, also when the read failed.
    if (text) BufFree(&text);
    return s;
  }
  // Stores in PCT_AREA until not even a short record fits.
  static void FillDatabase() {
    std::string big(DB_MAX_MESSAGE, 'x');
    int n = 0;
    // Each size is stored until it is refused, then a smaller one fills what is left. With the
    // large size alone there could still be room for a short record, and tests of a full database
    // would then pass or fail by chance.
    for (int size : {static_cast<int>(DB_MAX_MESSAGE), 1000, 100, 10, 1}) {
      for (;;) {
        // The counter runs on through all sizes, so no store meets a key already in use. It is
        // split into two bytes of at most seven bits: 130 gives {1, 2}.
        uint8_t key[2] = {static_cast<uint8_t>(n / 128), static_cast<uint8_t>(n % 128)};
        n++;
        if (StoreMessage(PCT_AREA, key, 2, big.data(), size, nullptr, nullptr, 0, 0, nullptr, 0) != DB_OK) break;
      }
    }
  }
  // The page a touch on the chooser's item at (row, column) chooses.
  static void Tap(int row, int col) {
    // Items are 88 pixels apart across from x = 5 and 91 apart down from y = 146; the extra 20
    // moves the touch inside the item. Row 1, column 2 gives x = 201 and y = 257. The messages
    // wait in the queue, so taps are posted before the chooser is called.
    int x = col * 88 + 5 + 20, y = row * 91 + 146 + 20;
    plat::PostMessage(plat::MSG_LBUTTONDOWN, 1, plat::MakePoint(x, y));
    plat::PostMessage(plat::MSG_LBUTTONUP, 0, plat::MakePoint(x, y));
  }

  testenv::TempDataRoot root_;
  // Collects the program errors raised during a test. Tests either look for a certain one or
  // demand that there be none.
  testenv::ErrorSpy spy_;
};

// ---------------------------------------------------------------------------
// Numbering.

TEST_F(PagesTest, FindFreePageSearchesOnFromTheLastOneHandedOut) {
  // The number last handed out is a record in SPELL_AREA under the key "B". The search starts one
  // after it, passes over pages that have a header, and wraps to 4 after 3949. With 3948 stored
  // and 3949 taken, the wrap gives 4.
  struct Case {
    const char* name;
    int last;  // the "B" value; -1 none, -2 a record too short to hold one
    std::vector<int> taken;
    int found;
  } cases[] = {
      {"nothing handed out yet", -1, {}, 4},
      {"pages from 4 on are taken", -1, {4, 5}, 6},
      {"after the last one", 10, {}, 11},
      {"past pages that are taken", 10, {11, 12}, 13},
      {"after 3949 the search starts at 4 again", 3949, {}, 4},
      {"a stored value beyond the numbers", 3990, {}, 4},
      {"a stored value below 4", 1, {4}, 5},
      {"nothing free above the last: from 4", 3948, {3949}, 4},
      {"a record too short to hold a number", -2, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database for each case; otherwise the pages and the stored number of the case before
    // would shift the result.
    SetUp();
    const uint8_t b = 'B';
    if (c.last >= 0) {
      ASSERT_EQ(SetLastPage(c.last), DB_OK);
    }
    if (c.last == -2) {
      // One byte is too short for a page number, which takes two. It has to count as no number,
      // and the search begins at 4.
      ASSERT_EQ(StoreMessage(SPELL_AREA, &b, 1, "\x05", 1, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
    }
    for (int p : c.taken) Page(p, 1, "x");
    // Asking with 0 must not store anything: the call with 1 that follows has to give the same
    // number, not the one after it.
    EXPECT_EQ(FindFreePage(0), c.found);
    // Remembering makes it the last one handed out.
    EXPECT_EQ(FindFreePage(1), c.found);
    char* value = nullptr;
    ASSERT_EQ(LookupMessage(SPELL_AREA, &b, 1, &value), 2);
    // The number is stored low byte first, so 13 is the bytes 13 and 0. The casts matter where
    // char is signed, since a low byte above 127 would otherwise turn negative and spoil the sum.
    EXPECT_EQ(static_cast<uint8_t>(value[0]) | static_cast<uint8_t>(value[1]) << 8, c.found);
    BufFree(&value);
    TearDown();
  }
}

TEST_F(PagesTest, FindFreePageNeverHandsOutTheTopFifty) {
  for (int p = FIRST_USER_PAGE; p <= LAST_FREE_PAGE; p++) Page(p, 1, "");
  // Page 3950 has no header and is free, yet the search does not offer it. It returns -1 once the
  // pages up to LAST_FREE_PAGE are taken.
  EXPECT_TRUE(bIsPageFree(3950));
  EXPECT_EQ(FindFreePage(1), -1);
  EXPECT_FALSE(bIsPageFree(LAST_FREE_PAGE));
}

// ---------------------------------------------------------------------------
// Records.

TEST_F(PagesTest, HeadersRecordTheLayoutAndTheName) {
  Page(10, 3, "Food and drink");
  int layout = -1;
  // Starting from "junk" shows that the read really writes the name and does not leave the
  // caller's buffer as it was.
  char name[PAGE_NAME_BYTES] = "junk";
  EXPECT_EQ(ReadPageHeader(10, &layout, name), 1);
  EXPECT_EQ(layout, 3);
  EXPECT_STREQ(name, "Food and drink");
  EXPECT_STREQ(page_names[10], "Food and drink");
  EXPECT_FALSE(bIsPageFree(10));

  // A name is cut to 32 characters.
  Page(11, 1, "abcdefghijklmnopqrstuvwxyz0123456789");
  // The 26 letters and the first six digits make 32 characters, so the name ends at 5 and the last
  // four digits are dropped.
  EXPECT_STREQ(page_names[11], "abcdefghijklmnopqrstuvwxyz012345");

  // No header: 0, layout 0 and an empty name.
  EXPECT_EQ(ReadPageHeader(12, &layout, name), 0);
  // The outputs are set even when there is no header. A caller that ignores the result gets layout
  // 0 and an empty name, not the values of the page read before.
  EXPECT_EQ(layout, 0);
  EXPECT_STREQ(name, "");

  // A second header for the same page is refused and the name stays.
  EXPECT_EQ(CreatePageHeader(10, 1, "Other"), 0);
  // A refused header must leave the name in memory alone too, or page_names and the stored record
  // would disagree.
  EXPECT_STREQ(page_names[10], "Food and drink");
  ReadPageHeader(10, &layout, name);
  EXPECT_EQ(layout, 3);

  // Rewriting replaces it; page_names is the caller's.
  EXPECT_EQ(WritePageHeader(10, 5, "Renamed"), 1);
  ReadPageHeader(10, &layout, name);
  EXPECT_EQ(layout, 5);
  EXPECT_STREQ(name, "Renamed");
  // WritePageHeader changes just the record. Code that renames a page has to update page_names
  // itself, or the old name stays there until the names are loaded again.
  EXPECT_STREQ(page_names[10], "Food and drink");

  // The toolbox header lives with the toolbox.
  int tools = AreaSize(TOOLS_AREA), user = AreaSize(PAGE_AREA);
  Page(TOOLBOX_PAGE, 1, "Toolbox");
  // The sizes of both areas are compared before and after, so the header is shown to go to
  // TOOLS_AREA and to leave PAGE_AREA unchanged.
  EXPECT_GT(AreaSize(TOOLS_AREA), tools);
  EXPECT_EQ(AreaSize(PAGE_AREA), user);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(PagesTest, AFullDatabaseKeepsWhatWasStored) {
  Page(10, 3, "Food");
  Key(10, 0x12, "soup");
  // The page and its key are stored first, while there is room. Whatever is written after this has
  // to fit into what its own old record gives up.
  FillDatabase();

  // A new header: the box, no name.
  EXPECT_EQ(CreatePageHeader(11, 1, "Drinks"), 0);
  EXPECT_NE(Transcript().find("Not enough memory to store this item"), std::string::npos);
  // The name is entered just when the record was stored; a name without a header would offer a
  // page that cannot be shown.
  EXPECT_STREQ(page_names[11], "");
  EXPECT_TRUE(bIsPageFree(11));

  // A longer header or key that does not fit leaves the old record whole.
  EXPECT_EQ(WritePageHeader(10, 3, "A much longer name for the page"), 0);
  int layout = 0;
  char name[PAGE_NAME_BYTES];
  EXPECT_EQ(ReadPageHeader(10, &layout, name), 1);
  EXPECT_STREQ(name, "Food");
  std::string longer(400, 'y');
  // The 400 characters do not fit in place of the four of "soup". The old text still being there
  // afterwards shows that a record is not given up before its successor is stored.
  EXPECT_EQ(WritePageKey(10, 0x12, longer.c_str(), nullptr, nullptr, 0, 0), DB_FULL);
  EXPECT_EQ(KeyText(10, 0x12), "soup");
}

TEST_F(PagesTest, PageKeysStoreTheirPartsAndAnEmptyKeyIsDeleted) {
  // A key exists if it has text or a recording. The second case is kept with length 0; the third
  // has a picture, a label and a colour but neither of the two, so it is deleted.
  struct Case {
    const char* name;
    const char* message;
    const char* picture;
    const char* label;
    int recorded, colour;
    int length;  // read back; negative: no key
  } cases[] = {
      {"text with picture, label and colour", "hello there", "Dog", "Hi", 0, 7, 11},
      {"a recording without text", "", nullptr, nullptr, 1, 0, 0},
      {"empty and not recorded", "", "Dog", "Hi", 0, 3, DB_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Something is stored first, so the last case has a key to delete and the others have old
    // parts to replace.
    Key(10, 0x21, "before");
    // Deleting by an empty key also counts as success, with a result of at least 1.
    EXPECT_GE(WritePageKey(10, 0x21, c.message, c.picture, c.label, c.recorded, c.colour), 1);
    char* text = nullptr;
    char picture[DB_MAX_PICTURE + 1] = "junk", label[LABELLEN + 1] = "junk";
    int recorded = -1, colour = -1;
    int len = ReadPageKey(10, 0x21, &text, picture, label, &recorded, &colour);
    EXPECT_EQ(len, c.length);
    if (c.length >= 0) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text, len), c.message);
      EXPECT_STREQ(picture, c.picture ? c.picture : "");
      EXPECT_STREQ(label, c.label ? c.label : "");
      EXPECT_EQ(recorded, c.recorded);
      EXPECT_EQ(colour, c.colour);
    }
    if (text) BufFree(&text);
  }
  // Another location and another page are other keys.
  Key(10, 0x22, "next");
  Key(11, 0x21, "other page");
  EXPECT_EQ(KeyText(10, 0x22), "next");
  EXPECT_EQ(KeyText(11, 0x21), "other page");
  // The loop ended with the case that deletes this key. Storing at the next location and on the
  // next page must not bring it back.
  EXPECT_EQ(KeyText(10, 0x21), "<none>");
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(PagesTest, ToolboxKeysLiveWithTheToolboxAndOtherPagesDoNot) {
  int tools = AreaSize(TOOLS_AREA), user = AreaSize(PAGE_AREA);
  Key(TOOLBOX_PAGE, 0x05, "tool");
  EXPECT_GT(AreaSize(TOOLS_AREA), tools);
  EXPECT_EQ(AreaSize(PAGE_AREA), user);
  // Page 67 has the toolbox's low six bits but is a user page.
  Key(67, 0x05, "user");
  EXPECT_GT(AreaSize(PAGE_AREA), user);
  // Both keys use location 0x05, and 67 is 64 + 3, so the page numbers share their low six bits.
  // If just those bits were looked at, one text would replace the other.
  EXPECT_EQ(KeyText(TOOLBOX_PAGE, 0x05), "tool");
  EXPECT_EQ(KeyText(67, 0x05), "user");
}

TEST_F(PagesTest, PageNumbersOutsideTheRangeAreRefused) {
  int user = AreaSize(PAGE_AREA);
  // MAX_PAGES itself is the first number past the end, since pages count from 0.
  for (int page : {-1, static_cast<int>(MAX_PAGES), 5000}) {
    SCOPED_TRACE(page);
    spy_.Clear();
    EXPECT_LT(WritePageKey(page, 0, "x", nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(KeyText(page, 0), "<none>");
    EXPECT_EQ(CreatePageHeader(page, 1, "x"), 0);
    EXPECT_EQ(SelectPage(page), 0);
    // Four calls were made but three reports are expected: SelectPage refuses the number quietly
    // and returns 0.
    EXPECT_EQ(Reports("page >= 0 && page < MAX_PAGES"), 3) << "writing, reading and creating assert";
  }
  EXPECT_EQ(AreaSize(PAGE_AREA), user);
}

TEST_F(PagesTest, DeletePageRemovesEverythingOfThatPageOnly) {
  // Page 68 shares page 4's first key byte.
  Page(4, 1, "Four");
  Key(4, 0x00, "a");
  Key(4, 0x12, "b");
  // The key of a prompt is the page's low six bits, the rest of the number, the mark and the row's
  // location. Here page 4 gives 4 and 0.
  const uint8_t prompt[4] = {4, 0, PAGE_PROMPT_MARK, 0x10};
  ASSERT_EQ(StoreMessage(PAGE_AREA, prompt, 4, "row one", 7, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  Page(68, 2, "Sixty-eight");
  // Page 68 is 1 * 64 + 4, so its keys begin with 4 and 1. A deletion that went by the first byte
  // alone would take them along with page 4.
  Key(68, 0x00, "c");
  Page(5, 2, "Five");
  Key(5, 0x00, "d");
  std::string folder = "RSP/" + std::to_string(user_area) + "/";
  root_.Write(folder + "P040000.WAV", "RIFF");
  // Recording names hold the same two bytes of the page and then the location, so P040100 belongs
  // to page 68 and must survive.
  root_.Write(folder + "P040100.WAV", "RIFF");

  DeletePage(4);
  int layout;
  EXPECT_EQ(ReadPageHeader(4, &layout, nullptr), 0);
  EXPECT_EQ(KeyText(4, 0x00), "<none>");
  EXPECT_EQ(KeyText(4, 0x12), "<none>");
  char* text = nullptr;
  EXPECT_LT(LookupMessage(PAGE_AREA, prompt, 4, &text), 0) << "the category prompt goes too";
  if (text) BufFree(&text);
  EXPECT_STREQ(page_names[4], "");
  EXPECT_FALSE(root_.Exists(folder + "P040000.WAV"));

  EXPECT_EQ(ReadPageHeader(68, &layout, nullptr), 1);
  EXPECT_EQ(KeyText(68, 0x00), "c");
  EXPECT_STREQ(page_names[68], "Sixty-eight");
  EXPECT_TRUE(root_.Exists(folder + "P040100.WAV"));
  EXPECT_EQ(KeyText(5, 0x00), "d");
  // Several records were taken out of the middle of the area, so its list is checked for being
  // whole.
  EXPECT_EQ(CheckAreaList(PAGE_AREA), 1);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(PagesTest, LoadPageNamesReadsTheHeadersAndFallsBackToTheToolbox) {
  // Page 0 means that no page is current and is left alone, along with the layout. Any other
  // number without a header, page 1 included, is replaced by the toolbox and the toolbox's layout,
  // here 3.
  struct Case {
    const char* name;
    int page;  // status.page before
    int page_after, layout_after;
  } cases[] = {
      {"the current page exists", 4, 4, 2},
      {"a current page that is gone", 12, TOOLBOX_PAGE, 3},
      {"page 1 is not a stored page", 1, TOOLBOX_PAGE, 3},
      {"no current page", 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Page(TOOLBOX_PAGE, 3, "Tools");
    Page(4, 2, "Alpha");
    Page(3999, 1, "Last");
    // Keys that are no header of any page.
    const uint8_t bad_low[3] = {PAGE_HEADER_LEAD, 0x45, 0}, too_far[3] = {PAGE_HEADER_LEAD, 0x3F, 0xFF};
    // A header key is the lead byte, the low six bits and the rest. 0x45 does not fit into six
    // bits, and 0x3F with 0xFF makes 255 * 64 + 63 = 16383, far beyond the page numbers. Neither
    // name may end up in the table.
    ASSERT_EQ(StoreMessage(PAGE_AREA, bad_low, 3, "\x01", 1, nullptr, "Bad", 0, 0, nullptr, 0), DB_OK);
    ASSERT_EQ(StoreMessage(PAGE_AREA, too_far, 3, "\x01", 1, nullptr, "Far", 0, 0, nullptr, 0), DB_OK);
    // Creating the pages filled the names in already. They are wiped so that what is found below
    // can come just from LoadPageNames, and one stale name is added that has to disappear.
    std::memset(page_names, 0, sizeof page_names);
    std::strcpy(page_names[100], "stale");
    status.set_page(c.page);
    // Neither 7 here nor 9 below is what a load would set, so a changed value shows that it was
    // written and an unchanged one that it was left.
    page_layout = 7;
    page_prev = 9;

    LoadPageNames();
    EXPECT_STREQ(page_names[TOOLBOX_PAGE], "Tools");
    EXPECT_STREQ(page_names[4], "Alpha");
    EXPECT_STREQ(page_names[3999], "Last");
    int named = 0;
    // Counting the names in use shows that the stale one and those of the two bad keys are gone:
    // toolbox, 4 and 3999 make three.
    for (const auto& n : page_names) named += n[0] != 0;
    EXPECT_EQ(named, 3);
    EXPECT_EQ(page_prev, 0);
    EXPECT_EQ(status.page(), c.page_after);
    EXPECT_EQ(page_layout, c.layout_after);
    TearDown();
  }
}

TEST_F(PagesTest, SelectingAPageTakesItsLayout) {
  struct Case {
    int layout, rows, cols;
  } cases[] = {{1, 5, 9}, {2, 2, 4}, {3, 3, 5}, {4, 2, 2}, {5, 7, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    int page = 20 + c.layout;
    Page(page, c.layout, "p");
    ASSERT_EQ(SelectPage(page), 1);
    EXPECT_EQ(status.page(), page);
    EXPECT_EQ(page_layout, c.layout);
    int rows = 0, cols = 0;
    GetOverlayRowsCols(page_layout, &rows, &cols);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cols, c.cols);
  }
  // Any other layout code counts as 1: the 5 x 9 layout.
  for (int other : {0, 6, 9, 255, -1}) {
    SCOPED_TRACE(other);
    int rows = 0, cols = 0;
    GetOverlayRowsCols(other, &rows, &cols);
    // Rows and columns are checked in one number, so 509 stands for 5 rows of 9.
    EXPECT_EQ(rows * 100 + cols, 509);
    // A negative code is tried on GetOverlayRowsCols alone and not put into a page header.
    if (other < 0) continue;
    // Keeps the pages of the odd codes within 40 to 79: 6 goes to page 46 and 255 to page 40 + 15
    // = 55.
    Page(40 + other % 40, other, "odd");
    ASSERT_EQ(SelectPage(40 + other % 40), 1);
    EXPECT_EQ(page_layout, 1);
  }
  // A missing page changes nothing.
  EXPECT_EQ(SelectPage(30), 0);
  // Still page 55, the last one selected in the loop, because the failed selection of page 30
  // touched neither page nor layout.
  EXPECT_EQ(status.page(), 40 + 255 % 40);
  EXPECT_EQ(page_layout, 1);
}

// ---------------------------------------------------------------------------
// Showing a page.

class GoToPageTest : public PagesTest {
 protected:
  // The function is virtual, so tests that call SetUp for each case get the stock of pages again
  // with the empty database.
  void SetUp() override {
    PagesTest::SetUp();
    Stock();
  }
  void Stock() {
    // Pages 12 and 21 are left out on purpose of this stock; the tests below ask for them as
    // missing pages.
    Page(TOOLBOX_PAGE, 1, "Toolbox");
    Page(5, 1, "Home");
    Page(10, 4, "Food");
    Page(11, 2, "Drinks");
    Page(20, 3, "Letters");
    Key(10, 0x00, "soup", 7);
  }
};

TEST_F(GoToPageTest, WhereEachRequestLeadsAndWhatOkReturnsTo) {
  // OK returns to page_prev, where 0 stands for icon mode. It takes the page just left if that was
  // shown in page mode, and becomes 0 when coming from icon mode. Going to the same page again
  // leaves it alone, so 7 stays 7 and OK does not lead in a circle.
  struct Case {
    const char* name;
    int mode, page, prev;        // before
    int qwerty_spell, spell_page;
    int go;
    int page_after, prev_after, qwerty_after, qwerty_spell_after, beeps;
  } cases[] = {
      {"from icon mode", COMM_MODE, 5, 5, 0, 0, 11, 11, 0, 0, 0, 0},
      {"from another page", PAGE_MODE, 10, 0, 0, 0, 11, 11, 10, 0, 0, 0},
      {"the same page again", PAGE_MODE, 10, 7, 0, 0, 10, 10, 7, 0, 0, 0},
      {"a missing page beeps and shows the toolbox", PAGE_MODE, 10, 0, 0, 0, 12, TOOLBOX_PAGE, 10, 0, 0, 1},
      {"a stored number out of range", PAGE_MODE, 10, 0, 0, 0, 4000, TOOLBOX_PAGE, 10, 0, 0, 1},
      {"the user's spelling page", PAGE_MODE, 10, 0, 0, 20, 1, 20, 10, 0, 0, 0},
      {"a spelling page that is gone", PAGE_MODE, 10, 0, 0, 21, 1, 1, 10, 1, 1, 0},
      {"no spelling page", COMM_MODE, 10, 0, 0, 0, 1, 1, 0, 1, 1, 0},
      {"the built-in keyboard", PAGE_MODE, 10, 0, 1, 20, 1, 1, 10, 1, 1, 0},
      {"the built-in keyboard from icon mode", COMM_MODE, 10, 0, 1, 20, 1, 1, 0, 1, 1, 0},
      {"leaving the built-in keyboard", PAGE_MODE, 1, 0, 1, 20, 11, 11, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    status.set_sp_com(c.mode);
    status.set_page(c.page);
    status.set_qwerty_spell(c.qwerty_spell);
    status.set_spell_page(c.spell_page);
    // Page 1 is the built-in keyboard, so a case that starts on it needs this flag set as well to
    // be a state the program can be in.
    qwerty_mode = c.page == 1;
    page_prev = c.prev;
    // Called for its side effect: beeps made so far are dropped and the count below belongs to
    // GoToPage.
    Beeps();
    GoToPage(c.go, 0);
    EXPECT_EQ(status.sp_com(), PAGE_MODE);
    EXPECT_EQ(status.page(), c.page_after);
    EXPECT_EQ(page_prev, c.prev_after);
    EXPECT_EQ(qwerty_mode, c.qwerty_after);
    // The mark is set when the built-in keyboard has to stand in for a spelling page that is
    // missing, and it stays 1 on leaving the keyboard for another page.
    EXPECT_EQ(status.qwerty_spell(), c.qwerty_spell_after);
    EXPECT_EQ(Beeps(), c.beeps);
    EXPECT_TRUE(spy_.reports().empty());
    TearDown();
  }
}

TEST_F(GoToPageTest, SelectingWithoutRedrawLeavesTheScreen) {
  std::memset(back_buffer, 29, sizeof back_buffer);
  GoToPage(11, 1);
  EXPECT_EQ(status.sp_com(), PAGE_MODE);
  EXPECT_EQ(status.page(), 11);
  EXPECT_EQ(page_layout, 2);
  // If the count of pixels in colour 29 equals the whole screen, not one was drawn over.
  EXPECT_EQ(CountPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 29), SCREEN_WIDTH * SCREEN_HEIGHT);
  // The built-in keyboard cannot be shown without drawing.
  status.set_qwerty_spell(1);
  GoToPage(1, 1);
  // Asking for the built-in keyboard without drawing reports a program error but still switches to
  // it, as the flag below shows.
  EXPECT_EQ(Reports("\"Dirty QWERTY\" && FALSE"), 1);
  EXPECT_EQ(qwerty_mode, 1);
}

TEST_F(GoToPageTest, AUserPageShowsItsTitleAndTheToolboxDoesNot) {
  FillScreenRect(0, 0, 799, 599, 29);
  GoToPage(TOOLBOX_PAGE, 0);
  // The toolbox is shown first over a plain fill of colour 29, so black in the title area could
  // come just from a title.
  EXPECT_EQ(CountPixels(9, 73, 378, 134, COLOR_BLACK), 0) << "no title on the toolbox";
  GoToPage(10, 0);
  // These are two opposite corners of the title's box, the first at x = 9, y = 73 and the second
  // at x = 378, y = 134.
  EXPECT_EQ(back_buffer[73][9], COLOR_WHITE);
  EXPECT_EQ(back_buffer[134][378], COLOR_WHITE);
  EXPECT_GT(CountPixels(11, 74, 377, 134, COLOR_BLACK), 20) << "\"Food PAGE\"";
  EXPECT_EQ(wp_frame_redraw, 1);
  // The first key starts at x = 5, y = 146. Ten pixels further in is its body, in the colour 7
  // given to the stocked key.
  EXPECT_EQ(back_buffer[146 + 10][5 + 10], key_colors[7]) << "the page's key is drawn";
}

TEST_F(PagesTest, WithoutAToolboxAMissingPageEndsInIconModeOnce) {
  Page(10, 4, "Food");
  struct Case {
    const char* name;
    int go, spell_page;
    int mode_after, qwerty_after, beeps;
  } cases[] = {
      {"the toolbox itself", TOOLBOX_PAGE, 0, COMM_MODE, 0, 0},
      {"a missing page, then the toolbox", 12, 0, COMM_MODE, 0, 1},
      {"a toolbox that is the spelling page", TOOLBOX_PAGE, TOOLBOX_PAGE, PAGE_MODE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, which holds page 10 and no toolbox, so the reports and the
    // status fields are put back by hand.
    spy_.Clear();
    status.set_sp_com(PAGE_MODE);
    status.set_page(10);
    status.set_spell_page(c.spell_page);
    status.set_qwerty_spell(0);
    qwerty_mode = 0;
    Beeps();
    GoToPage(c.go, 0);
    EXPECT_EQ(status.sp_com(), c.mode_after);
    EXPECT_EQ(qwerty_mode, c.qwerty_after);
    EXPECT_EQ(Beeps(), c.beeps);
    // A missing page is answered with the toolbox. When that is missing too, asking for it again
    // would never end, so it has to stop after one report, in icon mode or on the built-in
    // keyboard.
    EXPECT_EQ(Reports("page != TOOLBOX_PAGE"), 1) << "reported once, never asked again";
    EXPECT_EQ(spy_.reports().size(), 1u);
  }
  // Names loaded without a toolbox: the toolbox is current, the layout stays
  // usable and drawing it asks nothing of it.
  status.set_sp_com(PAGE_MODE);
  status.set_page(12);
  // A usable layout is set here because there is no toolbox header to take one from. It has to
  // stay 4 for the drawing below.
  page_layout = 4;
  qwerty_mode = 0;
  spy_.Clear();
  LoadPageNames();
  EXPECT_EQ(status.page(), TOOLBOX_PAGE);
  EXPECT_EQ(page_layout, 4);
  RefreshKeyboard(0);
  EXPECT_TRUE(spy_.reports().empty());
}

// ---------------------------------------------------------------------------
// SET-PAGE, SET-PAGE-TEMPORARY and OK as the main loop runs them.

TEST_F(GoToPageTest, TemporaryPagesReturnAfterOneSelection) {
  struct Step {
    const char* what;  // "set N", "temp N", "ok", "sel" (any other selection)
    int mode, page;    // afterwards (the page only in page mode)
  };
  // The steps are run in order and the state is checked after each. A temporary page remembers
  // where the first one started: from 5 to 10 to 11, one selection leads back to 5, not to 10.
  struct Case {
    const char* name;
    int mode, page;
    std::vector<Step> steps;
  } cases[] = {
      {"from icon mode back to icon mode", COMM_MODE, 5, {{"temp 10", PAGE_MODE, 10}, {"sel", COMM_MODE, 0}}},
      {"from a page back to it", PAGE_MODE, 5, {{"temp 10", PAGE_MODE, 10}, {"sel", PAGE_MODE, 5}}},
      {"a second temporary page returns to the first origin",
       PAGE_MODE,
       5,
       {{"temp 10", PAGE_MODE, 10}, {"temp 11", PAGE_MODE, 11}, {"sel", PAGE_MODE, 5}}},
      {"SET-PAGE drops the return",
       PAGE_MODE,
       5,
       {{"temp 10", PAGE_MODE, 10}, {"set 11", PAGE_MODE, 11}, {"sel", PAGE_MODE, 11}}},
      {"OK returns to the page shown before", PAGE_MODE, 5, {{"set 10", PAGE_MODE, 10}, {"ok", PAGE_MODE, 5}}},
      {"OK after coming from icon mode", COMM_MODE, 5, {{"set 10", PAGE_MODE, 10}, {"ok", COMM_MODE, 0}}},
      {"OK drops a pending return",
       PAGE_MODE,
       5,
       {{"temp 10", PAGE_MODE, 10}, {"ok", PAGE_MODE, 5}, {"sel", PAGE_MODE, 5}, {"sel", PAGE_MODE, 5}}},
      {"OK twice goes back and forth", PAGE_MODE, 5,
       {{"set 10", PAGE_MODE, 10}, {"ok", PAGE_MODE, 5}, {"ok", PAGE_MODE, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    status.set_sp_com(c.mode);
    status.set_page(c.page);
    // In page mode the starting page is selected properly, so that page_layout fits it. In icon
    // mode just the stored number is set.
    if (c.mode == PAGE_MODE) SelectPage(c.page);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.what);
      std::string what = s.what;
      // Steps longer than four characters carry a page number after the space, so "temp 10" gives
      // 10; "ok" and "sel" give 0.
      int arg = what.size() > 4 ? std::stoi(what.substr(what.find(' ') + 1)) : 0;
      if (what != "sel") {
        // Searching backwards from position 0 can match just at the start, which makes this a test
        // for a prefix.
        func_code = what == "ok" ? FUNC_OK : what.rfind("temp", 0) == 0 ? FUNC_SET_PAGE_TEMPORARY : FUNC_SET_PAGE;
        func_args[0] = static_cast<uint8_t>(arg);
        ExecuteFunction(1);
      }
      // This also runs right after the step that set the temporary page. The return must therefore
      // wait for one more selection, or the page would vanish as soon as it was shown.
      UpdateTemporaryPage();  // after every selection of the main loop
      EXPECT_EQ(status.sp_com(), s.mode);
      // In icon mode the page number is not looked at; the steps give 0 there as a filler.
      if (s.mode == PAGE_MODE) {
        EXPECT_EQ(status.page(), s.page);
      }
    }
    // Whichever way a case ended, by a return, by SET-PAGE or by OK, no return may be left over to
    // surprise a later selection.
    EXPECT_EQ(temp_page_pending, -1) << "nothing left pending";
    EXPECT_EQ(CancelTemporaryPage(), -1);
    EXPECT_TRUE(spy_.reports().empty());
    TearDown();
  }
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(PagesTest, DrawPageDrawsTheLayoutsKeysAndMarksThemSelectable) {
  // A 2 x 2 page: two keys, two missing, two records beyond the layout.
  Page(10, 4, "Four keys");
  Key(10, 0x00, "soup", 7);
  Key(10, 0x11, "tea", 40);  // not a key colour: drawn as colour 0
  // Location 0x03 is column 3 and 0x20 below is row 2, both outside a 2 x 2 page. The records
  // exist but must be neither drawn nor made selectable.
  Key(10, 0x03, "beyond");
  Key(10, 0x20, "below");
  status.set_sp_com(PAGE_MODE);
  ASSERT_EQ(SelectPage(10), 1);
  // The flags are filled with 9, which is none of the expected values, so the zeros found later
  // prove that the old flags were cleared.
  std::memset(key_flags, 9, sizeof key_flags);
  FillScreenRect(0, 139, 799, 599, 29);
  RefreshKeyboard(0);

  struct Cell {
    int row, col, flags;
    int body;  // the palette index inside the key's body
    bool text;
  } cells[] = {
      {0, 0, KEY_FLAG_FIXED, key_colors[7], true},
      {0, 1, 0, key_colors[0], false},
      {1, 0, 0, key_colors[0], false},
      {1, 1, KEY_FLAG_FIXED, key_colors[0], true},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    // The cell positions are asked for with layout code 4, because the same row and column lie
    // elsewhere in another layout.
    int x0 = KeyCellX(c.col, 4), y0 = KeyCellY(c.row, 4);
    EXPECT_EQ(key_flags[c.row << 4 | c.col], c.flags);
    EXPECT_EQ(back_buffer[y0 + 10][x0 + 10], c.body);
    // Looks for black in the inner part of the key, where the text goes, leaving out the border. A
    // missing key is drawn as a body of colour 0 with none.
    EXPECT_EQ(CountPixels(x0 + 20, y0 + 20, x0 + 360, y0 + 190, COLOR_BLACK) > 0, c.text);
  }
  EXPECT_EQ(key_flags[0x03], 0);
  EXPECT_EQ(key_flags[0x20], 0);

  // Selecting a page turns an unknown code into 1, so a layout of 0 has to be set by hand to reach
  // the program error in DrawPage.
  page_layout = 0;
  DrawPage(0);
  EXPECT_EQ(Reports("page_locations"), 1);
}

// A page whose layout byte is outside 1..5 draws as a 45-key page, with no
// program error, and its last key answers a touch.
TEST_F(PagesTest, APageOfAnUnknownLayoutIsA45KeyPage) {
  Page(12, 9, "Odd");
  Key(12, 0x00, "first", 7);
  Key(12, 0x48, "last", 7);
  status.set_sp_com(PAGE_MODE);
  ASSERT_EQ(SelectPage(12), 1);
  std::memset(key_flags, 9, sizeof key_flags);
  FillScreenRect(0, 139, 799, 599, 29);
  RefreshKeyboard(0);
  EXPECT_TRUE(spy_.reports().empty());
  for (int location : {0x00, 0x48}) {
    SCOPED_TRACE(location);
    // The last key of a 5 x 9 page is 0x48, row 4 and column 8. It gets the same flag as the
    // first, so drawing covered the whole layout and not a smaller one.
    EXPECT_EQ(key_flags[location], KEY_FLAG_FIXED);
    int x0 = KeyCellX(location & 15, 1), y0 = KeyCellY(location >> 4, 1);
    EXPECT_EQ(back_buffer[y0 + 10][x0 + 10], key_colors[7]);
  }
  EXPECT_EQ(key_flags[0x47], 0);
  KeyCellSTRUCT cell{};
  // The touch lies 40 pixels inside the last cell. It must give the location that was drawn there,
  // so drawing and touching agree on the layout.
  EXPECT_EQ(HitTestKeyboard(KeyCellX(8, 1) + 40, KeyCellY(4, 1) + 40, &cell), 0x48);
  EXPECT_EQ(cell.layout, 1);
}

TEST_F(PagesTest, EditingDrawsPicturesOfTheLargeLayoutsThroughTheCache) {
  // The cache is expected to be used when both conditions hold, editing and the 5 x 9 layout. The
  // other cases drop one of them at a time.
  struct Case {
    int layout, editing;
    bool cached;
  } cases[] = {{1, 1, true}, {1, 0, false}, {3, 1, false}, {2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " editing " << c.editing);
    SetUp();
    Page(10, c.layout, "Pictures");
    Key(10, 0x00, "dog", 0, "Dog");
    status.set_sp_com(PAGE_MODE);
    SelectPage(10);
    // Emptied before drawing, so that a picture found in the cache afterwards was put there by
    // this DrawPage and not by an earlier case.
    FlushKeyPictureCache();
    DrawPage(c.editing);
    EXPECT_EQ(IsPictureCached(0, 0) != 0, c.cached);
    TearDown();
  }
}

TEST_F(PagesTest, TheToolboxHighlightsTheSettingsMenus) {
  // Blue (palette 204) names the function on a key that is a settings menu.
  struct Case {
    int page, code;
    bool blue;
  } cases[] = {
      {TOOLBOX_PAGE, 72, true}, {TOOLBOX_PAGE, 24, true}, {TOOLBOX_PAGE, 25, true},
      {TOOLBOX_PAGE, 45, false}, {10, 72, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " code " << c.code);
    SetUp();
    Page(c.page, 1, "p");
    // The message is one function token: the lead byte 252, the code and a closing zero. With
    // nothing else in it, the key shows the name of the function.
    const char token[3] = {static_cast<char>(252), static_cast<char>(c.code), 0};
    Key(c.page, 0x00, token);
    status.set_sp_com(PAGE_MODE);
    SelectPage(c.page);
    FillScreenRect(0, 139, 799, 599, COLOR_GREY);
    DrawPage(0);
    // Code 72 is tried on the toolbox and on page 10. It is blue on the first alone, so the
    // highlight depends on the page as well as on the function.
    EXPECT_EQ(CountPixels(5, 146, 5 + 80, 146 + 82, 204) > 0, c.blue);
    TearDown();
  }
}

// ---------------------------------------------------------------------------
// The page chooser.

TEST_F(PagesTest, ChoosePageWithNoPagesBeepsAndSaysSo) {
  // The chooser works from page_names, so these tests set names without storing a page. The
  // toolbox alone does not count as a page to choose when it was not asked for.
  std::strcpy(page_names[TOOLBOX_PAGE], "Toolbox");
  Beeps();
  EXPECT_EQ(ChoosePage(401, 0), 0);
  std::string t = Transcript();
  EXPECT_NE(t.find("beep"), std::string::npos);
  EXPECT_NE(t.find("No pages available!"), std::string::npos);
}

TEST_F(PagesTest, ChoosePageSortsByNameAndPagesThroughScreensOf36) {
  // 37 pages named so that their numbers run against their sorted order; one
  // name in lower case sorts among the upper-case ones.
  for (int i = 0; i < 37; i++) {
    char name[PAGE_NAME_BYTES];
    // Page 100 + i gets the number 36 - i, so page 100 is B36 and page 136 is b00. If case counted
    // in the sorting, b00 would come last and not first.
    std::snprintf(name, sizeof name, i == 36 ? "b%02d" : "B%02d", 36 - i);
    std::strcpy(page_names[100 + i], name);
  }
  // Sorted: B00 (page 136, named b00), B01 (135), ... B36 (100).
  struct Case {
    const char* name;
    // Names fill rows 0 to 3 of nine columns, 36 to a screen. In row 4, column 7 is More Items and
    // column 8 Cancel. Row 3, column 8 is name number 35 counted from 0, which is B35 on page 101.
    std::vector<std::pair<int, int>> taps;  // (row, column)
    int chosen;
  } cases[] = {
      {"the first name", {{0, 0}}, 136},
      {"the last name of the first screen", {{3, 8}}, 101},
      {"More Items shows the one name left", {{4, 7}, {0, 0}}, 100},
      {"after the last screen the first again", {{4, 7}, {4, 7}, {0, 1}}, 135},
      {"Cancel", {{4, 8}}, 0},
      {"an empty key on the last screen does nothing", {{4, 7}, {0, 1}, {4, 8}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [row, col] : c.taps) Tap(row, col);
    // Without this a case whose taps choose nothing would leave the chooser waiting and the test
    // hanging.
    plat::PostMessage(plat::MSG_KEYDOWN, plat::VK_ESCAPE);  // ends the chooser if nothing else did
    const MenuSTRUCT outer = {1000, nullptr};
    crnt_menu = &outer;
    menuitems = 5;
    EXPECT_EQ(ChoosePage(401, 0), c.chosen);
    // 37 names need one screen of 36 and a second for the one left over.
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(crnt_menu, &outer) << "the running menu is put back";
    EXPECT_EQ(menuitems, 5);
    // If a tap chose a page, the Esc posted above is still waiting. It is cleared here, or it
    // would end the chooser of the next case at once.
    plat::ClearMessages();
    FlushKeys();
  }
}

TEST_F(PagesTest, ChoosePageOffersTheToolboxOnlyWhenAsked) {
  // This name sorts ahead of "Zebra", so the same touch on the first item gives the toolbox when
  // it is offered and page 4 when it is not.
  std::strcpy(page_names[TOOLBOX_PAGE], "Aardvark tools");
  std::strcpy(page_names[4], "Zebra");
  for (int include : {1, 0}) {
    SCOPED_TRACE(include);
    Tap(0, 0);
    plat::PostMessage(plat::MSG_KEYDOWN, plat::VK_ESCAPE);
    EXPECT_EQ(ChoosePage(401, include), include ? TOOLBOX_PAGE : 4);
    EXPECT_EQ(pages, 1);
    plat::ClearMessages();
    FlushKeys();
  }
}

}  // namespace
