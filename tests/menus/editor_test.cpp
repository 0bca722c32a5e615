// The message editor: layout onto the edit rows, insertion and reserve mode,
// deletion, cursor movement, token display texts, abbreviations and sentences.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menus/editor.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "support/testenv.h"
#include "vocab/pages.h"

namespace {

// Takes ints so that token bytes above 127 can be listed as plain numbers; each is narrowed to
// char here.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// A row as shown, without its trailing blanks.
std::string Trimmed(int row) {
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
  // empty string.
  std::string s(edit_rows[row]);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Drives one editor window directly, without a menu loop. Type and Left go through the editor's
// own calls, so the view and the cursor follow as they do for a user, while Text and Cursor read
// the window's pointers. Table tests call SetUp again for each case to start from a clean window.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Windows are opened but not closed by these tests. Clearing the slots frees them; otherwise a
    // table with more cases than EDIT_SLOTS would get a null window from EditorOpen.
    for (EditSTRUCT& s : edit_slots) s = EditSTRUCT{};
    crnt_edit = main_edit = nullptr;
    status = StatusSTRUCT{};
    word_mode = 0;
    delayed_sent = delayed_end = nullptr;
    std::memset(page_names, 0, sizeof page_names);
    // Filled with letters, not zeros, so a text that starts out empty is the work of EditorOpen
    // and not of a buffer that happened to be blank.
    buffer_.assign(2048, 'Q');
  }
  // With rowsMode 1 the text goes to row 0, with 2 to row 1, and with 3 to both. Mode 0 starts
  // with an empty text; EDIT_MODE_EXISTING takes over what the buffer already holds.
  EditSTRUCT* Open(int rowsMode = 3, int wide = 1, int mode = 0, int size = 2048) {
    w_ = EditorOpen(buffer_.data(), size, mode, rowsMode, wide);
    crnt_edit = w_;
    return w_;
  }
  // The cast keeps bytes above 127 positive where char is signed, so the lead bytes 252 to 254
  // arrive as such. Results are dropped: a refused character shows up only in Text().
  void Type(const std::string& text) {
    for (char c : text) EditorInsertChar(w_, static_cast<uint8_t>(c));
  }
  std::string Text() const { return std::string(w_->begin); }
  int Cursor() const { return static_cast<int>(w_->cursor - w_->begin); }
  // Counts cursor steps, not bytes: a token is one step, and with word_mode set a step is a word.
  // Steps beyond the text start do nothing.
  void Left(int n) {
    for (int i = 0; i < n; i++) EditorCursorLeft(w_);
  }

