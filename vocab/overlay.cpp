// The overlay: the factory key and icon tables, the core-key editor with its
// category prompts, the user keys, the swap of two core keys, expansion to a
// larger layout and the change of an icon picture everywhere.
//
// The text of a text key lives in SPELL_AREA under {0, location}, its category
// prompt under {'$', location}; whatever moves a key moves its text with it.
// Writers replace a record only when the new one fits.
#include "vocab/overlay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "input/decode.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "menus/msglines.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/globals.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/keyedit.h"
#include "vocab/vocab.h"

namespace {

// These values index prompts. ShowNoRoom also prints the entry after TEXT_NOT_ENOUGH_MEMORY as its
// second line, so 459 and 460 must stay a pair.
enum {
  TEXT_PROMPT_FOR_ROW_COL = 2,
  TEXT_CATEGORY_PROMPT = 32,
  TEXT_ASSIGN_CORE_KEY = 85,
  TEXT_CHOOSE_NEXT_KEY = 139,
  TEXT_CLEAR_KEY = 141,
  TEXT_SELECT_KEY = 318,
  TEXT_EXPAND_MENU = 321,
  TEXT_EXPAND_AREA = 322,
  TEXT_EXPAND_PAGE = 323,
  TEXT_USER_KEY_IS = 324,
  TEXT_CHANGE_USER_KEY = 325,
  TEXT_PAGE_TO_EXPAND = 326,
  TEXT_AREA_TO_EXPAND = 327,
  TEXT_SIZE_TO_EXPAND = 328,
  TEXT_AREA_NOT_EXPANDABLE = 329,
  TEXT_EXPAND_PAGES = 330,
  TEXT_EXPANSION_COMPLETE = 331,
  TEXT_PAGE_NOT_EXPANDABLE = 332,
  TEXT_SWAP_FIRST = 334,
  TEXT_SWAP_CANCEL = 335,
  TEXT_SWAP_SECOND = 336,
  TEXT_SWAPPED = 337,
  TEXT_OVERLAY_SIZE = 339,
  TEXT_ICON = 347,
  TEXT_TOOL = 348,
  TEXT_NOT_ENOUGH_MEMORY = 459,
  TEXT_LABEL_PROMPT = 462,
  TEXT_ASSIGNMENT_PROMPT = 468,
  TEXT_LEFT_ARROW = 472,
  TEXT_RIGHT_ARROW = 473,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_CHANGE_LABEL = 547,
  TEXT_CHANGE_ICON = 562,
  TEXT_ASSIGN_AS = 563,
  TEXT_ENTER_ASSIGNMENT = 568,
  TEXT_RENAME_ICON = 570,
  TEXT_HIDE = 577,
  TEXT_SHOW = 578,
  TEXT_CHOOSE_CATEGORY = 579,
  TEXT_KEY_STATE = 582,
  TEXT_KEY_ASSIGNMENT = 583,
  TEXT_KEY_COLOR = 611,
  TEXT_ICON_TO_CHANGE = 650,
  TEXT_ICON_TO_CHANGE_TO = 651,
  TEXT_CHANGE_ALL = 653,
  TEXT_CHANGED_COUNT = 654,
  TEXT_HELP = 914,
};
// Help numbers, menu key shapes and pixel sizes. The text box uses the pixel grid of the menus,
// where row r starts at 146 + 91 * r: row 1 starts at 237, and 24 more puts the box at 261.
enum {
  HELP_CORE_KEYS = 1011,
  HELP_EXPAND = 1075,
  HELP_OVERLAY_SIZE = 1076,
  WIDE_TEXT_KEY = 9,
  PREVIEW_LOCATION = 0x41,
  TEXT_BOX_X = 160,
  TEXT_BOX_Y = 146 + 91 + 24,  // row 1 of the menu grid, which holds no item
  TEXT_BOX_WIDTH = 496,
  TEXT_BOX_HEIGHT = 40,
  TEXT_BOX_COLUMNS = 60,
  LINE_TEXT_MAX = 50,
  PROMPT_BLOCK = 256,
};

// Holds 1 from just before the core keys are drawn for a choice until that choice ends.
// ChooseCoreKey and SwapCoreKeys set and clear it in pairs; other modules read it through
// bKeyStateOverride.
int key_state_override = 0;

// In these two layouts row 0 belongs to the activity keys, so the core keys start at row 1 and
// their icon numbers run 16 behind their locations (see BlankOverlayIcon).
bool bLayoutWithActivityRow(int layout) { return layout == 1 || layout == 5; }

int FirstKeyRow(int layout) { return bLayoutWithActivityRow(layout) ? 1 : 0; }

// The shown flags are kept as one bit mask per column, with the row as the bit number. Location
// 0x23 is bit 2 of the mask for column 3.
bool bShown(int location) { return (status.key_shown(location & 15) >> (location >> 4)) & 1; }

// Changes a single row bit and writes the mask back whole, so the other rows of the column keep
// their state. For 0x23 the bit is 1 << 2 = 4 in column 3.
void SetShown(int location, bool on) {
  int col = location & 15, bit = 1 << (location >> 4);
  int v = status.key_shown(col);
  status.set_key_shown(col, on ? (v | bit) : (v & ~bit));
}

// Copies a picture name into a key-table field of 8 bytes (no terminator when full).
void PutKeyPicture(KeyTabSTRUCT& k, const char* picture) {
  // The field is cleared first, so a short name leaves no tail of a longer one behind it. A null
  // picture just empties the field.
  std::memset(k.picture, 0, sizeof k.picture);
  if (picture) std::memcpy(k.picture, picture, strnlen(picture, sizeof k.picture));
}

// The default name of an icon: "ICON_" and a number below 1000.
void SetDefaultIconName(IconTabSTRUCT& icon, int n) {
  char name[16];
  // The modulo keeps the number to three digits, so the longest name is "ICON_999"; 1000 would
  // give "ICON_0".
  std::snprintf(name, sizeof name, "ICON_%d", n % 1000);
  CopyText(icon.name, sizeof icon.name, name);
}

// The key table's picture as a string.
void KeyPicture(const KeyTabSTRUCT& k, char* out) {
  // The field may be full and unterminated, so out must have room for one byte more than the
  // field.
  std::memcpy(out, k.picture, sizeof k.picture);
  out[sizeof k.picture] = 0;
}

// Line row of the message window, as a command's title or prompt.
void ShowLine(int row, const char* text) { SetLcdLine(row, 0, text, 0, row == 0, 0); }

// A text that did not fit: the two lines and the error beep.
void ShowNoRoom() {
  ShowMessage(0, -1, prompts[TEXT_NOT_ENOUGH_MEMORY]);
  ShowMessage(1, -1, prompts[TEXT_NOT_ENOUGH_MEMORY + 1]);
  ErrorBeep(0);
}

void TextKeyKey(int location, uint8_t key[2]) {
  key[0] = TEXT_KEY_MARK;
  key[1] = static_cast<uint8_t>(location);
}

// A record of SPELL_AREA read whole, to be stored again elsewhere.
struct SpellRecord {
  // Stays -1 until ReadSpellRecord succeeds. SwapCoreKeyPair tests it to know whether there is a
  // text to move.
  int location = -1;
  uint8_t mark = 0;
  std::string text;
};

bool ReadSpellRecord(uint8_t mark, int location, SpellRecord& out) {
  uint8_t key[2] = {mark, static_cast<uint8_t>(location)};
  char* text = nullptr;
  // The text is copied with its length, not as a C string, and the database buffer is freed here
  // whether or not a record was found. On failure out keeps its former contents.
  int len = LookupMessage(SPELL_AREA, key, 2, &text);
  bool found = len > 0 && text;
  if (found) {
    out.location = location;
    out.mark = mark;
    out.text.assign(text, len);
  }
  if (text) BufFree(&text);
  return found;
}

// The target comes from the argument, not from r.location. That lets ExpandOverlay store a record
// at its new place and, if that fails, store the same record back at r.location.
int StoreSpellRecord(const SpellRecord& r, int location) {
  uint8_t key[2] = {r.mark, static_cast<uint8_t>(location)};
  return ReplaceMessage(SPELL_AREA, key, 2, r.text.data(), static_cast<int>(r.text.size()), nullptr, nullptr, 0, 0,
                        nullptr, 0);
}

void DeleteSpellRecord(uint8_t mark, int location) {
  uint8_t key[2] = {mark, static_cast<uint8_t>(location)};
  // Looks for an exact match first, so callers may ask to delete a record that does not exist.
  if (FindSequence(SPELL_AREA, key, 2) & FOUND_EXACT) DeleteMessage(SPELL_AREA, key, 2);
}

// Draws the core overlay for choosing a key: communication mode for the moment,
// every key (hidden ones too) and no prediction marks.
void DrawCoreKeysForChoice() {
  // The scan highlight is taken off before the screen is cleared and put back only when the new
  // faces are drawn. Callers set COMM_MODE and key_state_override before calling, and restore both
  // after the key has been read.
  HideScanHighlight();
  ClearDeviceScreen(0);
  ClearKeyFaceCache();
  RefreshKeyFaces(1, 1);
  SetAllKeyFlags();
  RestoreScanHighlight();
}

// Reads a key of the overlay the user touches: row 0 of layouts 1 and 5
// beeps. With messageWindowEnds a touch on the message window ends the choice
// (KEY_DISPLAY is returned); with userKeys the two user keys are returned too.
// The Esc key of the keyboard leaves the choice: -1.
int ReadCoreKey(bool userKeys, bool messageWindowEnds) {
  int flags = (userKeys ? GNK_USER1 | GNK_USER2 : 0) | (messageWindowEnds ? GNK_DISPLAY : 0);
  for (;;) {
    int key = GetNextKey(flags);
    // User keys are dealt with before the overlay test and are ignored unless the caller asked for
    // them. Otherwise the caller would get a value that is no location in keytab.
    if (key == KEY_USER1 || key == KEY_USER2) {
      if (userKeys) return key;
      continue;
    }
    if (key == KEY_DISPLAY && messageWindowEnds) return key;
    // Esc arrives as key 0 with pc_key set. This test has to come before the next line, which
    // drops the remaining zero keys.
    if (key == 0 && pc_key == PC_ESC) return -1;
    if (key == 0 || !bOverlayLocation(key)) continue;  // another PC key or nothing of the overlay
    if (bActivityRowLocation(key)) {
      ErrorBeep(0);
      continue;
    }
    return key;
  }
}

// ChooseCoreKey: a key of the core overlay, or a user key; -1 after Esc.
int ChooseCoreKey(bool userKeys) {
  qwerty_mode = 0;
  SetLcdCursor(0);
  SetLcdLine(1, 0, prompts[TEXT_SELECT_KEY], 0, 0, 0);
  // NextKeyItem calls this while the core-key menu is running, so menu_running is cleared only for
  // the choice and restored afterwards; left at 0 it would end that menu. The mode is restored for
  // the same reason.
  int saved_mode = status.sp_com(), saved_running = menu_running;
  menu_running = 0;
  status.set_sp_com(COMM_MODE);
  key_state_override = 1;
  DrawCoreKeysForChoice();
  int key = ReadCoreKey(userKeys, false);
  key_state_override = 0;
  status.set_sp_com(saved_mode);
  menu_running = saved_running;
  return key;
}

// The box that names a user key's token (5 bytes) in text; its answer.
int AskAboutToken(const uint8_t* token, int text, int set) {
  // The sixth byte stays zero and terminates the five token bytes. FunctionTokenLabel is given no
  // token, so it relies on the ReadToken call just before it; ChangeUserKey therefore saves
  // func_code and func_args before it comes here.
  char bytes[6] = {};
  std::memcpy(bytes, token, 5);
  ReadToken(bytes);
  char name[TOKEN_TEXT_MAX + 8];
  FunctionTokenLabel(name, sizeof name, STYLE_GUILLEMETS);
  char box[MAX_MSGBOX_LEN + 1];
  std::snprintf(box, sizeof box, prompts[text], name);
  return ShowMessageBox(set, box);
}

// ---------------------------------------------------------------------------
// The core-key menu.

CoreKeySTRUCT editor;

// An icon key has no assignment, so its menu runs with one item less. The count cuts off the end
// of core_key_items, which is why AssignmentItem must remain the last entry there.
enum { CORE_MENU_ITEMS = 12, CORE_MENU_ICON_ITEMS = 11 };

int CoreItemCount() { return editor.is_icon ? CORE_MENU_ICON_ITEMS : CORE_MENU_ITEMS; }

// An icon key shows its picture alone.
void DrawCorePreview() {
  if (editor.is_icon)
    DrawPreviewKey(editor.picture, nullptr, nullptr, editor.colour);
  else
    DrawPreviewKey(editor.picture, editor.label, editor.message, editor.colour);
}

void RedrawCoreMenu() {
  menuitems = CoreItemCount();
  RedrawMenu();
}

// Puts the editor on another kind of key, reloaded from the key's records.
void ReloadAs(int asIcon) {
  // Reads the key again from keytab, icontab and SPELL_AREA, so edits not yet saved are dropped.
  // FreeCoreKey lets go of the message buffer first, and LoadCoreKey allocates a new one.
  int location = editor.location;
  FreeCoreKey(editor);
  LoadCoreKey(editor, location, asIcon);
  RedrawCoreMenu();
}

int ChangeIconItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char picture[DB_MAX_PICTURE + 1] = {};
  char name[LABELLEN + 1] = {};
  // Only an icon key takes the chosen icon's name over as its label. A text key passes null for
  // the name and keeps the label it has; if no icon is chosen, nothing changes.
  if (ChooseIcon(-2, picture, editor.is_icon ? name : nullptr, ICON_NAME_MAX, TEXT_CHOOSE_CATEGORY, 0)) {
    CopyText(editor.picture, sizeof editor.picture, picture);
    if (editor.is_icon) CopyText(editor.label, ICON_NAME_MAX + 1, name);
  }
  RedrawCoreMenu();
  return 1;
}

