// The command executor: the function codes' names and classes, the argument
// forms of message tokens, and ExecuteFunction with the commands it runs
// itself (system lock, CTRL and SHIFT variants, markers, HELP, WAIT-ANY-KEY,
// SETUP-KEY).
#include "runtime/commands.h"

#include <cstring>

#include "access/access.h"
#include "applets/calculator.h"
#include "applets/help.h"
#include "applets/notebook.h"
#include "comm/comm.h"
#include "input/decode.h"
#include "input/keys.h"
#include "menus/devicemenus.h"
#include "menus/editor.h"
#include "menus/msglines.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/saving.h"
#include "runtime/status.h"
#include "screen/gauges.h"
#include "screen/lcd.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// A value of 0 means the decoder read a character instead of a token, which is how Help() tells
// the two apart. Commands that read further tokens overwrite it.
int func_code = 0;
// Argument bytes of the current token, at most three. Stored arguments are never 0, so a 0 here
// means absent or already used, and the Token decoders turn it into -1.
uint8_t func_args[3];
int crnt_char = 0;
// Written only at the end of ExecuteFunction. The cases that return early leave the value of an
// earlier command here, so it must not be read as the code that ran last.
int ret_func = 0;
int setup_key_running = 0;
int wait_any_key_active = 0;

// The position in the table is the code, so an entry may be replaced but not inserted or removed.
// Names are not unique: 78 and 139 are both SET-ACTIVITY, 46 and 140 both SET-PAGE, because the
// wide forms share the label of the short ones.
const char* const func_names[N_FUNCTIONS] = {
    "UNKNOWN", "UNKNOWN", "DIC-TIONARY-MENU", "UNKNOWN", "UNKNOWN",                   // 0-4
    "OUTPUT-MENU", "UNKNOWN", "SELECTION-TECHNIQUE-MENU", "UNKNOWN", "UNKNOWN",       // 5-9
    "SPEECH-MENU", "FEEDBACK-MENU", "REVIEW-VOCAB-MENU", "UNKNOWN",                   // 10-13
    "TRANSFER-MEMORY-MENU", "SWAP-CORE-KEYS", "UNKNOWN", "UNKNOWN",                   // 14-17
    "ASSIGN-CORE-KEYS", "SWAP-PAGE-KEYS", "CHOOSE-OVERLAY-MENU", "MAINT-MENU",        // 18-21
    "HELP", "SCAN-WORD-LIST", "AUDITORY-PROMPT-MENU", "WORD-PREDICT-MENU",            // 22-25
    "UNKNOWN", "UNKNOWN", "WAIT-ANY-KEY", "SING", "ONLINE-MANUAL", "UNKNOWN",         // 26-31
    "UNKNOWN", "EAR-VOLUME-DOWN", "EAR-VOLUME-UP", "SPEAKER-VOLUME-DOWN",             // 32-35
    "SPEAKER-VOLUME-UP", "AUDITORY-PROMPTS-ON", "AUDITORY-PROMPTS-OFF",               // 36-38
    "AUDITORY-PROMPTS-ON/OFF", "SPEECH-ON", "SPEECH-OFF", "ACTIVITY-KEY",             // 39-42
    "CHOOSE-ACTIVITY", "MORE-ITEMS", "OK", "SET-PAGE", "BACKLIGHT-INTENSITY-UP",      // 43-47
    "BACKLIGHT-INTENSITY-DOWN", "CREATE-PAGE", "CHARACTER-WORD",                      // 48-50
    "\x18", "\x8E\x8F", "\x8F\x90", "\x19",                                           // 51-54 arrows
    "DELETE-CHARACTER", "DELETE-WORD", "DELETE-LAST-SELECTION", "CLEAR-DISPLAY",      // 55-58
    "MODIFY-PAGE", "MODIFY-ACTIVITY", "SET-PAGE-TEMPORARY", "PAGE-MENU", "PLURAL",    // 59-63
    "IR-SETUP-MENU", "IR", "CREATE-ACTIVITY", "SERIAL-ON", "SERIAL-OFF",              // 64-68
    "SERIAL-ON-OFF", "BUILD-WORD-PREDICT", "EDIT-CORE", "SETTINGS-MENU",              // 69-72
    "SETTINGS-1", "SETTINGS-2", "SETTINGS-3", "SWITCH-USER-AREA", "DELETE-PAGE",      // 73-77
    "SET-ACTIVITY", "ERASE-CORE", "SPEECH-ON-OFF", "SPEAK-LAST-SELECTION",            // 78-81
    "SPEAK-DISPLAY", "SPEAK-SENTENCE", "DYNAMIC-ACTIVITY-MENU", "BEEP-ON",            // 82-85
    "BEEP-OFF", "BEEP-ON-OFF", "ACTIVATE-KEY", "SAVE-CHANGES", "LESSON-PLAN",         // 86-90
    "ASSIGN-ACTIVITY-KEYS", "UNKNOWN", "SPEAK-ALL", "ICON-TUTOR", "SPEAK-WORD",       // 91-95
    "DISABLE-HEADPTR", "CLOCK-MENU", "SPEAK-TIME", "SPEAK-DATE", "UNKNOWN",           // 96-100
    "SETUP-KEY", "INSERT-TIME", "INSERT-DATE",                                        // 101-103
    "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN",      // 104-110
    "UNKNOWN", "Cancel", "UNKNOWN", "STORE-CORE", "INSERT-TOOL", "TEXT-MARKER",       // 111-116
    "SPEECH-MARKER", "TEXT-SPEECH-MARKER", "UNKNOWN", "SERIAL-MARKER", "UNKNOWN",     // 117-121
    "PRINT-NOTEBOOK", "PROMPT-MARKER", "NOTEBOOK-MENU", "OPEN-NOTEBOOK",              // 122-125
    "CLOSE-NOTEBOOK", "SPEAK-NOTEBOOK", "SAVE-NOTEBOOK", "SPEAK-NEXT-SENTENCE",       // 126-129
    "SHIFT", "CTRL", "GOTO-SPELL", "GOTO-PICTOLEX", "UNKNOWN", "UNKNOWN", "UNKNOWN",  // 130-136
    "CAPS-LOCK", "DELETE-ICON", "SET-ACTIVITY", "SET-PAGE", "SET-PAGE-TEMPORARY",     // 137-141
    "UNKNOWN", "UNKNOWN", "ACTIVITY", "UNKNOWN", "UNKNOWN", "POWER-OFF", "CALL",      // 142-148
    "GOTO-TOOLBOX", "MP3-PLAYBACK", "CALCU-LATOR",                                    // 149-151
};

