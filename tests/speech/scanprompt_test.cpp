// What an auditory prompt says, from fixture states of the vocabulary, the
// screen and the scan cursor; and how the prompt paces the scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "access/access.h"
#include "access/scan.h"
#include "input/decode.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "speech/speech.h"
#include "speech_fixture.h"
#include "support/overlay.h"
#include "support/testenv.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

namespace {

// Returns the first entry of the qwerty table whose code matches, or -1 if there is none. A
// negative shifted matches anything; a caller must pass it when several keys share one code, as
// with QWERTY_FUNCTION and 52 below. Callers hand the result straight to Touch, so the code asked
// for has to be in the table.
int QwertyIndex(int code, int shifted = -1) {
  for (int i = 0; i < N_QWRTY_KEYS; i++)
    if (qwerty[i].code == code && (shifted < 0 || qwerty[i].shifted == shifted)) return i;
  return -1;
}

// Builds the two-byte token that messages carry for a function: byte 252, then the code, so
// Tok(45) is 252, 45. The braces make a string of these two characters; with parentheses it would
// be a count and a fill character.
std::string Tok(int code) { return std::string{static_cast<char>(252), static_cast<char>(code)}; }

// Passes key and text with explicit lengths, so a key may hold zero bytes, as {0, 0x21} does. A
// failed ASSERT_EQ returns from this helper only; the calling test is marked failed but runs on.
void Store(int area, const std::vector<uint8_t>& key, const std::string& text, const char* label = nullptr) {
  ASSERT_EQ(StoreMessage(area, key.data(), static_cast<int>(key.size()), text.data(), static_cast<int>(text.size()),
                         nullptr, label, 0, 0, nullptr, 0),
            DB_OK);
}

// A 5 x 9 layout in icon communication mode with the factory overlay (row 0
// the activity row), nothing scanned, no prompt running.
class ScanPromptTest : public ::testing::Test {
 protected:
  // Also called by hand between the cases of the table test, so it has to put back every global
  // that a case may have changed.
  void SetUp() override {
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(1, 0);
    // Comes before the status setters so that the values chosen below are the ones that stand.
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_aud_prompts(1);
    status.set_get_activity(0);
    status.set_prompt_by_label(0);
    testenv::FactoryOverlay();
    // Taken after the setters because it is a copy: a later change to status does not reach
    // scan_settings, which is why Scanning sets the technique in both.
    scan_settings = status;
    menu_running = qwerty_mode = 0;
    wp_shown = 0;
    shift_pending = 0;
    dyn_act = -1;
    icon_seq = IconSeqSTRUCT{};
    seq_len = 0;
    seq_state = SEQ_EMPTY;
    prompt_state = 0;
    scan_prompt_due = 0;
    // With five rows, 0 to 4, Group(5, 0) addresses the place just past the last row, which is how
    // a case reaches the message window.
    num_rows = 5;
    num_cols = 9;
    scan_state = SCAN_IDLE;
    crnt_technique = &keyboard_technique;
  }
  // The scan globals outlive the fixture object, so they are put back here for whatever test runs
  // next. FreeDatabase pairs with the InitDatabase in SetUp.
  void TearDown() override {
    crnt_technique = &keyboard_technique;
    scan_settings = StatusSTRUCT{};
    scan_state = SCAN_IDLE;
    FreeDatabase();
  }

  // The scan highlight on a row (a column with columns set) or on one key.
  static void Scanning(int state, int row, int col, bool columns = false) {
    // Puts the scan into a given state directly, without running any timer or switch input. The
    // direction decides whether row or col names the highlighted group: Group(0, 4) with columns
    // set is column 5, while Group(2, 0) without it is row 3.
    status.set_technique(TECH_1SWITCH);
    scan_settings.set_technique(TECH_1SWITCH);
    scan_settings.set_scan_direction(columns ? DIR_COL_ROW : DIR_ROW_COL);
    crnt_technique = &technique_table[T0];
    scan_state = state;
    scan_row = row;
    scan_col = col;
  }
  static void Group(int row, int col, bool columns = false) { Scanning(SCAN_GROUPS, row, col, columns); }
  static void Item(int row, int col) { Scanning(SCAN_ITEMS, row, col); }
  // A first touch of a key with direct selection.
  static void Touch(int location) { RequestKeyPrompt(location >> 4, location & 15); }