  std::vector<char> buffer_;
  EditSTRUCT* w_ = nullptr;
};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST_F(EditorTest, TypedTextIsLaidOutOntoTheRows) {
  const std::string token = Bytes({252, 58});  // CLEAR-DISPLAY
  // The widths follow from the text. Nine times "aaaa " is 45 columns, and seven more letters
  // would need 52 of the 50, so the word wraps and row1_cols stays 45. "go", the 13-letter name
  // with its two marker bytes, and "x" make 18. In large text " world and more text here" is 25
  // columns, one more than the 24 there are, so the view starts after "world" and shows 19.
  struct Case {
    const char* name;
    int rowsMode, wide;
    std::string typed;
    std::string row0, row1;  // without trailing blanks
    int row1_cols;
    int cursor_row, cursor_col;
  } cases[] = {
      {"row 1 holds 50 columns", 3, 1, Repeat("aaaa ", 10) + "b", Repeat("aaaa ", 9) + "aaaa", "b", 50, 1, 1},
      {"a word that does not fit wraps whole", 3, 1, Repeat("aaaa ", 9) + "bbbbbbb", Repeat("aaaa ", 8) + "aaaa",
       "bbbbbbb", 45, 1, 7},
      {"a 60-letter word is cut after 45", 3, 1, std::string(60, 'x'), std::string(45, 'x'), std::string(15, 'x'),
       45, 1, 15},
      {"a token shows its name", 3, 1, "go" + token + "x", "go\x81" "CLEAR-DISPLAY\x80x", "", 18, 0, 18},
      {"large text scrolls to keep the end in view", 1, 0, "hello world and more text here", " and more text here",
       "", 19, 0, 19},
      {"one row on LCD row 1", 2, 1, "hi", "", "hi", 2, 1, 2},
      {"a token wider than the row shows cut", 1, 0, "ab" + Bytes({252, 39}), "\x81" "AUDITORY-PROMPTS-ON/OFF", "",
       24, 0, 24},
  };
  for (const Case& c : cases) {
    SetUp();
    Open(c.rowsMode, c.wide);
    // Cleared after opening, so what is compared below was drawn by the typing of this case and
    // not left over from the one before.
    std::memset(edit_rows, 0, sizeof edit_rows);
    Type(c.typed);
    EXPECT_EQ(Text(), c.typed) << c.name;
    if (c.rowsMode != 2) {
      EXPECT_EQ(Trimmed(0), c.row0) << c.name;
    }
    if (c.rowsMode != 1) {
      EXPECT_EQ(Trimmed(1), c.row1) << c.name;
    }
    // A drawn row is padded with blanks to its full width, one column more than the 50 or 24 the
    // text may use.
    EXPECT_EQ(static_cast<int>(std::strlen(edit_rows[c.rowsMode == 2 ? 1 : 0])), c.wide ? 51 : 25) << c.name;
    EXPECT_EQ(w_->row1_cols, c.row1_cols) << c.name;
    EXPECT_EQ(w_->cursor_row, c.cursor_row) << c.name;
    EXPECT_EQ(w_->cursor_col, c.cursor_col) << c.name;
  }
}

// The 40 words take 150 columns, ten of three and thirty of four, which is more than two rows can
// show, so the view has to scroll while typing.
TEST_F(EditorTest, LongTextKeepsTheCursorOnTheLastRow) {
  Open();
  std::string typed;
  for (int i = 0; i < 40; i++) typed += "w" + std::to_string(i) + " ";
  Type(typed);
  EXPECT_GT(w_->row1_start, w_->begin) << "the first rows scrolled out";
  EXPECT_EQ(w_->cursor_row, 1);
  // text_end points one past the terminator, so text_end - 1 is the terminator itself, where the
  // second row must stop.
  EXPECT_EQ(w_->row2_start + w_->row2_bytes, w_->text_end - 1) << "the view ends with the text";
  EXPECT_EQ(Trimmed(1).substr(Trimmed(1).size() - 3), "w39");
}