int LabelItem(int event, int key) {
  if (event == MI_DRAW) {
    // The wording depends on the kind of key, so the table gives this item no text (-1) and it is
    // drawn here. At 0x42 the column is 2 and the row 4, which gives x = 2 * 88 + 5 = 181 and y =
    // 4 * 91 + 146 = 510.
    DrawButtonText((key & 15) * 88 + 5, (key >> 4) * 91 + 146, SM_MENU_KEY,
                   prompts[editor.is_icon ? TEXT_RENAME_ICON : TEXT_CHANGE_LABEL], 1, COLOR_WHITE, 0);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  // Icon names and key labels have different limits. The label is cut to the limit before editing,
  // so EditText never starts with more text than it may return.
  int limit = editor.is_icon ? ICON_NAME_MAX : KEY_LABEL_MAX;
  editor.label[limit] = 0;
  int length = 0;
  EditText(limit, editor.label, &length, FUNC_OK, prompts[TEXT_LABEL_PROMPT], nullptr, 0);
  RedrawCoreMenu();
  return 1;
}

int KeyColourItem(int event, int) {
  if (event == MI_DRAW) {
    // The preview key has no menu item of its own; it is painted when this item is drawn. Each
    // RedrawCoreMenu thus also brings the preview up to date.
    DrawCorePreview();
    return 1;
  }
  if (event != MI_SELECT) return 1;
  // The colour chooser shows the label, or the assignment when the label is empty. With no message
  // buffer it gets the empty label rather than a null pointer.
  const char* text = editor.label[0] || !editor.message ? editor.label : editor.message;
  int colour = ChooseKeyColor(text, editor.picture);
  // A negative result means no colour was chosen, and the old one stays.
  if (colour >= 0) editor.colour = colour;
  RedrawCoreMenu();
  return 1;
}

int AssignAsItem(int event, int key) {
  if (event == MI_DRAW) {
    DrawMenuValue(key, prompts[editor.is_icon ? TEXT_ICON : TEXT_TOOL]);
    return 1;
  }
  // The kind changes only when the other half is touched. Touching the current half again does
  // nothing, which matters because ReloadAs throws away unsaved edits.
  int icon = event == MI_SELECT ? 1 : 0;  // the right half: ICON
  if (icon != editor.is_icon) ReloadAs(icon);
  return 1;
}

int KeyStateItem(int event, int key) {
  if (event == MI_DRAW) {
    DrawMenuValue(key, prompts[editor.shown ? TEXT_SHOW : TEXT_HIDE]);
    return 1;
  }
  // Changes the editor's copy only. The shown bit of the key itself is written by SaveCoreKey.
  editor.shown = event == MI_SELECT ? 1 : 0;
  DrawMenuValue(key, prompts[editor.shown ? TEXT_SHOW : TEXT_HIDE]);
  return 1;
}

int CategoryPromptItem(int event, int key) {
  // Only the first column and the first core row may hold a prompt. On other keys the item stays
  // in the menu, but it is hatched and answers with a beep.
  bool allowed = bMayHoldCategoryPrompt(editor.location);
  if (event == MI_DRAW) {
    if (!allowed) HatchKey(key >> 4, key & 15, SM_MENU_KEY);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  if (!allowed) {
    ErrorBeep(0);
    return 1;
  }
  char* text = BufAlloc(CORE_KEY_OWNER, PROMPT_BLOCK);
  if (!text) return 1;
  text[0] = 0;
  SpellRecord old;
  if (ReadSpellRecord(CATEGORY_PROMPT_MARK, editor.location, old)) CopyText(text, CATEGORY_PROMPT_MAX + 1, old.text.c_str());
  // The question marks of the prompt become the row and column, counted from 1.
  std::string prompt = prompts[TEXT_PROMPT_FOR_ROW_COL];
  // The first question mark takes the row and the second the column. Searching from the start
  // again works because the first one has been replaced by digits. Location 0x10 becomes row 2,
  // column 1.
  size_t q = prompt.find('?');
  if (q != std::string::npos) prompt.replace(q, 1, std::to_string((editor.location >> 4) + 1));
  q = prompt.find('?');
  if (q != std::string::npos) prompt.replace(q, 1, std::to_string((editor.location & 15) + 1));
  int length = 0;
  // The prompt is written to SPELL_AREA as soon as the entry is accepted; it is not part of what
  // SaveCoreKey stores. An empty entry deletes the record instead of storing an empty one.
  if (EditText(CATEGORY_PROMPT_MAX, text, &length, FUNC_OK, prompt.c_str(), nullptr, 0)) {
    SpellRecord r;
    r.mark = CATEGORY_PROMPT_MARK;
    r.text.assign(text, length);
    if (length == 0)
      DeleteSpellRecord(CATEGORY_PROMPT_MARK, editor.location);
    else if (StoreSpellRecord(r, editor.location) != DB_OK)
      ShowNoRoom();
  }
  BufFree(&text);
  RedrawCoreMenu();
  return 1;
}

int NextKeyItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The current key is saved before the choice, because loading the next one overwrites the
  // editor. Esc returns -1 and leaves the editor on the same key. The -1 passed to LoadCoreKey
  // lets the table decide what kind the new key is.
  SaveCoreKey(editor);
  int key = ChooseCoreKey(false);
  if (key >= 0) {
    FreeCoreKey(editor);
    LoadCoreKey(editor, key, -1);
  }
  RedrawCoreMenu();
  return 1;
}

int ClearKeyItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The category prompt is deleted from SPELL_AREA at once. Everything below clears only the
  // editor and reaches the tables with SaveCoreKey; the kind of key and its shown state are kept.
  if (bMayHoldCategoryPrompt(editor.location)) DeleteSpellRecord(CATEGORY_PROMPT_MARK, editor.location);
  if (editor.message) editor.message[0] = 0;
  editor.length = 0;
  editor.picture[0] = 0;
  editor.label[0] = 0;
  editor.colour = 0;
  RedrawCoreMenu();
  return 1;
}

int CoreOkItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SaveCoreKey(editor);
  menu_running = 0;
  return 1;
}

int CoreCancelItem(int event, int) {
  // Drawing this item also writes the two message lines, so a menu redraw restores them after a
  // text entry or a chooser has used them. Row and column are counted from 1: location 0x23 is
  // shown as 3 and 4.
  if (event == MI_DRAW) {
    char line[LINE_TEXT_MAX + 1];
    std::snprintf(line, sizeof line, prompts[TEXT_KEY_ASSIGNMENT], (editor.location >> 4) + 1,
                  (editor.location & 15) + 1);
    ShowLine(0, prompts[TEXT_ASSIGN_CORE_KEY]);
    SetLcdLine(1, 0, line, 0, 0, 0);
    return 1;
  }
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

int AssignmentItem(int event, int) {
  // Holds because the menu of an icon key runs with CORE_MENU_ICON_ITEMS, which leaves this last
  // entry out.
  if (!DEV_ASSERT_AS(!editor.is_icon, "!is_icon")) return 1;
  if (event == MI_DRAW) {
    DrawMessageTextBox(TEXT_BOX_X, TEXT_BOX_Y, TEXT_BOX_WIDTH, nullptr, editor.message, nullptr);
    return 1;
  }
  if (event != MI_SELECT || !editor.message) return 1;
  // A text longer than an assignment (from a transfer) can still be edited whole.
  int limit = std::max<int>(KEY_ASSIGNMENT_MAX, static_cast<int>(std::strlen(editor.message)));
  int length = editor.length;
  if (EditText(limit, editor.message, &length, FUNC_OK, prompts[TEXT_ASSIGNMENT_PROMPT], nullptr, 1))
    editor.length = length;
  RedrawCoreMenu();
  return 1;
}

// The fourth field is the place in the menu grid, with the row in the high four bits and the
// column in the low four. Place 0x41 has to stay free, since DrawPreviewKey paints the preview
// there.
const MenuItemSTRUCT core_key_items[CORE_MENU_ITEMS] = {
    {ChangeIconItem, -1, 1, 0x40, SM_MENU_KEY, TEXT_CHANGE_ICON, -1, 0, 0},
    {LabelItem, -1, 1, 0x42, SM_MENU_KEY, -1, -1, 0, 0},
    {KeyColourItem, -1, 1, 0x43, SM_MENU_KEY, TEXT_KEY_COLOR, -1, 0, 0},
    {AssignAsItem, TEXT_ASSIGN_AS, 2, 0x03, SM_MENU_KEY, TEXT_TOOL, TEXT_ICON, 0, 0},
    {KeyStateItem, TEXT_KEY_STATE, 2, 0x31, SM_MENU_KEY, TEXT_HIDE, TEXT_SHOW, 0, 0},
    {CategoryPromptItem, -1, 1, 0x35, SM_MENU_KEY, TEXT_CATEGORY_PROMPT, -1, 0, 0},
    {NextKeyItem, -1, 1, 0x44, SM_MENU_KEY, TEXT_CHOOSE_NEXT_KEY, -1, 0, 0},
    {ClearKeyItem, -1, 1, 0x28, SM_MENU_KEY, TEXT_CLEAR_KEY, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {CoreOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
    {CoreCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {AssignmentItem, -1, 1, 0x23, 6, TEXT_ENTER_ASSIGNMENT, -1, 0, 0},
};
const MenuSTRUCT core_key_menu = {HELP_CORE_KEYS, core_key_items};

// ---------------------------------------------------------------------------
// Expansion.

// The sizes of the size chooser, smallest first.
struct OverlaySize {
  int layout;
  const char* text;
};
// Layout numbers do not follow size: layout 3 has 15 keys and layout 1 has 45. Sizes are therefore
// compared by their index in this table, and the order of its entries decides what counts as an
// expansion.
constexpr OverlaySize kSizes[] = {{4, "4"}, {2, "8"}, {3, "15"}, {1, "45"}, {5, "84"}};
constexpr int kNumSizes = static_cast<int>(sizeof kSizes / sizeof kSizes[0]);

// Gives the rank of a layout by size, or -1 for a layout that is not in the table; callers have to
// handle the -1.
int SizeIndex(int layout) {
  for (int i = 0; i < kNumSizes; i++)
    if (kSizes[i].layout == layout) return i;
  return -1;
}

int KeyCount(int layout) {
  int rows, cols;
  GetOverlayRowsCols(layout, &rows, &cols);
  return rows * cols;
}

// Shared by ChooseOverlaySize and the handlers of the size menu. The first two are indices into
// kSizes, with size_choice never below size_first; size_result is a layout number, or 0 when
// nothing was chosen.
int size_first = 0, size_choice = 0, size_result = 0;

int SizeValueItem(int event, int key) {
  // The choice stops at both ends instead of wrapping round. Each event goes on to the drawing
  // below, so a plain draw event and a change of value share it.
  if (event == MI_SELECT && size_choice < kNumSizes - 1) size_choice++;
  if (event == MI_ALTERNATE && size_choice > size_first) size_choice--;
  DrawMenuValue(key, kSizes[size_choice].text);
  return 1;
}
// OK (4,8) takes the size shown, Cancel (4,7) none.
int SizeEndItem(int event, int key) {
  if (event == MI_SELECT) {
    size_result = key == 0x48 ? kSizes[size_choice].layout : 0;
    menu_running = 0;
  }
  return 1;
}

const MenuItemSTRUCT size_items[] = {
    {SizeValueItem, TEXT_OVERLAY_SIZE, 2, 0x13, SM_MENU_KEY, TEXT_LEFT_ARROW, TEXT_RIGHT_ARROW, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {SizeEndItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {SizeEndItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
};
const MenuSTRUCT size_menu = {HELP_OVERLAY_SIZE, size_items};

// "Expand User Area" (0,0) and "Expand a Page" (1,0).
int ExpandItem(int event, int key) {
  if (event != MI_SELECT) return 1;
  if (key == 0x00)
    ExpandUserArea();
  else
    ExpandOnePage();
  ShowLine(0, prompts[TEXT_EXPAND_MENU]);
  RedrawMenu();
  return 1;
}

const MenuItemSTRUCT expand_items[] = {
    {ExpandItem, -1, 1, 0x00, WIDE_TEXT_KEY, TEXT_EXPAND_AREA, -1, 0, 0},
    {ExpandItem, -1, 1, 0x10, WIDE_TEXT_KEY, TEXT_EXPAND_PAGE, -1, 0, 0},
    MENU_HELP_OK_CANCEL(CancelItem),
};
const MenuSTRUCT expand_menu = {HELP_EXPAND, expand_items};

// Picture names compare without regard to case; a key-table name may fill its 8 bytes.
bool bSamePicture(const char* a, int alen, const char* b) {
  // The length of a is bounded by its field size, because a full field has no terminator.
  // Requiring equal lengths keeps "ABC" from matching "ABCD".
  int blen = static_cast<int>(std::strlen(b));
  int n = static_cast<int>(strnlen(a, alen));
  return n == blen && CompareNoCaseN(a, b, n) == 0;
}

}  // namespace

void CopyText(char* dest, size_t size, const char* src) {
  // size counts the terminator, so a buffer of 9 takes at most 8 characters and longer text is
  // cut. A null source gives an empty string. Bytes after the terminator are left as they were.
  if (!dest || size == 0) return;
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memcpy(dest, src, n);
  dest[n] = 0;
}

// ---------------------------------------------------------------------------
// The factory overlay and the validation of loaded tables.

int BlankOverlayIcon(int layout, int location) {
  // With an activity row, the core keys use icon numbers from 0 up, 16 below their location, while
  // row 0 keeps its own. In layout 1, 0x23 gets icon 0x13, and 0x00 and 0x10 both get icon 0. In
  // layout 2, 0x23 would simply get 0x23.
  if (bLayoutWithActivityRow(layout)) return (location >> 4) == 0 ? location : location - 16;
  return location;
}

void InitBlankOverlay() {
  std::memset(icontab, 0, sizeof icontab);
  std::memset(keytab, 0, sizeof keytab);
  int layout = status.locations(), rows, cols;
  GetOverlayRowsCols(layout, &rows, &cols);
  int n = 1;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      int location = r << 4 | c;
      if (location >= N_KEYTAB) continue;
      KeyTabSTRUCT& k = keytab[location];
      k.icon = static_cast<uint8_t>(BlankOverlayIcon(layout, location));
      // An activity key shares its icon number with the core key one row below it. Only the core
      // key records itself as the icon's location, so each icon leads back to a core key.
      if (bLayoutWithActivityRow(layout) && r == 0)
        k.func = KEY_FN_ACTIVITY;
      else
        icontab[k.icon].location = static_cast<uint8_t>(location);
      // Names are given by place in icontab, not by key. With an activity row, icontab[0] is the
      // icon of key 0x10, so the first core key still gets "ICON_1".
      SetDefaultIconName(icontab[location], n++);
    }
  }
}

// Repairs fields that are out of range in loaded tables and returns how many were changed, 0 when
// nothing needed it. Later code uses these fields as array indices, such as k.icon into icontab.
int ValidateOverlayTables() {
  int fixed = 0;
  int layout = status.locations();
  for (int location = 0; location < N_KEYTAB; location++) {
    KeyTabSTRUCT& k = keytab[location];
    if (k.icon >= N_ICONTAB) {
      k.icon = static_cast<uint8_t>(BlankOverlayIcon(layout, location) & 0x7F);
      fixed++;
    }
    bool kind = k.func == KEY_FN_ICON || k.func == KEY_FN_ACTIVITY || k.func == KEY_FN_LETTER;
    // The range test comes first, so func_class is never read past N_FUNCTIONS. Codes that are
    // neither one of the three special kinds nor a real function turn the key into an icon key.
    if (!kind && !(k.func < N_FUNCTIONS && (func_class[k.func] & CLASS_ISFUNC))) {
      k.func = KEY_FN_ICON;
      fixed++;
    }
    if (k.color >= NUM_KEY_COLORS) {
      k.color = 0;
      fixed++;
    }
  }
  for (IconTabSTRUCT& t : icontab) {
    if (t.location >= N_KEYTAB) {
      t.location = 0;
      fixed++;
    }
  }
  return fixed;
}

int bKeyStateOverride() { return key_state_override; }
void ClearKeyStateOverride() { key_state_override = 0; }

// A location has four bits for the column, so keytab contains places that the current layout does
// not use. With 8 columns, 0x0A lies inside the table but is column 10, and is refused here.
bool bOverlayLocation(int location) {
  if (location < 0 || location >= N_KEYTAB) return false;
  int rows, cols;
  GetOverlayRowsCols(status.locations(), &rows, &cols);
  return (location >> 4) < rows && (location & 15) < cols;
}

bool bActivityRowLocation(int location) {
  return bLayoutWithActivityRow(status.locations()) && (location >> 4) == 0;
}

bool bMayHoldCategoryPrompt(int location) {
  if (!bOverlayLocation(location)) return false;
  // In layout 1 the first core row is row 1, so 0x15 and 0x30 may hold a prompt and 0x25 may not.
  // In a layout without an activity row, 0x05 may.
  return (location & 15) == 0 || (location >> 4) == FirstKeyRow(status.locations());
}

// ---------------------------------------------------------------------------
// User keys.

void SetDefaultUserKeys(StatusSTRUCT& r) {
  // A user key is a token of five bytes: the lead byte, the function code and its arguments.
  // Clearing all five first leaves no arguments of an earlier function behind.
  std::memset(r.user_key2(), 0, 5);
  std::memset(r.user_key1(), 0, 5);
  r.user_key2()[0] = TK_LEAD;
  r.user_key2()[1] = FUNC_SETUP_KEY;
  r.user_key1()[0] = TK_LEAD;
  r.user_key1()[1] = FUNC_CHOOSE_ACTIVITY;
}

void ChangeUserKey(int which) {
  // The numbering is crossed: 0 stands for user_key2 and any other value for user_key1.
  // AssignCoreKeys passes them that way.
  uint8_t* token = which ? status.user_key1() : status.user_key2();
  // The token routines work through the globals func_code and func_args, so both are saved here
  // and restored on both ways out. Otherwise the caller would go on with the code of the tool
  // looked at here.
  int saved_code = func_code;
  uint8_t saved_args[sizeof func_args];
  std::memcpy(saved_args, func_args, sizeof saved_args);
  if (token[0] && AskAboutToken(token, TEXT_CHANGE_USER_KEY, MSGBOX_YESNO) != MSGBOX_RESULT_YES) {
    func_code = saved_code;
    std::memcpy(func_args, saved_args, sizeof saved_args);
    return;
  }
  // The new token is built aside: Cancel anywhere leaves the key as it was.
  uint8_t built[5] = {0, 0, 0, 0, 0};
  // ChooseTool returning 0 means no tool was picked. built then stays all zero, the confirming
  // question is skipped and the key keeps its token.
  func_code = ChooseTool();
  std::memset(func_args, 0, sizeof func_args);
  if (func_code) InsertFunctionToken(reinterpret_cast<char*>(built));
  if (built[0] && AskAboutToken(built, TEXT_USER_KEY_IS, MSGBOX_OKCANCEL) == MSGBOX_RESULT_OK)
    std::memcpy(token, built, 5);
  func_code = saved_code;
  std::memcpy(func_args, saved_args, sizeof saved_args);
}

// ---------------------------------------------------------------------------
// The core-key editor.

int LoadCoreKey(CoreKeySTRUCT& k, int location, int asIcon) {
  // Fills the editor from the tables. asIcon forces the kind with 0 or 1; a negative value takes
  // it from the key's func. The message buffer is reused when there is one, and the text fields
  // are emptied before the location is checked, so a refused location leaves no old text in them.
  k.location = location;
  if (!k.message) k.message = BufAlloc(CORE_KEY_OWNER, BUF256_SIZE);
  if (!k.message) return 0;
  k.message[0] = 0;
  k.length = 0;
  k.picture[0] = 0;
  k.label[0] = 0;
  if (!DEV_ASSERT(location >= 0 && location < N_KEYTAB)) return 0;
  const KeyTabSTRUCT& t = keytab[location];
  k.is_icon = asIcon < 0 ? t.func == KEY_FN_ICON : asIcon;
  k.shown = bShown(location);
  k.colour = t.color < NUM_KEY_COLORS ? t.color : 0;
  // An icon key takes picture and name from icontab, through the icon number in its keytab entry.
  // Other keys keep picture and label in keytab itself. SaveCoreKey makes the same distinction
  // when writing.
  if (k.is_icon) {
    const IconTabSTRUCT& icon = icontab[t.icon & 0x7F];
    CopyText(k.picture, sizeof k.picture, icon.picture);
    CopyText(k.label, ICON_NAME_MAX + 1, icon.name);
    return 1;
  }
  KeyPicture(t, k.picture);
  CopyText(k.label, sizeof t.label, t.label);
  if (t.func == KEY_FN_LETTER) {
    uint8_t key[2];
    TextKeyKey(location, key);
    // The lookup is handed the address of the buffer pointer and may change it, which is why the
    // pointer is tested again below and decides the return value.
    int len = LookupMessage(SPELL_AREA, key, 2, &k.message);
    k.length = len > 0 ? len : 0;
    if (k.message && len <= 0) k.message[0] = 0;
  } else if (t.func != KEY_FN_ICON) {
    // A function key is shown as the two-byte token TK_LEAD plus its code. SaveCoreKey recognises
    // exactly this form and turns it back into t.func, so loading and saving an unchanged function
    // key keeps its function.
    k.message[0] = static_cast<char>(TK_LEAD);
    k.message[1] = static_cast<char>(t.func);
    k.message[2] = 0;
    k.length = 2;
  }
  return k.message != nullptr;
}

int SaveCoreKey(const CoreKeySTRUCT& k) {
  int location = k.location;
  if (!DEV_ASSERT(location >= 0 && location < N_KEYTAB)) return 0;
  KeyTabSTRUCT& t = keytab[location];
  // Taken before t.func is overwritten. It tells further down whether an old text record has to be
  // removed.
  const bool was_text = t.func == KEY_FN_LETTER;
  const char* message = k.message ? k.message : "";
  int length = k.message ? k.length : 0;
  uint8_t text_key[2];
  TextKeyKey(location, text_key);

  // The new kind follows from the content. A message of exactly two bytes, TK_LEAD and a code of
  // class CLASS_ISFUNC, becomes that function. The same token followed by one letter has length 3
  // and is stored as text. An empty message makes an icon key.
  int func;
  if (k.is_icon) {
    func = KEY_FN_ICON;
  } else if (length == 2 && static_cast<uint8_t>(message[0]) == TK_LEAD &&
             (func_class[static_cast<uint8_t>(message[1])] & CLASS_ISFUNC)) {
    func = static_cast<uint8_t>(message[1]);
  } else if (length > 0) {
    // The text first: when it does not fit, the key stays as it was.
    if (ReplaceMessage(SPELL_AREA, text_key, 2, message, length, nullptr, nullptr, 0, 0, nullptr, 0) != DB_OK) {
      ShowNoRoom();
      return 0;
    }
    func = KEY_FN_LETTER;
  } else {
    func = KEY_FN_ICON;
  }
  // When the key is no longer a text key, its old record goes too; otherwise it would stay in
  // SPELL_AREA with no key using it.
  if (was_text && func != KEY_FN_LETTER) DeleteMessage(SPELL_AREA, text_key, 2);

  // The only step that can be refused for lack of room lies above, so from here on the table
  // fields are changed together.
  SetShown(location, k.shown != 0);
  t.func = static_cast<uint8_t>(func);
  if (k.is_icon) {
    IconTabSTRUCT& icon = icontab[t.icon & 0x7F];
    CopyText(icon.picture, sizeof icon.picture, k.picture);
    CopyText(icon.name, ICON_NAME_MAX + 1, k.label);
    icon.location = static_cast<uint8_t>(location);
  } else {
    PutKeyPicture(t, k.picture);
    CopyText(t.label, KEY_LABEL_MAX + 1, k.label);
  }
  t.color = static_cast<uint8_t>(k.colour >= 0 && k.colour < NUM_KEY_COLORS ? k.colour : 0);
  // The cached picture was made from the old values and must go before the key is drawn again.
  FlushKeyPicture(location);
  tables_dirty = 1;
  return 1;
}

void FreeCoreKey(CoreKeySTRUCT& k) {
  // Null and zero are written back, so a second call does nothing and the next LoadCoreKey sees
  // that it has to allocate.
  if (k.message) BufFree(&k.message);
  k.message = nullptr;
  k.length = 0;
}

void AssignCoreKeys(int key) {
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  // A negative key asks the user. If that choice ends with Esc, key is still -1, no branch below
  // applies and the command ends without a beep.
  if (key < 0) key = ChooseCoreKey(true);
  if (key == KEY_USER2) {
    ChangeUserKey(0);
  } else if (key == KEY_USER1) {
    ChangeUserKey(1);
  } else if (bOverlayLocation(key) && !bActivityRowLocation(key)) {
    if (LoadCoreKey(editor, key, -1)) RunMenu(&core_key_menu, CoreItemCount(), 0, 1);
    FreeCoreKey(editor);
  } else if (key >= 0) {
    ErrorBeep(0);
  }
  RestoreScreenState(&screen);
}

// ---------------------------------------------------------------------------
// Swapping core keys.

int SwapCoreKeyPair(int l1, int l2) {
  // Refusing equal locations matters: below, each text is deleted at one place and stored at the
  // other, which makes sense only for two different keys.
  if (!bOverlayLocation(l1) || !bOverlayLocation(l2) || l1 == l2) return 0;
  KeyTabSTRUCT& k1 = keytab[l1];
  KeyTabSTRUCT& k2 = keytab[l2];
  // The texts are read before either is stored, so neither finds the other's
  // key taken; both have the same size, so the room they leave takes them back.
  SpellRecord t1, t2;
  if (k1.func == KEY_FN_LETTER) DEV_ASSERT_AS(ReadSpellRecord(TEXT_KEY_MARK, l1, t1), "len1 > 0");
  if (k2.func == KEY_FN_LETTER) DEV_ASSERT_AS(ReadSpellRecord(TEXT_KEY_MARK, l2, t2), "len2 > 0");
  // Both records are deleted before either is stored. Only texts under TEXT_KEY_MARK move;
  // category prompts stay with their location.
  if (t1.location >= 0) DeleteSpellRecord(TEXT_KEY_MARK, l1);
  if (t2.location >= 0) DeleteSpellRecord(TEXT_KEY_MARK, l2);
  if (t1.location >= 0) StoreSpellRecord(t1, l2);
  if (t2.location >= 0) StoreSpellRecord(t2, l1);
  // This runs before the entries are swapped, while k1 still describes the key at l1. If l1 is
  // 0x12 with icon 5 and l2 is 0x23, icontab[5].location becomes 0x23.
  if (k1.func == KEY_FN_ICON) icontab[k1.icon & 0x7F].location = static_cast<uint8_t>(l2);
  if (k2.func == KEY_FN_ICON) icontab[k2.icon & 0x7F].location = static_cast<uint8_t>(l1);
  // The shown bits live in the status record, not in keytab, so the swap of the entries below does
  // not carry them along.
  bool s1 = bShown(l1), s2 = bShown(l2);
  if (s1 != s2) {
    SetShown(l1, s2);
    SetShown(l2, s1);
  }
  std::swap(k1, k2);
  FlushKeyPicture(l1);
  FlushKeyPicture(l2);
  tables_dirty = 1;
  return 1;
}

void SwapCoreKeys() {
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  ShowLine(0, prompts[TEXT_SWAP_FIRST]);
  for (;;) {
    int saved_mode = status.sp_com();
    status.set_sp_com(COMM_MODE);
    key_state_override = 1;
    DrawCoreKeysForChoice();
    SetLcdLine(1, 0, prompts[TEXT_SWAP_CANCEL], 0, 0, 0);
    int first = ReadCoreKey(false, true);
    // KEY_DISPLAY is the value that ends the loop. Starting with it means that leaving at the
    // first key also ends the command, and Esc at the second key is turned into the same value.
    int second = KEY_DISPLAY;
    if (first >= 0 && first != KEY_DISPLAY) {
      char line[LINE_TEXT_MAX + 1];
      std::snprintf(line, sizeof line, prompts[TEXT_SWAP_SECOND], (first >> 4) + 1, (first & 15) + 1);
      ShowLine(0, line);
      SetLcdLine(1, 0, prompts[TEXT_SWAP_CANCEL], 0, 0, 0);
      second = ReadCoreKey(false, true);
      if (second < 0) second = KEY_DISPLAY;
      if (second != KEY_DISPLAY) {
        std::snprintf(line, sizeof line, prompts[TEXT_SWAPPED], (second >> 4) + 1, (second & 15) + 1,
                      (first >> 4) + 1, (first & 15) + 1);
        ShowLine(0, line);
        SwapCoreKeyPair(first, second);
      }
    }
    // Put back in each round, before the loop test, so neither the override nor COMM_MODE is still
    // in force when the command ends.
    key_state_override = 0;
    status.set_sp_com(saved_mode);
    if (second == KEY_DISPLAY) break;
  }
  act_row_drawn = 0;
  ReleaseKey3d();
  StopKeyPressEffect();
  RestoreScreenState(&screen);
}

// ---------------------------------------------------------------------------
// Expansion.

int ChooseOverlaySize(int fromLayout) {
  int from = SizeIndex(fromLayout);
  // A layout that is not in the table is treated like layout 1 with 45 keys, which leaves only 84
  // on offer.
  if (from < 0) from = SizeIndex(1);
  if (from >= kNumSizes - 1) return 0;
  // Only larger sizes are offered. From layout 2 (index 1, 8 keys) the choice starts at index 2,
  // which is 15. The largest size has returned 0 above.
  size_first = size_choice = from + 1;
  size_result = 0;
  ShowLine(0, prompts[TEXT_SIZE_TO_EXPAND]);
  SetLcdCursor(0);
  RunChooserMenu(&size_menu, static_cast<int>(sizeof size_items / sizeof size_items[0]));
  return size_result;
}

int ExpandOverlay(int layout) {
  int old_layout = status.locations();
  int old_rows, old_cols, rows, cols;
  GetOverlayRowsCols(old_layout, &old_rows, &old_cols);
  GetOverlayRowsCols(layout, &rows, &cols);
  // Refuses an unknown layout, one that is not larger, and one with fewer rows or columns, in
  // which some old keys would have no place. Nothing has been changed at this point.
  if (SizeIndex(layout) < 0 || SizeIndex(layout) <= SizeIndex(old_layout) || rows < old_rows || cols < old_cols)
    return 0;
  // Growing from at most 8 columns to 9 or more moves every key down one row, which frees row 0
  // for activity keys: 0x00 goes to 0x10. The next line makes sure the last old row still fits.
  const bool shift = old_cols <= 8 && cols >= 9;
  if (shift && old_rows + 1 > rows) return 0;

  // Where each old key goes.
  auto target = [&](int location) { return shift ? location + 16 : location; };
  bool had[N_KEYTAB] = {};
  bool shown[N_KEYTAB] = {};
  for (int r = 0; r < old_rows; r++)
    for (int c = 0; c < old_cols; c++) {
      int from = r << 4 | c;
      // Both arrays are indexed by the new location. had marks places that receive an old key.
      // shown holds the old bits, which have to be read now because they are written only after
      // the keys have moved.
      had[target(from)] = true;
      shown[target(from)] = bShown(from);
    }

  // The texts and prompts of the moving keys, read before any is stored again.
  std::vector<SpellRecord> moved;
  if (shift) {
    for (int r = 0; r < old_rows; r++)
      for (int c = 0; c < old_cols; c++) {
        int from = r << 4 | c;
        SpellRecord rec;
        // A text is looked for only on text keys, but a category prompt on any key. Each record
        // keeps its old location, from which target gives the new one.
        if (keytab[from].func == KEY_FN_LETTER && ReadSpellRecord(TEXT_KEY_MARK, from, rec)) moved.push_back(rec);
        SpellRecord prompt;
        if (ReadSpellRecord(CATEGORY_PROMPT_MARK, from, prompt)) moved.push_back(prompt);
      }
    // All are deleted before any is stored, because the new place of one row is the old place of
    // the next: the text of 0x00 goes to 0x10, which may still hold a text of its own.
    for (const SpellRecord& rec : moved) DeleteSpellRecord(rec.mark, rec.location);
    for (const SpellRecord& rec : moved) {
      // keytab and icontab are still untouched here. Once the records are back in place, returning
      // 0 leaves the overlay with its old layout.
      if (StoreSpellRecord(rec, target(rec.location)) == DB_OK) continue;
      // Cannot happen with records of equal size; put everything back as it was.
      for (const SpellRecord& back : moved) {
        DeleteSpellRecord(back.mark, target(back.location));
        StoreSpellRecord(back, back.location);
      }
      ProgramError("StoreSpellRecord(rec) == DB_OK", __FILE__, __LINE__);
      return 0;
    }
    // Rows move bottom-up, so no row is overwritten before it has moved.
    for (int r = old_rows - 1; r >= 0; r--)
      for (int c = 0; c < old_cols; c++) {
        int from = r << 4 | c, to = from + 16;
        keytab[to] = keytab[from];
        // The key keeps its icon number and only the icon's location follows it. Key 0x00 with
        // icon 0 becomes key 0x10 with icon 0, which is the numbering BlankOverlayIcon gives for
        // layouts with an activity row.
        if (keytab[to].func == KEY_FN_ICON) icontab[keytab[to].icon & 0x7F].location = static_cast<uint8_t>(to);
      }
    // Only the columns of the old layout are filled here. They are marked in had, and the general
    // loop below makes the rest of row 0.
    for (int c = 0; c < old_cols; c++) {
      keytab[c] = KeyTabSTRUCT{};
      keytab[c].icon = static_cast<uint8_t>(c);
      keytab[c].func = KEY_FN_ACTIVITY;
      had[c] = true;
      shown[c] = true;
    }
  }

  const bool activity_row = bLayoutWithActivityRow(layout);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      int location = r << 4 | c;
      // Places that already hold a moved or kept key are skipped, so the rest of the loop makes
      // new keys only, and these start out shown.
      if (location >= N_KEYTAB || had[location]) continue;
      KeyTabSTRUCT& k = keytab[location];
      k = KeyTabSTRUCT{};
      shown[location] = true;
      if (activity_row && r == 0) {
        k.icon = static_cast<uint8_t>(c);
        k.func = KEY_FN_ACTIVITY;
      } else if (activity_row) {
        // A new core key gets the icon numbered 16 below its location: 0x28 uses icon 0x18. The
        // default name counts from the first core row, so 0x10 would be number 1, as in
        // InitBlankOverlay.
        k.icon = static_cast<uint8_t>(location - 16);
        IconTabSTRUCT& icon = icontab[location - 16];
        icon.location = static_cast<uint8_t>(location);
        SetDefaultIconName(icon, (r - 1) * cols + c + 1);
      } else {
        k.icon = static_cast<uint8_t>(location);
        icontab[location].location = static_cast<uint8_t>(location);
      }
    }
  // Written last and for the whole new layout, from the array rather than the old bits, since the
  // rows may have moved.
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) SetShown(r << 4 | c, shown[r << 4 | c]);

  status.set_locations(layout);
  tables_dirty = 1;
  FlushKeyPictureCache();
  ClearKeyFaceCache();
  return 1;
}

void ExpandPage(int page, int layout) {
  if (page < FIRST_USER_PAGE) return;
  int old_layout = 0;
  char name[PAGE_NAME_MAX + 1] = {};
  if (!ReadPageHeader(page, &old_layout, name)) return;
  // Only the layout number in the header changes; the name is written back as read. Pages that
  // already have as many keys are left alone, so ExpandUserArea can call this for each named page.
  if (layout != old_layout && KeyCount(layout) > KeyCount(old_layout)) WritePageHeader(page, layout, name);
}

void ExpandUserArea() {
  // Remembers the area the user came from, because the chosen one must be made current before its
  // tables can be expanded.
  int before = user_area;
  CUserAreaWalk walk;
  int area = ChooseUserArea(TEXT_AREA_TO_EXPAND);
  if (!area) return;
  if (area != user_area && !SwitchUserArea(area, 1, 0)) return;
  bool done = false;
  if (status.locations() == 5) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_AREA_NOT_EXPANDABLE]);
  } else if (int layout = ChooseOverlaySize(status.locations())) {
    if (ExpandOverlay(layout)) {
      done = true;
      char text[MAX_MSGBOX_LEN + 1];
      std::snprintf(text, sizeof text, prompts[TEXT_EXPAND_PAGES], KeyCount(layout));
      if (ShowMessageBox(MSGBOX_YESNO, text) == MSGBOX_RESULT_YES)
        for (int p = FIRST_USER_PAGE; p < MAX_PAGES; p++)
          if (page_names[p][0]) ExpandPage(p, layout);
    }
  }
  // Back to the area the user was in; the switch saves the expanded one.
  if (user_area != before) SwitchUserArea(before, 1, 0);
  // Shown only after the switch back, and only when the overlay was really expanded; a cancelled
  // size or a refused layout ends without it.
  if (done) ShowMessageBox(MSGBOX_OK, prompts[TEXT_EXPANSION_COMPLETE]);
}