  // Activity 7 "Zoo" (prompt as given), current, three rows long.
  static void ZooActivity(const char* prompt = "") {
    ASSERT_GT(CreateActivity("", "Zoo", prompt, 1, 0, 7, 0, -1), 0);
    // Gives the activity its three rows, so that frame 2 exists and is spoken as "row 3". Frame 0
    // is spoken by the name alone.
    ASSERT_EQ(WriteActivityHeader(7, 1, 0, 3, "", "Zoo", prompt, 0), 1);
    status.set_act_id(7);
    status.set_act_frame(0);
  }
};

// The state is a function, not a value, so that its changes are made after the fixture has been
// reset for that case and not while the table is being built.
struct Case {
  const char* what;
  std::function<void()> state;
  std::string said;
};

// Each case sets up its globals and then compares the whole text, so the trailing and doubled
// blanks in the expected strings count. The comma expressions in the lambdas run from left to
// right.
TEST_F(ScanPromptTest, TextsFromWhatTheHighlightShows) {
  const std::string kLongText(300, 'w');
  const Case cases[] = {
      // Rows and columns.
      {"a row without a stored prompt", [] { Group(2, 0); }, "row 3"},
      {"a row's stored prompt", [] { Group(2, 0), Store(SPELL_AREA, {'$', 0x20}, "things to eat"); }, "things to eat"},
      {"a column on the 5 x 9 layout: its prompt lives on row 1",
       [] { Group(0, 4, true), Store(SPELL_AREA, {'$', 0x14}, "colours"); }, "colours"},
      {"a column without a prompt", [] { Group(0, 4, true); }, "column 5"},
      {"the message window as a row", [] { Group(5, 0); }, "speak display "},
      {"the message window touched", [] { Touch(KEY_DISPLAY); }, "speak display "},
      {"a page's row prompt",
       [] {
         // The key of a page's row prompt begins with the page number split into six low bits and
         // the rest: 70 gives 6 and 1. The last byte has the row in its high half, so row 1 is
         // 0x10.
         status.set_sp_com(PAGE_MODE), status.set_page(70), Group(1, 0);
         Store(PAGE_AREA, {70 & 63, 70 >> 6, 0xF0, 0x10}, "greetings");
       },
       "greetings"},
      {"a page's row without a prompt", [] { status.set_sp_com(PAGE_MODE), status.set_page(70), Group(3, 0); },
       "row 4"},

      // The activity row as a group.
      {"the activity row with the selector up", [] { status.set_get_activity(1), Group(0, 0); }, "Activity Row"},
      {"the current activity by name", [] { ZooActivity(), Group(0, 0); }, "Activity Zoo"},
      {"the current activity's row", [] { ZooActivity(), status.set_act_frame(2), Group(0, 0); },
       "Activity Zoo, row 3"},
      {"the current activity's prompt", [] { ZooActivity("animals"), Group(0, 0); }, "animals"},
      {"no current activity", [] { status.set_act_id(99), Group(0, 0); }, "Activity Row"},

      // Keys of the overlay.
      {"a key's message is cut at a TEXT-MARKER",
       [] { Store(PCT_AREA, {5}, "hello" + Tok(FUNC_TEXT_MARKER) + "shown only"), Touch(0x15); }, "hello"},
      {"a SPEECH-MARKER ends the shown-only text",
       [] { Store(PCT_AREA, {5}, "a" + Tok(FUNC_TEXT_MARKER) + "b" + Tok(FUNC_SPEECH_MARKER) + "c"), Touch(0x15); },
       "ac"},
      {"a SERIAL-MARKER span is left out",
       [] {
         // Both markers and the text between them go, and what stands on either side is joined:
         // "hi " and "there".
         Store(PCT_AREA, {5}, "hi " + Tok(FUNC_SERIAL_MARKER) + "ATZ" + Tok(FUNC_SERIAL_MARKER) + "there");
         Touch(0x15);
       },
       "hi there"},
      {"a PROMPT-MARKER's text wins",
       [] {
         // Only the text between the two markers is said; "out loud" before them and "more" after
         // them are both dropped.
         Store(PCT_AREA, {5}, "out loud" + Tok(FUNC_PROMPT_MARKER) + "quietly" + Tok(FUNC_PROMPT_MARKER) + "more");
         Touch(0x15);
       },
       "quietly"},
      {"a one-character message by its name", [] { Store(PCT_AREA, {5}, "?"), Touch(0x15); }, "question mark "},
      {"a message of one token", [] { Store(PCT_AREA, {5}, Tok(FUNC_SPEAK_DISPLAY)), Touch(0x15); },
       "SPEAK DISPLAY"},
      {"a message of tokens only", [] { Store(PCT_AREA, {5}, Tok(FUNC_SPEAK_DISPLAY) + Tok(45)), Touch(0x15); },
       "macro "},
      {"an icon with nothing to complete by its name", [] { std::strcpy(icontab[5].name, "ICON_12"), Touch(0x15); },
       "ICON  1 2"},
      {"icon names by label", [] { status.set_prompt_by_label(1), Store(PCT_AREA, {5}, "hi"), Touch(0x15); },
       "ICON  5"},
      {"a letter key's text",
       [] { keytab[0x21].func = KEY_FN_LETTER, Store(SPELL_AREA, {0, 0x21}, "b"), Touch(0x21); }, "b"},
      {"an arrow key", [] { keytab[0x21].func = FUNC_CURSOR_UP, Touch(0x21); }, "up  "},
      {"a down arrow key", [] { keytab[0x21].func = FUNC_CURSOR_DOWN, Touch(0x21); }, "down "},
      {"a function key", [] { keytab[0x21].func = 2, Touch(0x21); }, "DIC TIONARY MENU"},
      {"a function key by its label",
       [] { keytab[0x21].func = 2, std::strcpy(keytab[0x21].label, "Words"), status.set_prompt_by_label(1), Touch(0x21); },
       "Words"},
      {"a scanned key", [] { Store(PCT_AREA, {6}, "six"), Item(1, 6); }, "six"},

      // Activity keys.
      {"a key of the current activity row",
       [] { ZooActivity(), WriteActivityKey(7, 0, 2, "lion", "", "Big cat", 0, 0, nullptr), Touch(0x02); }, "lion"},
      {"the same by label",
       [] {
         // Row 0, key 2 of activity 7 is location 0x02. The message "lion" is what the case above
         // says; with prompting by label on, "Big cat" takes its place.
         ZooActivity(), WriteActivityKey(7, 0, 2, "lion", "", "Big cat", 0, 0, nullptr);
         status.set_prompt_by_label(1), Touch(0x02);
       },
       "Big cat"},
      {"an empty activity key", [] { ZooActivity(), Touch(0x03); }, "empty "},
      {"a tool key of the selector",
       [] {
         status.set_get_activity(1), Store(ACT_AREA, {'L', 1}, "tools here", "Tools");
         Touch(0x01);
       },
       "tools here"},
      {"the tool key by label",
       [] {
         // The message and the label differ only in their first letter, so the capital in the
         // expected "Tools" shows that the label was used.
         status.set_get_activity(1), status.set_prompt_by_label(1), Store(ACT_AREA, {'L', 1}, "tools", "Tools");
         Touch(0x01);
       },
       "Tools"},

      // Pages.
      {"a page key", [] { status.set_sp_com(PAGE_MODE), status.set_page(70), WritePageKey(70, 0x12, "bye", "", "", 0, 0), Touch(0x12); },
       "bye"},
      {"an empty page key", [] { status.set_sp_com(PAGE_MODE), status.set_page(70), Touch(0x12); }, "empty "},
      {"a page key of tokens only", [] {
         // Two tokens and no text give "macro ", as for an icon's message; a single token is said
         // by its own name instead.
         status.set_sp_com(PAGE_MODE), status.set_page(70);
         WritePageKey(70, 0x12, (Tok(45) + Tok(46)).c_str(), "", "", 0, 0), Touch(0x12);
       },
       "macro "},

      // The QWERTY page and the prediction strip.
      {"a QWERTY letter", [] { qwerty_mode = 1, Touch(QwertyIndex('q')); }, "q"},
      {"a shifted QWERTY letter", [] { qwerty_mode = 1, shift_pending = 1, Touch(QwertyIndex('q')); }, "Q"},
      {"a shifted QWERTY digit", [] { qwerty_mode = 1, shift_pending = 1, Touch(QwertyIndex('3')); },
       "number sign "},
      {"a QWERTY function key", [] { qwerty_mode = 1, Touch(QwertyIndex(QWERTY_FUNCTION, 52)); }, "left "},
      {"a predicted word", [] { wp_shown = 1, std::strcpy(wp_slots[2].text, "because"), Touch(KEY_PRED_FIRST + 2); },
       "because"},

      // Stored texts reach the engine as words.
      {"engine commands in a stored prompt are defused",
       [] { Group(2, 0), Store(SPELL_AREA, {'$', 0x20}, "[:index mark 04]go\von"); }, " :index mark 04 go on"},
      {"a long message is cut", [&] { Store(PCT_AREA, {5}, kLongText), Touch(0x15); }, std::string(253, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so each round tears down first. The last case is
    // left for the framework's own TearDown, which keeps InitDatabase and FreeDatabase in pairs.
    TearDown();
    SetUp();
    c.state();
    EXPECT_EQ(ScanPromptText(), c.said);
  }
}

// The carriage return is tried both as a QWERTY key and as a message of one character, and must
// get the same name either way.
TEST_F(ScanPromptTest, CharacterNames) {
  qwerty_mode = 1;
  Touch(QwertyIndex(' '));
  EXPECT_EQ(ScanPromptText(), "space ");
  Touch(QwertyIndex(13));
  EXPECT_EQ(ScanPromptText(), "return ");
  EXPECT_EQ(SpokenPartOfMessage("["), "left square bracket ");
  EXPECT_EQ(SpokenPartOfMessage("\x1B"), "computer escape ");
  EXPECT_EQ(SpokenPartOfMessage("\r"), "return ");
}

// The separators "_", "-" and "/" each become a blank and each digit gets a blank before it.
// "ICON_12" therefore has two blanks before the 1: one from the underscore, one from the digit.
TEST_F(ScanPromptTest, IconNamesReadAsWords) {
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"ICON_12", "ICON  1 2"}, {"A-B/C_D", "A B C D"}, {"LONGNAME9", "LONGNAME"}, {"R2D2", "R 2D 2"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::snprintf(icontab[40].name, sizeof icontab[40].name, "%s", c.name);
    EXPECT_EQ(SpokenIconName(40), c.said) << c.name;
  }
  // N_ICONTAB is one past the last valid index, and must give an empty text.
  EXPECT_EQ(SpokenIconName(N_ICONTAB), "");
}

TEST_F(ScanPromptTest, TheSelectorKeyOfAnActivitySaysItsPrompt) {
  ASSERT_GT(CreateActivity("", "Zoo", "animals", 1, 0, 7, 0, -1), 0);
  ASSERT_GT(CreateActivity("", "Farm", "", 1, 0, 8, 0, -1), 0);
  // The row table has to be rebuilt after the activities are created and before
  // GetActivityForRowKey is asked about them.
  RebuildActivityRowTable();
  act_sel_first = 0;
  status.set_get_activity(1);
  int zoo = -1, farm = -1;
  // The keys are looked up because their place in the row is not fixed here. Tool keys are
  // skipped, as they stand for no activity.
  for (int k = 0; k < 9; k++) {
    if (bIsActTool(k)) continue;
    int id = GetActivityForRowKey(k);
    if (id == 7) zoo = k;
    if (id == 8) farm = k;
  }
  // Stops the test before a key that was not found, still -1, could be passed to Touch.
  ASSERT_GE(zoo, 0);
  ASSERT_GE(farm, 0);
  Touch(zoo);
  EXPECT_EQ(ScanPromptText(), "animals");
  Touch(farm);
  EXPECT_EQ(ScanPromptText(), "Farm") << "without a prompt its name";
}

TEST_F(ScanPromptTest, NothingIsSaidWhileAMenuRuns) {
  // This highlight would say "row 3" by itself, so the empty text can only come from the running
  // menu.
  Group(2, 0);
  menu_running = 1;
  EXPECT_EQ(ScanPromptText(), "");
  menu_running = 0;
}

// The prompt spoken through the speech worker (a fake engine).
class SpokenPromptTest : public speechtest::SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    InitDatabase(1);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_aud_prompts(1);
    testenv::FactoryOverlay();
    scan_settings = status;
    crnt_technique = &keyboard_technique;
    menu_running = qwerty_mode = 0;
    wp_shown = 0;
    icon_seq = IconSeqSTRUCT{};
    seq_len = 0;
    seq_state = SEQ_EMPTY;
    prompt_state = 0;
    // The message belongs to the key at row 1, column 5, the one most of these tests request.
    Store(PCT_AREA, {5}, "hello");
  }
  void TearDown() override {
    scan_settings = StatusSTRUCT{};
    FreeDatabase();
    SpeechTest::TearDown();
  }
};

