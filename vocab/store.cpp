// Storing vocabulary on the device: the user picks an icon sequence, edits its
// message, recording, label, picture and key colour in the STORE menu and
// confirms with OK. No stored sequence may hide another: a sequence is refused
// when a shorter stored one would complete first or longer ones begin with it.
// A store replaces the old record only when the new one fits, and the old
// recording goes only after the new record is in.
#include "vocab/store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "input/textentry.h"
#include "menus/msglines.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/keyedit.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// Runs the STORE menu on the shared store_state, and beside it the dialogs that erase a sequence
// and choose a key. StoreCore calls BeginStore, which picks the sequence and loads its record,
// then RunMenu, and then EndStore, even when BeginStore refused. The menu handlers collect the
// changes in store_state; StoreOk alone writes the record and its recording, so Cancel leaves the
// vocabulary as it was. Handlers end a menu by setting menu_running to 0, and the key choosers
// pass their result through activate_choice.
StoreStateSTRUCT store_state = {};

namespace {

enum {
  TEXT_ERASE_CHOOSE = 202,
  TEXT_ERASE_CONFIRM = 203,
  TEXT_ERASED = 205,
  TEXT_UNCHANGED = 206,
  TEXT_SPELL_MESSAGE = 449,
  TEXT_SELECT_SEQUENCE = 450,
  TEXT_SELECT_TO_EDIT = 453,
  TEXT_WOULD_HIDE = 454,
  TEXT_BE_HIDDEN = 455,
  TEXT_STORE_ERASED = 457,
  TEXT_NO_ROOM = 459,
  TEXT_ERASE_ONE = 460,
  TEXT_LABEL_PROMPT = 462,
  TEXT_CHOOSE_TYPE = 463,
  TEXT_SELECT_OK = 464,
  TEXT_ACTIVATE_KEY = 467,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_SPELL_FOR_MESSAGE = 539,
  TEXT_DECTALK = 540,
  TEXT_RECORDED = 541,
  TEXT_TYPE_OF_MESSAGE = 542,
  TEXT_SPELL_TO_DISPLAY = 543,
  TEXT_RECORD = 544,
  TEXT_LISTEN = 545,
  TEXT_MODIFY_PICTURE = 546,
  TEXT_CHANGE_LABEL = 547,
  TEXT_TEXT_TO_SPEAK = 548,
  TEXT_TEXT_TO_DISPLAY = 549,
  TEXT_PARTIAL_ICON = 567,
  TEXT_TOTAL_ICON = 569,
  TEXT_KEY_COLOR = 611,
  TEXT_IMPORT_SOUND = 644,
  TEXT_KEY_SIZE = 655,
  TEXT_45 = 656,
  TEXT_84 = 657,
  TEXT_HELP = 914,
};
enum {
  HELP_STORE = 1050,
  HELP_ACTIVATE_KEY = 1051,
  WIDE_KEY = 6,
  MESSAGE_BOX_X = 5 + 155,
  MESSAGE_BOX_Y = 146 + 262,
  MESSAGE_BOX_WIDTH = 496,
  STORE_LABEL_MAX = 9,
  ICON_NAMES_MAX = 64,
  NO_KEY_CHOSEN = 255,
};

// One saved screen serves for the whole dialog, as store_state does, so a second StoreCore must
// not start before EndStore.
ScreenStateSTRUCT store_screen;

StoreStateSTRUCT& S() { return store_state; }

// The top bit is dropped before the icon is used as an index in icontab: 0x85 gives entry 5. An
// empty sequence gives entry 0.
int LastIcon() { return S().count > 0 ? S().sequence[S().count - 1] & 0x7F : 0; }

// The picture the key shows: the chosen one, else the last icon's own.
const char* PreviewPicture() { return S().picture[0] ? S().picture : icontab[LastIcon()].picture; }

// The icon names of a sequence, each followed by a blank, in out (size bytes).
void SequenceNames(const uint8_t* sequence, int count, char* out, int size) {
  out[0] = 0;
  char* p = out;
  for (int i = 0; i < count; i++) p = AppendIconName(p, out, size, sequence[i]);
}

bool bRecordedMode() { return S().recorded_mode != 0; }

// The items that do not apply in the current mode are hatched and beep.
bool bApplies(int item) {
  // These numbers are positions in store_menu_items, so moving a row there means changing them
  // here: 0, 1, 2 and 4 need recorded mode, 3 needs the DECtalk mode.
  switch (item) {
    case 0:
    case 1:
    case 2:
    case 4: return bRecordedMode();
    case 3: return !bRecordedMode();
    default: return true;
  }
}

int ItemOfKey(int key) {
  for (int i = 0; i < STORE_MENU_ITEMS; i++)
    if (store_menu_items[i].key == key) return i;
  return -1;
}

// The common start of a mode-bound item: hatches it on drawing; true when the
// item's action should run.
bool BoundItem(int event, int key) {
  int item = ItemOfKey(key);
  // The key must belong to a row of store_menu_items, as its position is used as an index.
  const MenuItemSTRUCT& mi = store_menu_items[item];
  if (event == MI_DRAW) {
    // The key byte holds the row in its high four bits and the column in its low four: 0x23 is row
    // 2, column 3.
    if (!bApplies(item)) HatchKey(key >> 4, key & 15, mi.keytype);
    return false;
  }
  if (event != MI_SELECT) return false;
  if (!bApplies(item)) {
    ErrorBeep(0);
    return false;
  }
  return true;
}

void ShowTypeLines() {
  SetLcdLine(0, 0, prompts[TEXT_CHOOSE_TYPE], 0, 1, 0);
  SetLcdLine(1, 0, prompts[TEXT_SELECT_OK], 0, 0, 0);
}

void EditStoreMessage() {
  int length = S().length;
  if (EditText(STORE_MESSAGE_MAX, S().message, &length, FUNC_OK, prompts[TEXT_SPELL_MESSAGE], nullptr, 1))
    S().length = length;
  RedrawMenu();
}

int RecordItem(int event, int key) {
  if (!BoundItem(event, key)) return 1;
  if (RunRecordMenu()) S().has_recording = S().new_recording = 1;
  RedrawMenu();
  return 1;
}

int ListenItem(int event, int key) {
  if (!BoundItem(event, key)) return 1;
  if (!S().has_recording) {
    ErrorBeep(0);
    return 1;
  }
  // A new recording is still the temporary one until StoreOk moves it, so it cannot yet be played
  // by its sequence.
  if (S().new_recording)
    PlayTempRecording(0);
  else
    QueueRecordedSpeech(S().sequence, S().count, REC_SEQUENCE);
  return 1;
}

int SpellTextItem(int event, int key) {
  if (BoundItem(event, key)) EditStoreMessage();
  return 1;
}

int ImportItem(int event, int key) {
  if (!BoundItem(event, key)) return 1;
  if (ImportSound(0)) {
    S().has_recording = S().new_recording = 1;
    ShowTypeLines();
  }
  RedrawMenu();
  return 1;
}

int PictureItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The choice goes to a buffer of its own first, so leaving ChooseIcon without one keeps the
  // present picture.
  char picture[DB_MAX_PICTURE + 1] = {};
  if (ChooseIcon(LastIcon(), picture, nullptr, 0, TEXT_PARTIAL_ICON, TEXT_TOTAL_ICON))
    CopyText(S().picture, sizeof S().picture, picture);
  RedrawMenu();
  return 1;
}

int LabelItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // A longer label from a transfer can still be edited whole.
  int limit = std::max<int>(STORE_LABEL_MAX, static_cast<int>(std::strlen(S().label)));
  int length = 0;
  EditText(limit, S().label, &length, FUNC_OK, prompts[TEXT_LABEL_PROMPT], nullptr, 0);
  RedrawMenu();
  return 1;
}

int TypeItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    int mode = event == MI_SELECT ? 1 : 0;
    // The whole menu is redrawn on a change, because the mode decides which items are hatched and
    // how the text box is titled. has_recording stays set, so changing back finds the recording
    // again.
    if (mode != S().recorded_mode) {
      S().recorded_mode = mode;
      RedrawMenu();
    }
    return 1;
  }
  DrawMenuValue(key, prompts[bRecordedMode() ? TEXT_RECORDED : TEXT_DECTALK]);
  return 1;
}

int ColourItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char text[LABELLEN + 1] = {};
  CopyText(text, sizeof text, S().label[0] ? S().label : S().message);
  int colour = ChooseKeyColor(text, PreviewPicture());
  if (colour >= 0) S().colour = colour;
  RedrawMenu();
  return 1;
}

int StoreCancelItem(int event, int) {
  if (event == MI_DRAW) {
    ShowTypeLines();
    DrawSelectionStrip(S().sequence, S().count, 1);
  } else if (event == MI_SELECT) {
    StopSpeech();
    menu_running = 0;
  }
  return 1;
}

