// The command executor: the class table, token arguments and their ranges, the
// system lock, the CTRL and SHIFT variants, the output markers, PROMPT-MARKER,
// HELP, WAIT-ANY-KEY, SETUP-KEY and the cursor codes under word prediction.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "access/access.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/pages.h"
#include "wordpred/wordpred.h"

namespace {

// Commands work on globals, so the fixture puts those the tests depend on into a known state
// before each test. Beeps are observed through the platform transcript, written to a temporary
// data root.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    // The timers were just freed, so a handle kept from an earlier test must not be used again.
    msg_timer = -1;
    msg_rows = {};
    status = StatusSTRUCT{};
    scan_settings = StatusSTRUCT{};
    func_code = crnt_char = 0;
    std::memset(func_args, 0, sizeof func_args);
    // A value that no test runs as a code, so "ret_func was not stored" can be told apart from a
    // stored 0.
    ret_func = kUntouched;
    ctrl_pending = shift_pending = 0;
    speak_output = display_output = serial_out_active = 0;
    pending_msg = msg_ptr = nullptr;
    test_mode = 0;
    qwerty_mode = menu_running = 0;
    key_queue_index = 0;
    posted_key = pc_key = 0;
    scan_rearm = 0;
    word_mode = 0;
    // -1 means that no return is armed. 0 would not do, since it stands for a return to icon mode.
    temp_page_pending = -1;
    plat::OpenTranscript(root_.Host("transcript.txt"));
  }
  void TearDown() override {
    plat::CloseTranscript();
    // pending_msg owns the buffer and msg_ptr only points into it, so one is freed and the other
    // just cleared.
    if (pending_msg) BufFree(&pending_msg);
    msg_ptr = nullptr;
    // A slot with a size is open. The slots are closed before the two pointers are dropped, and
    // while text_, which one test hands to an editor, still exists.
    for (EditSTRUCT& slot : edit_slots)
      if (slot.size) EditorClose(&slot);
    crnt_edit = main_edit = nullptr;
  }

  // Runs code with its argument bytes as a token would carry them.
  static int Run(int code, int interactive = 1, int arg0 = 0, int arg1 = 0) {
    // Arguments are cut to one byte each and the rest of func_args is zeroed, so nothing is left
    // over from an earlier run. With interactive 0 the code runs as if called by another command.
    func_code = code;
    std::memset(func_args, 0, sizeof func_args);
    func_args[0] = static_cast<uint8_t>(arg0);
    func_args[1] = static_cast<uint8_t>(arg1);
    return ExecuteFunction(interactive);
  }
  // Beeps since the last call.
  int Beeps() {
    // The transcript is closed before it is read and then opened again, so each call counts only
    // what came after the previous one. Tests also call this and ignore the result, to discard
    // earlier beeps.
    plat::CloseTranscript();
    std::string t = root_.Read("transcript.txt");
    plat::OpenTranscript(root_.Host("transcript.txt"));
    int n = 0;
    for (size_t p = 0; (p = t.find("beep\n", p)) != std::string::npos; p += 5) n++;
    return n;
  }
  // Overwrites pending_msg without freeing it, so a test that calls this twice must free the first
  // message, or have had it consumed, in between. The extra byte holds the terminator that stops a
  // scan of the message.
  static void Pending(const std::string& bytes) {
    pending_msg = BufAlloc(1, static_cast<int>(bytes.size()) + 1);
    std::memcpy(pending_msg, bytes.data(), bytes.size());
    pending_msg[bytes.size()] = 0;
    msg_ptr = pending_msg;
  }

  static constexpr int kUntouched = -7;
  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
  char text_[256] = {};
};

// ---------------------------------------------------------------------------
// The tables.

