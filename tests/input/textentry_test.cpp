// Text entry: the EditText loop driven by typed keys, the tool chooser's order
// and screens, the tokens INSERT-TOOL builds, and the display text of tokens
// and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "input/keys.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "support/testenv.h"
#include "vocab/pages.h"

namespace {

// Exercises text entry through its global state: keys are queued first, then EditText is called
// and reads them, and the buffer, the result and the globals are compared. The token tests work in
// both directions on the same byte strings, built here from integers: InsertFunctionToken must
// produce them from scripted chooser answers, and MessageDisplayText must turn them back into
// readable names. Tests with a table of cases call SetUp again for a case where leftover editors
// or token state would spoil it. The tool chooser is tested by calling its menu items' handlers
// directly, after SortToolList has put the list in order.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

class TextEntryTest : public ::testing::Test {
 protected:
  // Also called in the middle of tests, once for each table case, so it has to work on a used
  // state as well as a fresh one. It empties the editor slots and drops the pointers into them
  // together, so that neither crnt_edit nor main_edit refers to an editor from the case before.
  void SetUp() override {
    for (EditSTRUCT& s : edit_slots) s = EditSTRUCT{};
    crnt_edit = main_edit = nullptr;
    status = StatusSTRUCT{};
    status.set_sp_com(PAGE_MODE);
    plat::ClearMessages();
    key_queue_index = 0;
    posted_key = pc_key = 0;
    if (pending_msg) BufFree(&pending_msg);
    msg_ptr = nullptr;
    func_code = crnt_char = 0;
    std::memset(func_args, 0, sizeof func_args);
    text_key_read = 0;
    in_text_entry = 0;
    menu_running = 0;
    help_mode = 0;
    word_mode = shift_pending = ctrl_pending = 0;
    std::memset(page_names, 0, sizeof page_names);
    arg_choosers = arg_choosers_default;
  }
  // Puts the default choosers back even after a test that installed the fakes, which would
  // otherwise answer in later tests of the same program.
  void TearDown() override { arg_choosers = arg_choosers_default; }