void ExpandOnePage() {
  int page = ChoosePage(TEXT_PAGE_TO_EXPAND, 0);
  if (page < FIRST_USER_PAGE) return;
  int layout = 0;
  if (!ReadPageHeader(page, &layout, nullptr)) return;
  if (layout == 5) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_PAGE_NOT_EXPANDABLE]);
    return;
  }
  if (int chosen = ChooseOverlaySize(layout)) ExpandPage(page, chosen);
}

void ShowExpandMenu() {
  ShowLine(0, prompts[TEXT_EXPAND_MENU]);
  SetLcdCursor(0);
  RunMenu(&expand_menu, static_cast<int>(sizeof expand_items / sizeof expand_items[0]), 1, 1);
}

// ---------------------------------------------------------------------------
// Changing every occurrence of an icon picture.

int ReplaceIconPicture(const char* oldName, const char* newName) {
  // Returns -1 when there is nothing to replace: a null or empty old name, or two names that
  // differ only in case. Otherwise it returns the number of occurrences changed, which may be 0.
  if (!oldName || !newName || !oldName[0] || CompareNoCase(oldName, newName) == 0) return -1;
  int count = 0;
  bool table = false;
  int rows, cols;
  GetOverlayRowsCols(status.locations(), &rows, &cols);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      int location = r << 4 | c;
      if (location >= N_KEYTAB) continue;
      KeyTabSTRUCT& k = keytab[location];
      // keytab and icontab are tested separately, so one location can add two to the count: it
      // counts pictures, not keys.
      if (bSamePicture(k.picture, sizeof k.picture, oldName)) {
        PutKeyPicture(k, newName);
        count++;
        table = true;
      }
      IconTabSTRUCT& icon = icontab[location];
      if (bSamePicture(icon.picture, sizeof icon.picture, oldName)) {
        CopyText(icon.picture, sizeof icon.picture, newName);
        count++;
        table = true;
      }
    }
  // The keys are collected first: rewriting a record moves the records after it.
  for (int area : {PCT_AREA, ACT_AREA, PAGE_AREA}) {
    std::vector<std::vector<uint8_t>> keys;
    uint8_t key[DB_MAX_KEY];
    // key and length carry the search from one call to the next, with a length of -1 as its
    // starting value.
    int length = -1;
    while (FindByIconName(area, key, &length, oldName) == 1) keys.emplace_back(key, key + length);
    for (const std::vector<uint8_t>& k : keys) {
      char* message = nullptr;
      char picture[DB_MAX_PICTURE + 1], label[LABELLEN + 1];
      uint8_t extra[sizeof(CPictPred)];
      int recorded = 0, colour = 0, elen = 0;
      // The record is read with all its parts and written back with only the picture name
      // replaced, so label, colour and extra data survive the change.
      int len = LookupMessage(area, k.data(), static_cast<int>(k.size()), &message, picture, label, &recorded, &colour,
                              extra, &elen);
      // The conditions run in order: a record that was not found, or whose extra data is longer
      // than the buffer, is not rewritten. Only a successful write is counted.
      if (DEV_ASSERT(len >= 0) && DEV_ASSERT_AS(elen <= static_cast<int>(sizeof extra), "elen <= sizeof(pp)") &&
          ReplaceMessage(area, k.data(), static_cast<int>(k.size()), message, len, newName, label, recorded, colour,
                         elen ? extra : nullptr, elen) == DB_OK)
        count++;
      if (message) BufFree(&message);
    }
  }
  // This flag concerns only keytab and icontab. The records of the three areas have already been
  // written through ReplaceMessage.
  if (table) tables_dirty = 1;
  return count;
}