TEST(FunctionTables, ClassTableIsTheGoldenOne) {
  // Codes whose name in the table is "UNKNOWN". The second loop checks this both ways: these have
  // that name and no other code does.
  const std::set<int> unknown = {0,   1,   3,   4,   6,   8,   9,   13,  16,  17,  26,  27,  31,
                                 32,  92,  100, 104, 105, 106, 107, 108, 109, 110, 111, 113, 119,
                                 121, 134, 135, 136, 142, 143, 145, 146};
  // These count as functions although their name is "UNKNOWN", so a name alone does not decide the
  // class.
  const std::set<int> valid_without_name = {26, 134, 142, 143, 145, 146};
  for (int b = 0; b < 256; b++) {
    int expected = 0;
    if (b == 0 || b == 32 || b == 176 || b == 13) expected |= CLASS_BLANK;
    bool named = b < N_FUNCTIONS && !unknown.count(b);
    // FUNC_ACTIVITY is the opposite exception: it has a name but is not classed as a function.
    if ((named && b != FUNC_ACTIVITY) || valid_without_name.count(b)) expected |= CLASS_ISFUNC;
    if (b >= 252) expected |= CLASS_TOKEN;
    // strchr also matches the terminator of its string, so without the test on b byte 0 would be
    // expected as punctuation. Byte 13 is both blank and punctuation.
    if (std::strchr("\r!,.:;?", b) && b) expected |= CLASS_PUNCT;
    EXPECT_EQ(func_class[b], expected) << "byte " << b;
  }
  for (int c = 0; c < N_FUNCTIONS; c++)
    EXPECT_EQ(std::string(func_names[c]) == "UNKNOWN", unknown.count(c) == 1) << "code " << c;
}

TEST(FunctionTables, NamesThatAreNotPlainWords) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {2, "DIC-TIONARY-MENU"},  {39, "AUDITORY-PROMPTS-ON/OFF"}, {51, "\x18"},        {52, "\x8E\x8F"},
      {53, "\x8F\x90"},         {54, "\x19"},                    {112, "Cancel"},     {133, "GOTO-PICTOLEX"},
      {139, "SET-ACTIVITY"},    {140, "SET-PAGE"},               {144, "ACTIVITY"},   {151, "CALCU-LATOR"},
  };
  // Compared byte for byte, as some names hold byte values above or below the letters and others a
  // hyphen inside a word.
  for (const Case& c : cases) EXPECT_STREQ(func_names[c.code], c.name) << c.code;
}

// ---------------------------------------------------------------------------
// Token arguments.

TEST(TokenArguments, DecodeByCode) {
  // Wide arguments hold six low bits and the rest, each plus one: {32, 63} gives (62 << 6) | 31 =
  // 3999. The parts are joined by OR, so for {255, 255} the shared bit 7 counts once and the
  // result is 16382, not 16510. Bytes left out of a row are zero.
  struct Case {
    int code;
    uint8_t args[3];
    int page, activity;
  } cases[] = {
      {FUNC_SET_PAGE_WIDE, {5, 2}, 68, -1},               // ((2 - 1) << 6) | (5 - 1)
      {FUNC_SET_PAGE_TEMPORARY_WIDE, {1, 1}, 0, -1},
      {FUNC_SET_PAGE_WIDE, {32, 63}, 3999, -1},
      {FUNC_SET_PAGE_WIDE, {0, 2}, -1, -1},               // a zero byte is no argument
      {FUNC_SET_PAGE, {5, 2}, 5, -1},                     // one byte, taken as stored
      {FUNC_SET_PAGE_TEMPORARY, {200}, 200, -1},
      {FUNC_SET_PAGE, {0}, -1, -1},
      {FUNC_SET_ACTIVITY, {1}, -1, 0},                    // activity + 1
      {FUNC_SET_ACTIVITY, {0}, -1, -1},
      {FUNC_SET_ACTIVITY_WIDE, {5, 2}, -1, 68},
      {FUNC_SET_ACTIVITY_WIDE, {255, 255}, -1, 16382},    // 254 << 6 | 254: not yet range-checked
      {FUNC_OK, {5, 2}, -1, -1},
  };
  for (const Case& c : cases) {
    // Each code fills at most one of the two results; the other decoder must answer -1. The unary
    // plus prints the bytes as numbers, not characters.
    EXPECT_EQ(TokenPageNumber(c.code, c.args), c.page) << c.code << " {" << +c.args[0] << "," << +c.args[1] << "}";
    EXPECT_EQ(TokenActivityId(c.code, c.args), c.activity) << c.code;
  }
  // Songs are stored from 64 upwards, so 77 is song 13. A key location is stored plus one, so 43
  // is location 42.
  const uint8_t song[1] = {64}, last_song[1] = {77}, key[1] = {43};
  EXPECT_EQ(TokenSongIndex(song), 0);
  EXPECT_EQ(TokenSongIndex(last_song), 13);
  EXPECT_EQ(TokenKeyLocation(key), 42);
}