const MenuSTRUCT store_menu = {HELP_STORE, store_menu_items};

// ---------------------------------------------------------------------------
// ChooseActivateKey.

int activate_choice = -1;

int KeySizeItem(int event, int key) {
  if (event == MI_SELECT) {
    // The handler's return value is 1 in every case, so the size travels in activate_choice; 0x23
    // is the 45-key item of key_size_items.
    activate_choice = key == 0x23 ? 45 : 84;
    menu_running = 0;
  }
  return 1;
}
int KeySizeCancel(int event, int) {
  if (event == MI_SELECT) {
    activate_choice = -1;
    menu_running = 0;
  }
  return 1;
}
const MenuItemSTRUCT key_size_items[] = {
    {KeySizeItem, -1, 1, 0x23, 1, TEXT_45, -1, 0, 0},
    {KeySizeItem, -1, 1, 0x25, 5, TEXT_84, -1, 0, 0},
    {KeySizeCancel, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
};
const MenuSTRUCT key_size_menu = {HELP_ACTIVATE_KEY, key_size_items};

int GridKeyItem(int event, int key) {
  if (event == MI_SELECT) {
    activate_choice = key;
    menu_running = 0;
  }
  return 1;
}

// The key menus, each key answering with its own location.
constexpr int kGrid45 = 45, kGrid84 = 84;
// Nine keys to a row, with the row in the high four bits: i = 20 gives row 2, column 2 and key
// 0x22.
constexpr std::array<MenuItemSTRUCT, kGrid45> Grid45() {
  std::array<MenuItemSTRUCT, kGrid45> items{};
  for (int i = 0; i < kGrid45; i++) {
    uint8_t key = static_cast<uint8_t>((i / 9) << 4 | (i % 9));
    items[i] = {GridKeyItem, -1, 1, key, 1, -1, -1, 0, 0};
  }
  return items;
}
// Twelve keys to a row, each with its own screen place: i = 30 gives row 2, column 6, key 0x26, x
// = 6 * 66 + 5 = 401 and y = 2 * 65 + 146 = 276.
constexpr std::array<MenuItemSTRUCT, kGrid84> Grid84() {
  std::array<MenuItemSTRUCT, kGrid84> items{};
  for (int i = 0; i < kGrid84; i++) {
    int row = i / 12, col = i % 12;
    uint8_t key = static_cast<uint8_t>(row << 4 | col);
    items[i] = {GridKeyItem, -1, 1, key, 5, -1, -1, col * 66 + 5, row * 65 + 146};
  }
  return items;
}
constexpr std::array<MenuItemSTRUCT, kGrid45> kGrid45Items = Grid45();
constexpr std::array<MenuItemSTRUCT, kGrid84> kGrid84Items = Grid84();
const MenuSTRUCT grid45_menu = {HELP_ACTIVATE_KEY, kGrid45Items.data()};
const MenuSTRUCT grid84_menu = {HELP_ACTIVATE_KEY, kGrid84Items.data()};

}  // namespace