TEST_F(EditorTest, DeletesByCharacterAndByWord) {
  enum Op { CHAR, WORD, WORD_STEP };
  const std::string sb = Bytes({176});
  // The word cases depend on where the cursor stands. In "one two three" eight steps back from 13
  // give 5, inside "two", so bytes 4 to 7 go and the cursor lands on 4. In "one two" four steps
  // back give 3, on the blank, so the word before it goes too. The token case needs three steps,
  // since the two token bytes count as one.
  struct Case {
    const char* name;
    std::string text;
    int lefts;  // cursor moves back from the end first
    Op op;
    int result;
    std::string after;
    int cursor;
  } cases[] = {
      {"the character before the cursor", "abc", 0, CHAR, 1, "ab", 2},
      {"Backspace right after a token removes it whole", "ab" + Bytes({254, 140, 37, 2}), 0, CHAR, 1, "ab", 2},
      {"a one-argument token whole", "ab" + Bytes({253, 88, 43}) + "c", 1, CHAR, 1, "abc", 2},
      {"nothing at the text start", "abc", 3, CHAR, 0, "abc", 0},
      {"the last word at the end", "hello world", 0, WORD, 1, "hello ", 6},
      {"a trailing blank and the word before it", "hello world  ", 0, WORD, 1, "hello ", 6},
      {"a word in the middle with its blank", "one two three", 8, WORD, 1, "one three", 4},
      {"a blank run and the word before it", "one two", 4, WORD, 1, "two", 0},
      {"a blank run at the start alone", "  two", 5, WORD, 1, "two", 0},
      {"a token as a word", "a " + Bytes({252, 58}) + " b", 3, WORD, 1, "a b", 2},
      {"the soft blank is kept when stepping over it", sb + " two", 5, WORD_STEP, 1, sb + "two", 1},
      {"the soft blank goes without stepping", sb + " two", 5, WORD, 1, "two", 0},
      {"nothing in an empty text", "", 0, WORD, 0, "", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Open();
    Type(c.text);
    Left(c.lefts);
    // The second argument of EditorDeleteWord is the stepping flag: with it a soft blank at the
    // cursor is passed over and the blank after it is deleted.
    int r = c.op == CHAR ? EditorDeleteChar(w_) : EditorDeleteWord(w_, c.op == WORD_STEP);
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(Text(), c.after) << c.name;
    EXPECT_EQ(Cursor(), c.cursor) << c.name;
    // The end pointer must shrink with the text and stay one past the terminator, since later
    // insertions measure the free space from it.
    EXPECT_EQ(w_->text_end, w_->begin + c.after.size() + 1) << c.name;
  }
}

// Typing into a nearly full reserve window makes room by dropping a stretch of old text from the
// side away from the cursor. Each case types up to the drop, rebuilds the text as it stood just
// before it, and compares the two to find what went.
TEST_F(EditorTest, ReserveModeDropsWholeSegments) {
  std::string original;
  // Every fifth word is followed by two blanks, so a cut can also meet a longer blank run.
  for (int i = 0; original.size() < 2000; i++) original += "word" + std::to_string(i % 97) + (i % 5 ? " " : "  ");
  original.resize(2000);
  struct Case {
    const char* name;
    int cursor;  // -1: at the end
    bool from_start;
  } cases[] = {
      {"cursor at the end: from the start", -1, true},
      {"cursor in the second half: from the start", 1500, true},
      {"cursor in the first half: from the end", 7, false},
  };
  for (const Case& c : cases) {
    SetUp();
    // The text must be copied after SetUp, which overwrites the buffer, and before Open, which
    // reads it in EDIT_MODE_EXISTING.
    std::memcpy(buffer_.data(), original.c_str(), original.size() + 1);
    Open(3, 1, EDIT_MODE_EXISTING | EDIT_MODE_RESERVE);
    ASSERT_TRUE(w_->reserve);
    if (c.cursor >= 0) {
      w_->cursor = w_->begin + c.cursor;
      // The cursor was set behind the editor's back; the redraw brings the rows and the cursor's
      // row and column in line with it before typing starts.
      RedrawEditor(w_);
    }
    int at = Cursor();
    // Two positions inside the text that the editor has to keep on the same characters when bytes
    // in front of them are removed.
    delayed_sent = w_->begin + 400;
    delayed_end = w_->begin + 450;
    // Type until the text would pass the reserve limit (2016 bytes in).
    std::string before;
    int typed = 0;
    // The 2000 characters grow to 2015 with 15 letters, and the 16th triggers the drop, seen as a
    // text that got shorter. The bound of 100 ends the loop if no drop comes.
    while (typed < 100) {
      before = Text();
      Type("Z");
      typed++;
      if (Text().size() < before.size()) break;
    }
    std::string after = Text();
    ASSERT_LT(after.size(), before.size()) << c.name << ": nothing was dropped";
    EXPECT_EQ(before.size(), 2015u) << c.name << ": the drop comes when the text end passes the limit";
    std::string pre = before;  // the text the last insertion made, before the drop
    // The earlier letters each moved the cursor on by one, so the last one went in at at + typed -
    // 1. With the cursor at 7 and 16 letters typed that is 22, right after the 15 already there.
    pre.insert(at + typed - 1, "Z");
    int dropped = static_cast<int>(pre.size() - after.size());
    EXPECT_GE(dropped, EDIT_RESERVE_DROP) << c.name;
    auto blank = [](char ch) { return ch == ' '; };
    // The index in pre where kept and dropped text meet: the first kept byte when the start went,
    // the first dropped byte when the end went.
    size_t cut = c.from_start ? dropped : after.size();
    EXPECT_EQ(after, c.from_start ? pre.substr(dropped) : pre.substr(0, cut)) << c.name;
    // Exactly one of the two characters at the cut is a blank, so neither a word nor a blank run
    // was split.
    EXPECT_NE(blank(pre[cut - 1]), blank(pre[cut])) << c.name << ": whole segments go";
    if (c.from_start) {
      EXPECT_EQ(Cursor(), at + typed - dropped) << c.name;
      EXPECT_EQ(delayed_sent, w_->begin + 400 - dropped) << c.name << ": the kept positions move down";
      EXPECT_EQ(delayed_end, w_->begin + 450 - dropped) << c.name;
    } else {
      // 1024 is half of the 2048-byte buffer.
      EXPECT_GE(cut, 1024u) << c.name << ": nothing before the middle goes";
      EXPECT_EQ(Cursor(), at + typed) << c.name;
      EXPECT_EQ(delayed_sent, w_->begin + 400) << c.name << ": nothing before the cut moved";
      EXPECT_EQ(delayed_end, w_->begin + 450) << c.name;
    }
    EXPECT_LE(w_->text_end, w_->reserve_limit) << c.name;
  }
}

TEST_F(EditorTest, AFullBufferRefusesInputAndATokenThatDoesNotFit) {
  Open(3, 1, 0, 8);  // seven characters and the terminator
  Type("abcde");
  // The lead byte 254 announces a command byte and two arguments. Once it is refused, the other
  // three must be swallowed as well, or 37 would appear in the text as a percent sign.
  Type(Bytes({254, 140, 37, 2}));  // four bytes: only two places left
  EXPECT_EQ(Text(), "abcde") << "the whole token is refused, its following bytes too";
  EXPECT_EQ(w_->token_pending, 0);
  // These letters also show that the refused token is over: "f" and "g" are taken as plain text
  // and fill the last two places, and "h" finds none.
  Type("fgh");
  EXPECT_EQ(Text(), "abcdefg") << "a full buffer refuses";
  EXPECT_EQ(w_->text_end, w_->buffer_end);
}

TEST_F(EditorTest, TheCursorIsCheckedBeforeAnythingIsWritten) {
  Open();
  Type("abc");
  w_->cursor = w_->text_end;  // one past the terminator: outside the text
  EXPECT_EQ(EditorInsertChar(w_, 'x'), 0);
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(w_->begin[4], 0) << "nothing written past the text";
  // The refused call puts the stray cursor back to the text start, which is why the next letter
  // lands in front of "abc".
  EXPECT_EQ(w_->cursor, w_->begin);
  EXPECT_EQ(EditorInsertChar(w_, 'x'), 1);
  EXPECT_EQ(Text(), "xabc");
}

// Works with byte offsets: "ab" is 0 and 1, the four-byte token 2 to 5 and "cd" 6 and 7, so one
// step across the token jumps between 2 and 6.
TEST_F(EditorTest, CursorMovesOverTokensAndBetweenRows) {
  Open();
  const std::string token = Bytes({254, 140, 37, 2});
  Type("ab" + token + "cd");
  Left(2);
  EXPECT_EQ(Cursor(), 6);
  EXPECT_EQ(EditorCursorLeft(w_), 1);
  EXPECT_EQ(Cursor(), 2) << "left over a whole token";
  EXPECT_EQ(w_->cursor_col, 2) << "the cursor sits on the token's first column";
  EXPECT_EQ(EditorCursorRight(w_), 1);
  EXPECT_EQ(Cursor(), 6) << "right over a whole token";
  // Three steps are enough from here, over the token, "b" and "a"; the rest find the text start
  // and do nothing.
  Left(6);
  EXPECT_EQ(EditorCursorLeft(w_), 0) << "at the text start";

  SetUp();
  Open();
  Type(Repeat("abcd ", 10) + "xyz");  // row 1: 50 columns; row 2: "xyz"
  ASSERT_EQ(w_->cursor_row, 1);
  Left(1);  // on 'z', column 2
  EXPECT_EQ(EditorCursorUp(w_), 1);
  EXPECT_EQ(Cursor(), 2) << "the same column on row 1";
  // Although it reports 0, Up on the first row still moves the cursor to the text start, as the
  // next check shows.
  EXPECT_EQ(EditorCursorUp(w_), 0) << "nothing above the text start";
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(EditorCursorDown(w_), 1);
  EXPECT_EQ(Cursor(), 53) << "onto the last row: the text end";
  EXPECT_EQ(EditorCursorDown(w_), 0) << "nothing below the text end";
  EXPECT_EQ(Cursor(), 53);

  // The cursor is at the end, 53. "xyz" starts at 50 and the last "abcd" at 45, hence the stops
  // below.
  word_mode = 1;
  Left(0);
  EXPECT_EQ(EditorCursorLeft(w_), 1);
  EXPECT_EQ(Cursor(), 50) << "by word: the start of the word";
  EXPECT_EQ(EditorCursorLeft(w_), 1);
  EXPECT_EQ(Cursor(), 45) << "by word: over the blank to the previous word";
  EXPECT_EQ(EditorCursorRight(w_), 1);
  EXPECT_EQ(Cursor(), 50);
}

// Down keeps the display column on every row but the text's last, where the
// cursor goes to the text end; in both row modes.
TEST_F(EditorTest, CursorDownKeepsTheColumnUntilTheLastRow) {
  struct Case {
    const char* name;
    int rowsMode;
  } cases[] = {{"two rows", 3}, {"one row", 1}};
  for (const Case& c : cases) {
    SetUp();
    Open(c.rowsMode);
    Type(Repeat("abcd ", 30) + "xyz");  // rows start at 0, 50, 100 and 150
    // Up returns 0 once it is on the first row, and by then it has put the cursor at offset 0, so
    // the loop ends at a known place.
    while (EditorCursorUp(w_)) {
    }
    ASSERT_EQ(Cursor(), 0) << c.name;
    EditorCursorRight(w_);
    EditorCursorRight(w_);
    ASSERT_EQ(w_->cursor_col, 2) << c.name;
    std::vector<int> seen;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(EditorCursorDown(w_), 1) << c.name;
      seen.push_back(Cursor());
    }
    // Column 2 on the rows at 50 and 100 gives 52 and 102. The row at 150 is the last, so the
    // cursor goes to 153 instead of 152.
    EXPECT_EQ(seen, (std::vector<int>{52, 102, 153})) << c.name;
    EXPECT_EQ(EditorCursorDown(w_), 0) << c.name;
    EXPECT_EQ(Cursor(), 153) << c.name;
  }
}