TEST(TokenArguments, WideNumbersRoundTripWithoutZeroBytes) {
  uint8_t args[2];
  // 100 is 1 * 64 + 36; each part is stored plus one, giving 37 and 2.
  EncodeWideNumber(100, args);
  EXPECT_EQ(args[0], 37);
  EXPECT_EQ(args[1], 2);
  for (int n = 0; n < 4000; n++) {
    EncodeWideNumber(n, args);
    // The plus one is there for this: a zero byte is read as a missing argument, so neither half
    // may ever be zero.
    ASSERT_NE(args[0], 0);
    ASSERT_NE(args[1], 0);
    ASSERT_EQ(DecodeWideNumber(args), n);
  }
}

TEST_F(CommandsTest, StoredArgumentsOutOfRangeBeepAndDoNothing) {
  status.set_page(7);
  // A key location is the row in the high four bits and the column in the low four, stored plus
  // one. {1, 64} decodes to 63 << 6 = 4032, beyond the last page, 3999.
  struct Case {
    int code, arg0, arg1;
  } cases[] = {
      {FUNC_SET_PAGE_WIDE, 255, 255},            // 16382
      {FUNC_SET_PAGE_WIDE, 1, 1},                // page 0
      {FUNC_SET_PAGE_TEMPORARY_WIDE, 1, 64},     // 4032
      {FUNC_SET_PAGE_TEMPORARY, 0, 0},           // cut short
      {FUNC_SET_ACTIVITY_WIDE, 255, 255},
      {FUNC_SET_ACTIVITY_WIDE, 1, 64},           // 4032
      {FUNC_SET_ACTIVITY, 0, 0},                 // -1
      {FUNC_SWITCH_USER_AREA, 0, 0},
      {FUNC_SWITCH_USER_AREA, 7, 0},
      {FUNC_SWITCH_USER_AREA, 255, 0},
      {FUNC_ACTIVATE_KEY, 0, 0},                 // location -1
      {FUNC_ACTIVATE_KEY, 0x70 + 1, 0},          // row 7
      {FUNC_ACTIVATE_KEY, 0x0C + 1, 0},          // column 12
      {FUNC_ACTIVATE_KEY, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " {" << c.arg0 << "," << c.arg1 << "}");
    // Discards beeps from the previous row, so that exactly one is counted for this one.
    Beeps();
    Run(c.code, 1, c.arg0, c.arg1);
    EXPECT_EQ(Beeps(), 1);
    // The user area code is left out because this test makes no demand on its arguments after a
    // refusal.
    if (c.code != FUNC_SWITCH_USER_AREA) {
      EXPECT_EQ(func_args[0] | func_args[1], 0) << "the arguments are consumed";
    }
    EXPECT_EQ(status.page(), 7);
    EXPECT_EQ(temp_page_pending, -1) << "no return is armed";
  }
  // In range: no beep from the executor (the switch saves the old area first).
  InitDatabase(1);
  // Together with the refused 0 and 7 above, this fixes the valid areas at 1 to 6.
  for (int area = 1; area <= 6; area++) {
    Run(FUNC_SWITCH_USER_AREA, 1, area);
    EXPECT_EQ(Beeps(), 0) << area;
  }
}

TEST_F(CommandsTest, PageAndActivityCodesHandBackOnlyAsTheirRowsSay) {
  // The page step returns without storing ret_func; SET-ACTIVITY stores it.
  Run(FUNC_SET_PAGE_WIDE, 1, 5, 2);
  EXPECT_EQ(ret_func, kUntouched);
  status.set_sp_com(COMM_MODE);
  Run(FUNC_SET_PAGE_TEMPORARY, 1, 9);
  EXPECT_EQ(ret_func, kUntouched);
  EXPECT_EQ(temp_page_pending, 0) << "from icon mode the return is to icon mode";
  status.set_sp_com(PAGE_MODE);
  status.set_page(12);
  Run(FUNC_SET_PAGE_TEMPORARY_WIDE, 1, 5, 2);
  // The stored page is the one being left, 12, not the target: {5, 2} asks for page 68.
  EXPECT_EQ(temp_page_pending, 12);
  Run(FUNC_SET_ACTIVITY_WIDE, 1, 5, 2);
  EXPECT_EQ(ret_func, FUNC_SET_ACTIVITY_WIDE);
}

