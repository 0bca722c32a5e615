// The menu engine, the device message boxes and the menu message window.
#include "menus/menu.h"

#include <cstring>
#include <string>

#include "access/access.h"
#include "applets/help.h"
#include "desktop/menustate.h"
#include "input/decode.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/activity.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "wordpred/wordpred.h"

const MenuSTRUCT* crnt_menu = nullptr;
int menuitems = 0;
int menu_running = 0;
int help_mode = 0;     // HELP pressed: the next item shows its help
// Names a menu and the item that any PC key without a meaning of its own chooses there. It has
// effect only while that menu runs.
OtherPcKey menu_other_pc_key;
// A handler for touches on the display area, called by RunMenu only while the menu it names is
// running.
DisplayTouch menu_display_touch;
int modal_panel = 0;   // a message box or panel holds the screen
// The last value text drawn at each key location, kept by DrawMenuValue with its line break.
char menu_value_text[N_KEYTAB][MENU_VALUE_TEXT_MAX + 1];

namespace {

enum {
  TEXT_NO = 474,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_YES = 584,
  BOX_X = 220,
  BOX_Y = 140,
  BOX_W = 360,
  BOX_H = 190,
  BOX_FONT = 5,
  BOX_SMALL_FONT = 1,  // the same face smaller: a text with a long name that font 5 cannot hold
  BOX_KEY_TYPE = 7,
  MENU_KEYFLAG = 16,
  GRID_PITCH_X = 88,
  GRID_PITCH_Y = 91,
  GRID_LEFT = 5,
  GRID_TOP = 146,
  CAPTION_WIDTH = 264,       // a value item's caption is centred over its three cells
  PAIR_CAPTION_WIDTH = 176,  // a one-button item's over its own cell and the next
  VALUE_TEXT_MAX = MENU_VALUE_TEXT_MAX,
};

// The button menus of the message boxes, by set.
int box_result = MSGBOX_RESULT_CANCEL;
// Serves both OK and Yes; ShowMessageBox turns the result into yes or no for the set that needs
// it.
int BoxYes(int event, int) {
  if (event == MI_SELECT) box_result = MSGBOX_RESULT_OK, menu_running = 0;
  return 1;
}
int BoxNo(int event, int) {
  if (event == MI_SELECT) box_result = MSGBOX_RESULT_CANCEL, menu_running = 0;
  return 1;
}
const MenuItemSTRUCT okcancel_items[] = {
    {BoxNo, -1, 1, 0x15, BOX_KEY_TYPE, TEXT_CANCEL, -1, 0, 0},
    {BoxYes, -1, 1, 0x13, BOX_KEY_TYPE, TEXT_OK, -1, 0, 0},
};
const MenuItemSTRUCT ok_items[] = {{BoxYes, -1, 1, 0x14, BOX_KEY_TYPE, TEXT_OK, -1, 0, 0}};
const MenuItemSTRUCT yesno_items[] = {
    {BoxNo, -1, 1, 0x15, BOX_KEY_TYPE, TEXT_NO, -1, 0, 0},
    {BoxYes, -1, 1, 0x13, BOX_KEY_TYPE, TEXT_YES, -1, 0, 0},
};
const MenuItemSTRUCT cancel_items[] = {{BoxNo, -1, 1, MSGBOX_CANCEL_KEY, BOX_KEY_TYPE, TEXT_CANCEL, -1, 0, 0}};
// Indexed by the MSGBOX_ set number. box_items below and the tables in ScriptedBoxAnswer follow
// the same order, so a new set has to be added to all of them.
const MenuSTRUCT box_menus[4] = {
    {1048, okcancel_items}, {1049, ok_items}, {1047, yesno_items}, {1081, cancel_items}};
const int box_items[4] = {2, 1, 2, 1};

// The status a close request puts back: taken when the outermost menu with a
// Cancel item started.
int menu_depth = 0;
// Menus can run inside one another. The depth marks which of them took menu_entry_status, so that
// only its end clears the mark.
int cancel_menu_depth = 0;  // the depth of that menu, 0 none
StatusSTRUCT menu_entry_status;

void SetRunningMenu(const MenuSTRUCT* menu, int count, int running) {
  // The three values are switched under one lock, so that another holder of io_lock does not see
  // this change half done.
  IoLock hold(io_lock);
  crnt_menu = menu;
  menuitems = count;
  menu_running = running;
}

// Gives an empty text for a number out of range or a prompt that is not loaded, so callers can
// measure and draw the result without a test.
const char* Prompt(int number) {
  return number >= 0 && number < MAX_PROMPTS && prompts[number] ? prompts[number] : "";
}

// An item with a position of its own uses it; otherwise the key location gives row and column.
// 0x13 is row 1, column 3: x = 3 * 88 + 5 = 269, y = 1 * 91 + 146 = 237.
void CellOrigin(const MenuItemSTRUCT& item, int& x, int& y) {
  if (item.x || item.y) {
    x = item.x;
    y = item.y;
  } else {
    x = (item.key & 15) * GRID_PITCH_X + GRID_LEFT;
    y = (item.key >> 4) * GRID_PITCH_Y + GRID_TOP;
  }
}

void StopPressedKey() {
  ReleaseKey3d();
  StopKeyPressEffect();
}

// Compares the handler itself, so an item that calls CancelItem from a handler of its own does not
// count.
bool HasCancelItem(const MenuSTRUCT* menu, int count) {
  for (int i = 0; i < count; i++)
    if (menu->items[i].handler == CancelItem) return true;
  return false;
}

// The item a PC key chooses, -1 none.
int PcKeyItem(int key) {
  switch (key) {
    // With no PC key pending, the code 0 stands for the menu's first item.
    case 0: return 0;
    case PC_ENTER: {
      // A menu has either OK or Yes as its agreeing button, so the second is looked for only when
      // the first is missing. Esc does the same with Cancel and No.
      int i = FindMenuItemByText(TEXT_OK);
      return i >= 0 ? i : FindMenuItemByText(TEXT_YES);
    }
    case PC_ESC: {
      int i = FindMenuItemByText(TEXT_CANCEL);
      return i >= 0 ? i : FindMenuItemByText(TEXT_NO);
    }
    case 'Y':
    case 'y': return FindMenuItemByText(TEXT_YES);
    case 'N':
    case 'n': return FindMenuItemByText(TEXT_NO);
    // The null test matters: with no menu running and none named, the two pointers would compare
    // equal.
    default: return crnt_menu && crnt_menu == menu_other_pc_key.menu ? menu_other_pc_key.item : -1;
  }
}

// msg_ptr points into pending_msg, so it is cleared together with the buffer.
void DropPendingMessage() {
  if (pending_msg) BufFree(&pending_msg);
  pending_msg = nullptr;
  msg_ptr = nullptr;
}

// A stored message being output answers the menu: OK and Cancel choose their
// buttons, ACTIVATE-KEY presses a key. Returns the item code, -1 to read a key,
// -2 when the message was dropped.
int PendingMessageItem() {
  if (!pending_msg || !msg_ptr || !*msg_ptr) return -1;
  // ReadToken reports through these globals, but the function that opened the menu still depends
  // on them. The token's values are copied out and the old ones put back before anything is
  // decided.
  int saved_code = func_code, saved_char = crnt_char;
  uint8_t saved_args[sizeof func_args];
  std::memcpy(saved_args, func_args, sizeof saved_args);
  const char* next = ReadToken(msg_ptr);
  int code = func_code;
  uint8_t args[sizeof func_args];
  std::memcpy(args, func_args, sizeof args);
  func_code = saved_code;
  crnt_char = saved_char;
  std::memcpy(func_args, saved_args, sizeof saved_args);

  int item = -1;
  if (code == FUNC_OK) {
    item = FindMenuItemByText(TEXT_OK);
    if (item < 0) item = FindMenuItemByText(TEXT_YES);
  } else if (code == FUNC_CANCEL) {
    item = FindMenuItemByText(TEXT_CANCEL);
    if (item < 0) item = FindMenuItemByText(TEXT_NO);
  } else if (code == FUNC_ACTIVATE_KEY) {
    int location = TokenKeyLocation(args);
    if (bValidKeyLocation(location)) {
      // The message is moved past the token before the key is pressed, so the same token is not
      // read a second time. An emptied message is released at once.
      msg_ptr = const_cast<char*>(next);
      if (!*msg_ptr) DropPendingMessage();
      if (ActivateKey(location)) return -1;  // the item code is read next
    }
    ErrorBeep(0);
    DropPendingMessage();
    return -2;
  } else {
    // Any other token is only looked at. msg_ptr has not moved, so the token stays in the message,
    // and the menu goes on to read a key.
    return -1;
  }
  // The message asked for a button this menu does not have. The rest of the message was meant for
  // another situation, so all of it is dropped.
  if (item < 0) {
    ErrorBeep(0);
    DropPendingMessage();
    return -2;
  }
  msg_ptr = const_cast<char*>(next);
  if (!*msg_ptr) DropPendingMessage();
  return item;
}

}  // namespace