// The mark is set at offset 6 and the cut removes what lies between it and the cursor at 11.
TEST_F(EditorTest, TheMarkCutsTheLastOutput) {
  Open();
  Type("hello ");
  EXPECT_EQ(EditorSetMark(w_), 1);
  Type("world");
  char* start;
  int length;
  EXPECT_EQ(EditorCutMarked(w_), 1);
  EXPECT_EQ(Text(), "hello ");
  EXPECT_EQ(Cursor(), 6);
  // With no mark left the call reports 0, and start and length are not read.
  EXPECT_EQ(TakeMarkedText(w_, &start, &length), 0) << "the mark went with the cut";
}

TEST_F(EditorTest, TokensShowTheirNamesAndArguments) {
  testenv::ErrorSpy spy;
  // The one name in the table, which SetUp cleared. Both SET-PAGE forms, argument 100 and
  // arguments 37 and 2, must find it; the pair 38 and 2 leads to an entry without a name and shows
  // a question mark.
  std::strcpy(page_names[100], "Food");
  // The lead byte tells how many arguments follow the command byte: none for 252, one for 253, two
  // for 254. ACTIVATE-KEY stores its key plus one: 0x2A is row 2, column 10, shown counting from 1
  // as Row3,Col11. An area of 9 shows as 1. Where a name begins with A or C, the marker is a
  // literal of its own, since a hex escape would take those letters as further digits.
  struct Case {
    std::string token;
    std::string text;
  } cases[] = {
      {Bytes({253, 76, 6}), "\x81SWITCH-USER-AREA(6)\x80"},
      {Bytes({253, 76, 9}), "\x81SWITCH-USER-AREA(1)\x80"},
      {Bytes({253, 29, 64}), "\x81SING(Amazing Grace)\x80"},
      {Bytes({253, 29, 77}), "\x81SING(Joy to the World)\x80"},
      {Bytes({253, 29, 100}), "\x81SING(?)\x80"},
      {Bytes({253, 88, 0x2A + 1}), "\x81" "ACTIVATE-KEY(Row3,Col11)\x80"},
      {Bytes({254, 140, 37, 2}), "\x81SET-PAGE(Food)\x80"},
      {Bytes({253, 46, 100}), "\x81SET-PAGE(Food)\x80"},
      {Bytes({254, 141, 38, 2}), "\x81SET-PAGE-TEMPORARY(?)\x80"},
      {Bytes({254, 65, 1, 1}), "\x81IR(DELETED DEVICE,DELETED FUNC.)\x80"},
      {Bytes({253, 78, 5}), "\x81SET-ACTIVITY(?)\x80"},
      {Bytes({252, 58}), "\x81" "CLEAR-DISPLAY\x80"},
      {Bytes({252, 200}), "\x81?\x80"},
      {Bytes({252, 144}), "\x81?\x80"},
  };
  for (const Case& c : cases) {
    char text[TOKEN_TEXT_MAX];
    // The returned length counts both marker bytes.
    EXPECT_EQ(FunctionTokenText(c.token.c_str(), text), static_cast<int>(c.text.size())) << c.text;
    EXPECT_EQ(std::string(text), c.text);
    // Arguments the token lacks are passed as 0. The layout relies on this length agreeing with
    // the text, so both are checked against the same string.
    uint8_t a[3] = {0, 0, 0};
    for (size_t i = 2; i < c.token.size(); i++) a[i - 2] = static_cast<uint8_t>(c.token[i]);
    EXPECT_EQ(TokenDisplayLength(static_cast<uint8_t>(c.token[1]), a[0], a[1], a[2]), static_cast<int>(c.text.size()));
  }
  // A token read from a file (a notebook's text) may name any song: one that is
  // not there shows as unreadable, without a program error.
  EXPECT_FALSE(spy.Saw("num >= 0 && num < NUMSONGS")) << "an unknown song is shown as unreadable";
}