void ChangeAllIconOccurrences() {
  char old_picture[DB_MAX_PICTURE + 1] = {}, new_picture[DB_MAX_PICTURE + 1] = {};
  char old_name[LABELLEN + 1] = {}, new_name[LABELLEN + 1] = {};
  if (!ChooseIcon(-1, old_picture, old_name, LABELLEN, TEXT_ICON_TO_CHANGE, 0)) return;
  if (!ChooseIcon(-1, new_picture, new_name, LABELLEN, TEXT_ICON_TO_CHANGE_TO, 0)) return;
  UpperString(old_picture);
  UpperString(new_picture);
  // Picking the same picture twice ends with a beep, before the user is asked to confirm a change
  // that would do nothing.
  if (CompareNoCase(old_picture, new_picture) == 0) {
    ErrorBeep(0);
    return;
  }
  if (ShowMessageBox(MSGBOX_YESNO, FitNamesInBox(prompts[TEXT_CHANGE_ALL], {old_picture, new_picture}).c_str()) !=
      MSGBOX_RESULT_YES)
    return;
  char text[MAX_MSGBOX_LEN + 1];
  int count = ReplaceIconPicture(old_picture, new_picture);
  // Pictures cached under the old name must go, or keys would still be drawn with them.
  FlushKeyPictureCache();
  // The -1 for "nothing to replace" is shown to the user as 0.
  std::snprintf(text, sizeof text, prompts[TEXT_CHANGED_COUNT], count < 0 ? 0 : count);
  ShowMessageBox(MSGBOX_OK, text);
}