// Blank 1, valid code 2, token lead 4, sentence punctuation 8.
const uint8_t func_class[256] = {
    1, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2,  2, 2, 9, 2, 2,   // 0-15
    0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0, 2, 2, 2, 0,   // 16-31
    1, 10, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 10, 2, 10, 2,  // 32-47
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 10, 10, 2, 2, 2, 10,  // 48-63
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  2, 2, 2, 2, 2,   // 64-79
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  2, 0, 2, 2, 2,   // 80-95
    2, 2, 2, 2, 0, 2, 2, 2, 0, 0, 0,  0, 0, 0, 0, 0,   // 96-111
    2, 0, 2, 2, 2, 2, 2, 0, 2, 0, 2,  2, 2, 2, 2, 2,   // 112-127
    2, 2, 2, 2, 2, 2, 2, 0, 0, 2, 2,  2, 2, 2, 2, 2,   // 128-143
    0, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0,  0, 0, 0, 0, 0,   // 144-159
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,   // 160-175
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,   // 176-191
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,   // 192-207
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,   // 208-223
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,   // 224-239
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 4, 4, 4, 4,   // 240-255
};

// ---------------------------------------------------------------------------
// Argument forms and their ranges.

int DecodeWideNumber(const uint8_t* args) {
  // Both bytes are stored plus 1 to keep 0 out of the message text. Bytes 5 and 3 give (2 << 6) |
  // 4 = 132.
  if (!args[0] || !args[1]) return -1;
  return ((args[1] - 1) << 6) | (args[0] - 1);
}

// Inverse of DecodeWideNumber: 132 becomes 4 + 1 = 5 and 2 + 1 = 3, and the highest page, 3999,
// becomes 32 and 63. From 16320 on the second byte wraps to 0, which would end the message text
// early, so callers must stay below that.
void EncodeWideNumber(int number, uint8_t* args) {
  args[0] = static_cast<uint8_t>((number & 0x3F) + 1);
  args[1] = static_cast<uint8_t>((number >> 6) + 1);
}

// The one-byte forms hold the page itself, not page + 1, and so reach pages 1 to 255; higher pages
// need the wide codes. The result still has to pass bValidPage.
int TokenPageNumber(int code, const uint8_t* args) {
  switch (code) {
    case FUNC_SET_PAGE:
    case FUNC_SET_PAGE_TEMPORARY: return args[0] ? args[0] : -1;
    case FUNC_SET_PAGE_WIDE:
    case FUNC_SET_PAGE_TEMPORARY_WIDE: return DecodeWideNumber(args);
    default: return -1;
  }
}

// Activities start at 0, so the one-byte form is shifted by one: byte 1 is activity 0 and byte 255
// is activity 254. Pages are stored without this shift.
int TokenActivityId(int code, const uint8_t* args) {
  switch (code) {
    case FUNC_SET_ACTIVITY: return args[0] ? args[0] - 1 : -1;
    case FUNC_SET_ACTIVITY_WIDE: return DecodeWideNumber(args);
    default: return -1;
  }
}