TEST_F(SpokenPromptTest, TheFirstTouchIsSpokenInThePromptVoiceUntilItsEndMark) {
  RequestKeyPrompt(1, 5);
  // The request only marks the prompt as due; nothing is spoken until SpeakScanPrompt is called.
  // The test clears the mark and makes that call itself.
  ASSERT_EQ(scan_prompt_due, 1);
  scan_prompt_due = 0;
  SpeakScanPrompt();
  EXPECT_EQ(prompt_state, 3);
  std::string calls = Calls();
  EXPECT_NE(calls.find(speechtest::kHarryPrefix), std::string::npos) << calls;
  EXPECT_NE(calls.find("HELLO"), std::string::npos) << calls;
  EXPECT_NE(calls.find(speechtest::kEndPrompt), std::string::npos) << calls;
  // Index mark 4 reports the end of the prompt. Until it arrives prompt_state stays at 3, even
  // though all the text has been handed over.
  OnSpeechIndexMark(4);
  EXPECT_EQ(prompt_state, 0);
}

TEST_F(SpokenPromptTest, ANewPromptCutsTheRunningOneShort) {
  RequestKeyPrompt(1, 5);
  SpeakScanPrompt();
  ASSERT_EQ(prompt_state, 3);
  // Drops the first prompt's calls, so that entry 0 below is the first thing the second prompt
  // does: the reset has to come before the new text.
  engine_.calls.clear();
  RequestKeyPrompt(1, 6);
  SpeakScanPrompt();
  ASSERT_FALSE(engine_.calls.empty());
  EXPECT_EQ(engine_.calls[0].first, "<reset>");
  // No message is stored for this key, so its icon name is spoken.
  EXPECT_NE(Calls().find("ICON  6"), std::string::npos) << Calls();
}