// ---------------------------------------------------------------------------
// The system lock.

const int kLockList[] = {12, 114, 18, 19, 2,  20, 24, 11, 7,  10, 5,  14, 115, 71, 72,
                         73, 74,  75, 79, 64, 49, 62, 59, 60, 15, 66, 77, 84, 25};

// Three conditions must hold together: the lock is on, the toolbox page is set and the mode is not
// icon mode (COMM_MODE). The rows that let a code through each break just one of them.
TEST_F(CommandsTest, SystemLockRefusesItsCodesOnlyOnTheToolboxPageOutsideIconMode) {
  struct Case {
    int lock, mode, page;
    bool refused;
  } cases[] = {
      {1, PAGE_MODE, TOOLBOX_PAGE, true},  {1, SPELL_MODE, TOOLBOX_PAGE, true},
      {1, COMM_MODE, TOOLBOX_PAGE, false}, {1, PAGE_MODE, 4, false},
      {0, PAGE_MODE, TOOLBOX_PAGE, false},
  };
  for (const Case& c : cases) {
    for (int code : kLockList) {
      SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " code " << code);
      // Rebuilt for every code, because one that was let through may have changed the page, the
      // mode or the lock itself.
      status = StatusSTRUCT{};
      status.set_system_lock(c.lock);
      status.set_sp_com(c.mode);
      status.set_page(c.page);
      ret_func = kUntouched;
      Beeps();
      // A code that is let through may open its menu or box: leave it at once.
      for (int i = 0; i < 3; i++) {
        // Posted before the run, since a menu or box opened by the code takes its keys inside that
        // call. Three pairs allow for boxes that follow one another.
        plat::PostMessage(plat::MSG_KEYDOWN, plat::VK_ESCAPE);
        plat::PostMessage(plat::MSG_KEYDOWN, plat::VK_RETURN);
      }
      // The return value is the code whether or not it was refused; only ret_func and the beep
      // show the difference.
      EXPECT_EQ(Run(code, 1), code);
      // Keys that no menu used would otherwise reach the next code in the list.
      plat::ClearMessages();
      EXPECT_EQ(ret_func, c.refused ? kUntouched : code);
      // Beeps are checked only for refusals, as a code that runs may beep for reasons of its own.
      if (c.refused) {
        EXPECT_EQ(Beeps(), 1) << "the lock message";
      }
    }
  }
}

TEST_F(CommandsTest, SystemLockIsSilentForACommandCalledByAnother) {
  status.set_system_lock(1);
  status.set_sp_com(PAGE_MODE);
  status.set_page(TOOLBOX_PAGE);
  // With CTRL pending, OUTPUT-MENU would switch output off and use up the CTRL. Both staying at 1
  // therefore proves that the code was refused, although no beep says so.
  ctrl_pending = 1;
  status.set_output_on(1);
  Run(FUNC_OUTPUT_MENU, 0);
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(status.output_on(), 1) << "not run";
  EXPECT_EQ(ctrl_pending, 1);
  // A code outside the list runs.
  Run(FUNC_SHIFT, 1);
  EXPECT_EQ(shift_pending, 1);
  EXPECT_EQ(ret_func, FUNC_SHIFT);
}

// ---------------------------------------------------------------------------
// Modifiers, settings bits and markers.