// Bytes below 64 give negative results, and byte 63 gives the same -1 as a missing argument, so a
// caller has to refuse every negative index.
int TokenSongIndex(const uint8_t* args) { return args[0] ? args[0] - 64 : -1; }

// Byte 108 gives location 107, which is 0x6B: row 6, column 11, the last valid key.
int TokenKeyLocation(const uint8_t* args) { return args[0] ? args[0] - 1 : -1; }

int bValidPage(int page) { return page >= 1 && page < 4000; }
int bValidActivity(int id) { return id >= 0 && id < 4000; }
// Checking the row and column separately matters because the valid numbers have gaps: 0x0B is the
// last key of row 0, 0x0C to 0x0F are refused, and 0x10 starts row 1. The sign test comes first so
// that -1 from a decoder fails.
int bValidKeyLocation(int location) { return location >= 0 && (location >> 4) < 7 && (location & 0x0F) < 12; }
int bValidUserArea(int area) { return area >= 1 && area <= 6; }

// ---------------------------------------------------------------------------
// The executor.

namespace {

// Codes refused on the toolbox page while the system lock is on.
constexpr uint8_t kSystemLockList[] = {12, 114, 18, 19, 2,  20, 24, 11, 7,  10, 5,  14, 115, 71, 72,
                                       73, 74,  75, 79, 64, 49, 62, 59, 60, 15, 66, 77, 84, 25};

// Keeps the random test from reaching memory transfer, the maintenance menus and power off;
// ExecuteFunction silently ignores those three codes while it runs.
bool bRandomTestRunning() { return test_mode == TEST_MODE_RANDOM; }

// The modifiers a command consumed: both one-shots cleared as asked, lamps redrawn.
void ConsumeModifiers(int ctrl, int shift) {
  // A 0 argument leaves that modifier pending: CTRL with OUTPUT-MENU passes (1, 0), so a pending
  // SHIFT survives for the next key.
  if (ctrl) ctrl_pending = 0;
  if (shift) shift_pending = 0;
  RedrawModifierLamps();
}

// Clears just the two bytes that page and activity tokens can use; func_args[2] keeps its value.
void ClearFirstArgs() {
  func_args[0] = 0;
  func_args[1] = 0;
}

// The page step of SET-PAGE and SET-PAGE-TEMPORARY; the temporary form first
// remembers where to return to. A page out of range only beeps.
void GoToTokenPage(int code, bool temporary) {
  // The page is decoded before the arguments are wiped, and they are wiped before the range check,
  // so a refused page leaves no stale bytes behind either.
  int page = TokenPageNumber(code, func_args);
  ClearFirstArgs();
  if (!bValidPage(page)) {
    ErrorBeep(0);
    return;
  }
  // Must run before GoToPage, while status still describes the place being left. In COMM_MODE
  // there is no page to return to, and 0 can stand for that because valid pages start at 1.
  if (temporary) temp_page_pending = status.sp_com() == COMM_MODE ? 0 : status.page();
  GoToPage(page, 0);
}

void GoToTokenActivity(int code) {
  // Same order as GoToTokenPage: decode, wipe, check, go. A missing argument arrives as -1 and
  // ends in the beep.
  int id = TokenActivityId(code, func_args);
  ClearFirstArgs();
  if (!bValidActivity(id)) {
    ErrorBeep(0);
    return;
  }
  GoToActivity(id, 0);
}

// The editor command of a cursor or delete code on the current editor.
void RunEditorCommand(int code) {
  switch (code) {
    case FUNC_CURSOR_UP: EditorCursorUp(crnt_edit); break;
    case FUNC_CURSOR_LEFT: EditorCursorLeft(crnt_edit); break;
    case FUNC_CURSOR_RIGHT: EditorCursorRight(crnt_edit); break;
    case FUNC_CURSOR_DOWN: EditorCursorDown(crnt_edit); break;
    case FUNC_DELETE_CHARACTER: EditorDeleteChar(crnt_edit); break;
    case FUNC_DELETE_WORD: EditorDeleteWord(crnt_edit, 0); break;
    default: break;
  }
}

// Cursor and delete codes. Returns 0 when, with word prediction on, the cursor
// did not move: the code is then handed back without storing ret_func.
int CursorOrDelete(int code) {
  // The mark is dropped before the command runs, even if the cursor then turns out not to move.
  ClearMark(crnt_edit);
  if (!status.wp_on()) {
    RunEditorCommand(code);
    return 1;
  }
  // Movement is judged by comparing the cursor pointer before and after, so a null editor counts
  // as not moved.
  const char* before = crnt_edit ? crnt_edit->cursor : nullptr;
  RunEditorCommand(code);
  int moved = crnt_edit && crnt_edit->cursor != before;
  // Written in both cases: a command that moved nothing also resets an earlier 1 to 0.
  wp_word_changed = moved;
  if (!moved) return 0;
  ClearPredictions(1);
  return 1;
}

void ClearDisplay() {
  // True only for a non-null editor, which is what allows crnt_edit to be dereferenced without a
  // further check here and at the end of the function.
  bool message_window = crnt_edit && crnt_edit == main_edit;
  // With delayed output, text still waiting in the message window has to be sent before
  // EditorClear, because delayed_sent and delayed_end point into the editor's own text.
  if (message_window && status.output_on() && status.output_delayed()) {
    delayed_end = crnt_edit->text_end - 1;  // the terminator: one past the last character
    // Skips the send when a pointer is null or the range is empty, so the length passed on is at
    // least 1.
    if (delayed_sent && delayed_end && delayed_sent < delayed_end)
      SerialOutputText(delayed_sent, static_cast<int>(delayed_end - delayed_sent), 0);
  }
  StopMessageTimer();
  ClearMark(crnt_edit);
  // An open notebook keeps its text: only the timer, the mark, the send positions and the icon
  // sequence are reset.
  if (!NotebookIsOpen()) {
    const char* before = crnt_edit ? crnt_edit->cursor : nullptr;
    EditorClear(crnt_edit);
    if (status.wp_on() && crnt_edit && crnt_edit->cursor != before) ClearPredictions(1);
  }
  // Both positions go back to the start of the first row, so the waiting range is empty and new
  // text is sent from the beginning.
  if (message_window) delayed_end = delayed_sent = crnt_edit->row1_start;
  ClearSequence(1, 1);
}

// PROMPT-MARKER: the text up to the next token is the key's auditory prompt,
// not output; a closing PROMPT-MARKER is stepped over too. The walk never
// passes the end of the message.
void SkipPromptText() {
  // For the text "abc", 252, 123, "hi" the walk stops at 252, sees PROMPT-MARKER (123) behind it
  // and leaves msg_ptr at "hi". A different token is left in place to run next. The casts are
  // needed because a signed char would make lead bytes negative and the walk would pass over them.
  if (!msg_ptr) return;
  char* p = msg_ptr;
  while (*p && static_cast<uint8_t>(*p) < TK_LEAD) p++;
  // The second byte is read only once the first is a token lead, so a message that ends here is
  // not read past its terminator.
  if (static_cast<uint8_t>(p[0]) == TK_LEAD && static_cast<uint8_t>(p[1]) == FUNC_PROMPT_MARKER) p += 2;
  msg_ptr = p;
}

// HELP: explains the next key chosen. Returns the help viewer's result, or
// the code when no help was shown.
int Help() {
  // The title is shown just while the key is awaited. GetNextToken replaces func_code and its
  // arguments, so the tests below look at the key to be explained, not at HELP.
  HelpTitle(1);
  GetNextToken(TOKEN_HELP);
  HelpTitle(0);
  if (!func_code) {
    // A character was chosen: the rest of the message is dropped.
    if (pending_msg) BufFree(&pending_msg);
    pending_msg = nullptr;
    msg_ptr = nullptr;
    ErrorBeep(1);
    return FUNC_HELP;
  }
  // The toolbox key is carried out instead of explained, and its code is returned. Choosing HELP a
  // second time leaves without showing a text.
  if (func_code == FUNC_GOTO_TOOLBOX) return ExecuteFunction(0);
  if (func_code == FUNC_HELP) return FUNC_HELP;
  help_key_pending = 1;
  return ShowHelp(func_code, 0, 0);
}

// A low battery still saves: the changes are not lost with the power.
void PowerOffCommand() {
  // A failed or declined save closes the notebook without its changes, and Shutdown follows in
  // either case.
  if (!SaveNotebook(0)) CloseNotebookUnsaved();  // NO is not asked twice
  Shutdown(1, 1);
}

// SETUP-KEY on an activity key of icon communication mode.
void SetupActivityKey(int key) {
  // The order of the tests decides: a dynamic activity on screen wins, then an open activity,
  // whose current frame is edited, and last the activity selector.
  if (bDynamicActivityShown()) {
    EditActivityKeys(DynamicActivityId(), DynamicActivityRow(), key);
    return;
  }
  if (!status.get_activity()) {
    EditActivityKeys(status.act_id(), status.act_frame(), key);
    return;
  }
  // Tool keys skip the lookup and count as holding no activity. A key with an activity opens that
  // activity's editor; the others go to key assignment.
  int id = bIsActTool(key) ? -1 : SelectorKeyActivity(key);
  if (id >= 0) ModifyActivity(id);
  else AssignActivityKeys(key);
}

// SETUP-KEY on an icon key: the pending icons with this one decide whether the
// sequence is assigned, edited or stored.
void SetupIconKey(int key) {
  int icon = keytab[key].icon;
  uint8_t candidate[DB_MAX_ICONS];
  int n = 0;
  // Pending icons are used only if one more fits. With two pending, the candidate has three icons;
  // with DB_MAX_ICONS pending, they are ignored and the key is looked up alone, so the append
  // below cannot overrun the array.
  if (seq_state != 0 && seq_state != 2 && seq_len > 0 && seq_len < DB_MAX_ICONS) {
    std::memcpy(candidate, icon_seq.icons, seq_len);
    n = seq_len;
  }
  candidate[n++] = static_cast<uint8_t>(icon);
  int found = FindSequence(PCT_AREA, candidate, n);
  // FOUND_LONGER is tested as a bit and first, so a sequence that is complete but also begins
  // longer ones goes to assignment. An exact match alone is edited. With no match, an icon without
  // a picture is assigned and one with a picture starts a new stored sequence. The N_ICONTAB test
  // has to precede the table access.
  if (found & FOUND_LONGER) AssignCoreKeys(key);
  else if (found == FOUND_EXACT) StoreCore(1, candidate, n);
  else if (icon >= N_ICONTAB || !icontab[icon].picture[0]) AssignCoreKeys(key);
  else StoreCore(0, candidate, n);
}

}  // namespace