// ---------------------------------------------------------------------------
// Running a menu.

void RunMenu(const MenuSTRUCT* menu, int count, int saveScreen, int clear) {
  if (!DEV_ASSERT(menu && menu->items && count > 0)) return;
  bool strip_shown = bPredictionStripShown();
  int help_code = func_code;
  if (menu->help_topic != HELP_TOPIC_DIAGNOSTICS) HidePredictionStrip();
  ScreenStateSTRUCT screen_state{};
  if (saveScreen) SaveScreenState(&screen_state);
  char* saved_flags = nullptr;
  // A menu drawn over the existing screen, such as a message box, must give the key flags back,
  // because DrawMenu resets them all. If no buffer can be had, they are not restored.
  if (!clear) {
    saved_flags = BufAlloc(MENU_KEYFLAGS_OWNER, N_KEYTAB);
    if (saved_flags) std::memcpy(saved_flags, key_flags, N_KEYTAB);
  }
  const MenuSTRUCT* outer_menu = crnt_menu;
  int outer_items = menuitems, outer_running = menu_running;

  // Has to come before DrawMenu, which takes the menu and its item count from these globals.
  SetRunningMenu(menu, count, 1);
  UpdateDeviceStateMenus();  // the desktop commands a running menu refuses are greyed
  qwerty_mode = 0;
  FlushKeys();
  DrawMenu(clear);
  ResetSelection();
  // CancelItem returns the status to this copy.
  status_backup = status;
  menu_depth++;
  // Only the outermost menu with a Cancel item takes this second copy. Menus opened from it leave
  // the copy as it is.
  if (!cancel_menu_depth && HasCancelItem(menu, count)) {
    cancel_menu_depth = menu_depth;
    menu_entry_status = status;
  }

  while (menu_running) {
    int code = PendingMessageItem();
    if (code == -2) continue;
    if (code < 0) {
      bool touch_hooked = crnt_menu && crnt_menu == menu_display_touch.menu && menu_display_touch.handler;
      int key = GetNextKey(touch_hooked ? GNK_DISPLAY : 0);
      // Touches on the display are asked for only when the running menu has a handler for them.
      // They never count as an item.
      if (key == KEY_DISPLAY && touch_hooked) {
        menu_display_touch.handler();
        continue;
      }
      // Code 0 is both the first item's own code and the way a PC key arrives; pc_key tells the
      // two apart.
      if (key == 0) {
        code = PcKeyItem(pc_key);
        if (code < 0) continue;
      } else {
        code = key;
      }
    }
    // The low seven bits are the item's index, and MENU_ITEM_RIGHT marks the right button of a
    // pair.
    int current_item = code & 0x7F;
    if (!DEV_ASSERT(current_item < menuitems) || !DEV_ASSERT(current_item >= 0)) continue;
    const MenuItemSTRUCT& item = crnt_menu->items[current_item];
    // In help mode a press explains the item instead of running it. The Help item is let through,
    // or the mode could not be left. OK and Cancel share help item 0 and the others use their
    // index plus 1, so the third item asks for 3.
    if (help_mode && item.handler != HelpItem && crnt_menu->help_topic != HELP_TOPIC_TOOLS) {
      int help_item = item.text1 == TEXT_OK || item.text1 == TEXT_CANCEL ? 0 : current_item + 1;
      ShowHelp(help_code, crnt_menu->help_topic, help_item);
      continue;
    }
    if (item.handler)
      item.handler((code & MENU_ITEM_RIGHT) || item.buttons == 1 ? MI_SELECT : MI_ALTERNATE, item.key);
  }

  // Compared before the depth is lowered, while it still names this menu.
  if (cancel_menu_depth == menu_depth) cancel_menu_depth = 0;
  menu_depth--;
  FlushKeys();
  act_row_drawn = 0;
  if (saved_flags) {
    std::memcpy(key_flags, saved_flags, N_KEYTAB);
    BufFree(&saved_flags);
  }
  // Putting back the outer menu's running flag undoes the 0 that ended this one, so the outer loop
  // carries on.
  SetRunningMenu(outer_menu, outer_items, outer_running);
  if (saveScreen) RestoreScreenState(&screen_state);
  if (menu->help_topic != HELP_TOPIC_DIAGNOSTICS && strip_shown) ShowPredictionStrip();
  UpdateDeviceStateMenus();  // enabled again once no menu runs
}

