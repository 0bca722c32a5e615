// The icon-sequence engine. The sequence lives in icon_seq from its first icon
// to the next ClearSequence; after each icon the database (PCT_AREA) says
// whether the icons so far are stored, lead to longer sequences, both or
// neither, and a complete sequence hands its message to the caller.
#include "vocab/sequence.h"

#include <cstring>

#include "access/access.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/msglines.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/gauges.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#include "vocab/keyfaces.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// Collects icons in the shared icon_seq, seq_len and seq_state, and turns them into a stored
// message. A key press goes through AddIconToSequence, which drops a finished sequence, appends
// the icon, searches, fetches the message when the match is complete and refreshes the keys.
// PeekKeyMessage takes the same path as a probe and then puts the shared state back.
// SelectIconSequence runs its own key loop on AppendIcon and DeleteLastIcon and leaves its result
// in the same globals, so callers must copy the icons before the next ClearSequence.
IconSeqSTRUCT icon_seq = {};
int seq_len = 0;
int seq_state = SEQ_EMPTY;
int seq_msg_len = 0;
int seq_peeking = 0;
int seq_choosing = 0;
int choice_strip_shown = 0;

namespace {

enum { GNK_CHOOSER = GNK_TOOLS | GNK_USER1 | GNK_USER2 };
enum { SPELL_PAGE = 1, LINK_KEY = '0' };
// The chooser's strip: three menu keys beside the selection strip.
enum { CHOICE_Y = 73, CHOICE_W = 86, CHOICE_H = 62, CHOICE_BEZEL = 2, MENU_KEY_FACE_Y = 16 };
// With CHOICE_W 86 the keys stand 2 apart: 531 + 86 = 617, and the next begins at 619.
constexpr int kChoiceX[3] = {531, 619, 707};
const char* const kChoiceText[3] = {"DELETE-ICON", "OK", "Cancel"};

bool bCommMode() { return status.sp_com() == COMM_MODE; }

// The random-keys test has produced keys: the screen is left alone.
bool bRandomKeysRunning() { return test_mode == TEST_MODE_RANDOM && test_count > 0; }

// The flags FindSequence returns are used as seq_state values without conversion, so the two sets
// of numbers must agree: 0 for no match, 1 for longer ones only, 2 for exact only, 3 for both.
int Search(int len) { return FindSequence(PCT_AREA, icon_seq.icons, len); }

void EndDynamicActivity() {
  dyn_act = -1;
  act_row_drawn = 0;
}

void ShowChoiceStrip() {
  choice_strip_shown = 1;
  FillScreenRect(535, CHOICE_Y, 791, 131, 246);
  for (int i = 0; i < 3; i++) {
    // The face part of the menu-key bezel, its text drawn where the face lies.
    DrawBezelBitmap(kChoiceX[i], CHOICE_Y, CHOICE_W, CHOICE_H, CHOICE_BEZEL, MENU_KEY_FACE_Y);
    char text[16];
    std::strcpy(text, kChoiceText[i]);
    for (char* p = text; *p; p++)
      if (*p == '-') *p = '|';
    DrawButtonText(kChoiceX[i], CHOICE_Y - MENU_KEY_FACE_Y, SM_MENU_KEY, text, 0, 255, 0);
  }
}

void GiveBackTopStrip() {
  ReleaseKey3d();
  StopKeyPressEffect();
  DrawStatusPanel();
  RedrawStatusPanel();
}

// The function code a chooser key stands for; -1 for a key KeyToToken decodes.
int ChooserKeyCode(int key) {
  // The two user keys yield the byte after a leading 252 as their code; with any other first byte
  // they yield 0, which SelectIconSequence passes over without a beep.
  switch (key) {
    case KEY_TOOLS: return FUNC_GOTO_TOOLBOX;
    case KEY_USER1: return status.user_key1()[0] == 252 ? status.user_key1()[1] : 0;
    case KEY_USER2: return status.user_key2()[0] == 252 ? status.user_key2()[1] : 0;
    case KEY_STRIP_FIRST: return FUNC_DELETE_ICON;
    case KEY_STRIP_FIRST + 1: return FUNC_OK;
    case KEY_STRIP_LAST: return FUNC_CANCEL;
    default: return -1;
  }
}

}  // namespace