// Tests list membership only; lock state, mode and page are checked by the caller,
// ExecuteFunction. A new command that must be locked has to be added to kSystemLockList.
int bSystemLocked(int code) {
  for (uint8_t c : kSystemLockList)
    if (c == code) return 1;
  return 0;
}

// Does not cancel a pending temporary page. The GOTO-TOOLBOX case does that itself before calling.
void GotoToolbox() { GoToPage(TOOLBOX_PAGE, 0); }

void WaitAnyKey() {
  // Without a message being output there is nothing to pause, so the command does nothing.
  if (!msg_ptr) return;
  // The text and speech before the pause are brought out first; otherwise the person would be
  // waiting on output not yet given.
  RefreshMessageLines();
  FlushSpeechBuffer(1);
  if (!bHeadPointing()) StopScanning();
  ReleaseHeldScanSwitch();
  // The touch flag is saved and cleared for the wait and put back afterwards, so the key that ends
  // the pause does not change it.
  int touch_flag = bScanTouchFlag();
  ClearScanTouchFlag();
  // Has to be set for the whole loop: Idle() would otherwise take the switch events that
  // GetSwitchEvent() is polled for here.
  wait_any_key_active = 1;
  for (;;) {
    // Reading the key or event also uses it up, so it does not go on to select something. The loop
    // has no time limit.
    if (PollKey(0) != -1) break;
    if (GetSwitchEvent() != -1) break;
    Idle();
  }
  wait_any_key_active = 0;
  SetScanTouchFlag(touch_flag);
  scan_rearm = 1;
}