// ---------------------------------------------------------------------------
// Drawing.

void DrawPreviewKey(const char* picture, const char* label, const char* message, int colour) {
  KeyFaceSTRUCT face;
  // Location 0x41 is row 4, column 1 of the menu grid, between the icon item at 0x40 and the label
  // item at 0x42.
  FillKeyFace(face, PREVIEW_LOCATION >> 4, PREVIEW_LOCATION & 15, 1, picture, label, message, colour);
  DrawKey(&face, 0);
}

// Shows a message in a box of two lines. fallback appears only when message is null or empty; with
// neither, the box stays blank.
void DrawMessageTextBox(int x, int y, int width, const char* title, const char* message, const char* fallback) {
  // The title stands to the left of the box, where the menus keep no keys.
  if (title) DrawSmallText(x - 8 * static_cast<int>(std::strlen(title)) - 8, y + 14, COLOR_BLACK, COLOR_GREY, title, 1, 2);
  DrawBevelBox(x, y, width, TEXT_BOX_HEIGHT);
  FillScreenRect(x + 4, y + 4, x + width - 5, y + TEXT_BOX_HEIGHT - 5, COLOR_WHITE);
  // Room for two lines of 60 characters and the terminator. Longer display text is limited to
  // these 120 characters.
  char shown[2 * TEXT_BOX_COLUMNS + 1] = {};
  if (message && message[0])
    MessageDisplayText(message, 2 * TEXT_BOX_COLUMNS, shown, STYLE_GUILLEMETS);
  else if (fallback)
    CopyText(shown, sizeof shown, fallback);
  int n = static_cast<int>(std::strlen(shown));
  // The text is cut at 60 characters without regard to words: 75 characters give a line of 60 and
  // one of 15. An empty text draws no line. The lines stand 14 pixels apart, at y + 6 and y + 20,
  // inside the box height of 40.
  for (int line = 0; line < 2 && line * TEXT_BOX_COLUMNS < n; line++) {
    char text[TEXT_BOX_COLUMNS + 1];
    int len = std::min<int>(TEXT_BOX_COLUMNS, n - line * TEXT_BOX_COLUMNS);
    std::memcpy(text, shown + line * TEXT_BOX_COLUMNS, len);
    text[len] = 0;
    DrawLcdText(x + 8, y + 6 + 14 * line, COLOR_WHITE, COLOR_BLACK, FONT_SMALL, text);
  }
}