int RedrawSequence(int resolve, int redrawAll) {
  DrawSelectionStrip(icon_seq.icons, seq_len, redrawAll);
  if (!bCommMode() || !resolve) return 0;
  if (seq_len > 0 && icon_seq.icons[seq_len - 1] != ICON_PLACEHOLDER) {
    int flags = Search(seq_len);
    // AddIconToSequence leaves ICON_FORCE behind the last icon when an ambiguous match was forced.
    // Reading it here keeps the state complete over later redraws, while the returned flags still
    // say ambiguous.
    bool forced = flags == SEQ_AMBIGUOUS && icon_seq.icons[seq_len] == ICON_FORCE;
    seq_state = forced ? SEQ_COMPLETE : flags;
    return flags;
  }
  seq_state = seq_len > 0 ? SEQ_NONE : SEQ_EMPTY;
  return seq_len;
}

int AppendIcon(int icon) {
  if (icon == ICON_FORCE) {
    RedrawSequence(1, 0);
    return seq_len;
  }
  if (icon == ICON_PLACEHOLDER) {
    // Counted for one redraw, so the strip shows it and the state is SEQ_NONE;
    // it stays behind as the byte after the last icon.
    icon_seq.icons[seq_len] = ICON_PLACEHOLDER;
    seq_len++;
    RedrawSequence(1, 0);
    seq_len--;
    return seq_len;
  }
  if (seq_len >= DB_MAX_ICONS) {
    RedrawSequence(1, 0);
    if (!seq_peeking) ErrorBeep(0);  // a look-ahead makes no sound
    return -1;
  }
  icon_seq.icons[seq_len++] = static_cast<uint8_t>(icon);
  // The end byte goes one place past the last icon: a fifth icon is stored at index 4 and the end
  // byte at index 5, so icons must hold DB_MAX_ICONS + 1 bytes.
  icon_seq.icons[seq_len] = ICON_END;
  RedrawSequence(1, 0);
  return seq_len;
}

int ClearSequence(int keepPrefix, int redraw) {
  if (!seq_peeking && dyn_act >= 0) {
    EndDynamicActivity();
    if (!redraw && bCommMode() && !menu_running) DrawActivityRow();
  }
  // Only icons of the sequence that ends can be kept: never more than it had.
  int kept = keepPrefix ? status.keep_icons() : 0;
  if (kept > seq_len) kept = seq_len;
  seq_len = 0;
  icon_seq.pending = 0;
  if (kept > 0) {
    seq_len = kept;
    icon_seq.icons[seq_len] = ICON_END;
    seq_state = Search(seq_len);
  } else {
    seq_state = SEQ_EMPTY;
  }
  if (redraw && bCommMode()) RefreshKeyboard(0);
  return RedrawSequence(0, 1);
}

void PopIcon() {
  if (seq_len > 0) {
    seq_len--;
    icon_seq.icons[seq_len] = ICON_END;
    // While letters are waiting, the pop takes one of them. Otherwise it may reach the respelled
    // part: with respell.count 3 and four icons, the pop leaves three, and those three keys wait
    // again.
    if (icon_seq.pending > 0) {
      icon_seq.pending--;
    } else if (seq_len > 0 && seq_len == respell.count) {
      // The icons the last respell replaced are letters waiting again.
      std::memcpy(icon_seq.keys, respell.keys, sizeof icon_seq.keys);
      icon_seq.pending = respell.count;
    }
  }
  RedrawSequence(1, 0);
}

int DeleteLastIcon(int choosing) {
  if (!bCommMode()) return 1;
  if (seq_len == 0) {
    ClearSequence(0, 1);
    return 1;
  }
  PopIcon();
  RefreshKeyboard(choosing);
  if (!choosing) ShowPrefixActivity();
  return 1;
}