TEST_F(SpokenPromptTest, NothingToSayOrNoRoomLetsTheScanGoOn) {
  // A menu is running.
  menu_running = 1;
  RequestKeyPrompt(1, 5);
  SpeakScanPrompt();
  EXPECT_TRUE(engine_.calls.empty());
  // The state must stay 0 when nothing is spoken, since no end mark would come to clear it.
  EXPECT_EQ(prompt_state, 0);
  menu_running = 0;
  // No large pool block is free.
  std::vector<char*> held;
  while (bBuf8kAvailable()) held.push_back(BufAlloc(99, BUF8K_SIZE));
  SpeakScanPrompt();
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_EQ(prompt_state, 0);
  // BufFree takes the address of the pointer, hence the reference. The blocks go back so that
  // later tests find the pool filled.
  for (char*& b : held) BufFree(&b);
}

TEST_F(SpokenPromptTest, AStopFromTheTimerThreadIsCarriedOutOnTheGuiThread) {
  RequestKeyPrompt(1, 5);
  SpeakScanPrompt();
  ASSERT_EQ(prompt_state, 3);
  // Empties the queue so that the message taken below is the one posted by the stop.
  plat::ClearMessages();
  engine_.calls.clear();
  // The join makes sure the call from the other thread has finished before its effects are
  // checked.
  std::thread([] { StopScanPrompt(); }).join();
  EXPECT_TRUE(engine_.calls.empty()) << "speech is left alone off its thread";
  plat::Message m;
  ASSERT_TRUE(plat::TakeMessage(m, false));
  EXPECT_EQ(m.msg, plat::MSG_STOP_SCAN_PROMPT);
  // The same function, now called on the test's own thread, does the actual work: it resets the
  // engine and clears prompt_state.
  StopScanPrompt();
  EXPECT_EQ(prompt_state, 0);
  ASSERT_FALSE(engine_.calls.empty());
  EXPECT_EQ(engine_.calls[0].first, "<reset>");
  engine_.calls.clear();
  StopScanPrompt();
  EXPECT_TRUE(engine_.calls.empty()) << "with no prompt running speech is not stopped";
}

}  // namespace