TEST_F(EditorTest, AbbreviationsCountOnlyWithSynthesizerKindZero) {
  // Normalising keeps the length where blanks are closed up: "A. M." becomes "A.M." and one blank,
  // and "p. p. d." gets two. In "Mrs." the period is replaced by a terminator. A leading 0xB0, the
  // soft blank, does not hide the abbreviation.
  struct Case {
    std::string word;
    int synth;
    int normalise;
    int result;
    std::string after;  // the word afterwards, up to its terminator
  } cases[] = {
      {"Mr.", 0, 0, 1, "Mr."},
      {"Smith.", 0, 0, 0, "Smith."},
      {"mr.", 0, 0, 0, "mr."},  // case counts
      {"\xB0Mr.", 0, 0, 1, "\xB0Mr."},
      {"U.S.A.", 0, 0, 1, "U.S.A."},
      {"Mr.", 1, 0, 0, "Mr."},
      {"Mrs.", 0, 1, 1, "Mrs"},         // normalise drops the period
      {"A. M.", 0, 1, 1, "A.M. "},      // a spaced form becomes its closed form
      {"p. p. d.", 0, 1, 1, "p.p.d.  "},
      {"", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    status.set_synth(c.synth);
    // A writable copy, since normalising changes the word in place; the zero fill supplies its
    // terminator.
    char word[32] = {};
    std::memcpy(word, c.word.data(), c.word.size());
    EXPECT_EQ(IsAbbreviation(word, static_cast<int>(c.word.size()), c.normalise), c.result) << c.word;
    EXPECT_EQ(std::string(word), c.after) << c.word;
  }
}

TEST_F(EditorTest, TheSentenceAroundTheCursor) {
  const std::string text = "Hello Mr. Smith. Bye";
  // In the text "Mr." ends at offset 8, "Smith" runs from 10 to 14 with its period at 15, and
  // "Bye" starts at 17. The result leaves out the blanks before a sentence and the mark that ends
  // it.
  struct Case {
    int cursor;
    int synth;
    std::string sentence;
  } cases[] = {
      {12, 0, "Hello Mr. Smith"},  // in Smith: the period after Mr does not end it
      {2, 0, "Hello Mr. Smith"},
      {7, 0, "Hello Mr. Smith"},
      {15, 0, "Hello Mr. Smith"},  // on the final period: not included
      {20, 0, "Bye"},
      {18, 0, "Bye"},
      {12, 1, "Smith"},            // no abbreviations: Mr. ends a sentence
      {2, 1, "Hello Mr"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Must come after SetUp, which resets the whole status.
    status.set_synth(c.synth);
    Open();
    Type(text);
    w_->cursor = w_->begin + c.cursor;
    char* start = nullptr;
    int length = 0;
    ASSERT_EQ(GetSentenceAtCursor(w_, &start, &length), 1) << c.cursor;
    EXPECT_EQ(std::string(start, length), c.sentence) << "cursor " << c.cursor << " synth " << c.synth;
  }
  // Also brings the synthesizer kind back to 0 after the last case.
  SetUp();
  Open();
  char* start;
  int length;
  EXPECT_EQ(GetSentenceAtCursor(w_, &start, &length), 0) << "an empty text has none";
  Type("Stop! Go? Yes");
  // Offset 7 is the "o" of "Go", between an exclamation mark and a question mark, so both must
  // count as sentence ends.
  w_->cursor = w_->begin + 7;
  ASSERT_EQ(GetSentenceAtCursor(w_, &start, &length), 1);
  EXPECT_EQ(std::string(start, length), "Go");
}

// A window that did not come from EditorOpen is refused like a null one, and each call reports 0.
TEST_F(EditorTest, InvalidWindowsDoNothing) {
  EditSTRUCT stray{};
  EXPECT_EQ(EditorInsertChar(&stray, 'a'), 0);
  EXPECT_EQ(EditorDeleteChar(nullptr), 0);
  EXPECT_EQ(EditorClose(&stray), 0);
  // One buffer more than there are slots. The loop needs every slot free, which SetUp sees to, and
  // the windows stay open until the next SetUp clears them.
  char buffers[EDIT_SLOTS + 1][16];
  for (int i = 0; i < EDIT_SLOTS; i++) EXPECT_NE(EditorOpen(buffers[i], 16, 0, 1, 1), nullptr);
  EXPECT_EQ(EditorOpen(buffers[EDIT_SLOTS], 16, 0, 1, 1), nullptr) << "four slots";
}

}  // namespace