  // Keys as the keyboard sends them, read by the text-entry loop in order.
  static void Typed(const std::string& text) {
    // The unsigned type keeps a byte above 127 from being sign-extended into a huge character
    // code.
    for (unsigned char c : text) plat::PostMessage(plat::MSG_CHAR, c);
  }
  static void Key(uint32_t vk) { plat::PostMessage(plat::MSG_KEYDOWN, vk); }
};

// ---------------------------------------------------------------------------
// EditText.

TEST_F(TextEntryTest, EditTextEndsOnOkAndRestoresTheTextOnCancel) {
  // The typed characters are queued first, then the backspaces, then the ending key. In the third
  // case "xyz" and one backspace would leave "catxy", but Escape must bring back "cat". The
  // 300-character case does the same for a long text, where a saved copy of limited size would
  // show.
  struct Case {
    const char* name;
    std::string text;
    int max;
    std::string typed;
    int backspaces;
    uint32_t end;
    int result;
    std::string after;
  } cases[] = {
      {"OK keeps the edits", "cat", 20, "s", 0, plat::VK_RETURN, 1, "cats"},
      {"Backspace deletes", "cat", 20, "", 2, plat::VK_RETURN, 1, "c"},
      {"Cancel restores a short text", "cat", 20, "xyz", 1, plat::VK_ESCAPE, 0, "cat"},
      {"Cancel restores a text of 300 characters", std::string(300, 'm'), 400, "more", 5, plat::VK_ESCAPE, 0,
       std::string(300, 'm')},
      {"a full text refuses more", "abcd", 4, "ef", 0, plat::VK_RETURN, 1, "abcd"},
  };
  for (const Case& c : cases) {
    SetUp();
    // One byte more than the limit, for the terminating zero.
    std::vector<char> buffer(c.max + 1, 0);
    std::memcpy(buffer.data(), c.text.data(), c.text.size());
    Typed(c.typed);
    for (int i = 0; i < c.backspaces; i++) Key(plat::VK_BACK);
    Key(c.end);
    int length = -1;
    EXPECT_EQ(EditText(c.max, buffer.data(), &length, 45, "Spell it", "Title", 0), c.result) << c.name;
    EXPECT_EQ(std::string(buffer.data()), c.after) << c.name;
    if (c.result) {
      EXPECT_EQ(length, static_cast<int>(c.after.size())) << c.name;
    }
    EXPECT_EQ(in_text_entry, 0) << c.name;
    for (const EditSTRUCT& s : edit_slots) EXPECT_EQ(s.size, 0) << c.name << ": the entry's editor is closed";
  }
}

// A limit of 5 turns "abcdefgh" into "abcde" before any key is read, and the cut is reported as an
// error. The typed Z is then refused because the text is full. Escape therefore gives back the cut
// text too, not the eight letters passed in.
TEST_F(TextEntryTest, EditTextCutsATextLongerThanItsLimitFirst) {
  for (uint32_t end : {plat::VK_RETURN, plat::VK_ESCAPE}) {
    SetUp();
    testenv::ErrorSpy spy;
    char buffer[16] = "abcdefgh";
    Typed("Z");
    Key(end);
    int length = 0;
    EXPECT_EQ(EditText(5, buffer, &length, 45, "", nullptr, 0), end == plat::VK_RETURN ? 1 : 0);
    EXPECT_TRUE(spy.Saw("x <= maxlen"));
    EXPECT_STREQ(buffer, "abcde") << "cut to the limit; the editor's buffer is full";
    // With five letters and the zero at index 5, index 6 is the first byte that must keep its old
    // value.
    EXPECT_EQ(buffer[6], 'g') << "nothing written past maxLength + 1 bytes";
    if (end == plat::VK_RETURN) {
      EXPECT_EQ(length, 5);
    }
  }
}

// Opens an entry while another editor is current, as a nested prompt does. The null length pointer
// is part of the test: a caller that does not want the length may pass none.
TEST_F(TextEntryTest, EditTextPutsTheCallersEditorBack) {
  char window[64];
  EditSTRUCT* outer = EditorOpen(window, sizeof window, 0, 3, 0);
  crnt_edit = main_edit = outer;
  EditorInsertChar(outer, 'q');
  // Set to 1 so that the check below can tell a restored value from one merely cleared when the
  // entry ended.
  menu_running = 1;
  char buffer[21] = "name";
  Typed("!");
  Key(plat::VK_ESCAPE);
  EXPECT_EQ(EditText(20, buffer, nullptr, 45, "", "", 0), 0);
  EXPECT_EQ(crnt_edit, outer);
  EXPECT_EQ(edit_width, EDIT_WIDTH_LARGE) << "the line width comes back";
  EXPECT_EQ(menu_running, 1);
  EXPECT_STREQ(window, "q");
  EXPECT_EQ(std::string(edit_rows[0], 1), "q") << "the caller's editor is drawn again";
}

// ---------------------------------------------------------------------------
// The tool chooser.

TEST_F(TextEntryTest, ToolsAreSortedByName) {
  SortToolList();
  // A set drops duplicates, so its size equals NUM_TOOLS only if no code occurs twice.
  std::set<int> codes(tool_list, tool_list + NUM_TOOLS);
  EXPECT_EQ(codes.size(), static_cast<size_t>(NUM_TOOLS)) << "every tool once";
  // The A names: blanks for hyphens, ties by the whole name.
  const std::vector<int> first = {88, 91, 18, 24, 38, 37, 39};
  EXPECT_EQ(std::vector<int>(tool_list, tool_list + first.size()), first);
  // The C names, case folded: "Cancel" sorts among the capitals.
  const std::vector<int> c_names = {151, 148, 112, 137, 50, 43, 20, 58, 97, 126, 66, 49, 131};
  auto at = std::find(tool_list, tool_list + NUM_TOOLS, 151);
  // Stops the test if 151 is absent or too near the end, before the comparison would read past the
  // list.
  ASSERT_LE(at + c_names.size(), tool_list + NUM_TOOLS);
  EXPECT_EQ(std::vector<int>(at, at + c_names.size()), c_names);
  // The arrow glyphs come after all others: up 24, down 25, left 142, right 143.
  const std::vector<int> last = {51, 54, 52, 53};
  EXPECT_EQ(std::vector<int>(tool_list + NUM_TOOLS - 4, tool_list + NUM_TOOLS), last);
}

// Each press moves on by 36 tools, and a press on the last page wraps to offset 0. A full page
// counts 39 items, 36 tools and 3 fixed ones, so the 6 items at offset 108 are 3 tools and the
// same fixed ones.
TEST_F(TextEntryTest, MoreItemsPagesThroughTheTools) {
  SortToolList();
  tool_offset = 0;
  const MenuItemSTRUCT& more = tool_menu.items[0];
  EXPECT_EQ(more.key, 0x47);
  struct Step {
    int offset, items;
  } steps[] = {{36, 39}, {72, 39}, {108, 6}, {0, 39}, {36, 39}};
  for (const Step& s : steps) {
    more.handler(MI_SELECT, more.key);
    EXPECT_EQ(tool_offset, s.offset);
    EXPECT_EQ(menuitems, s.items) << "offset " << s.offset;
  }
}

TEST_F(TextEntryTest, AToolKeyChoosesItsTool) {
  SortToolList();
  tool_offset = 36;
  // The index and the key code number the same place differently. Tools lie nine to a row, so row
  // 1, column 2 is 1 * 9 + 2 = 11 after the fixed items, while the key code holds the row in its
  // upper four bits, giving 0x12. With the page at 36, the tool chosen is entry 47 of the list.
  const MenuItemSTRUCT& key = tool_menu.items[TOOL_MENU_FIXED + 11];  // row 1, column 2
  ASSERT_EQ(key.key, (1 << 4) | 2);
  help_mode = 1;
  menu_running = 1;
  tool_choice = 0;
  key.handler(MI_SELECT, key.key);
  EXPECT_EQ(tool_choice, 0) << "help mode explains the tool";
  EXPECT_EQ(menu_running, 1);
  help_mode = 0;
  key.handler(MI_SELECT, key.key);
  EXPECT_EQ(tool_choice, tool_list[36 + 9 + 2]);
  EXPECT_EQ(menu_running, 0);
  // Cancel ends the menu with nothing chosen.
  tool_choice = 0;
  menu_running = 1;
  tool_menu.items[2].handler(MI_SELECT, 0x48);
  EXPECT_EQ(menu_running, 0);
  EXPECT_EQ(tool_choice, 0);
}

// ---------------------------------------------------------------------------
// InsertFunctionToken.

struct Answers {
  // The defaults mean "cancelled". Where 0 is a possible choice the mark is -1; area and page use
  // 0.
  int song = -1, device = -1, function = -1, area = 0, key = -1, activity = -1, page = 0;
  const char* notebook = nullptr;
  std::string titles{};
} answers;

// The entries are matched to the chooser fields by position, so their order must follow
// ArgumentChoosers. The device entry serves two questions: a negative argument asks for the
// device, any other for the function on it. The page entry returns -99 when toolbox is zero, so a
// call with the wrong flag cannot yield the expected bytes.
const ArgumentChoosers kFakeChoosers = {
    [] { return answers.song; },
    [](int device) { return device < 0 ? answers.device : answers.function; },
    [](int text) {
      answers.titles += prompts[text];
      return answers.area;
    },
    [] { return answers.key; },
    [](char* name, const char* title, const char*) {
      answers.titles += title;
      // No notebook name stands for a cancelled choice; the name buffer is then left untouched.
      if (!answers.notebook) return 0;
      std::strcpy(name, answers.notebook);
      return 1;
    },
    [](int text) {
      answers.titles += prompts[text];
      return answers.activity;
    },
    [](int text, int toolbox) {
      answers.titles += prompts[text];
      return toolbox ? answers.page : -99;
    },
};

// The lead byte tells how many argument bytes follow the code: none after 252 (a notebook's name
// follows as text), one after 253, two after 254. Pages and activities are split in base 64 with 1
// added to each part: page 100 is 1 * 64 + 36, stored as 37, 2, and activity 200 is 3 * 64 + 8,
// stored as 9, 4. The added 1 keeps a zero byte, which would end the string, out of the message.
// Key, device and function also gain 1, a song gains 64, and a user area is stored as it is.
TEST_F(TextEntryTest, InsertFunctionTokenEncodesEachArgument) {
  struct Case {
    const char* name;
    int code;
    Answers a;
    // These preset func_args[0], text_key_read and in_text_entry. An argument already present, a
    // stored text before SERIAL-MARKER, or no text entry in progress each leave the window empty.
    int arg0, text_key, entry;
    std::string bytes;
  } cases[] = {
      {"SET-PAGE page 100", 140, {.page = 100}, 0, 0, 1, Bytes({254, 140, 37, 2})},
      {"SET-PAGE-TEMPORARY page 5", 141, {.page = 5}, 0, 0, 1, Bytes({254, 141, 6, 1})},
      {"a cancelled page", 140, {.page = 0}, 0, 0, 1, ""},
      {"SWITCH-USER-AREA 6", 76, {.area = 6}, 0, 0, 1, Bytes({253, 76, 6})},
      {"ACTIVATE-KEY row 2 column 10", 88, {.key = 0x2A}, 0, 0, 1, Bytes({253, 88, 43})},
      {"SING song 3", 29, {.song = 3}, 0, 0, 1, Bytes({253, 29, 67})},
      {"a cancelled song", 29, {.song = -1}, 0, 0, 1, ""},
      {"IR device 2 function 7", 65, {.device = 2, .function = 7}, 0, 0, 1, Bytes({254, 65, 3, 8})},
      {"IR with an argument present", 65, {.device = 2, .function = 7}, 9, 0, 1, ""},
      {"SET-ACTIVITY 200", 139, {.activity = 200}, 0, 0, 1, Bytes({254, 139, 9, 4})},
      {"OPEN-NOTEBOOK with its name", 125, {.notebook = "Diary"}, 0, 0, 1, Bytes({252, 125}) + "(Diary)"},
      {"SPEAK-NOTEBOOK cancelled", 127, {}, 0, 0, 1, ""},
      {"SERIAL-MARKER", 120, {}, 0, 0, 1, Bytes({252, 120})},
      {"SERIAL-MARKER after a stored text runs instead", 120, {}, 0, 1, 1, ""},
      {"a plain code", 58, {}, 0, 0, 1, Bytes({252, 58})},
      {"no code", 0, {}, 0, 0, 1, ""},
      {"outside text entry nothing goes in", 58, {}, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    char window[64];
    crnt_edit = EditorOpen(window, sizeof window, 0, 1, 1);
    answers = c.a;
    arg_choosers = kFakeChoosers;
    func_code = c.code;
    func_args[0] = static_cast<uint8_t>(c.arg0);
    text_key_read = static_cast<uint8_t>(c.text_key);
    in_text_entry = c.entry;
    char token[5] = {};
    InsertFunctionToken(token);
    EXPECT_EQ(std::string(window), c.bytes) << c.name;
  }
  // The choosers are asked with their device texts.
  SetUp();
  char window[64];
  crnt_edit = EditorOpen(window, sizeof window, 0, 1, 1);
  in_text_entry = 1;
  // Fresh answers cancel every chooser and empty the collected titles, so the final comparison
  // sees just the questions asked by the five codes below, in that order.
  answers = Answers{};
  arg_choosers = kFakeChoosers;
  for (int code : {76, 139, 140, 125, 127}) {
    func_code = code;
    char token[5] = {};
    InsertFunctionToken(token);
  }
  EXPECT_EQ(answers.titles,
            "Select the User Area to Switch to.Choose the activity to insertChoose the page to go to."
            "Select the Notebook to OpenSelect the Notebook to Speak");
}

// ---------------------------------------------------------------------------
// Display texts.

TEST_F(TextEntryTest, MessageDisplayTextInThreeStyles) {
  testenv::ErrorSpy spy;
  std::strcpy(page_names[100], "Food");
  const std::string clear = Bytes({252, 58});
  // Here max counts characters without the terminating zero: 20 allows "The quick brown f" plus
  // three dots. Arguments are decoded back, so key byte 43 becomes 0x2A, row 2 and column 10,
  // shown counted from one. Some literals are split because a hex escape would otherwise take a
  // following C or b as another digit.
  struct Case {
    std::string message;
    int max, style;
    std::string text;
  } cases[] = {
      {clear, 40, 0, "\x81" "CLEAR-DISPLAY\x80"},
      {clear, 40, 1, " CLEAR-DISPLAY "},
      {clear, 40, 2, "<CLEAR-DISPLAY>"},
      {"Hi" + Bytes({254, 140, 37, 2}), 40, 2, "Hi<SET-PAGE(Food)>"},
      {Bytes({253, 88, 43}), 40, 1, " ACTIVATE-KEY(Row3,Col11) "},
      {Bytes({253, 76, 6}), 40, 0, "\x81SWITCH-USER-AREA(6)\x80"},
      {Bytes({253, 29, 90}), 40, 2, "<SING(?)>"},
      {"a" + Bytes({250}) + "b", 40, 0, "a\xFA" "b"},
      {"a" + Bytes({250}) + "b", 40, 1, "a NULL b"},
      {"a" + Bytes({250}) + "b", 40, 2, "a<NULL>b"},
      {"", 40, 2, "<EMPTY>"},
      {"\r", 40, 2, "<RETURN>"},
      {" ", 40, 1, "<SPACE>"},
      {"  ", 40, 1, "  "},
      {"The quick brown fox jumps over", 20, 2, "The quick brown f..."},
      {"exactly twenty chars", 20, 2, "exactly twenty chars"},
      {"ab" + clear, 10, 2, "ab<CLEA..."},
      {"ab" + Bytes({254}), 40, 2, "ab"},  // a token cut short ends the message
  };
  for (const Case& c : cases) {
    // Decoding a message uses these same globals, so they get nonzero values first; a version that
    // only cleared them afterwards would fail the checks below.
    func_code = 7;
    crnt_char = 'k';
    func_args[0] = 3;
    char out[64];
    // The filler makes a missing terminating zero visible as trailing Qs.
    std::memset(out, 'Q', sizeof out);
    MessageDisplayText(c.message.c_str(), c.max, out, c.style);
    EXPECT_EQ(std::string(out), c.text) << testing::PrintToString(c.message) << " style " << c.style;
    EXPECT_EQ(func_code, 7) << "the token state comes back";
    EXPECT_EQ(crnt_char, 'k');
    EXPECT_EQ(func_args[0], 3);
  }
  // A song number no song has (a token from a file) shows as unreadable, no program error.
  EXPECT_TRUE(spy.reports().empty());
}

// Unlike max above, size includes the terminating zero: the 16 characters of the full label fit in
// 17. With 10 the name is cut but the closing mark is kept, giving 9 characters.
TEST_F(TextEntryTest, FunctionTokenLabelFitsItsRoom) {
  std::strcpy(page_names[100], "Food");
  struct Case {
    int size;
    std::string text;
  } cases[] = {
      {40, "<SET-PAGE(Food)>"},
      {17, "<SET-PAGE(Food)>"},
      {15, "<SET-PAGE(Food"},  // too little room: no closing parenthesis or mark
      {10, "<SET-PAG>"},       // no room for the argument
      {3, "<>"},
  };
  for (const Case& c : cases) {
    func_code = 140;
    // Page 100 again, (37 - 1) + (2 - 1) * 64, this time given through the globals instead of a
    // message.
    func_args[0] = 37;
    func_args[1] = 2;
    char out[64];
    int n = FunctionTokenLabel(out, c.size, STYLE_ANGLES);
    EXPECT_EQ(std::string(out), c.text) << c.size;
    EXPECT_EQ(n, static_cast<int>(c.text.size()));
  }
}

}  // namespace