void SetupKey() {
  // Checked here as well because SETUP-KEY is not in kSystemLockList, and this test applies in
  // every mode and on every page, not just the toolbox.
  if (status.system_lock()) {
    ShowSystemLocked();
    return;
  }
  SetLcdLine(0, 0, prompts[647], 0, 1, 0);
  SetLcdCursor(0);
  // Stays set through the key request and the editor that follows. Each branch below runs on to
  // the reset at the end, so a new early return would have to clear it.
  setup_key_running = 1;
  int key = GetNextKey(GNK_TOOLS | GNK_PASS_OFF | GNK_USER1 | GNK_USER2 | GNK_SWITCH);
  // Key 0 is a real location, but it is accepted only when pc_key is 0. Negative results and
  // values from KEY_TOOLS up are not locations and end in the error beep.
  bool location = (key > 0 && key < KEY_TOOLS) || (key == 0 && !pc_key);
  // The N_KEYTAB bound protects the keytab lookup in the switch and in SetupIconKey.
  if (location && !qwerty_mode && status.sp_com() == COMM_MODE && key < N_KEYTAB) {
    switch (keytab[key].func) {
      case KEY_FN_ACTIVITY: SetupActivityKey(key); break;
      case KEY_FN_ICON: SetupIconKey(key); break;
      default: AssignCoreKeys(key); break;
    }
  } else if (location && !qwerty_mode && status.sp_com() == PAGE_MODE && status.page() != TOOLBOX_PAGE) {
    // Only ordinary pages can be edited this way; the toolbox page falls through to the beep.
    ModifyPage(status.page(), key);
  } else {
    ErrorBeep(0);
  }
  setup_key_running = 0;
}