// SpellTextItem stands in two rows and is told apart by its key: 0x27 is position 2 and runs in
// recorded mode, 0x20 is position 3 and runs in the other.
const MenuItemSTRUCT store_menu_items[STORE_MENU_ITEMS] = {
    {RecordItem, -1, 1, 0x23, WIDE_KEY, TEXT_RECORD, -1, 0, 0},
    {ListenItem, -1, 1, 0x25, WIDE_KEY, TEXT_LISTEN, -1, 0, 0},
    {SpellTextItem, -1, 1, 0x27, WIDE_KEY, TEXT_SPELL_TO_DISPLAY, -1, 0, 0},
    {SpellTextItem, -1, 1, 0x20, WIDE_KEY, TEXT_SPELL_FOR_MESSAGE, -1, 0, 0},
    {ImportItem, -1, 1, 0x22, SM_MENU_KEY, TEXT_IMPORT_SOUND, -1, 0, 0},
    {PictureItem, -1, 1, 0x40, SM_MENU_KEY, TEXT_MODIFY_PICTURE, -1, 0, 0},
    {LabelItem, -1, 1, 0x42, SM_MENU_KEY, TEXT_CHANGE_LABEL, -1, 0, 0},
    {TypeItem, TEXT_TYPE_OF_MESSAGE, 2, 0x03, SM_MENU_KEY, TEXT_DECTALK, TEXT_RECORDED, 0, 0},
    {ColourItem, -1, 1, 0x43, SM_MENU_KEY, TEXT_KEY_COLOR, -1, 0, 0},
    {StoreOk, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
    {StoreCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
};

// ---------------------------------------------------------------------------
// Storing.

bool bSequenceConflicts(const uint8_t* sequence, int count) {
  // For a sequence A B C this asks whether A or A B is stored, and then whether anything longer
  // begins with A B C. A stored A B C itself is no conflict, so a record can be replaced.
  for (int n = 1; n < count; n++)
    if (FindSequence(PCT_AREA, sequence, n) & FOUND_EXACT) return true;
  return (FindSequence(PCT_AREA, sequence, count) & FOUND_LONGER) != 0;
}

int BeginStore(int edit, const uint8_t* sequence, int length) {
  StoreStateSTRUCT& s = S();
  s.edit = edit;
  s.length = 0;
  s.message = BufAlloc(STORE_MESSAGE_OWNER, BUF8K_SIZE);
  // The screen is saved before the first return, because EndStore restores it after a refusal too.
  SaveScreenState(&store_screen);
  if (!s.message) return 0;
  s.message[0] = 0;
  if (!bCanSaveChanges() || !bEnoughMemory()) return 0;
  if (sequence) {
    if (length < 1 || length > DB_MAX_ICONS) return 0;
    std::memcpy(icon_seq.icons, sequence, length);
    seq_len = length;
    icon_seq.icons[seq_len] = ICON_END;
  } else if (!SelectIconSequence(prompts[edit ? TEXT_SELECT_TO_EDIT : TEXT_SELECT_SEQUENCE], FUNC_OK, 1, 1)) {
    return 0;
  }
  s.count = std::min<int>(seq_len, DB_MAX_ICONS);
  if (s.count < 1) return 0;
  std::memcpy(s.sequence, icon_seq.icons, s.count);
  s.found = FindSequence(PCT_AREA, s.sequence, s.count);
  bool stored = s.found & FOUND_EXACT;
  // Editing needs an exact match; storing goes on without one and starts with an empty message,
  // picture and label.
  if (edit && !stored) {
    ErrorBeep(0);
    return 0;
  }
  if (bSequenceConflicts(s.sequence, s.count)) {
    ShowMessage(0, 0, prompts[TEXT_WOULD_HIDE]);
    ShowMessage(1, 0, prompts[TEXT_BE_HIDDEN]);
    ErrorBeep(0);
    return 0;
  }
  int recorded = 0;
  s.picture[0] = s.label[0] = 0;
  if (stored) {
    int colour = 0;
    int len = LookupMessage(PCT_AREA, s.sequence, s.count, &s.message, s.picture, s.label, &recorded, &colour);
    if (!DEV_ASSERT(len >= 0) || !s.message) len = 0;
    s.length = len;
    s.colour = colour;
  }
  // had_recording keeps what the database holds, so StoreOk knows what to delete, while
  // has_recording and recorded_mode follow the user's changes. A recorded message opens in
  // recorded mode.
  s.had_recording = s.has_recording = s.recorded_mode = recorded;
  s.new_recording = 0;
  return 1;
}

void EndStore() {
  SyncPredictionStrip(1);
  // The block is missing when BeginStore could not allocate it; the pointer is cleared so no later
  // call uses the freed block.
  if (S().message) BufFree(&S().message);
  S().message = nullptr;
  S().length = 0;
  RestoreScreenState(&store_screen);
}

void StoreCore(int edit, const uint8_t* sequence, int length) {
  if (BeginStore(edit, sequence, length)) RunMenu(&store_menu, STORE_MENU_ITEMS, 0, 1);
  EndStore();
}

int StoreOk(int event, int) {
  StoreStateSTRUCT& s = S();
  if (event == MI_DRAW) {
    DrawMessageTextBox(MESSAGE_BOX_X, MESSAGE_BOX_Y, MESSAGE_BOX_WIDTH,
                       prompts[bRecordedMode() ? TEXT_TEXT_TO_DISPLAY : TEXT_TEXT_TO_SPEAK], s.message, s.label);
    DrawPreviewKey(PreviewPicture(), s.label, s.message, s.colour);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  StopSpeech();
  // The menu closes unless not_written opens it again; a full database closes it too, after its
  // message.
  menu_running = 0;
  if (!bCanSaveChanges()) return 1;
  const bool stored = s.found & FOUND_EXACT;
  // In DECtalk mode a recording does not count, even when one exists, and one the database held is
  // deleted below.
  const int recorded = bRecordedMode() ? s.has_recording : 0;
  const char* message = s.message ? s.message : "";
  int length = s.message ? s.length : 0;
  // The record and its recording are written at once, as one change. One
  // that cannot be written changes nothing and leaves the menu open as it
  // was, the new recording still waiting, so that OK can be tried again.
  auto not_written = [] {
    menu_running = 1;
    RedrawMenu();
    return 1;
  };
  if (length > 0 || recorded) {
    CRecordingChange change;
    // The sequence is given to the change before its record or recording is touched, and nothing
    // counts as stored until Commit returns true.
    change.Keep(PCT_AREA, s.sequence, s.count);
    int r = ReplaceMessage(PCT_AREA, s.sequence, s.count, message, length, s.picture, s.label, recorded, s.colour,
                           nullptr, 0);
    if (r != DB_OK) {
      // The old record and its recording are still there.
      DEV_ASSERT(r == DB_FULL);
      ShowMessage(0, -1, prompts[TEXT_NO_ROOM]);
      ShowMessage(1, -1, prompts[TEXT_ERASE_ONE]);
      ErrorBeep(0);
      return 1;
    }
    // An old recording goes when the message no longer uses one. A recording that was only kept
    // needs neither call, and a new one is moved from its temporary place to the sequence.
    if (s.had_recording && !recorded) DeleteRecording(s.sequence, s.count, REC_SEQUENCE);
    if (recorded && s.new_recording) MoveTempRecording(0, s.sequence, s.count, REC_SEQUENCE);
    if (!change.Commit(" The message was not stored.")) return not_written();
  } else if (stored) {
    // Neither text nor recording is left, so OK erases the stored record. For a sequence that was
    // not stored there is nothing to do.
    CRecordingChange change;
    change.Keep(PCT_AREA, s.sequence, s.count);
    int result = DeleteMessage(PCT_AREA, s.sequence, s.count);
    DEV_ASSERT(result == DB_OK);
    if (s.had_recording) DeleteRecording(s.sequence, s.count, REC_SEQUENCE);
    if (!change.Commit(" The message was not erased.")) return not_written();
    char names[ICON_NAMES_MAX + 1];
    SequenceNames(s.sequence, s.count, names, sizeof names);
    ShowMessage(0, 0, names);
    ShowMessage(1, 0, prompts[TEXT_STORE_ERASED]);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Erasing.

void EraseCore() {
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  if (SelectIconSequence(prompts[TEXT_ERASE_CHOOSE], FUNC_OK, 1, 0)) {
    uint8_t sequence[DB_MAX_ICONS];
    int count = std::min<int>(seq_len, DB_MAX_ICONS);
    std::memcpy(sequence, icon_seq.icons, count);
    if (!(FindSequence(PCT_AREA, sequence, count) & FOUND_EXACT)) {
      ErrorBeep(0);
    } else {
      // SequenceNames may fill 64 characters and an end byte. The question mark is added only
      // below that: with 63 characters it lands at index 63 and the end byte at 64.
      char names[ICON_NAMES_MAX + 2];
      SequenceNames(sequence, count, names, ICON_NAMES_MAX + 1);
      size_t n = std::strlen(names);
      if (n < ICON_NAMES_MAX) std::memcpy(names + n, "?", 2);
      bool yes = ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_ERASE_CONFIRM], names).c_str()) == MSGBOX_RESULT_YES;
      // Saving is checked again after the wait for an answer; when it is refused now, nothing is
      // erased and no result is shown.
      if (bCanSaveChanges()) {
        if (yes) {
          CRecordingChange change;
          change.Keep(PCT_AREA, sequence, count);
          DeleteMessage(PCT_AREA, sequence, count);
          DeleteRecording(sequence, count, REC_SEQUENCE);
          // From here yes means that the erasure was committed, and it selects the closing line.
          yes = change.Commit(" The message was not erased.");
          SyncPredictionStrip(1);
        }
        if (n < ICON_NAMES_MAX) names[n] = 0;  // the names without the question mark
        ShowMessage(0, 0, names);
        ShowMessage(1, 0, prompts[yes ? TEXT_ERASED : TEXT_UNCHANGED]);
      }
    }
  }
  act_row_drawn = 0;
  RestoreScreenState(&screen);
}

// ---------------------------------------------------------------------------
// The key of an ACTIVATE-KEY token.

int ChooseActivateKey() {
  LcdLinesSTRUCT saved_lines = lcd_lines;
  SetLcdLine(0, 0, prompts[TEXT_KEY_SIZE], 0, 1, 0);
  SetLcdCursor(0);
  // -1 stands for Cancel and skips the second menu, so it is also the result then.
  activate_choice = -1;
  RunChooserMenu(&key_size_menu, static_cast<int>(sizeof key_size_items / sizeof key_size_items[0]));
  int size = activate_choice;
  int result = -1;
  if (size == 45 || size == 84) {
    SetLcdLine(0, 0, prompts[TEXT_ACTIVATE_KEY], 0, 1, 0);
    // 255 cannot be a grid key, as the highest is row 6, column 11, or 0x6B. It is returned when
    // the second menu ends without a choice, and so differs from -1 for a cancelled size.
    activate_choice = NO_KEY_CHOSEN;
    if (size == 45)
      RunChooserMenu(&grid45_menu, kGrid45);
    else
      RunChooserMenu(&grid84_menu, kGrid84);
    result = activate_choice;
  }
  lcd_lines = saved_lines;
  lcd_dirty = 1;
  return result;
}
