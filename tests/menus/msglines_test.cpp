// Message lines and their expiry, the message-window editor, PLURAL, the word
// at a position, and the time and date texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/keys.h"
#include "menus/editor.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/lcd.h"
#include "support/testenv.h"
#include "wordpred/wordpred.h"

namespace {

// Number of timer ticks a message lasts, rounded down by the integer division.
constexpr int kTicksPerMessage = static_cast<int>(MSG_TIME) / static_cast<int>(TICK_UNITS);

class MsgLinesTest : public ::testing::Test {
 protected:
  // Timers, message rows and modes are globals, so each test starts from a known state. The timers
  // are freed together with setting msg_timer to -1, which stands for no timer, so no stale index
  // is left behind.
  void SetUp() override {
    testenv::FreeAllTimers();
    msg_timer = -1;
    msg_rows = {};
    status = StatusSTRUCT{};
    ctrl_pending = shift_pending = 0;
    serial_out_active = 0;
    word_mode = 0;
    LANG = 0;
    menu_running = 0;
    key_queue_index = 0;
    plat::OpenTranscript(root_.Host("transcript.txt"));
  }
  void TearDown() override {
    plat::CloseTranscript();
    // A slot with size 0 is free. The others may point into buf_, which dies with the fixture, so
    // they are closed before the editor pointers are cleared.
    for (EditSTRUCT& slot : edit_slots)
      if (slot.size) EditorClose(&slot);
    crnt_edit = main_edit = nullptr;
    plat::SetClock(nullptr);
  }