// Cases that break store their code in ret_func at the end; cases that return directly, such as
// the page and marker codes, leave it unchanged. A new case has to choose between the two
// deliberately.
int ExecuteFunction(int interactive) {
  StopMessageTimer();
  ClearMessageLines();
  // Copied because commands such as Help() read further tokens and overwrite func_code before the
  // end of this function.
  const int code = func_code;
  // The refused code is still returned, but ret_func is not set, and a call from another command
  // is refused without a message.
  if (status.system_lock() && status.sp_com() != COMM_MODE && status.page() == TOOLBOX_PAGE &&
      bSystemLocked(code)) {
    if (interactive) ShowSystemLocked();
    return code;
  }
  switch (code) {
    case FUNC_DICTIONARY_MENU: DictionaryMenu(); break;
    case FUNC_OUTPUT_MENU:
      // CTRL turns this key into a direct "output off"; the menu is not opened.
      if (ctrl_pending) {
        ConsumeModifiers(1, 0);
        status.set_output_on(0);
      } else {
        RunOutputMenu();
      }
      break;
    case FUNC_SELECTION_TECHNIQUE_MENU: RunTechniqueMenu(); break;
    case FUNC_SPEECH_MENU: SpeechMenu(); break;
    case FUNC_FEEDBACK_MENU: RunFeedbackMenu(); break;
    case FUNC_REVIEW_VOCAB_MENU: ReviewMenu(); break;
    case FUNC_TRANSFER_MEMORY_MENU:
      if (!bRandomTestRunning()) RunTransferMemoryMenu();
      break;
    case FUNC_SWAP_CORE_KEYS: SwapCoreKeys(); break;
    case FUNC_ASSIGN_CORE_KEYS: AssignCoreKeys(-1); break;
    case FUNC_SWAP_PAGE_KEYS: SwapPageKeys(); break;
    case FUNC_CHOOSE_OVERLAY_MENU: ShowOverlayMenu(); break;
    case FUNC_MAINT_MENU:
      if (bRandomTestRunning()) break;
      // The debug menu needs both modifiers. With just one pending, the normal menu opens and that
      // modifier is not consumed here.
      if (ctrl_pending && shift_pending) {
        ConsumeModifiers(1, 1);
        RunDebugMenu();
      } else {
        MaintenanceMenu();
      }
      break;
    case FUNC_HELP: return Help();
    case FUNC_SCAN_WORD_LIST: {
      // Does nothing for keyboard and head pointing, or when no predictions are shown and held.
      // The list scan is requested before the technique is set up again and scanning starts.
      int technique = scan_settings.technique();
      if (technique != TECH_KEYBOARD && technique != TECH_HEADPNTG && bPredictionStripShown() &&
          bPredictionsHeld()) {
        RequestWordListScan();
        SetupSelectionTechnique(1);
        RequestScanStart();
      }
      break;
    }
    case FUNC_AUDITORY_PROMPT_MENU: AuditoryPromptsMenu(); break;
    case FUNC_WORD_PREDICT_MENU: WordPredictionMenu(); break;
    case FUNC_WAIT_ANY_KEY: WaitAnyKey(); break;
    case FUNC_SING: Sing(); break;
    case FUNC_ONLINE_MANUAL: ShowHelp(FUNC_ONLINE_MANUAL, 0, 0); break;
    case FUNC_EAR_VOLUME_DOWN: EarVolumeDown(interactive); break;
    case FUNC_EAR_VOLUME_UP: EarVolumeUp(interactive); break;
    case FUNC_SPEAKER_VOLUME_DOWN: SpeakerVolumeDown(interactive); break;
    case FUNC_SPEAKER_VOLUME_UP: SpeakerVolumeUp(interactive); break;
    case FUNC_AUDITORY_PROMPTS_ON: status.set_aud_prompts(1); break;
    case FUNC_AUDITORY_PROMPTS_OFF: status.set_aud_prompts(0); break;
    case FUNC_AUDITORY_PROMPTS_ON_OFF: status.set_aud_prompts(!status.aud_prompts()); break;
    case FUNC_SPEECH_ON: SpeechOn(); break;
    case FUNC_SPEECH_OFF: SpeechOff(); break;
    case FUNC_CHOOSE_ACTIVITY: ShowActivitySelector(); break;
    case FUNC_MORE_ITEMS: NextActivityFrame(); break;
    case FUNC_OK:
      CancelTemporaryPage();
      ReturnToPreviousPage();
      break;
    case FUNC_SET_PAGE:
    case FUNC_SET_PAGE_WIDE:
      // A plain page change gives up the pending return of a temporary page. The temporary form
      // below does not cancel, since it records a return page of its own.
      CancelTemporaryPage();
      GoToTokenPage(code, false);
      return code;
    case FUNC_SET_PAGE_TEMPORARY:
    case FUNC_SET_PAGE_TEMPORARY_WIDE:
      GoToTokenPage(code, true);
      return code;
    case FUNC_BACKLIGHT_UP:
    case FUNC_BACKLIGHT_DOWN: {
      CGlobalSetting& brightness = *global_settings[GS_BRIGHTNESS];
      brightness.SetValue(brightness.value + (code == FUNC_BACKLIGHT_UP ? 1 : -1), 1);
      HardwareHook();
      break;
    }
    case FUNC_CREATE_PAGE: CreatePage(); break;
    case FUNC_CHARACTER_WORD: ToggleWordMode(interactive); break;
    case FUNC_CURSOR_UP:
    case FUNC_CURSOR_LEFT:
    case FUNC_CURSOR_RIGHT:
    case FUNC_CURSOR_DOWN:
    case FUNC_DELETE_CHARACTER:
    case FUNC_DELETE_WORD:
      if (!CursorOrDelete(code)) return code;
      break;
    case FUNC_DELETE_LAST_SELECTION: DeleteLastSelection(); break;
    case FUNC_CLEAR_DISPLAY: ClearDisplay(); break;
    case FUNC_MODIFY_PAGE: ModifyPage(-1, -1); break;
    case FUNC_MODIFY_ACTIVITY: ModifyActivity(-1); break;
    case FUNC_PAGE_MENU: ShowPageMenu(); break;
    case FUNC_PLURAL: Plural(); break;
    case FUNC_IR_SETUP_MENU: RunIrSetupMenu(); break;
    // The arguments are stored plus 1, so bytes 1 and 3 send function 0, 2.
    case FUNC_IR: SendIrFunction(func_args[0] - 1, func_args[1] - 1); break;
    case FUNC_CALL: HardwareHook(); break;  // no phone on the PC
    case FUNC_CREATE_ACTIVITY: CreateNewActivity(); break;
    case FUNC_SERIAL_ON:
    case FUNC_SERIAL_OFF:
      if (ctrl_pending) {
        // Serial echo for the rest of this message only; the setting stays.
        ConsumeModifiers(1, 0);
        // Without CTRL the lasting output setting is changed instead, and ret_func is stored.
        serial_out_active = code == FUNC_SERIAL_ON;
        return code;
      }
      status.set_output_on(code == FUNC_SERIAL_ON);
      break;
    case FUNC_EDIT_CORE: StoreCore(1, nullptr, -1); break;
    case FUNC_SETTINGS_MENU: RunSettingsMenu(); break;
    case FUNC_SETTINGS_1:
    case FUNC_SETTINGS_2:
    case FUNC_SETTINGS_3: {
      // Codes 73 to 75 map to slots 1 to 3. A slot without a record changes nothing, even after it
      // was confirmed.
      int slot = code - FUNC_SETTINGS_1 + 1;
      if (ConfirmUseSettings(slot, interactive)) {
        const StatusSTRUCT* record = SettingsSlot(slot);
        if (record) ApplyStatusRecord(*record);
      }
      break;
    }
    case FUNC_SWITCH_USER_AREA:
      if (bValidUserArea(func_args[0])) SwitchUserAreaAndRedraw(func_args[0]);
      else ErrorBeep(0);
      break;
    case FUNC_DELETE_PAGE: ChooseAndDeletePage(); break;
    case FUNC_SET_ACTIVITY:
    case FUNC_SET_ACTIVITY_WIDE: GoToTokenActivity(code); break;
    case FUNC_ERASE_CORE: EraseCore(); break;
    case FUNC_SPEECH_ON_OFF: SpeechOnOff(); break;
    case FUNC_SPEAK_LAST_SELECTION: SpeakLastSelection(); break;
    case FUNC_SPEAK_DISPLAY: SpeakDisplay(); break;
    case FUNC_SPEAK_SENTENCE: SpeakSentence(); break;
    case FUNC_SPEAK_ALL: SpeakAll(); break;
    case FUNC_DYNAMIC_ACTIVITY_MENU: DynamicActivityMenu(); break;
    case FUNC_BEEP_ON: status.set_activation_beep(1); break;
    case FUNC_BEEP_OFF: status.set_activation_beep(0); break;
    case FUNC_BEEP_ON_OFF: status.set_activation_beep(!status.activation_beep()); break;
    case FUNC_ACTIVATE_KEY: {
      // The location is taken first, then the arguments are wiped, so the activated key does not
      // start with bytes left over from this token.
      int location = TokenKeyLocation(func_args);
      std::memset(func_args, 0, sizeof func_args);
      if (bValidKeyLocation(location)) ActivateKey(location);
      else ErrorBeep(0);
      break;
    }
    case FUNC_SAVE_CHANGES: SaveChangesCommand(1); break;
    case FUNC_LESSON_PLAN: ShowHelp(FUNC_LESSON_PLAN, 0, 0); break;
    case FUNC_ASSIGN_ACTIVITY_KEYS: AssignActivityKeys(-1); break;
    case FUNC_ICON_TUTOR: IconTutor(); break;
    case FUNC_SPEAK_WORD: SpeakWord(); break;
    case FUNC_DISABLE_HEADPTR: DisableHeadPointer(); break;
    case FUNC_CLOCK_MENU: ClockMenu(); break;
    case FUNC_SPEAK_TIME: SpeakTimeDate(TD_SPOKEN_TIME); break;
    case FUNC_SPEAK_DATE: SpeakTimeDate(TD_SPOKEN_DATE); break;
    case FUNC_SETUP_KEY:
      // A call from another command is ignored, because SETUP-KEY needs a person to choose the
      // key.
      if (interactive) SetupKey();
      break;
    case FUNC_INSERT_TIME: InsertTimeDate(TD_INSERTED_TIME); break;
    case FUNC_INSERT_DATE: InsertTimeDate(TD_INSERTED_DATE); break;
    case FUNC_STORE_CORE: StoreCore(0, nullptr, -1); break;
    case FUNC_TEXT_MARKER:
      // The text and speech markers switch the output channels for the text that follows. Speech
      // and serial output are enabled only if their settings are on: with speech off, a
      // SPEECH-MARKER leaves all three channels off.
      speak_output = 0;
      display_output = 1;
      serial_out_active = static_cast<uint8_t>(status.output_on());
      return code;
    case FUNC_SPEECH_MARKER:
      display_output = 0;
      speak_output = static_cast<uint8_t>(status.speech_on());
      serial_out_active = 0;
      return code;
    case FUNC_TEXT_SPEECH_MARKER:
      speak_output = static_cast<uint8_t>(status.speech_on());
      display_output = 1;
      serial_out_active = static_cast<uint8_t>(status.output_on());
      return code;
    case FUNC_SERIAL_MARKER:
      serial_out_active = static_cast<uint8_t>(status.output_on());
      // The callee returns the position to continue from, so the text it handled is not output
      // again as normal message text.
      if (msg_ptr) msg_ptr = OutputSerialMarkerText(msg_ptr);
      break;
    case FUNC_PRINT_NOTEBOOK: PrintNotebook(); break;
    case FUNC_PROMPT_MARKER: SkipPromptText(); return code;
    case FUNC_NOTEBOOK_MENU: NotebookMenu(); break;
    case FUNC_OPEN_NOTEBOOK: OpenNotebookFromMessage(); break;
    case FUNC_CLOSE_NOTEBOOK: CloseNotebook(); break;
    case FUNC_SPEAK_NOTEBOOK: SpeakNotebookFromMessage(); break;
    case FUNC_SAVE_NOTEBOOK: SaveNotebook(1); break;
    case FUNC_SPEAK_NEXT_SENTENCE: SpeakNextSentence(); break;
    case FUNC_SHIFT:
      // A toggle: choosing SHIFT twice cancels it. CTRL works the same way.
      shift_pending = !shift_pending;
      RedrawModifierLamps();
      break;
    case FUNC_CTRL:
      ctrl_pending = !ctrl_pending;
      RedrawModifierLamps();
      break;
    case FUNC_GOTO_SPELL:
      CancelTemporaryPage();
      if (status.spell_one_word()) GotoSpell();
      else ShowSpellPage(0);
      break;
    case FUNC_GOTO_PICTOLEX:
      CancelTemporaryPage();
      GotoPictolex(0);
      break;
    case FUNC_CAPS_LOCK:
      // A pending one-shot SHIFT is dropped so that it does not combine with the new caps lock
      // state.
      shift_pending = 0;
      status.set_caps_lock(!status.caps_lock());
      RedrawModifierLamps();
      break;
    case FUNC_DELETE_ICON: DeleteLastIcon(0); break;
    case FUNC_POWER_OFF:
      if (!bRandomTestRunning()) PowerOffCommand();
      break;
    case FUNC_GOTO_TOOLBOX:
      CancelTemporaryPage();
      GotoToolbox();
      break;
    case FUNC_CALCULATOR: RunCalculator(); break;
    default:
      // No function (42 ACTIVITY-KEY, 69, 70, 112 Cancel, 115 INSERT-TOOL, 144,
      // 150 and the unnamed codes): handed back to the caller.
      break;
  }
  // Also reached by codes that did nothing, such as a menu skipped in the random test, so ret_func
  // says which code was handled and not that it had an effect.
  ret_func = code;
  return code;
}