// Wipes the key area but saves no screen, so what was there before is for the caller to draw
// again.
void RunChooserMenu(const MenuSTRUCT* menu, int count) {
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  RunMenu(menu, count, 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
}

// Returns 0 and changes nothing when no menu with a Cancel item is running. status_backup is set
// as well, so a CancelItem that follows gives the same status.
int RestoreMenuStatusBackup() {
  if (!cancel_menu_depth) return 0;
  status = menu_entry_status;
  status_backup = menu_entry_status;
  return 1;
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

// The caption above an item, centred over width from the item's cell.
void DrawMenuCaption(const MenuItemSTRUCT& item, int width) {
  if (item.label < 0 || !DEV_ASSERT(item.label < MAX_PROMPTS)) return;
  int x, y;
  CellOrigin(item, x, y);
  const char* caption = Prompt(item.label);
  int len = static_cast<int>(std::strlen(caption));
  // Centres the text at 8 pixels a character. Ten characters over 264 pixels start (264 - 80) / 2
  // = 92 from the cell's left edge.
  DrawSmallText(x + (width - 8 * len) / 2, y, COLOR_BLACK, COLOR_GREY, caption, 1, 3);
}

}  // namespace

void DrawMenu(int clear) {
  ReleaseKey3d();
  HideScanHighlight();
  // Starts at row 139, so the display lines above the keys stay as they are.
  if (clear) FillScreenRect(0, 139, 799, 599, COLOR_GREY);
  std::memset(key_flags, 0, sizeof key_flags);
  if (crnt_menu && crnt_menu->items) {
    for (int i = 0; i < menuitems; i++) {
      const MenuItemSTRUCT& item = crnt_menu->items[i];
      if (item.key < N_KEYTAB) key_flags[item.key] = MENU_KEYFLAG;
      // The right button of a pair lies two columns after the left one, so 0x10 also enables 0x12.
      if (item.buttons == 2 && item.key + 2 < N_KEYTAB) key_flags[item.key + 2] = MENU_KEYFLAG;
    }
    for (int i = 0; i < menuitems; i++) {
      DrawMenuItem(i);
      const MenuItemSTRUCT& item = crnt_menu->items[i];
      // The table gives only the fixed texts. Values, titles and panels appear because each
      // handler is sent MI_DRAW here.
      if (item.handler) item.handler(MI_DRAW, item.key);
    }
    // The caption of a one-button item names the pair it makes with the next
    // key of its row; it goes on after that key, which would cover it.
    for (int i = 0; i < menuitems; i++) {
      const MenuItemSTRUCT& item = crnt_menu->items[i];
      if (item.buttons == 1 && item.label >= 0) DrawMenuCaption(item, PAIR_CAPTION_WIDTH);
    }
  }
  RestoreScanHighlight();
}

// Draws the frame, the caption of a pair and the button texts, but not the value between the
// buttons, which comes from the handler.
void DrawMenuItem(int index) {
  if (!crnt_menu || !DEV_ASSERT(index >= 0 && index < menuitems)) return;
  const MenuItemSTRUCT* pmi = &crnt_menu->items[index];
  int x, y;
  CellOrigin(*pmi, x, y);
  DEV_ASSERT(pmi->buttons == 1 || (pmi->buttons == 2 && pmi->keytype == SM_MENU_KEY));
  struct Bezel {
    int slot, width, height;
  } bezel;
  // A pair gets one wide frame over its three cells, so the key type chooses the frame only for
  // single buttons.
  if (pmi->buttons == 2) {
    bezel = {6, 262, 88};
  } else {
    switch (pmi->keytype) {
      case 0: bezel = {2, 86, 88}; break;
      case 1: bezel = {0, 86, 88}; break;
      case 5: bezel = {18, 65, 64}; break;
      case 6: bezel = {4, 175, 88}; break;
      case 7: bezel = {3, 86, 88}; break;
      case 9: bezel = {5, 262, 88}; break;
      default: ProgramError("FALSE", __FILE__, __LINE__); return;
    }
  }
  DrawBezelBitmap(x, y, bezel.width, bezel.height, bezel.slot, 0);
  if (pmi->buttons == 2) DrawMenuCaption(*pmi, CAPTION_WIDTH);
  DrawButtonText(x, y, pmi->keytype, Prompt(pmi->text1), 1, COLOR_WHITE, 0);
  if (pmi->buttons == 2) DrawButtonText(x + MENU_VALUE_OFFSET, y, pmi->keytype, Prompt(pmi->text2), 1, COLOR_WHITE, 0);
  // If this item is the key being held down, it is drawn pressed again, so a redraw during the
  // press does not make it look released.
  if (pkey3d.active && (pkey3d.code & 0x7F) == index) PressKey3d();
}

// For handlers that have drawn over the menu. Keys that arrived in the meantime are thrown away,
// so they do not press items the user could not see.
void RedrawMenu() {
  qwerty_mode = 0;
  HideScanHighlight();
  DrawMenu(1);
  FlushKeys();
  ResetSelection();
  RestoreScanHighlight();
}

// Takes at most MENU_VALUE_TEXT_MAX characters, which fit both the local buffer and the stored
// copy; a longer text is not drawn. One line break is allowed and gives two lines.
void DrawMenuValue(int location, const char* text) {
  char buf[VALUE_TEXT_MAX + 2];
  if (!text || !DEV_ASSERT(strlen(text) < sizeof(buf) - 1)) return;
  std::strcpy(buf, text);
  if (location >= 0 && location < N_KEYTAB) std::strcpy(menu_value_text[location], text);
  char* second = std::strchr(buf, '\n');
  if (second) *second++ = 0;
  int lines = second ? 2 : 1;
  int row = location >> 4, col = location & 15;
  int y0 = row * GRID_PITCH_Y + GRID_TOP;
  int left = col * GRID_PITCH_X;
  // Only the space between the two buttons is wiped, so a new value replaces the old one without
  // redrawing the keys.
  FillScreenRect(left + 95, y0 + 33, left + 176, y0 + 59, COLOR_YELLOW);
  // One line starts at y0 + 2 + (91 - 12) / 2 = y0 + 41. Two lines start at y0 + 35 and y0 + 47,
  // so both cases stay centred in the yellow field.
  int y = y0 + 2 + (GRID_PITCH_Y - 12 * lines) / 2;
  for (const char* line : {static_cast<const char*>(buf), static_cast<const char*>(second)}) {
    if (!line) break;
    int len = static_cast<int>(std::strlen(line));
    DrawLcdText(left + 4 + (CAPTION_WIDTH - 8 * len) / 2, y, COLOR_YELLOW, COLOR_BLACK, FONT_SMALL, line);
    y += 12;
  }
}

// ---------------------------------------------------------------------------
// Hit tests and look-ups.

int HitTestMenu(int x, int y, KeyCellSTRUCT* cell) {
  if (cell) *cell = {0, 0, 0, -1};
  if (!crnt_menu || !crnt_menu->items) return -1;
  for (int i = 0; i < menuitems; i++) {
    const MenuItemSTRUCT& item = crnt_menu->items[i];
    if (!DEV_ASSERT(item.keytype < KEYTYPES)) continue;
    if (item.buttons != 1 && item.buttons != 2) {
      ProgramError("FALSE", __FILE__, __LINE__);
      continue;
    }
    const KeyGeomSTRUCT& g = key_geom[item.keytype];
    int ox, oy;
    CellOrigin(item, ox, oy);
    for (int half = 0; half < item.buttons; half++) {
      int cx = ox + half * MENU_VALUE_OFFSET;
      int fx = cx + g.x, fy = oy + g.y;
      // The key's area is taken 5 pixels larger to the right and below.
      if (fx <= x && x <= fx + g.width + 5 && fy <= y && y <= fy + g.height + 5) {
        int code = half ? i | MENU_ITEM_RIGHT : i;
        if (cell) *cell = {cx, oy, item.keytype, code};
        return code;
      }
    }
  }
  return -1;
}

// Gives 0, the first item, when the location is not found, so the result can be used as an index
// but does not tell a miss from a match.
int FindMenuItemByKey(int location) {
  if (!crnt_menu || !crnt_menu->items) return 0;
  for (int i = 0; i < menuitems; i++)
    if (crnt_menu->items[i].key == location) return i;
  return 0;
}

// Looks only at an item's first text; the right button of a pair is not found by its text. A miss
// is -1.
int FindMenuItemByText(int textNumber) {
  if (!crnt_menu || !crnt_menu->items) return -1;
  for (int i = 0; i < menuitems; i++)
    if (crnt_menu->items[i].text1 == textNumber) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Common items.

int OkItem(int event, int) {
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

// Only switches the mode. Showing the help is done in RunMenu, which holds back the presses that
// follow.
int HelpItem(int event, int) {
  if (event == MI_SELECT) {
    help_mode = !help_mode;
    HelpTitle(help_mode);
  }
  return 1;
}

// Puts back only what is in the status. Settings that handlers keep elsewhere stay changed.
int CancelItem(int event, int) {
  if (event == MI_SELECT) {
    status = status_backup;
    menu_running = 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Message boxes.

namespace {

// The answer of a running script, with its transcript line.
int ScriptedBoxAnswer(int set, const char* text) {
  struct Choice {
    const char* name;
    int result;
  };
  static const Choice ok = {"ok", MSGBOX_RESULT_OK}, cancel = {"cancel", MSGBOX_RESULT_CANCEL},
                      yes = {"yes", MSGBOX_RESULT_OK}, no = {"no", MSGBOX_RESULT_CANCEL};
  static const Choice sets[4][2] = {{ok, cancel}, {ok, ok}, {yes, no}, {cancel, cancel}};
  static const char* const names[4] = {"OK/Cancel", "OK", "YES/NO", "Cancel"};
  // Without an answer, or with one that does not belong to this set, the first choice counts: OK,
  // OK, Yes or Cancel. The transcript marks it as the default and the host is told.
  const Choice* pick = &sets[set][0];
  bool by_default = true;
  std::string a;
  if (plat::TakeAnswer(a)) {
    for (const Choice& c : sets[set])
      if (a == c.name) pick = &c, by_default = false;
  }
  plat::Transcript("box " + plat::Quote(text) + " [" + names[set] + "] -> " + pick->name +
                   (by_default ? " (default)" : ""));
  if (by_default) plat::NoteDefaultAnswer(text);
  return pick->result;
}

// A person answers on the device screen unless a script runs or nobody is at
// the window (the headless host, or none): then the box never waits.
bool bPersonAnswers() {
  // Both conditions keep an unattended run from hanging in a box that nobody can press.
  return !plat::ScriptActive() && plat::HaveHost() && std::strcmp(plat::host().Name(), "headless") != 0;
}

// Where a message box's text goes: four lines of its font.
LabelRECT BoxTextRect() {
  // The text gets 350 pixels of the 360, 5 left free on either side. The height is always four
  // lines of the normal font, so the smaller font fits more lines into the same space.
  return {BOX_X + 5, BOX_Y + 5, BOX_X + BOX_W - 5, BOX_Y + 5 + 4 * LabelFontHeight(BOX_FONT)};
}

bool bPathSeparator(char c) { return c == '\\' || c == '/'; }

// The lines of a box text as the box shows them, joined by line breaks: words
// wrapped at blanks; a word wider than the box (a long path) broken after one
// of its separators, and a part of it still wider after the characters that
// fit, so that a name is shown whole however long it is.
std::string BoxLines(const std::string& text, int width, int font_index) {
  const CLabelFace* font = GetLabelFont(font_index);
  if (!font) return text;
  auto advance = [&](char c) {
    // Widths are taken after the character has been mapped; codes below 32 take no room.
    uint8_t m = MapLabelChar(static_cast<uint8_t>(c));
    return m < 32 ? 0 : font->Advance(m);
  };
  auto measure = [&](const std::string& s) {
    int w = 0;
    for (char c : s) w += advance(c);
    return w;
  };
  std::string out;
  size_t at = 0;
  // One round for each paragraph. Line breaks in the text are kept, and an empty paragraph stays
  // an empty line.
  while (true) {
    size_t end = text.find('\n', at);
    std::string paragraph = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string line;
    int line_w = 0;
    auto new_line = [&] {
      out += line + '\n';
      line.clear();
      line_w = 0;
    };
    size_t pos = 0;
    bool first_word = true;
    while (pos <= paragraph.size()) {
      size_t stop = paragraph.find(' ', pos);
      if (stop == std::string::npos) stop = paragraph.size();
      std::string word = paragraph.substr(pos, stop - pos);
      pos = stop + 1;
      // A run of blanks shrinks to one, so "a  b" becomes "a b". An empty first word is let
      // through, which keeps one leading blank.
      if (word.empty() && !first_word) continue;
      std::string gap = first_word ? "" : " ";
      first_word = false;
      int word_w = measure(word);
      if (line_w + measure(gap) + word_w <= width) {
        line += gap + word;
        line_w += measure(gap) + word_w;
        continue;
      }
      // A word that fits a line of its own moves down whole. Only a wider one goes on to be cut.
      if (!line.empty() && word_w <= width) {
        new_line();
        line = word;
        line_w = word_w;
        continue;
      }
      // Wider than the box: in pieces, each line ending after a separator.
      while (!word.empty()) {
        int base = line.empty() ? 0 : line_w + measure(gap);
        int w = base;
        size_t take = 0, fits = 0;
        for (size_t i = 0; i < word.size(); i++) {
          w += advance(word[i]);
          if (w > width) break;
          fits = i + 1;
          // fits counts the characters that have room, take the last good place to break. If
          // "C:\ABC\DEFGHI" has room up to the F, fits is 10 and take is 7, just after the second
          // separator.
          if (bPathSeparator(word[i]) || i + 1 == word.size()) take = i + 1;
        }
        // Nothing can be broken off on the started line, so the same word is tried again with the
        // full width of a new one.
        if (take == 0 && !line.empty()) {
          new_line();
          gap.clear();
          continue;
        }
        // Takes at least one character, even if none fits. Otherwise the word would never get
        // shorter and the loop would not end.
        if (take == 0) take = fits ? fits : 1;  // no separator in reach: where it must
        line += (line.empty() ? "" : gap) + word.substr(0, take);
        line_w = measure(line);
        word.erase(0, take);
        gap.clear();
        // The line is closed only while some of the word is left, so the next word can follow its
        // last piece.
        if (!word.empty()) new_line();
      }
    }
    out += line;
    if (end == std::string::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

bool bFitsInFont(const std::string& text, int font) {
  LabelRECT r = BoxTextRect();
  // Three limits apply: the length of the original text, the length after wrapping, where added
  // line breaks count too, and the room in the box.
  std::string lines = BoxLines(text, r.right - r.left, font);
  return text.size() <= MAX_MSGBOX_LEN && lines.size() <= LABEL_TEXT_MAX &&
         bLabelFits(font, lines.c_str(), &r, LABEL_BOX_TEXT);
}

// The font a box draws its text in: its own, else the smaller one when only
// that holds the text whole.
int BoxFont(const std::string& text) {
  // When neither font holds the text, the normal one is used, so the small font appears only when
  // it shows everything.
  return bFitsInFont(text, BOX_FONT) || !bFitsInFont(text, BOX_SMALL_FONT) ? BOX_FONT : BOX_SMALL_FONT;
}

// The ways to shorten a name, least first: its folders left out from the
// first on ("...\COMPACC\8LOCCOMP.xfr"), then, when even the file name is too
// long for the box, the file name cut before its extension.
std::vector<std::string> Shortenings(const std::string& name) {
  std::vector<std::string> out;
  size_t last_sep = std::string::npos;
  for (size_t i = 0; i < name.size(); i++)
    if (bPathSeparator(name[i])) {
      // A separator at the very start is passed over, since there is no folder before it to leave
      // out.
      if (i > 0) out.push_back("..." + name.substr(i));
      last_sep = i;
    }
  std::string file = last_sep == std::string::npos ? name : name.substr(last_sep + 1);
  std::string ext;
  size_t dot = file.rfind('.');
  // An extension counts only when it is at most five characters with its dot, has no blank after
  // the dot and does not begin the name. Otherwise the end is cut like the rest.
  if (dot != std::string::npos && dot > 0 && file.size() - dot <= 5 && file.find(' ', dot) == std::string::npos)
    ext = file.substr(dot);
  std::string stem = file.substr(0, file.size() - ext.size());
  // Drops one more character each time and stops with one left, so the name keeps at least its
  // first letter.
  for (size_t keep = stem.size(); keep-- > 1;) out.push_back(stem.substr(0, keep) + "..." + ext);
  if (out.empty()) out.push_back(name);
  return out;
}

}  // namespace

bool bFitsMessageBox(const std::string& text) {
  return bFitsInFont(text, BOX_FONT) || bFitsInFont(text, BOX_SMALL_FONT);
}

std::string FitListInBox(const std::string& head, const std::vector<std::string>& names, const std::string& tail) {
  // The first shown names, the count of the others after them.
  auto list = [&](size_t shown, const std::string& first) {
    std::string l;
    for (size_t i = 0; i < shown; i++) {
      const std::string& name = i == 0 ? first : names[i];
      // With three names all shown, the list reads "a, b and c". With two of the three it reads
      // "a, b and 1 more", because " and " is then kept for the count.
      l += (i == 0 ? "" : i + 1 == shown && shown == names.size() ? " and " : ", ") + name;
    }
    if (shown < names.size()) l += " and " + std::to_string(names.size() - shown) + " more";
    return head + l + tail;
  };
  if (names.empty()) return head + tail;
  // Names left out before the box's font is made smaller; a name cut after.
  for (size_t shown = names.size(); shown >= 1; shown--) {
    std::string text = list(shown, names[0]);
    if (bFitsInFont(text, BOX_FONT)) return text;
  }
  if (std::string text = list(1, names[0]); bFitsMessageBox(text)) return text;
  std::vector<std::string> shorter = Shortenings(names[0]);
  for (const std::string& first : shorter) {
    std::string text = list(1, first);
    if (bFitsMessageBox(text)) return text;
  }
  // Even the shortest form did not fit. It is returned all the same, and the box shows what it
  // can.
  return list(1, shorter.back());
}

std::string FitNamesInBox(const char* format, const std::vector<std::string>& names) {
  std::vector<std::string> parts;  // the format's texts around its %s
  std::string f = format ? format : "";
  // Splits the format at each %s, so n markers give n + 1 parts: "Copy %s to %s?" gives "Copy ", "
  // to " and "?". The names are joined in as plain text, so a percent sign in one has no effect.
  for (size_t at = 0;;) {
    size_t next = f.find("%s", at);
    parts.push_back(f.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 2;
  }
  std::vector<std::vector<std::string>> forms;  // each name whole, then its shortenings
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    // A marker without a name gets an empty text, and names beyond the last marker are not used.
    std::string name = i < names.size() ? names[i] : "";
    forms.push_back({name});
    for (std::string& s : Shortenings(name))
      if (s.size() < name.size()) forms.back().push_back(std::move(s));
  }
  std::vector<size_t> pick(forms.size(), 0);
  auto compose = [&] {
    std::string text = parts[0];
    for (size_t i = 0; i < forms.size(); i++) text += forms[i][pick[i]] + parts[i + 1];
    return text;
  };
  while (true) {
    std::string text = compose();
    if (bFitsMessageBox(text)) return text;
    // The longest name that can still be shortened gives way first.
    size_t longest = forms.size();
    for (size_t i = 0; i < forms.size(); i++)
      if (pick[i] + 1 < forms[i].size() &&
          (longest == forms.size() || forms[i][pick[i]].size() > forms[longest][pick[longest]].size()))
        longest = i;
    // Every name is at its shortest, so the text is returned although it does not fit. Each other
    // round moves one name a step on, so the loop ends.
    if (longest == forms.size()) return text;
    pick[longest]++;
  }
}

std::string FitNameInBox(const char* format, const std::string& name) { return FitNamesInBox(format, {name}); }

// Shows the text over whatever is on the screen, waits for a button or takes the script's answer,
// and puts everything back: the covered area, the running menu and the typing mode. It can
// therefore be called from inside a menu handler.
int ShowMessageBox(int set, const char* text) {
  const char* str = text ? text : "";
  char buf[MAX_MSGBOX_LEN + 1];
  // A text that is too long is cut to what the buffer holds, after the assertion has reported it.
  if (!DEV_ASSERT(strlen(str) <= MAX_MSGBOX_LEN)) {
    std::memcpy(buf, str, MAX_MSGBOX_LEN);
    buf[MAX_MSGBOX_LEN] = 0;
  } else {
    std::strcpy(buf, str);
  }
  if (set < 0 || set > 3) {
    ProgramError("0", __FILE__, __LINE__);
    set = MSGBOX_OK;
  }
  int saved_qwerty = qwerty_mode;
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  modal_panel = 1;
  StopPressedKey();

  // The highlight is taken off before the area is saved, or it would be kept in the saved picture
  // and come back with it.
  HideScanHighlight();
  CSavedArea area;
  area.Save(BOX_X, BOX_Y, BOX_W, BOX_H);
  FillScreenRect(BOX_X, BOX_Y, BOX_X + BOX_W - 1, BOX_Y + BOX_H - 1, COLOR_YELLOW);
  DrawBevelBox(BOX_X, BOX_Y, BOX_W, BOX_H);
  LabelRECT r = BoxTextRect();
  int font = BoxFont(buf);
  DrawLabel(COLOR_YELLOW, COLOR_BLACK, font, BoxLines(buf, r.right - r.left, font).c_str(), &r, LABEL_BOX_TEXT, -1);
  RestoreScanHighlight();

  if (!bPersonAnswers()) {
    box_result = ScriptedBoxAnswer(set, buf);
  } else {
    // Set beforehand, so a box whose menu ends without one of its buttons counts as Cancel or No.
    box_result = MSGBOX_RESULT_CANCEL;
    // Neither saves the screen nor clears it, as the covered area is saved here. Without clear,
    // RunMenu also keeps and restores the key flags of the keys below.
    RunMenu(&box_menus[set], box_items[set], 0, 0);
  }
  int result = box_result;

  StopPressedKey();
  HideScanHighlight();
  area.Restore();
  modal_panel = 0;
  // Puts the menu below back as running, so its own loop carries on after the box.
  if (saved_running) SetRunningMenu(saved_menu, saved_items, 1);
  qwerty_mode = saved_qwerty;
  ResetSelection();
  FlushKeys();
  RestoreScanHighlight();
  area.Free();
  // The buttons know only OK and Cancel; callers of a yes/no box compare with YES and NO.
  if (set == MSGBOX_YESNO) return result == MSGBOX_RESULT_OK ? MSGBOX_RESULT_YES : MSGBOX_RESULT_NO;
  return result;
}

int ShowPromptBox(int set, int textNumber) {
  // A bad number is reported and prompt 0 is shown in its place.
  if (!DEV_ASSERT(textNumber >= 0 && textNumber < MAX_PROMPTS)) textNumber = 0;
  return ShowMessageBox(set, Prompt(textNumber));
}

// ---------------------------------------------------------------------------
// The menu message window.

CMenuMessage::~CMenuMessage() {
  delete m_pArea;
  if (m_pSavedFlags) BufFree(&m_pSavedFlags);
}

// Unlike a message box, this returns at once and stays up while the caller works. SetText changes
// the text meanwhile, and Close takes the window away.
void CMenuMessage::Open(const char* text, int withCancel) {
  m_iSavedRunning = menu_running;
  modal_panel = 1;
  HideScanHighlight();
  ReleaseKey3d();
  m_bCancel = withCancel ? 1 : 0;
  // The window grows upwards to make room for the Cancel key: 130 + 200 and 198 + 132 both end at
  // 330.
  m_iTop = m_bCancel ? 130 : 198;
  int height = m_bCancel ? 200 : 132;
  if (!m_pArea) m_pArea = new CSavedArea;
  m_pArea->Save(BOX_X, m_iTop, BOX_W, height);
  m_pSavedMenu = crnt_menu;
  m_iSavedItems = menuitems;
  DrawBevelBox(BOX_X, m_iTop, BOX_W, height);
  FillScreenRect(224, m_iTop + 4, 575, 325, COLOR_YELLOW);
  // Without a Cancel key the window runs a menu of no items, so no touch can reach the menu below
  // it.
  SetRunningMenu(&box_menus[MSGBOX_CANCEL], m_bCancel ? 1 : 0, 1);
  // Emptied so that SetText takes the first text as new and draws it, even if an earlier opening
  // showed the same one.
  m_szText[0] = 0;
  if (m_pSavedFlags) BufFree(&m_pSavedFlags);
  m_pSavedFlags = nullptr;
  SetText(text);
  RestoreScanHighlight();
  m_bActive = 1;
  if (m_bCancel) ResetSelection();
}

void CMenuMessage::SetText(const char* text) {
  if (!text) text = "";
  int iLen = static_cast<int>(std::strlen(text));
  if (!DEV_ASSERT(iLen <= MAX_MENU_MSG)) return;
  // An unchanged text is not drawn again, so callers can report progress often without flicker.
  if (std::strcmp(text, m_szText) == 0) return;
  std::strcpy(m_szText, text);
  FillScreenRect(224, m_iTop + 4, 575, m_iTop + 127, COLOR_YELLOW);
  LabelRECT r = {228, m_iTop + 8, 572, m_iTop + (m_bCancel ? 114 : 124)};
  DrawLabel(COLOR_YELLOW, COLOR_BLACK, BOX_FONT, BoxLines(m_szText, r.right - r.left, BOX_FONT).c_str(), &r, LABEL_BOX_TEXT, -1);
  if (m_bCancel) {
    // Saved only the first time. On later calls the flags are already those of this window, and
    // copying them would lose the ones to put back.
    if (!m_pSavedFlags) {
      m_pSavedFlags = BufAlloc(MENU_KEYFLAGS_OWNER, N_KEYTAB);
      if (m_pSavedFlags) std::memcpy(m_pSavedFlags, key_flags, N_KEYTAB);
    }
    std::memset(key_flags, 0, sizeof key_flags);
    key_flags[cancel_items[0].key] = MENU_KEYFLAG;
    const MenuSTRUCT* running = crnt_menu;
    int items = menuitems;
    // DrawMenuItem draws from the current menu, so the Cancel menu is put in its place for this
    // one call and the other one restored.
    crnt_menu = &box_menus[MSGBOX_CANCEL];
    menuitems = 1;
    DrawMenuItem(0);
    crnt_menu = running;
    menuitems = items;
  }
}

void CMenuMessage::Close() {
  // A second Close, or one without Open, is reported and does nothing, so saved values are not put
  // back twice.
  if (!DEV_ASSERT(m_bActive)) return;
  StopPressedKey();
  HideScanHighlight();
  modal_panel = 0;
  if (m_pArea) m_pArea->Restore();
  // Also restores the running flag as Open found it. A change to menu_running made while the
  // window was up is lost, so a handler that wants to end its menu must clear the flag after
  // Close.
  SetRunningMenu(m_pSavedMenu, m_iSavedItems, m_iSavedRunning);
  RestoreScanHighlight();
  if (m_bCancel) {
    // Without a Cancel key the flags were never touched, so there is nothing to put back.
    if (m_pSavedFlags) {
      std::memcpy(key_flags, m_pSavedFlags, N_KEYTAB);
      BufFree(&m_pSavedFlags);
    }
    ResetSelection();
  }
  FlushKeys();
  m_bActive = 0;
}