int AddIconToSequence(int icon, int key, char** message, int probe) {
  // A sequence that completed or matched nothing stays until the next icon, which starts a new one
  // behind the icons ClearSequence keeps. Forcing a completed sequence goes on with it, so its
  // message is looked up again.
  if (seq_state == SEQ_NONE || (seq_state == SEQ_COMPLETE && icon != ICON_FORCE)) {
    ClearSequence(1, 0);
    if (!probe) icon_seq.pending = 0;
  }
  if (icon == ICON_FORCE) {
    // Forcing settles the match as it stands: an exact match becomes complete, even when longer
    // ones exist, and a mere prefix becomes SEQ_NONE.
    int flags = Search(seq_len);
    if (flags == SEQ_PREFIX) {
      seq_state = SEQ_NONE;
    } else if (flags == SEQ_AMBIGUOUS) {
      seq_state = SEQ_COMPLETE;
      icon_seq.icons[seq_len] = ICON_FORCE;
    } else {
      seq_state = flags;
    }
  } else {
    AppendIcon(icon);
    seq_state = Search(seq_len);
  }
  if (!probe) ShowPrefixActivity();
  switch (seq_state) {
    case SEQ_COMPLETE: {
      int recorded = 0;
      int len = LookupMessage(PCT_AREA, icon_seq.icons, seq_len, message, nullptr, nullptr, &recorded);
      DEV_ASSERT(len >= 0);
      seq_msg_len = len > 0 ? len : 0;
      // A probe must leave before last_selection and speak_output change, because PeekKeyMessage
      // does not restore them.
      if (probe) return seq_state;
      if (recorded) {
        last_selection.kind = REC_SEQUENCE;
        std::memcpy(last_selection.codes, icon_seq.icons, seq_len);
        last_selection.count = static_cast<uint8_t>(seq_len);
        speak_output = 0;  // the recording is played instead
      }
      break;
    }
    case SEQ_NONE:
      seq_msg_len = 0;
      *message = nullptr;
      if (probe) return SEQ_NONE;
      // In Spell One Word, icons that match nothing are first handed to RespellPendingKeys as
      // waiting letters; the state it leaves is returned and no placeholder is shown here.
      if (status.spell_one_word() && icon_seq.pending > 0) {
        RespellPendingKeys();
        return seq_state;
      }
      AppendIcon(ICON_PLACEHOLDER);
      break;
    default:  // SEQ_PREFIX, SEQ_AMBIGUOUS, SEQ_EMPTY
      *message = nullptr;
      seq_msg_len = 0;
      if (probe) return seq_state;
      break;
  }
  RefreshKeyboard(0);
  return seq_state;
}

int PrefixActivityLink() {
  if (seq_state == SEQ_EMPTY || seq_len < 1 || seq_len > DB_MAX_ICONS - 1) return -1;
  // LINK_KEY takes the first byte, so at most DB_MAX_ICONS - 1 icons fit behind it; a full
  // sequence links to no activity.
  uint8_t key[DB_MAX_ICONS] = {LINK_KEY};
  std::memcpy(key + 1, icon_seq.icons, seq_len);
  char* value = nullptr;
  int len = LookupMessage(SPELL_AREA, key, seq_len + 1, &value);
  int id = -1;
  // One byte is the activity number itself. Two bytes hold its low six bits and then the rest,
  // each raised by one: 5 and 3 give (3 - 1) << 6 | (5 - 1) = 132.
  if (len == 1)
    id = static_cast<uint8_t>(value[0]);
  else if (len >= 2)
    id = (static_cast<uint8_t>(value[1]) - 1) << 6 | (static_cast<uint8_t>(value[0]) - 1);
  if (value) BufFree(&value);
  return id < 0 ? -1 : id;  // a value with a zero byte links nowhere
}

void ShowPrefixActivity() {
  if (!status.dynamic_activities()) return;
  int id = PrefixActivityLink();
  if (id >= 0) {
    GoToActivity(id, 1);
    return;
  }
  // No link for these icons: a dynamic activity shown for a shorter prefix goes.
  if (dyn_act >= 0) {
    EndDynamicActivity();
    DEV_ASSERT_AS(status.sp_com() == COMM_MODE, "status.sp_com == COMM_MODE");
    DrawActivityRow();
  }
}

void GotoPictolex(int force) {
  if (bPredictionStripShown()) SetWordPredictionDisplay(1, 0);
  if (!force && bCommMode()) return;
  qwerty_mode = 0;
  // The mode is set before ClearSequence below, which refreshes the keyboard only in icon mode.
  status.set_sp_com(COMM_MODE);
  page_prev = status.page();
  HideScanHighlight();
  ClearDeviceScreen(0);
  FlushKeys();
  act_row_drawn = 0;
  if (page_editor_pictures) {
    FlushKeyPictureCache();
    page_editor_pictures = 0;
  }
  ClearSequence(1, 1);
  ResetSelection();
  RestoreScanHighlight();
}

void ShowSpellPage(int fromTextEntry) { GoToPage(SPELL_PAGE, 0); }