  // A one-row editor on buf_ (size bytes) holding text, the cursor at cursor
  // (-1: the end); it becomes the current editor.
  EditSTRUCT* Edit(const std::string& text, int cursor = -1, int size = sizeof(buf_)) {
    // The zero fill supplies the terminator after the copied text, so text must be shorter than
    // buf_.
    std::memset(buf_, 0, sizeof buf_);
    std::memcpy(buf_, text.data(), text.size());
    EditSTRUCT* w = EditorOpen(buf_, size, EDIT_MODE_EXISTING, 0, 1);
    if (!w) return nullptr;
    crnt_edit = w;
    // text_end lies one past the terminator, so the end of the text is text_end - 1: for "cat"
    // that is begin + 3.
    w->cursor = cursor < 0 ? w->text_end - 1 : w->begin + cursor;
    // The cursor was set directly, so the view has to be brought into line with it by hand.
    ScrollEditorTo(w, w->cursor);
    RedrawEditor(w);
    return w;
  }
  // Counts the beeps since the last call: the transcript is closed to be read, then opened afresh.
  // Tests call it once before the action to discard earlier beeps and once after it.
  int Beeps() {
    plat::CloseTranscript();
    std::string t = root_.Read("transcript.txt");
    plat::OpenTranscript(root_.Host("transcript.txt"));
    int n = 0;
    for (size_t p = 0; (p = t.find("beep\n", p)) != std::string::npos; p += 5) n++;
    return n;
  }
  // Calls the timer interrupt directly, so seconds pass without any real waiting.
  static void Ticks(int n) {
    for (int i = 0; i < n; i++) TimerInterrupt();
  }

  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
  char buf_[128];
};

// ---------------------------------------------------------------------------
// Message rows.

TEST_F(MsgLinesTest, ShowMessagePlacesTheTextOnItsRow) {
  const std::string long_text(60, 'x');
  // A column of -1 centres the text. With 51 columns, a 50-character text gets (51 - 50) / 2 = 0,
  // and a longer one starts at 0 and is cut.
  struct Case {
    int row, column;
    std::string text;
    int at;  // first column of the text
    int shown_len;
  } cases[] = {
      {0, 0, "WORD MODE", 0, 9},
      {1, -1, "HELLO", 23, 5},            // centred: (51 - 5) / 2
      {1, -1, std::string(50, 'y'), 0, 50},
      {0, -1, long_text, 0, 51},          // longer than the row: from column 0, cut
      {0, 48, "ABCDEF", 48, 3},           // cut at the row's end
      {1, 60, "GONE", 51, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    msg_rows = {};
    ShowMessage(c.row, c.column, c.text.c_str());
    std::string expected(MSG_WIDTH, ' ');
    // Replaces as many blanks as characters shown, so the expected row keeps its full width. For
    // column 60 the position is clamped to 51, the end of the string, and nothing is replaced.
    expected.replace(c.at < MSG_WIDTH ? c.at : MSG_WIDTH, c.shown_len, c.text.substr(0, c.shown_len));
    EXPECT_EQ(std::string(msg_rows.row[c.row]), expected);
    // The row counts as shown even when the text fell wholly outside it.
    EXPECT_EQ(msg_rows.shown[c.row], 1);
    EXPECT_EQ(msg_rows.shown[1 - c.row], 0);
  }
}

TEST_F(MsgLinesTest, AWrongRowIsReportedAndChangesNothing) {
  ShowMessage(2, 0, "X");
  EXPECT_TRUE(spy_.Saw("row >= 0 && row <= 1"));
  EXPECT_EQ(msg_rows.shown[0] | msg_rows.shown[1], 0);
  // The row is checked before anything else happens, so no timer is started for a message that
  // isn't shown.
  EXPECT_EQ(msg_timer, -1);
}

TEST_F(MsgLinesTest, AMessageExpiresAfterFiveSecondsOfTicks) {
  ShowMessage(1, -1, "WORD MODE");
  ASSERT_GE(msg_timer, 0);
  // One tick short of the limit the timer must still run, and the next tick must end it, which
  // pins the duration exactly.
  Ticks(kTicksPerMessage - 1);
  EXPECT_FALSE(bTimerExpired(msg_timer));
  Ticks(1);
  EXPECT_TRUE(bTimerExpired(msg_timer));
  EXPECT_EQ(msg_rows.shown[1], 1) << "the idle step clears it";
  ClearMessageLinesAndRefresh();
  EXPECT_EQ(msg_rows.shown[1], 0);
  // A new message starts the five seconds again.
  ShowMessage(0, 0, "AGAIN");
  Ticks(kTicksPerMessage - 1);
  // Showing the message again restarts its timer. By the last check nearly twice the limit has
  // passed since the first showing, yet the timer has not expired.
  ShowMessage(0, 0, "AGAIN");
  Ticks(kTicksPerMessage - 1);
  EXPECT_FALSE(bTimerExpired(msg_timer));
}

TEST_F(MsgLinesTest, APostedKeyClearsTheMessageAtOnce) {
  ShowMessage(1, -1, "WORD MODE");
  PostKey(0x21, 1);
  EXPECT_EQ(msg_rows.shown[1], 0);
  // The timer keeps its slot and is run down to 0, so later calls can go on using msg_timer.
  EXPECT_EQ(GetTimerRemaining(msg_timer), 0);
}

TEST_F(MsgLinesTest, CharacterWordAnnouncesTheModeOnRowOne) {
  // ExecuteFunction takes the function from the global func_code, so it must be set first.
  // word_mode starts at 0, which makes the first call switch to words and the second back to
  // characters.
  func_code = FUNC_CHARACTER_WORD;
  ExecuteFunction(1);
  // Nine characters centred in 51 columns start at (51 - 9) / 2 = 21.
  EXPECT_EQ(std::string(msg_rows.row[1]).find("WORD MODE"), 21u);
  ExecuteFunction(1);
  EXPECT_NE(std::string(msg_rows.row[1]).find("CHARACTER MODE"), std::string::npos);
}

TEST_F(MsgLinesTest, FormatDeviceTextFillsItsNumber) {
  char out[256];
  FormatDeviceText(2, 370, out);  // "User Area %d"-style text
  EXPECT_NE(std::string(out).find('2'), std::string::npos);
  // A bad prompt index must empty the buffer, not leave the text of the previous call in it.
  FormatDeviceText(1, -1, out);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(spy_.Saw("index >= 0 && index < MAX_PROMPTS"));
}

TEST_F(MsgLinesTest, TheWindowLinesShowMessagesOverTheEditorRows) {
  // A message on row 0 replaces the first line and turns the cursor off. In the large form any
  // message switches the window to small text, since the big form has no second line.
  struct Case {
    int small_text;
    const char* row0;  // the messages shown, null for none
    const char* row1;
    std::string line0, line1;  // what the window lines begin with
    int cursor_on, bigfont;
  } cases[] = {
      {1, nullptr, nullptr, "hello", "", 1, 0},
      {1, "MSG0", nullptr, "MSG0", "", 0, 0},
      {1, nullptr, "MSG1", "hello", "MSG1", 1, 0},
      {1, "MSG0", "MSG1", "MSG0", "MSG1", 0, 0},
      {0, nullptr, nullptr, "hello", "", 1, 1},   // the large form: one line of big text
      {0, nullptr, "MSG1", "", "MSG1", -1, 0},    // a message on row 1 blanks line 0
      {0, "MSG0", nullptr, "MSG0", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Set before the window is created, because that is where the number of rows and the width are
    // chosen.
    status.set_small_text(c.small_text);
    CreateMessageWindow();
    ASSERT_NE(main_edit, nullptr);
    for (const char* p = "hello"; *p; p++) EditorInsertChar(main_edit, *p);
    msg_rows = {};
    if (c.row0) ShowMessage(0, 0, c.row0);
    if (c.row1) ShowMessage(1, 0, c.row1);
    // A value the refresh never writes, so the -1 expected in one case means the cursor state was
    // left alone.
    lcd_cursor_on = -1;
    RefreshMessageLines();
    int width = c.bigfont ? EDIT_WIDTH_LARGE : EDIT_WIDTH_SMALL;
    std::string line0 = c.line0 + std::string(width - c.line0.size(), ' ');
    std::string line1 = c.line1 + std::string(EDIT_WIDTH_SMALL - c.line1.size(), ' ');
    EXPECT_EQ(std::string(lcd_lines.line0, width), line0);
    // Big text fills the window with a single line, so line1 has nothing to compare in that form.
    if (!c.bigfont) {
      EXPECT_EQ(std::string(lcd_lines.line1, EDIT_WIDTH_SMALL), line1);
    }
    EXPECT_EQ(lcd_cursor_on, c.cursor_on);
    EXPECT_EQ(lcd_shadow.bigfont, c.bigfont);
  }
}

TEST_F(MsgLinesTest, TheLinesStayWhileAMenuRunsOrOnceWhenAsked) {
  status.set_small_text(1);
  CreateMessageWindow();
  ShowMessage(0, 0, "FIRST");
  RefreshMessageLines();
  ShowMessage(0, 0, "SECOND");
  // Holds back a single refresh, which clears the flag itself. The new message is already stored
  // in msg_rows and appears once a refresh is allowed through.
  msg_rows.skip_once = 1;
  RefreshMessageLines();
  EXPECT_EQ(std::string(lcd_lines.line0, 5), "FIRST");
  EXPECT_EQ(msg_rows.skip_once, 0);
  menu_running = 1;
  RefreshMessageLines();
  EXPECT_EQ(std::string(lcd_lines.line0, 5), "FIRST") << "the menu owns the window";
  menu_running = 0;
  RefreshMessageLines();
  EXPECT_EQ(std::string(lcd_lines.line0, 6), "SECOND");
}

// ---------------------------------------------------------------------------
// The message-window editor.

TEST_F(MsgLinesTest, MessageWindowFollowsTheTextSize) {
  struct Case {
    int small_text, rows, width;
  } cases[] = {{1, 2, EDIT_WIDTH_SMALL}, {0, 1, EDIT_WIDTH_LARGE}};
  for (const Case& c : cases) {
    status.set_small_text(c.small_text);
    CreateMessageWindow();
    ASSERT_NE(main_edit, nullptr);
    EXPECT_EQ(crnt_edit, main_edit);
    // The window always edits the same fixed buffer, whatever the text size; only the rows and the
    // width change.
    EXPECT_EQ(main_edit->begin, msg_window_text);
    EXPECT_EQ(main_edit->size, MSG_WINDOW_SIZE);
    EXPECT_EQ(main_edit->rows, c.rows);
    EXPECT_EQ(edit_width, c.width);
    EXPECT_TRUE(main_edit->reserve) << "old text is dropped, typing never stops";
    // Both pointers meet at the start of the text, so a newly opened window has no range waiting
    // between them.
    EXPECT_EQ(delayed_sent, main_edit->row1_start);
    EXPECT_EQ(delayed_end, main_edit->row1_start);
  }
  int open = 0;
  for (const EditSTRUCT& slot : edit_slots) open += slot.size != 0;
  // The loop above created the window twice, so the second call must have given up the first slot.
  EXPECT_EQ(open, 1) << "opening it again does not leak a slot";
}

// ---------------------------------------------------------------------------
// PLURAL.

TEST_F(MsgLinesTest, PluralRules) {
  // The ending decides the change: BABY swaps Y for IES while BOY just takes S, KNIFE and WOLF
  // swap FE or F for VES, and BOX and CHURCH take ES. The rules must match in either letter case.
  struct Case {
    const char* word;
    int caps;
    const char* plural;
  } cases[] = {
      {"BOY", 1, "BOYS"},       {"BABY", 1, "BABIES"},     {"KNIFE", 1, "KNIVES"}, {"WOLF", 1, "WOLVES"},
      {"BOX", 1, "BOXES"},      {"CHURCH", 1, "CHURCHES"}, {"FISH", 1, "FISHES"},  {"CAT", 1, "CATS"},
      {"MOTH", 1, "MOTHES"},    // H alone is found inside "CH"
      {"ZOO", 1, "ZOOES"},      {"TOY", 1, "TOYS"},        {"CALF", 1, "CALVES"},  {"A", 1, "AS"},
      {"cat", 0, "cats"},       {"baby", 0, "babies"},     {"knife", 0, "knives"}, // without CAPS LOCK
      {"cat", 1, "catS"},       // CAPS LOCK capitalises only the added letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Caps Lock, not the word itself, decides the case of the added letters, so it has to be set
    // to match the word unless the mix is what is being tested.
    status.set_caps_lock(c.caps);
    EditSTRUCT* w = Edit(c.word);
    ASSERT_NE(w, nullptr);
    Plural();
    EXPECT_STREQ(w->begin, c.plural);
    EXPECT_EQ(w->cursor, w->begin + std::strlen(c.plural)) << "right after the new word";
    // Each case opens a new editor on the same buffer, so the slot is given back before the next
    // one.
    EditorClose(w);
  }
}

TEST_F(MsgLinesTest, PluralFindsTheWordFromTheCursor) {
  // Positions are offsets from the start of the text. In "the cat, ok" the cursor at 8 is one past
  // the word's end at 7; the word then ends at 8, so the cursor moves to 9. From inside the word
  // it always goes to the new end.
  struct Case {
    const char* text;
    int cursor;
    const char* result;
    int cursor_after;
  } cases[] = {
      {"the cat sat", 5, "the cats sat", 8},     // inside the word: after it
      {"the cat sat", 6, "the cats sat", 8},     // on its last letter
      {"the cat sat", 7, "the cats sat", 8},     // on the blank after it
      {"the cat, ok", 8, "the cats, ok", 9},     // back over a mark: the offset is kept
      {"the cat  ", 9, "the cats  ", 10},        // at the end, after blanks
      {"the \xFC\x3A" "cat", 6, "the \xFC\x3A" "cats", 10},  // a token before the word
  };
  status.set_caps_lock(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EditSTRUCT* w = Edit(c.text, c.cursor);
    ASSERT_NE(w, nullptr);
    Plural();
    EXPECT_STREQ(w->begin, c.result);
    EXPECT_EQ(w->cursor - w->begin, c.cursor_after);
    EditorClose(w);
  }
}

TEST_F(MsgLinesTest, PluralRefusesWithABeepAndChangesNothing) {
  // For the last case, "wolf" and its terminator fill all 5 bytes while "wolves" needs 7. The room
  // has to be checked before the F is removed, or the refusal would leave "wol" behind.
  struct Case {
    std::string text;
    int cursor;
    int size;
  } cases[] = {
      {"   ", -1, 128},                       // no word before the cursor
      {"", -1, 128},
      {"ab\xFC\x3A" "cd", 0, 128},            // a token inside the word
      {"wolf", -1, 5},                        // no room for WOLVES: nothing is deleted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EditSTRUCT* w = Edit(c.text, c.cursor, c.size);
    ASSERT_NE(w, nullptr);
    char* cursor = w->cursor;
    // Empties the count, so that the next call sees only what Plural does.
    Beeps();
    Plural();
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(std::string(w->begin), c.text);
    EXPECT_EQ(w->cursor, cursor);
    EditorClose(w);
  }
}

TEST_F(MsgLinesTest, PluralOnlyForTheLanguagesWithRules) {
  // In language 2, CHEVAL loses its L and TRAVAIL its IL before "ux" is added; the letters are
  // small because Caps Lock is off. PRIX stays as it is but counts as handled, so it gives no
  // beep, unlike CAT in language 3.
  struct Case {
    int lang;
    const char* word;
    const char* plural;
  } cases[] = {
      {2, "CHEVAL", "CHEVAux"}, {2, "TRAVAIL", "TRAVAux"}, {2, "GATEAU", "GATEAUx"},
      {2, "PRIX", "PRIX"},      {2, "CHAT", "CHATs"},      {3, "CAT", "CAT"},  // no rules: a beep
  };
  for (const Case& c : cases) {
    LANG = c.lang;
    EditSTRUCT* w = Edit(c.word);
    ASSERT_NE(w, nullptr);
    Beeps();
    Plural();
    EXPECT_STREQ(w->begin, c.plural) << c.lang;
    EXPECT_EQ(Beeps(), c.lang == 3 ? 1 : 0);
    EditorClose(w);
  }
}

// ---------------------------------------------------------------------------
// The word at a position.

TEST(WordBoundsTest, Cases) {
  // A position on a blank or a mark belongs to the word before it. Tokens are stepped over whole:
  // in the last case the byte 0x20 at offset 2 is a token's argument, and taking it for a blank
  // would misplace the word's start.
  struct Case {
    std::string text;
    int position;
    int found;
    std::string word;  // "" with found: a one-character word that is not a letter
  } cases[] = {
      {"hello world", 2, 1, "hello"},
      {"hello world", 5, 1, "hello"},        // on the blank after it
      {"hello world", 11, 1, "world"},       // at the end of the text
      {"hello, world", 5, 1, "hello"},       // on a mark
      {"wait...", 7, 1, "wait"},             // an ellipsis stays outside
      {"wait... ", 7, 1, "wait"},
      {"end.", 0, 1, "end"},
      {"don't", 1, 1, "don't"},
      {"\xB0word", 2, 1, "word"},            // the soft blank before it is not part of it
      {"a", 0, 1, "a"},
      {"5", 0, 1, ""},
      {"   ", 1, 0, ""},
      {", .", 2, 0, ""},
      {"", 0, 0, ""},
      {"ab\xFC\x3A" "cd", 0, 0, ""},           // a token inside the word
      {"\xFC\x3A" "cd", 3, 1, "cd"},           // a token before it is skipped
      {"\xFE\x8C\x20\x01" "word", 5, 1, "word"},  // an argument byte 32 is not a blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.position));
    const char* begin = c.text.c_str();
    const char* start = nullptr;
    // Neither starting value can be a real result, so a call that reports success without filling
    // both would be noticed.
    int length = -1;
    int found = TextWordBounds(begin, begin + c.text.size(), begin + c.position, &start, &length);
    EXPECT_EQ(found, c.found);
    // The outputs count only when a word was found. The digit "5" is found with length 0, which
    // gives the empty string expected in its case.
    if (found) {
      EXPECT_EQ(std::string(start, length), c.word);
    }
  }
}

// ---------------------------------------------------------------------------
// Time and date.

TEST_F(MsgLinesTest, TimeAndDateTexts) {
  // On the 12-hour clock, hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM. The clock form
  // has a two-digit year and no blank at the end; the inserted and spoken forms end in a blank,
  // and their dates have the full year.
  struct Case {
    int year, month, day, hour, minute;
    int clock_12h, dmy, kind;
    const char* text;
  } cases[] = {
      {2026, 12, 14, 0, 5, 1, 0, TD_CLOCK, "12/14/26 12:05AM"},  // sixteen characters
      {2026, 12, 14, 0, 5, 0, 0, TD_CLOCK, "12/14/26 0:05"},
      {2026, 12, 14, 13, 7, 1, 1, TD_CLOCK, "14/12/26 1:07PM"},
      {2026, 12, 14, 12, 0, 1, 0, TD_INSERTED_TIME, "12:00PM "},
      {2026, 12, 14, 13, 7, 1, 0, TD_INSERTED_TIME, "1:07PM "},
      {2026, 12, 14, 13, 7, 0, 0, TD_INSERTED_TIME, "13:07 "},
      {2026, 12, 14, 0, 5, 1, 0, TD_SPOKEN_TIME, "12 05 AM "},
      {2026, 12, 14, 23, 59, 0, 0, TD_SPOKEN_TIME, "23 59 "},
      {2026, 12, 14, 9, 0, 0, 1, TD_SPOKEN_DATE, "14 DECEMBER 2026 "},
      {2026, 12, 14, 9, 0, 0, 0, TD_SPOKEN_DATE, "DECEMBER 14 2026 "},
      {2005, 3, 4, 9, 0, 0, 1, TD_INSERTED_DATE, "4/3/2005 "},
      {2005, 3, 4, 9, 0, 0, 0, TD_INSERTED_DATE, "3/4/2005 "},
      {2005, 1, 9, 9, 0, 0, 0, TD_SPOKEN_DATE, "JANUARY 9 2005 "},
  };
  for (const Case& c : cases) {
    // The case is captured by value, so the clock holds its own copy until the next one replaces
    // it or TearDown removes it.
    plat::SetClock([c] { return plat::LocalTime{c.year, c.month, c.day, c.hour, c.minute, 0, 1}; });
    status.set_clock_12h(c.clock_12h);
    status.set_date_dmy(c.dmy);
    char out[TIME_TEXT_SIZE];
    int n = FormatTimeDate(c.kind, out);
    EXPECT_STREQ(out, c.text) << "case " << (&c - cases);
    // The returned length leaves out the terminator but includes the blank at the end.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
  }
}

TEST_F(MsgLinesTest, InsertTimeTypesItIntoTheCurrentEditor) {
  plat::SetClock([] { return plat::LocalTime{2026, 12, 14, 13, 7, 0, 1}; });
  status.set_clock_12h(1);
  EditSTRUCT* w = Edit("at ");
  ASSERT_NE(w, nullptr);
  func_code = FUNC_INSERT_TIME;
  ExecuteFunction(1);
  // The blank typed after the time separates it from the date, which goes in at the cursor left
  // behind by the first insertion. The date is month first because SetUp reset status.
  EXPECT_STREQ(w->begin, "at 1:07PM ");
  func_code = FUNC_INSERT_DATE;
  ExecuteFunction(1);
  EXPECT_STREQ(w->begin, "at 1:07PM 12/14/2026 ");
}

}  // namespace