TEST_F(CommandsTest, CtrlAndShiftVariants) {
  // Each row gives the state before and after one code. In the first, CTRL with SERIAL-ON raises
  // serial_out_active while the output_on setting stays 0, and the command returns without storing
  // ret_func.
  struct Case {
    int ctrl, shift, code;
    int output_before;
    // MAINT-MENU uses up the modifiers only when both are pending; a lone CTRL or SHIFT is still
    // pending afterwards.
    int ctrl_after, shift_after, output_after, serial_after;
    bool stores_ret;
  } cases[] = {
      // CTRL + SERIAL-ON/OFF: serial echo for this message only, setting kept.
      {1, 0, FUNC_SERIAL_ON, 0, 0, 0, 0, 1, false},
      {1, 0, FUNC_SERIAL_OFF, 1, 0, 0, 1, 0, false},
      {0, 0, FUNC_SERIAL_ON, 0, 0, 0, 1, 0, true},
      {0, 0, FUNC_SERIAL_OFF, 1, 0, 0, 0, 0, true},
      // CTRL + OUTPUT-MENU switches serial output off instead of the menu.
      {1, 0, FUNC_OUTPUT_MENU, 1, 0, 0, 0, 0, true},
      {0, 0, FUNC_OUTPUT_MENU, 1, 0, 0, 1, 0, true},
      // CTRL + SHIFT + MAINT-MENU opens the debugging menu and uses both.
      {1, 1, FUNC_MAINT_MENU, 0, 0, 0, 0, 0, true},
      {1, 0, FUNC_MAINT_MENU, 0, 1, 0, 0, 0, true},
      {0, 1, FUNC_MAINT_MENU, 0, 0, 1, 0, 0, true},
      // SHIFT and CTRL invert; CAPS-LOCK drops SHIFT.
      {0, 0, FUNC_SHIFT, 0, 0, 1, 0, 0, true},
      {0, 1, FUNC_SHIFT, 0, 0, 0, 0, 0, true},
      {1, 0, FUNC_CTRL, 0, 0, 0, 0, 0, true},
      {0, 1, FUNC_CAPS_LOCK, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    ctrl_pending = static_cast<uint8_t>(c.ctrl);
    shift_pending = static_cast<uint8_t>(c.shift);
    status.set_output_on(c.output_before);
    // Earlier rows may have switched the echo on, which would hide a row that fails to set it.
    serial_out_active = 0;
    ret_func = kUntouched;
    // A menu that opens (the maintenance or the debugging menu) is closed by
    // the Cancel token of a message.
    bool opens = (c.code == FUNC_OUTPUT_MENU && !c.ctrl) || c.code == FUNC_MAINT_MENU;
    if (opens) Pending(std::string{static_cast<char>(TK_LEAD), static_cast<char>(FUNC_CANCEL)});
    Run(c.code);
    // For the codes that open a menu this shows that the Cancel token was consumed and its buffer
    // released; for the others no message was set.
    EXPECT_EQ(nullptr, pending_msg);
    EXPECT_EQ(ctrl_pending, c.ctrl_after);
    EXPECT_EQ(shift_pending, c.shift_after);
    EXPECT_EQ(status.output_on(), c.output_after);
    EXPECT_EQ(serial_out_active, c.serial_after);
    EXPECT_EQ(ret_func, c.stores_ret ? c.code : kUntouched);
  }
}

TEST_F(CommandsTest, SettingBitsSetClearAndInvert) {
  struct Case {
    int code;
    // Member pointers let each row name the getter and setter of its own setting, so one loop
    // serves them all.
    int (StatusSTRUCT::*get)() const;
    void (StatusSTRUCT::*set)(int);
    int before, after;
  } cases[] = {
      {FUNC_AUDITORY_PROMPTS_ON, &StatusSTRUCT::aud_prompts, &StatusSTRUCT::set_aud_prompts, 0, 1},
      {FUNC_AUDITORY_PROMPTS_OFF, &StatusSTRUCT::aud_prompts, &StatusSTRUCT::set_aud_prompts, 1, 0},
      {FUNC_AUDITORY_PROMPTS_ON_OFF, &StatusSTRUCT::aud_prompts, &StatusSTRUCT::set_aud_prompts, 1, 0},
      {FUNC_AUDITORY_PROMPTS_ON_OFF, &StatusSTRUCT::aud_prompts, &StatusSTRUCT::set_aud_prompts, 0, 1},
      {FUNC_BEEP_ON, &StatusSTRUCT::activation_beep, &StatusSTRUCT::set_activation_beep, 0, 1},
      {FUNC_BEEP_OFF, &StatusSTRUCT::activation_beep, &StatusSTRUCT::set_activation_beep, 1, 0},
      {FUNC_BEEP_ON_OFF, &StatusSTRUCT::activation_beep, &StatusSTRUCT::set_activation_beep, 0, 1},
      {FUNC_CAPS_LOCK, &StatusSTRUCT::caps_lock, &StatusSTRUCT::set_caps_lock, 1, 0},
  };
  for (const Case& c : cases) {
    (status.*c.set)(c.before);
    Run(c.code);
    EXPECT_EQ((status.*c.get)(), c.after) << "code " << c.code << " from " << c.before;
  }
}

TEST_F(CommandsTest, BacklightStepsWithinItsRangeAndMarksTheSettings) {
  CGlobalSetting& b = *global_settings[GS_BRIGHTNESS];
  // The value stays within 0 to 6: a step up from 6 or down from 0 changes nothing.
  struct Case {
    int code, before, after;
  } cases[] = {
      {FUNC_BACKLIGHT_UP, 3, 4}, {FUNC_BACKLIGHT_DOWN, 3, 2}, {FUNC_BACKLIGHT_UP, 6, 6}, {FUNC_BACKLIGHT_DOWN, 0, 0},
  };
  for (const Case& c : cases) {
    b.SetValue(c.before, 0);
    // Cleared after SetValue, so that only the command itself can mark the settings as changed.
    settings_dirty = 0;
    Run(c.code);
    EXPECT_EQ(b.value, c.after) << c.code << " from " << c.before;
    // A step that stops at a limit must leave the settings unmarked.
    EXPECT_EQ(settings_dirty, c.before != c.after);
  }
}

TEST_F(CommandsTest, OutputMarkersSetTheOutputFlags) {
  struct Case {
    int code, speech_on, output_on;
    int speak, display, serial;
  } cases[] = {
      {FUNC_TEXT_MARKER, 1, 1, 0, 1, 1},        {FUNC_TEXT_MARKER, 1, 0, 0, 1, 0},
      {FUNC_SPEECH_MARKER, 1, 1, 1, 0, 0},      {FUNC_SPEECH_MARKER, 0, 1, 0, 0, 0},
      {FUNC_TEXT_SPEECH_MARKER, 1, 1, 1, 1, 1}, {FUNC_TEXT_SPEECH_MARKER, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    status.set_speech_on(c.speech_on);
    status.set_output_on(c.output_on);
    // 7 is neither result, so a flag that a marker forgets to write shows up. Speech also needs
    // speech_on and serial needs output_on: SPEECH-MARKER with speech_on 0 writes 0 to all three.
    speak_output = display_output = serial_out_active = 7;
    ret_func = kUntouched;
    Run(c.code);
    EXPECT_EQ(speak_output, c.speak) << "case " << (&c - cases);
    EXPECT_EQ(display_output, c.display) << "case " << (&c - cases);
    EXPECT_EQ(serial_out_active, c.serial) << "case " << (&c - cases);
    EXPECT_EQ(ret_func, kUntouched) << "markers return at once";
  }
}

TEST_F(CommandsTest, CodesWithoutAFunctionAreHandedBack) {
  // Named codes such as 112 and 144 are mixed with unnamed ones such as 0 and 1. All are both
  // returned and stored in ret_func.
  for (int code : {0, 1, 13, 42, 69, 70, 100, 107, 112, 115, 136, 144, 150, 151 + 1, 200}) {
    ret_func = kUntouched;
    EXPECT_EQ(Run(code), code);
    EXPECT_EQ(ret_func, code);
  }
  // SETUP-KEY run by another command, and the menus the random-keys test
  // must not open, are handed back too.
  Run(FUNC_SETUP_KEY, 0);
  EXPECT_EQ(ret_func, FUNC_SETUP_KEY);
}

// ---------------------------------------------------------------------------
// PROMPT-MARKER.

TEST_F(CommandsTest, PromptMarkerSkipsToTheNextTokenAndNeverPastTheEnd) {
  // "say hi" is 6 bytes. The closing marker adds its own 2, so output goes on at 8; any other
  // token stops the skip at 6, on its lead byte, so that it still runs. The literals are split
  // before "B" because B is a hex digit and would be read as part of the escape.
  struct Case {
    std::string after_marker;  // the message after the opening marker
    int stop;                  // where the output goes on, from there
  } cases[] = {
      {"say hi\xFC\x7B" "B", 8},          // the closing marker is stepped over
      {"say hi\xFC\x3A" "B", 6},          // another token is run
      {"\xFC\x7B" "B", 2},
      {"no closing marker", 17},          // stops on the terminator
      {"", 0},
  };
  for (const Case& c : cases) {
    Pending(c.after_marker);
    Run(FUNC_PROMPT_MARKER);
    EXPECT_EQ(msg_ptr - pending_msg, c.stop) << testing::PrintToString(c.after_marker);
    // Pending takes a new buffer on each round, so this one has to be given back first.
    BufFree(&pending_msg);
    msg_ptr = nullptr;
  }
  // Outside a message it does nothing.
  Run(FUNC_PROMPT_MARKER);
  EXPECT_EQ(msg_ptr, nullptr);
}

TEST_F(CommandsTest, OutputLeavesTheTextBetweenPromptMarkersOut) {
  status.set_small_text(1);
  CreateMessageWindow();
  ASSERT_NE(main_edit, nullptr);
  // Without a closing marker everything after the opening one is left out, so only "A" appears.
  // Two markers in a row enclose nothing, and "C" is shown.
  struct Case {
    std::string message, shown;
  } cases[] = {
      {"A\xFC\x7B" "the prompt\xFC\x7B" "B", "AB"},
      {"A\xFC\x7B" "no end", "A"},
      {"\xFC\x7B\xFC\x7B" "C", "C"},
  };
  for (const Case& c : cases) {
    EditorClear(main_edit);
    // An unclosed prompt or an output marker in one message must not affect what the next one
    // shows.
    ResetOutputFlags();
    char* m = BufAlloc(1, 64);
    ASSERT_NE(m, nullptr);
    // The copy includes the terminator, while the length passed to OutputMessage leaves it out.
    std::memcpy(m, c.message.c_str(), c.message.size() + 1);
    OutputMessage(m, static_cast<int>(c.message.size()), 1);
    EXPECT_EQ(std::string(main_edit->begin), c.shown) << testing::PrintToString(c.message);
  }
}

// ---------------------------------------------------------------------------
// HELP, WAIT-ANY-KEY and SETUP-KEY.

TEST_F(CommandsTest, HelpOnACharacterDropsTheMessageAndBeeps) {
  // The next item is a plain character, not a function token, so there is nothing to give help on.
  Pending("xyz");
  Run(FUNC_HELP);
  EXPECT_EQ(pending_msg, nullptr);
  EXPECT_EQ(msg_ptr, nullptr);
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(CommandsTest, HelpOnGotoToolboxRunsIt) {
  Pending("\xFC\x95");
  Run(FUNC_HELP);
  // ret_func holds the toolbox code rather than HELP, which shows that the command itself was run.
  EXPECT_EQ(ret_func, FUNC_GOTO_TOOLBOX);
  EXPECT_EQ(Beeps(), 0);
  // HELP again ends without help.
  BufFree(&pending_msg);
  Pending("\xFC\x16");
  EXPECT_EQ(Run(FUNC_HELP), FUNC_HELP);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(CommandsTest, WaitAnyKeyWaitsOnlyInsideAMessageAndDiscardsTheKey) {
  // One key serves both halves: the first run must leave it queued, and the second finds it there
  // and ends its wait at once.
  PostKey(0x21, 1);
  Run(FUNC_WAIT_ANY_KEY);
  EXPECT_EQ(KeysWaiting(), 1) << "outside a message nothing is read";
  Pending("rest");
  scan_rearm = 0;
  Run(FUNC_WAIT_ANY_KEY);
  EXPECT_EQ(KeysWaiting(), 0) << "the key that ended the wait is gone";
  EXPECT_EQ(scan_rearm, 1);
  EXPECT_EQ(wait_any_key_active, 0);
}

TEST_F(CommandsTest, SetupKeyRefusesWhatItCannotEdit) {
  // Unlike the codes in kLockList, SETUP-KEY is refused by the lock even in icon mode and away
  // from the toolbox page, as the first row shows. The other refusals come only after the key has
  // been read.
  struct Case {
    int lock, mode, page, qwerty;
    int key_read, beeps;
  } cases[] = {
      {1, COMM_MODE, 5, 0, 0, 1},             // the lock: nothing is read
      {0, PAGE_MODE, TOOLBOX_PAGE, 0, 1, 1},  // the toolbox page
      {0, PAGE_MODE, 5, 1, 1, 1},             // the QWERTY keyboard
      {0, PAGE_MODE, 5, 0, 1, 1},             // a page key: the page editor, which beeps at a page that is gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // The locked row leaves its key in the queue, which would upset the count for the row after
    // it.
    FlushKeys();
    status.set_system_lock(c.lock);
    status.set_sp_com(c.mode);
    status.set_page(c.page);
    qwerty_mode = c.qwerty;
    PostKey(0x12, 1);
    Beeps();
    Run(FUNC_SETUP_KEY, 1);
    EXPECT_EQ(KeysWaiting(), 1 - c.key_read);
    EXPECT_EQ(Beeps(), c.beeps);
    // The running flag must be down again after every kind of refusal.
    EXPECT_EQ(setup_key_running, 0);
  }
}

// ---------------------------------------------------------------------------
// Cursor codes and CLEAR-DISPLAY.

TEST_F(CommandsTest, CursorCodeThatDoesNotMoveUnderWordPredictionIsHandedBack) {
  std::strcpy(text_, "one two");
  EditSTRUCT* w = EditorOpen(text_, sizeof text_, EDIT_MODE_EXISTING, 0, 1);
  ASSERT_NE(w, nullptr);
  crnt_edit = w;
  // At the start of the text CURSOR-LEFT has nowhere to go, which is the case under test.
  w->cursor = w->begin;
  RedrawEditor(w);
  status.set_wp_on(1);
  // Set beforehand, so that the 0 checked below must come from the command that did not move.
  wp_word_changed = 1;
  EXPECT_EQ(Run(FUNC_CURSOR_LEFT), FUNC_CURSOR_LEFT);
  EXPECT_EQ(ret_func, kUntouched);
  EXPECT_EQ(wp_word_changed, 0);
  // A move counts.
  Run(FUNC_CURSOR_RIGHT);
  EXPECT_EQ(ret_func, FUNC_CURSOR_RIGHT);
  EXPECT_EQ(wp_word_changed, 1);
  // Without word prediction the code is stored even when nothing moved.
  status.set_wp_on(0);
  w->cursor = w->begin;
  RedrawEditor(w);
  // Still holds CURSOR-RIGHT from the move above, so it is reset to make the next store visible.
  ret_func = kUntouched;
  Run(FUNC_CURSOR_LEFT);
  EXPECT_EQ(ret_func, FUNC_CURSOR_LEFT);
}

TEST_F(CommandsTest, ClearDisplayEmptiesTheMessageWindow) {
  CreateMessageWindow();
  ASSERT_NE(main_edit, nullptr);
  for (const char* p = "hello there"; *p; p++) EditorInsertChar(main_edit, *p);
  ASSERT_STREQ(main_edit->begin, "hello there");
  Run(FUNC_CLEAR_DISPLAY);
  EXPECT_STREQ(main_edit->begin, "");
  EXPECT_EQ(main_edit->cursor, main_edit->begin);
  // Both ends of the delayed range go to the start of the first row, leaving it empty, so that it
  // no longer covers text that has been removed.
  EXPECT_EQ(delayed_sent, main_edit->row1_start);
  EXPECT_EQ(delayed_end, main_edit->row1_start);
}

// Every command clears the message lines and stops their timer.
TEST_F(CommandsTest, ACommandClearsTheMessageLines) {
  ShowMessage(0, 0, "SOMETHING");
  // The timer has to be running first, or finding it at 0 afterwards would prove nothing.
  ASSERT_GT(GetTimerRemaining(msg_timer), 0);
  Run(FUNC_BEEP_ON);
  EXPECT_EQ(msg_rows.shown[0], 0);
  EXPECT_EQ(GetTimerRemaining(msg_timer), 0);
}

}  // namespace