void GotoSpell() {
  GoToPage(SPELL_PAGE, 0);
  last_selection.head = 0;
  status.set_sp_com(SPELL_MODE);
}

char* PeekKeyMessage(int location) {
  if (!bCommMode() || location < 0 || location >= N_KEYTAB) return nullptr;
  // The probe writes to the real globals, so they are saved first and put back afterwards;
  // seq_peeking meanwhile keeps AppendIcon silent and stops ClearSequence from closing the dynamic
  // activity.
  seq_peeking = 1;
  IconSeqSTRUCT saved_seq = icon_seq;
  int saved_len = seq_len, saved_state = seq_state, saved_msg_len = seq_msg_len;
  uint8_t saved_ctrl = ctrl_pending;
  char* message = nullptr;
  if (keytab[location].func == KEY_FN_ICON) AddIconToSequence(keytab[location].icon, -1, &message, 1);
  icon_seq = saved_seq;
  seq_len = saved_len;
  seq_state = saved_state;
  seq_msg_len = saved_msg_len;
  ctrl_pending = saved_ctrl;
  seq_peeking = 0;
  return message;
}

int SelectIconSequence(const char* prompt, int okCode, int keepPrefix, int choosing) {
  if (!bRandomKeysRunning()) ShowChoiceStrip();
  if (!bCommMode()) GotoPictolex(0);
  ClearSequence(keepPrefix, 1);
  seq_choosing = choosing;
  int result = 0;
  for (bool done = false; !done;) {
    SetLcdLine(0, 0, prompt, 0, 1, 0);
    int key = -1, code = -1;
    if (pending_msg) {
      // A used-up message is freed and the loop goes on with real keys.
      if (!msg_ptr || !*msg_ptr) {
        BufFree(&pending_msg);
        msg_ptr = nullptr;
        continue;
      }
      msg_ptr = const_cast<char*>(ReadToken(msg_ptr));
      // The key argument counts from 1: argument 1 is key location 0.
      if (func_code == FUNC_ACTIVATE_KEY)
        key = func_args[0] - 1;
      else if (okCode && func_code == okCode)
        code = okCode;
      else
        continue;  // anything else in the message counts as nothing
    } else {
      key = GetNextKey(GNK_CHOOSER);
    }
    int icon = -1;
    if (key >= 0) {
      code = ChooserKeyCode(key);
      if (code < 0) {
        int t = KeyToToken(key);
        if (t == 255)
          code = func_code;
        else
          icon = t;
      }
    }
    if (icon < 0) {
      // OK is tested before the switch and ends the choice in any state, even on a mere prefix, so
      // the caller has to check the sequence itself.
      if (okCode && code == okCode) {
        if (seq_state == SEQ_AMBIGUOUS) seq_state = SEQ_COMPLETE;
        result = 2;
        break;
      }
      switch (code) {
        case 0: break;
        case FUNC_CHOOSE_ACTIVITY: ShowActivitySelector(); break;
        case FUNC_MORE_ITEMS: NextActivityFrame(); break;
        case FUNC_DELETE_LAST_SELECTION:
        case FUNC_DELETE_ICON:
          DeleteLastIcon(1);
          if (seq_state == SEQ_NONE) AppendIcon(ICON_PLACEHOLDER);
          break;
        case FUNC_CLEAR_DISPLAY: ClearSequence(keepPrefix, 1); break;
        case FUNC_CANCEL:
          result = 0;
          done = true;
          break;
        case FUNC_GOTO_PICTOLEX:
        case FUNC_CALL:
        case FUNC_GOTO_TOOLBOX:
          func_code = code;
          ExecuteFunction(1);
          break;
        default: ErrorBeep(0); break;
      }
      continue;
    }
    if (AppendIcon(icon) == -1) {
      ErrorBeep(0);
      continue;
    }
    if (seq_state == SEQ_NONE) AppendIcon(ICON_PLACEHOLDER);
    // With okCode 0 the first complete match ends the choice. An ambiguous one does not, so longer
    // sequences can still be reached.
    if (seq_state == SEQ_COMPLETE && okCode == 0) {
      RefreshMessageLines();
      result = 1;
      break;
    }
    RefreshKeyboard(1);
    RefreshMessageLines();
  }
  seq_choosing = 0;
  choice_strip_shown = 0;
  if (!bRandomKeysRunning()) GiveBackTopStrip();
  return seq_len == 0 ? 0 : result;
}
