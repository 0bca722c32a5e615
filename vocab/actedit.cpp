// Editing activities on the device: the activity key editor (text or
// recording, icon, label, colour, the Locked flag, the order of the keys,
// adding and deleting rows), the activity manager (MODIFY-ACTIVITY),
// CREATE-ACTIVITY, the activity chooser, the tool keys of the activity row
// and the copy of activities to another user area.
//
// A key is stored first; its recording moves or goes only once the record is
// stored, so a full database never parts a key from its recording.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access/access.h"
#include "desktop/desktop.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/keyedit.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"
#include "wordpred/strip.h"

// Menu-driven editors for activities and their keys. The menu item callbacks share three working
// copies: ae for the edited key, mg for the managed activity and tk for a tool key. A record is
// read into its working copy, the items change the copy, and OK or a step to another key or
// activity writes it back, while Cancel leaves the copy unwritten. Records written by such earlier
// steps stay written after Cancel. cur_act is the id of the activity that the key editor and the
// manager work on, so it must be set before their read and write helpers run.
int cur_act = -1;

namespace {

enum {
  TEXT_ACT_PROMPT = 7,
  TEXT_SELECT_ACTIVITIES = 72,
  TEXT_COPY_ALL = 101,
  TEXT_COPY_SELECTED = 102,
  TEXT_CHOOSE_LOCATION = 123,
  TEXT_CHANGE_MESSAGE = 124,
  TEXT_CHOOSE_ACTIVITY = 125,
  TEXT_MAX_ROWS = 126,
  TEXT_NEW_ACTIVITY_NAME = 127,
  TEXT_FIRST_ROW = 128,
  TEXT_CLEAR_KEY = 141,
  TEXT_ADD_ROW = 142,
  TEXT_DELETE_ROW = 143,
  TEXT_MAX_ACTIVITIES = 144,
  TEXT_NO_ACTIVITIES = 162,
  TEXT_PLEASE_WAIT = 201,
  TEXT_LOCKED_OFF = 289,
  TEXT_LOCKED_ON = 290,
  TEXT_SELECT_KEY = 318,
  TEXT_TOOL = 348,
  TEXT_AREA_FOR_ACTIVITIES = 374,
  TEXT_ACTIVITY_TITLE = 389,
  TEXT_NO_MEMORY = 459,
  TEXT_LABEL_PROMPT = 462,
  TEXT_ASSIGNMENT_PROMPT = 468,
  TEXT_LEFT_ARROW = 472,
  TEXT_RIGHT_ARROW = 473,
  TEXT_OFF = 475,
  TEXT_ON = 476,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_SPELL_FOR_MESSAGE = 539,
  TEXT_DECTALK = 540,
  TEXT_RECORDED = 541,
  TEXT_TYPE_OF_MESSAGE = 542,
  TEXT_SPELL_TO_DISPLAY = 543,
  TEXT_RECORD = 544,
  TEXT_LISTEN = 545,
  TEXT_CHANGE_LABEL = 547,
  TEXT_MORE_ITEMS = 561,
  TEXT_CHANGE_ICON = 562,
  TEXT_ASSIGN_AS = 563,
  TEXT_ENTER_ASSIGNMENT = 568,
  TEXT_MODIFY_ITEM = 571,
  TEXT_DELETE_ACTIVITY = 572,
  TEXT_ACTIVITY = 573,
  TEXT_CHANGE_POSITION = 576,
  TEXT_HIDE = 577,
  TEXT_SHOW = 578,
  TEXT_CHOOSE_CATEGORY = 579,
  TEXT_NEW_ACTIVITY_ICON = 580,
  TEXT_NO_ICON = 581,
  TEXT_KEY_ASSIGNMENT = 583,
  TEXT_DELETE_ROW_CONFIRM = 585,
  TEXT_DELETE_CONFIRM = 586,
  TEXT_KEY_COLOR = 611,
  TEXT_REPLACE = 614,
  TEXT_PREVIOUS_ITEMS = 627,
  TEXT_IMPORT_SOUND = 644,
  TEXT_PICTURE_PREDICTION = 648,
  TEXT_KEY_POSITION = 649,
  TEXT_ASSIGN_ACTIVITY_KEY = 658,
  TEXT_HELP = 914,
};
enum {
  HELP_MANAGER = 1001,
  HELP_KEY_EDITOR = 1002,
  HELP_PICK = 1003,
  HELP_COPY = 1053,
  HELP_TOOL_KEYS = 1079,
  ACT_NAME_MAX = 20,
  // Must equal the number of entries listed at the head of EditorItems, because the row keys are
  // filled in from this index on.
  EDITOR_FIXED_ITEMS = 20,
  SMALL_KEY_TYPE = 5,
  SMALL_KEY_PITCH = 66,
  FRAME_COLOUR = 29,
  ACT_BOX_X = 212,
  // This comes to 352. The first term is the y at which KeyCellRect places the activity row.
  ACT_BOX_Y = 146 + 2 * 91 + 24,
  ASSIGN_BOX_X = 160,
  ASSIGN_BOX_Y = 146 + 91 + 24,
  // 36 keys in 9 columns make 4 rows. PickItems, PickKeysShown and PickMoreItem all page by this
  // number, so they have to change together.
  PICK_KEYS = 36,
  PICK_COLUMNS = 9,
  ASSIGNMENT_BLOCK = 256,
  TOOL_MENU_ITEMS = 10,
  // Counts the leading entries of tool_items that suit an activity key. The items that edit an
  // assignment must stay behind them in that table.
  ACT_TOOL_MENU_ITEMS = 5,
};

void Line(int row, const char* text) { SetLcdLine(row, 0, text, 0, row == 0, 0); }
void NoMemory() { ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_MEMORY]); }

// Location counts 1 and 5 are the layouts with an activity row. The drawing code below treats 5 as
// the one with small keys.
bool bLayoutWithActivityRow() { return status.locations() == 1 || status.locations() == 5; }

// CR and LF typed into a name or prompt become blanks, each with a beep.
void BlankLineBreaks(char* text) {
  // Works in place and keeps the length, so a CR LF pair becomes two blanks and beeps twice.
  for (char* p = text; *p; p++)
    if (*p == '\r' || *p == '\n') {
      *p = ' ';
      ErrorBeep(0);
    }
}

// The activity row again once an activity changed.
void AfterActivityChange() {
  // If the activity in use was deleted, or none is left, a new choice is requested; otherwise
  // dropping the row's pictures is enough. The row starts again from its first entry, or from -1
  // without activities, and is redrawn at once only in communication mode.
  int count = NumberOfActivities();
  if (count == 0 || GetActivityPosition(status.act_id()) < 0)
    status.set_get_activity(1);
  else
    FlushActivityRowPictures();
  act_sel_first = count ? 0 : -1;
  RebuildActivityRowTable();
  if (status.sp_com() == COMM_MODE) {
    act_row_drawn = 0;
    RefreshKeyboard(0);
  }
}

// ---------------------------------------------------------------------------
// The activity key editor.

struct ActEditorSTRUCT {
  // The place of the edited key within cur_act. k holds its working copy, and changes reach the
  // record only through SaveEditorKey.
  int row = 0, key = 0;
  // Kept outside k, because it is stored as bit 0 of the second extra byte of the record.
  int locked = 0;
  EditKeySTRUCT k;
} ae;

// Builds the record key of an activity key: the low six bits of the id, the bits above them, then
// row and key. Id 200 gives 8 and 3, since 200 = 3 * 64 + 8. CopyActivitiesToArea finds and
// renumbers key records by the first two codes, so the split must stay the same in both places.
void KeyCodesOf(int id, int row, int key, uint8_t codes[4]) {
  codes[0] = static_cast<uint8_t>(id & 0x3F);
  codes[1] = static_cast<uint8_t>(id >> 6);
  codes[2] = static_cast<uint8_t>(row);
  codes[3] = static_cast<uint8_t>(key);
}

// Replaces the working copy with the record at this place. Whatever ae.k held is lost, so callers
// that want to keep it call SaveEditorKey first.
void LoadEditorKey(int row, int key) {
  EditKeySTRUCT& k = ae.k;
  ae.row = row;
  ae.key = key;
  ClearEditKey(k);
  k.recorded = k.had_recording = 0;
  KeyCodesOf(cur_act, row, key, k.codes);
  k.ncodes = 4;
  k.letter = ACT_RECORDING_LETTER;
  ae.locked = 0;
  // Without a message buffer the key stays empty and unlocked, but its place and codes are already
  // set.
  if (!k.message) return;
  int recorded = 0, colour = 0;
  uint8_t extra[2] = {};
  int len = ReadActivityKey(cur_act, row, key, &k.message, k.picture, k.label, &recorded, &colour, extra);
  // A negative length means there is no record here: the key is shown as empty, with no recording.
  if (len < 0) {
    k.message[0] = 0;
    len = 0;
    recorded = 0;
  }
  // The text is cut to EDIT_MESSAGE_MAX, the same limit SaveEditorKey applies when it ends the
  // text before a store.
  k.length = std::min(len, static_cast<int>(EDIT_MESSAGE_MAX));
  k.message[k.length] = 0;
  k.colour = colour >= 0 && colour < NUM_KEY_COLORS ? colour : 0;
  // All three flags start equal, so that SaveEditorKey can later tell from had_recording and
  // recorded whether the recording was dropped.
  k.recorded = k.had_recording = k.has_recording = recorded ? 1 : 0;
  ae.locked = extra[1] & 1;
}

// A key has content when it holds text, or when its record exists with a recording and no text.
// The buffer the read may hand back is freed here.
bool bKeyHasContent(int id, int row, int key) {
  char* m = nullptr;
  int recorded = 0;
  int len = ReadActivityKey(id, row, key, &m, nullptr, nullptr, &recorded, nullptr, nullptr);
  if (m) BufFree(&m);
  return len > 0 || (len >= 0 && recorded);
}

// A place without a record counts as unlocked, so ChangeEditorKeyPosition may move a key into it.
bool bKeyLocked(int id, int row, int key) {
  uint8_t extra[2] = {};
  if (ReadActivityKeyExtra(id, row, key, extra) < 0) return false;
  return extra[1] & 1;
}

// Draws in screen row 0 whichever row of the activity is being edited, because the editor and the
// manager show one row at a time.
void DrawRowKeyFace(int key, const char* picture, const char* label, const char* message, int colour) {
  KeyFaceSTRUCT face;
  FillKeyFace(face, 0, key, status.locations() == 5 ? SMALL_KEY_TYPE : 1, picture, label, message, colour);
  DrawKey(&face, 0);
}

// Gives the face of a key, not its cell: the offsets of the key type are added to the cell's
// corner. In the small layout the cell of key 3 starts at x = 5 + 66 * 3 = 203.
void KeyCellRect(int key, int& x, int& y, int& w, int& h) {
  int type = status.locations() == 5 ? SMALL_KEY_TYPE : 1;
  const KeyGeomSTRUCT& g = key_geom[type];
  x = status.locations() == 5 ? 5 + SMALL_KEY_PITCH * key : KeyCellX(key, 1);
  y = 146;
  x += g.x;
  y += g.y;
  w = g.width;
  h = g.height;
}

// Four strips around the face, above, below, left and right, lying outside it so that the picture
// is not painted over. With x = 100 and w = 60 the side strips run from 98 to 99 and from 160 to
// 161.
void FrameRowKey(int key, int colour) {
  int x, y, w, h;
  KeyCellRect(key, x, y, w, h);
  FillScreenRect(x - 2, y - 2, x + w + 1, y - 1, colour);
  FillScreenRect(x - 2, y + h, x + w + 1, y + h + 1, colour);
  FillScreenRect(x - 2, y - 2, x - 1, y + h + 1, colour);
  FillScreenRect(x + w, y - 2, x + w + 1, y + h + 1, colour);
}

// The edited key is drawn from the working copy, so changes not yet stored are visible; the other
// keys come from their records, and a missing record gives an empty face. The grey frame paints
// over the coloured one a key had while it was being edited.
void DrawEditorRowKey(int key) {
  if (key == ae.key) {
    DrawRowKeyFace(key, ae.k.picture, ae.k.label, ae.k.message, ae.k.colour);
    FrameRowKey(key, key_colors[FRAME_COLOUR]);
    return;
  }
  char* m = nullptr;
  char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {};
  int colour = 0;
  int len = ReadActivityKey(cur_act, ae.row, key, &m, picture, label, nullptr, &colour, nullptr);
  if (len >= 0)
    DrawRowKeyFace(key, picture, label, m ? m : "", colour < NUM_KEY_COLORS ? colour : 0);
  else
    DrawRowKeyFace(key, "", "", "", 0);
  if (m) BufFree(&m);
  FrameRowKey(key, COLOR_GREY);
}

int RowKeyItem(int event, int key) {
  int k = status.locations() == 5 ? (key & 15) : (key & 15);
  if (event == MI_DRAW) {
    DrawEditorRowKey(k);
    return 1;
  }
  if (event != MI_SELECT || k == ae.key) return 1;
  // The save has to come first, since loading overwrites the working copy. Choosing the key
  // already being edited returns above and keeps its changes.
  SaveEditorKey(-1);
  LoadEditorKey(ae.row, k);
  RedrawMenu();
  return 1;
}

// Select turns the lock on and the alternate half turns it off. The value is drawn for every
// event, so a press shows its result without a full redraw; the record changes at the next save.
int LockedItem(int event, int key) {
  if (event == MI_SELECT) ae.locked = 1;
  if (event == MI_ALTERNATE) ae.locked = 0;
  DrawMenuValue(key, prompts[ae.locked ? TEXT_LOCKED_ON : TEXT_LOCKED_OFF]);
  return 1;
}

// Empties the working copy and leaves ae.locked and the place alone, as both lie outside k. The
// record keeps its content until the key is saved.
int ClearItem(int event, int) {
  if (event != MI_SELECT) return 1;
  ClearEditKey(ae.k);
  RedrawMenu();
  return 1;
}

int AddRowItem(int event, int) {
  if (event != MI_SELECT || !bEnoughMemory()) return 1;
  // The edited key is stored before the row count is read and before LoadEditorKey moves on to the
  // new row.
  SaveEditorKey(-1);
  int rows = GetNumberOfFrames(cur_act);
  if (rows >= MAX_FRAMES) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_ROWS]);
    return 1;
  }
  AddActivityFrame(cur_act, rows, 1);
  // The new row has the old count as its index: with 3 rows it is row 3. If the row could not be
  // added the count is still 3, and min(3, 2) opens the last existing row instead.
  LoadEditorKey(std::min(rows, GetNumberOfFrames(cur_act) - 1), 0);
  RedrawMenu();
  return 1;
}

int DeleteRowItem(int event, int) {
  if (event != MI_SELECT) return 1;
  int rows = GetNumberOfFrames(cur_act);
  // An activity keeps at least one row; EditActivityKeys refuses to open one without rows.
  if (rows <= 1) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_FIRST_ROW]);
    return 1;
  }
  if (ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_DELETE_ROW_CONFIRM]) != MSGBOX_RESULT_YES) {
    RedrawMenu();
    return 1;
  }
  StopSpeech();
  // The edited key is not saved first, because its record goes with the row.
  DeleteActivityFrame(cur_act, ae.row);
  // If the activity in use stands on the deleted row or a later one, its row number no longer
  // fits, so a new choice of activity is requested.
  if (cur_act == status.act_id() && status.act_frame() >= ae.row) status.set_get_activity(1);
  // After row 2 of three rows is deleted, two are left and min(2, 1) opens row 1. Deleting row 0
  // opens the row that moved up into its place.
  LoadEditorKey(std::min(ae.row, GetNumberOfFrames(cur_act) - 1), 0);
  RedrawMenu();
  return 1;
}

int MoveItem(int event, int key) {
  if (event != MI_SELECT) return 1;
  // 0x45 is the code of the right arrow in the item table; the left arrow has 0x44. MoveItem beeps
  // when no unlocked place lies in that direction.
  int step = key == 0x45 ? 1 : -1;
  if (!ChangeEditorKeyPosition(step)) ErrorBeep(0);
  RedrawMenu();
  return 1;
}

int RowStepItem(int event, int key) {
  if (event != MI_SELECT) return 1;
  SaveEditorKey(-1);
  // The lower limit of 1 keeps the remainders below from dividing by zero.
  int rows = std::max(GetNumberOfFrames(cur_act), 1);
  // Steps wrap at both ends. With 3 rows, forward from row 2 gives 3 % 3 = 0, and back from row 0
  // gives (0 + 3 - 1) % 3 = 2.
  int row = key == 0x11 ? (ae.row + 1) % rows : (ae.row + rows - 1) % rows;
  LoadEditorKey(row, 0);
  RedrawMenu();
  return 1;
}

// Besides ending the editor, this item draws the message box, so the box is renewed whenever the
// menu is redrawn.
int EditorOkItem(int event, int) {
  if (event == MI_DRAW) {
    DrawEditMessageBox(ACT_BOX_X, ACT_BOX_Y);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  StopSpeech();
  SaveEditorKey(-1);
  menu_running = 0;
  return 1;
}

// Its drawing part renews the display lines and the title with the activity's name. Choosing it
// drops the changes to the key being edited, but keys stored when the user moved between keys, and
// rows added or deleted, stay as they are.
int EditorCancelItem(int event, int) {
  if (event == MI_DRAW) {
    Line(0, prompts[TEXT_CHOOSE_LOCATION]);
    SetLcdLine(1, 0, prompts[TEXT_CHANGE_MESSAGE], 0, 0, 0);
    FillScreenRect(9, 73, 378, 134, COLOR_WHITE);
    char name[LABELLEN + 1] = {};
    ActivityLabel(cur_act, name, sizeof name);
    std::string title = std::string(prompts[TEXT_ACTIVITY_TITLE]) + name;
    // Centres the title on x = 194, reckoning 8 pixels a character: a title of 20 characters
    // starts at 194 - 80 = 114.
    DrawSmallText(194 - 8 * static_cast<int>(title.size()) / 2, 92, COLOR_BLACK, COLOR_WHITE, title.c_str(), 1, 2);
    return 1;
  }
  if (event == MI_SELECT) {
    StopSpeech();
    menu_running = 0;
  }
  return 1;
}

constexpr int kMaxEditorItems = static_cast<int>(EDITOR_FIXED_ITEMS) + static_cast<int>(MAX_KEYS_PER_FRAME);
// Builds the item table at compile time, once for each key size. The fixed items come first and
// the row keys last, because RunMenu is given a count and a layout with fewer keys than
// MAX_KEYS_PER_FRAME simply leaves off the end of the table.
template <bool Small>
constexpr std::array<MenuItemSTRUCT, kMaxEditorItems> EditorItems() {
  std::array<MenuItemSTRUCT, kMaxEditorItems> items{{
      {EditRecordItem, -1, 1, 0x32, SM_MENU_KEY, TEXT_RECORD, -1, 0, 0},
      {EditListenItem, -1, 1, 0x34, SM_MENU_KEY, TEXT_LISTEN, -1, 0, 0},
      {EditSpellDisplayItem, -1, 1, 0x36, SM_MENU_KEY, TEXT_SPELL_TO_DISPLAY, -1, 0, 0},
      {EditSpellMessageItem, -1, 1, 0x30, SM_MENU_KEY, TEXT_SPELL_FOR_MESSAGE, -1, 0, 0},
      {EditImportItem, -1, 1, 0x20, SM_MENU_KEY, TEXT_IMPORT_SOUND, -1, 0, 0},
      {EditIconItem, -1, 1, 0x40, SM_MENU_KEY, TEXT_CHANGE_ICON, -1, 0, 0},
      {EditLabelItem, -1, 1, 0x42, SM_MENU_KEY, TEXT_CHANGE_LABEL, -1, 0, 0},
      {EditTypeItem, TEXT_TYPE_OF_MESSAGE, 2, 0x12, SM_MENU_KEY, TEXT_DECTALK, TEXT_RECORDED, 0, 0},
      {LockedItem, TEXT_KEY_POSITION, 2, 0x15, SM_MENU_KEY, TEXT_LOCKED_OFF, TEXT_LOCKED_ON, 0, 0},
      {ClearItem, -1, 1, 0x18, SM_MENU_KEY, TEXT_CLEAR_KEY, -1, 0, 0},
      {AddRowItem, -1, 1, 0x28, SM_MENU_KEY, TEXT_ADD_ROW, -1, 0, 0},
      {DeleteRowItem, -1, 1, 0x38, SM_MENU_KEY, TEXT_DELETE_ROW, -1, 0, 0},
      {MoveItem, TEXT_CHANGE_POSITION, 1, 0x44, SM_MENU_KEY, TEXT_LEFT_ARROW, -1, 0, 0},
      {MoveItem, -1, 1, 0x45, SM_MENU_KEY, TEXT_RIGHT_ARROW, -1, 0, 0},
      {RowStepItem, -1, 1, 0x10, SM_MENU_KEY, TEXT_PREVIOUS_ITEMS, -1, 0, 0},
      {RowStepItem, -1, 1, 0x11, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0},
      {EditColourItem, -1, 1, 0x43, SM_MENU_KEY, TEXT_KEY_COLOR, -1, 0, 0},
      {EditorOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
      {EditorCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
      {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
  }};
  // The item code is the column, with the row nibble zero, which is why RowKeyItem masks it with
  // 15. Small keys carry their own position, using the same pitch as KeyCellRect.
  for (int k = 0; k < MAX_KEYS_PER_FRAME; k++) {
    if (Small)
      items[EDITOR_FIXED_ITEMS + k] = {
          RowKeyItem, -1, 1, static_cast<uint8_t>(k), SMALL_KEY_TYPE, -1, -1, 5 + SMALL_KEY_PITCH * k, 146};
    else
      items[EDITOR_FIXED_ITEMS + k] = {RowKeyItem, -1, 1, static_cast<uint8_t>(k), 1, -1, -1, 0, 0};
  }
  return items;
}
constexpr std::array<MenuItemSTRUCT, kMaxEditorItems> kEditorItems = EditorItems<false>();
constexpr std::array<MenuItemSTRUCT, kMaxEditorItems> kSmallEditorItems = EditorItems<true>();
const MenuSTRUCT editor_menu = {HELP_KEY_EDITOR, kEditorItems.data()};
const MenuSTRUCT small_editor_menu = {HELP_KEY_EDITOR, kSmallEditorItems.data()};

// ---------------------------------------------------------------------------
// The activity manager.

struct ManagerSTRUCT {
  // A position in the directory, while cur_act holds the id of the same activity. Manage sets the
  // two together, and a move or delete has to call it again to keep them in step.
  int crnt_act = -1;  // directory position, -1 none
  int screen = 0;
  int shown = 1, noPredict = 0, colour = 0, rows = 1;
  char icon[DB_MAX_PICTURE + 1] = {};
  char name[LABELLEN + 1] = {};
  char prompt[ACTPROMPTLEN + 1] = {};
} mg;

// Fills the working copy from the header of cur_act, dropping changes not yet written.
void ReadManaged() {
  if (mg.crnt_act < 0) return;
  ReadActivityHeader(cur_act, &mg.shown, &mg.noPredict, &mg.rows, mg.icon, mg.name, mg.prompt, &mg.colour);
}

void WriteManaged() {
  if (mg.crnt_act < 0) return;
  // The row count is read afresh instead of taken from mg.rows, since the key editor can add or
  // delete rows after the header was read.
  if (WriteActivityHeader(cur_act, mg.shown, mg.noPredict, GetNumberOfFrames(cur_act), mg.icon, mg.name, mg.prompt,
                          mg.colour) < 0)
    NoMemory();
}

// Makes the activity at a directory position the managed one. Positions out of range are clamped,
// and an empty directory sets both the position and cur_act to -1. The header is read last, since
// ReadManaged depends on both values. Changes to the previous activity must be written beforehand.
void Manage(int position) {
  int count = NumberOfActivities();
  if (count == 0) {
    mg.crnt_act = -1;
    cur_act = -1;
    return;
  }
  position = std::clamp(position, 0, count - 1);
  mg.crnt_act = position;
  cur_act = GetActivityAt(position);
  mg.screen = position / KEYS_PER_FRAME;
  ReadManaged();
}

// Items that need an activity beep without one.
bool bNeedsActivity(int event) {
  // Drawing and other events return false without a beep, so callers can use this as their sole
  // test for a press that may go ahead.
  if (event != MI_SELECT) return false;
  if (mg.crnt_act < 0) {
    ErrorBeep(0);
    return false;
  }
  return true;
}

int ManagerKeyItem(int event, int key) {
  int column = key & 15;
  int position = mg.screen * KEYS_PER_FRAME + column;
  int count = NumberOfActivities();
  if (event == MI_DRAW) {
    if (position >= count) {
      DrawRowKeyFace(column, "", "", "", 0);
      return 1;
    }
    // The managed activity is drawn from the working copy, so a new icon, name or colour shows
    // before it is written. A hidden activity is hatched but can still be chosen here.
    if (position == mg.crnt_act) {
      DrawRowKeyFace(column, mg.icon, mg.name, "", mg.colour);
      FrameRowKey(column, key_colors[FRAME_COLOUR]);
      if (!mg.shown) HatchKey(0, column, status.locations() == 5 ? SMALL_KEY_TYPE : 1);
      return 1;
    }
    int id = GetActivityAt(position), shown = 1, colour = 0;
    char icon[DB_MAX_PICTURE + 1] = {}, name[LABELLEN + 1] = {};
    ReadActivityHeader(id, &shown, nullptr, nullptr, icon, name, nullptr, &colour);
    DrawRowKeyFace(column, icon, name, "", colour);
    if (!shown) HatchKey(0, column, status.locations() == 5 ? SMALL_KEY_TYPE : 1);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  if (position >= count) {
    ErrorBeep(0);
    return 1;
  }
  // Writes the activity being left before Manage reads the next one over it.
  WriteManaged();
  Manage(position);
  RedrawMenu();
  return 1;
}

int ManagerIconItem(int event, int) {
  if (!bNeedsActivity(event)) return 1;
  char picture[DB_MAX_PICTURE + 1] = {};
  // The choice goes into a local buffer first, so leaving the chooser without an icon keeps the
  // present one.
  if (ChooseIcon(-2, picture, nullptr, 0, TEXT_CHOOSE_CATEGORY, 0)) CopyText(mg.icon, sizeof mg.icon, picture);
  RedrawMenu();
  return 1;
}

int ManagerLabelItem(int event, int) {
  if (!bNeedsActivity(event)) return 1;
  // A stored name may be longer than the editor allows, so it is cut to the limit before EditText
  // opens on it.
  mg.name[ACT_NAME_MAX] = 0;
  int length = 0;
  if (EditText(ACT_NAME_MAX, mg.name, &length, FUNC_OK, prompts[TEXT_LABEL_PROMPT], nullptr, 0))
    BlankLineBreaks(mg.name);
  RedrawMenu();
  return 1;
}

int ManagerColourItem(int event, int) {
  if (event == MI_DRAW) {
    if (mg.crnt_act >= 0) DrawPreviewKey(mg.icon, mg.name, nullptr, mg.colour);
    return 1;
  }
  if (!bNeedsActivity(event)) return 1;
  int colour = ChooseKeyColor(mg.name, mg.icon);
  // A negative result means no colour was chosen, and the present one stays.
  if (colour >= 0) mg.colour = colour;
  RedrawMenu();
  return 1;
}

int ManagerPromptItem(int event, int) {
  if (!bNeedsActivity(event)) return 1;
  mg.prompt[ACTPROMPTLEN] = 0;
  int length = 0;
  if (EditText(ACTPROMPTLEN, mg.prompt, &length, FUNC_OK, prompts[TEXT_ACT_PROMPT], nullptr, 0))
    BlankLineBreaks(mg.prompt);
  RedrawMenu();
  return 1;
}

int ManagerMoveItem(int event, int key) {
  if (!bNeedsActivity(event)) return 1;
  int target = mg.crnt_act + (key == 0x45 ? 1 : -1);
  if (target < 0 || target >= NumberOfActivities()) {
    ErrorBeep(0);
    return 1;
  }
  WriteManaged();
  // The target counts positions after the removal. Moving B right in A B C D has target 2: the
  // removal leaves A C D, and the insertion at 2 gives A C B D.
  RemoveActivityFromDirectory(cur_act);
  InsertActivityInDirectory(cur_act, target);
  RebuildActivityRowTable();
  Manage(target);
  RedrawMenu();
  return 1;
}

int ManagerModifyItem(int event, int) {
  if (!bNeedsActivity(event)) return 1;
  if (!DEV_ASSERT_AS(mg.crnt_act == GetActivityPosition(cur_act), "crnt_act == GetActivityPosition(cur_act)")) return 1;
  // The header is stored before the key editor opens, because ReadManaged below replaces the
  // working copy with the stored header.
  WriteManaged();
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  EditActivityKeys(cur_act, 0, 0);
  // The key editor ran its own menu: it replaced the current menu and item count, and its OK and
  // Cancel cleared menu_running. All three are put back, or the manager would end or draw the
  // wrong items.
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = 1;
  ReadManaged();
  RedrawMenu();
  return 1;
}

int ManagerDeleteItem(int event, int) {
  if (!bNeedsActivity(event)) return 1;
  if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_DELETE_CONFIRM], mg.name).c_str()) == MSGBOX_RESULT_YES) {
    int position = mg.crnt_act;
    // Tested before the delete, while cur_act still names the activity.
    if (cur_act == status.act_id()) status.set_get_activity(1);
    DeleteActivity(cur_act);
    RebuildActivityRowTable();
    act_sel_first = NumberOfActivities() ? 0 : -1;
    // The next activity moves up into the freed position. Deleting position 4 of five leaves four,
    // and min(4, 3) falls back to the new last one; when none is left, Manage sets everything to
    // -1.
    Manage(std::min(position, NumberOfActivities() - 1));
  }
  RedrawMenu();
  return 1;
}

int ManagerShowItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    if (mg.crnt_act < 0) {
      ErrorBeep(0);
      return 1;
    }
    mg.shown = event == MI_SELECT ? 1 : 0;
    // Written at once, unlike the prediction switch below, so the row table can be changed to
    // match: the id for a shown activity, -1 for a hidden one. Cancel does not undo it.
    WriteManaged();
    if (mg.crnt_act < static_cast<int>(act_row_table.size())) act_row_table[mg.crnt_act] = mg.shown ? cur_act : -1;
    RedrawMenu();
    return 1;
  }
  if (mg.crnt_act >= 0) DrawMenuValue(key, prompts[mg.shown ? TEXT_SHOW : TEXT_HIDE]);
  return 1;
}

int ManagerScreenItem(int event, int key) {
  if (!bNeedsActivity(event)) return 1;
  WriteManaged();
  // Rounds up, so a count that exactly fills a screen adds no empty one. The activity test above
  // guarantees a count of at least 1, which keeps the divisor below from being zero.
  int screens = (NumberOfActivities() - 1) / KEYS_PER_FRAME + 1;
  int screen = key == 0x11 ? (mg.screen + 1) % screens : (mg.screen + screens - 1) % screens;
  Manage(screen * KEYS_PER_FRAME);
  RedrawMenu();
  return 1;
}

int ManagerPredictItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    if (mg.crnt_act < 0) {
      ErrorBeep(0);
      return 1;
    }
    // The flag is stored the other way round from the value shown: ON means noPredict is 0. It
    // waits in the working copy until WriteManaged runs.
    mg.noPredict = event == MI_SELECT ? 0 : 1;  // the right half: ON
  }
  if (mg.crnt_act >= 0) DrawMenuValue(key, prompts[mg.noPredict ? TEXT_OFF : TEXT_ON]);
  return 1;
}

int ManagerOkItem(int event, int) {
  if (event != MI_SELECT) return 1;
  WriteManaged();
  menu_running = 0;
  return 1;
}

// Leaves without writing the working copy. Moves, deletions, the shown flag and activities written
// when another was chosen are already stored and remain so.
int ManagerCancelItem(int event, int) {
  if (event == MI_DRAW) {
    Line(0, prompts[TEXT_CHOOSE_ACTIVITY]);
    return 1;
  }
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

enum { MANAGER_FIXED_ITEMS = 15 };  // the preview is drawn with the colour item
constexpr int kMaxManagerItems = static_cast<int>(MANAGER_FIXED_ITEMS) + static_cast<int>(MAX_KEYS_PER_FRAME);
// Laid out like EditorItems: the fixed items, as many as MANAGER_FIXED_ITEMS says, then the keys
// of the activity row, so the same shortened count works in RunMenu.
template <bool Small>
constexpr std::array<MenuItemSTRUCT, kMaxManagerItems> ManagerItems() {
  std::array<MenuItemSTRUCT, kMaxManagerItems> items{{
      {ManagerIconItem, -1, 1, 0x40, SM_MENU_KEY, TEXT_CHANGE_ICON, -1, 0, 0},
      {ManagerLabelItem, -1, 1, 0x42, SM_MENU_KEY, TEXT_CHANGE_LABEL, -1, 0, 0},
      {ManagerColourItem, -1, 1, 0x43, SM_MENU_KEY, TEXT_KEY_COLOR, -1, 0, 0},
      {ManagerPromptItem, -1, 1, 0x20, SM_MENU_KEY, 32, -1, 0, 0},
      {ManagerMoveItem, TEXT_CHANGE_POSITION, 1, 0x44, SM_MENU_KEY, TEXT_LEFT_ARROW, -1, 0, 0},
      {ManagerMoveItem, -1, 1, 0x45, SM_MENU_KEY, TEXT_RIGHT_ARROW, -1, 0, 0},
      {ManagerModifyItem, -1, 1, 0x13, SM_MENU_KEY, TEXT_MODIFY_ITEM, -1, 0, 0},
      {ManagerDeleteItem, -1, 1, 0x23, SM_MENU_KEY, TEXT_DELETE_ACTIVITY, -1, 0, 0},
      {ManagerShowItem, TEXT_ACTIVITY, 2, 0x26, SM_MENU_KEY, TEXT_HIDE, TEXT_SHOW, 0, 0},
      {ManagerScreenItem, -1, 1, 0x10, SM_MENU_KEY, TEXT_PREVIOUS_ITEMS, -1, 0, 0},
      {ManagerScreenItem, -1, 1, 0x11, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0},
      {ManagerPredictItem, TEXT_PICTURE_PREDICTION, 2, 0x16, SM_MENU_KEY, TEXT_OFF, TEXT_ON, 0, 0},
      {ManagerOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
      {ManagerCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
      {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
  }};
  for (int k = 0; k < MAX_KEYS_PER_FRAME; k++) {
    if (Small)
      items[MANAGER_FIXED_ITEMS + k] = {ManagerKeyItem,          -1, 1, static_cast<uint8_t>(k), SMALL_KEY_TYPE, -1, -1,
                                        5 + SMALL_KEY_PITCH * k, 146};
    else
      items[MANAGER_FIXED_ITEMS + k] = {ManagerKeyItem, -1, 1, static_cast<uint8_t>(k), 1, -1, -1, 0, 0};
  }
  return items;
}
constexpr auto kManagerItems = ManagerItems<false>();
constexpr auto kSmallManagerItems = ManagerItems<true>();
const MenuSTRUCT manager_menu = {HELP_MANAGER, kManagerItems.data()};
const MenuSTRUCT small_manager_menu = {HELP_MANAGER, kSmallManagerItems.data()};

// ---------------------------------------------------------------------------
// The activity chooser.

int pick_first = 0, pick_result = -1;

// The number of keys on the present page: with 40 activities and pick_first at 36 it is 4.
int PickKeysShown() { return std::clamp(NumberOfActivities() - pick_first, 0, static_cast<int>(PICK_KEYS)); }

int PickKeyItem(int event, int key) {
  // The code holds the row in its high four bits and the column in the low four. 0x12 is row 1,
  // column 2, so index 1 * 9 + 2 = 11; on the page that starts at 36 this is directory position
  // 47.
  int index = (key >> 4) * PICK_COLUMNS + (key & 15);
  int position = pick_first + index;
  if (event == MI_DRAW) {
    int id = GetActivityAt(position), colour = 0;
    char icon[DB_MAX_PICTURE + 1] = {}, name[LABELLEN + 1] = {};
    ReadActivityHeader(id, nullptr, nullptr, nullptr, icon, name, nullptr, &colour);
    KeyFaceSTRUCT face;
    FillKeyFace(face, key >> 4, key & 15, 1, icon, name, nullptr, colour);
    DrawKey(&face, 0);
    return 1;
  }
  if (event == MI_SELECT) {
    pick_result = GetActivityAt(position);
    menu_running = 0;
  }
  return 1;
}

int PickMoreItem(int event, int) {
  if (event != MI_SELECT) return 1;
  int screens = NumberOfActivities() / PICK_KEYS + 1;
  int screen = (pick_first / PICK_KEYS + 1) % screens;
  pick_first = screen * PICK_KEYS;
  // The count must follow the page, since PickKeyItem looks up its position without checking that
  // an activity is there. With 40 activities the second page has 3 + 4 = 7 items, and the next
  // press returns to the first page with 39.
  menuitems = 3 + PickKeysShown();
  RedrawMenu();
  return 1;
}

int PickCancelItem(int event, int) {
  if (event == MI_SELECT) {
    pick_result = -1;
    menu_running = 0;
  }
  return 1;
}

// The three fixed items come first, so shortening the count drops picture keys from the end. Key
// 11 gets the code 1 << 4 | 2 = 0x12, which PickKeyItem turns back into 11.
constexpr std::array<MenuItemSTRUCT, 3 + PICK_KEYS> PickItems() {
  std::array<MenuItemSTRUCT, 3 + PICK_KEYS> items{};
  items[0] = {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0};
  items[1] = {PickMoreItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0};
  items[2] = {PickCancelItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0};
  for (int i = 0; i < PICK_KEYS; i++)
    items[3 + i] = {PickKeyItem, -1, 1, static_cast<uint8_t>((i / PICK_COLUMNS) << 4 | (i % PICK_COLUMNS)), 1, -1,
                    -1,          0,  0};
  return items;
}
constexpr auto kPickItems = PickItems();
const MenuSTRUCT pick_menu = {HELP_PICK, kPickItems.data()};

// ---------------------------------------------------------------------------
// Tool keys.

struct ToolKeySTRUCT {
  int key = 0;
  int is_tool = 0;
  // Allocated and freed by AssignActivityKeys, and null outside it. The items use it only while
  // that menu runs.
  char* assignment = nullptr;
  int length = 0;
  char icon[DB_MAX_PICTURE + 1] = {};
  char label[LABELLEN + 1] = {};
  int colour = 0;
} tk;

// Whether a record exists decides the kind of key: one with a record is a tool key, even if its
// text is empty, and one without is an activity key. The fields are emptied first, so nothing of
// the key edited before remains when there is no record.
void ReadToolKey() {
  uint8_t key[2] = {ACT_TOOL_KEY, static_cast<uint8_t>(tk.key)};
  tk.icon[0] = tk.label[0] = 0;
  tk.colour = 0;
  tk.length = 0;
  if (tk.assignment) tk.assignment[0] = 0;
  int len = LookupMessage(ACT_AREA, key, 2, &tk.assignment, tk.icon, tk.label, nullptr, &tk.colour);
  tk.is_tool = len >= 0;
  if (len > 0 && tk.assignment) {
    tk.length = std::min(len, static_cast<int>(KEY_ASSIGNMENT_MAX));
    tk.assignment[tk.length] = 0;
  }
}

void SaveToolKey() {
  uint8_t key[2] = {ACT_TOOL_KEY, static_cast<uint8_t>(tk.key)};
  // A tool key with an empty assignment is not stored. It takes the other branch, which deletes
  // any old record and makes the place an activity key again.
  if (tk.is_tool && tk.length > 0 && tk.assignment) {
    // The new record replaces the old one only when it fits.
    if (ReplaceMessage(ACT_AREA, key, 2, tk.assignment, tk.length, tk.icon, tk.label, 0, tk.colour, nullptr, 0) < 0)
      NoMemory();
  } else if (FindSequence(ACT_AREA, key, 2) & FOUND_EXACT) {
    DeleteMessage(ACT_AREA, key, 2);
  }
  // The row table depends on which places are tool keys, so it is rebuilt after a store as well as
  // after a delete.
  RebuildActivityRowTable();
}

int ChooseActivityRowKey() {
  qwerty_mode = 0;
  SetLcdCursor(0);
  SetLcdLine(1, 0, prompts[TEXT_SELECT_KEY], 0, 1, 0);
  // The mode and menu_running are changed so that the row is shown and its keys are read as in
  // communication mode. Both must be put back before returning, since ToolNextItem calls this from
  // inside a running menu.
  int saved_mode = status.sp_com(), saved_running = menu_running;
  menu_running = 0;
  status.set_sp_com(COMM_MODE);
  HideScanHighlight();
  ClearDeviceScreen(0);
  DrawActivitySelectorRow(0, 0);
  int key = -1;
  while (key < 0) {
    int k = GetNextKey(0);
    // Any other key beeps and the wait goes on; the loop ends only with a key of the row.
    if (k >= 0 && k < KEYS_PER_FRAME)
      key = k;
    else
      ErrorBeep(0);
  }
  status.set_sp_com(saved_mode);
  menu_running = saved_running;
  return key;
}

int ToolMenuCount() { return tk.is_tool ? TOOL_MENU_ITEMS : ACT_TOOL_MENU_ITEMS; }

void RedrawToolMenu() {
  menuitems = ToolMenuCount();
  RedrawMenu();
}

int ToolAssignAsItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    int tool = event == MI_ALTERNATE ? 1 : 0;  // the left half: TOOL
    // The record is read again before the chosen kind is set, because the read sets is_tool
    // itself. Changes not yet saved are dropped, while turning to activity and back before OK
    // brings the stored assignment back.
    ReadToolKey();
    tk.is_tool = tool;
    RedrawToolMenu();
    return 1;
  }
  DrawMenuValue(key, prompts[tk.is_tool ? TEXT_TOOL : TEXT_ACTIVITY]);
  return 1;
}

int ToolNextItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The present key is stored under its own number before tk.key changes, since SaveToolKey builds
  // the record key from it.
  SaveToolKey();
  tk.key = ChooseActivityRowKey();
  ReadToolKey();
  RedrawToolMenu();
  return 1;
}

int ToolOkItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SaveToolKey();
  menu_running = 0;
  return 1;
}

int ToolCancelItem(int event, int) {
  if (event == MI_DRAW) {
    Line(0, prompts[TEXT_ASSIGN_ACTIVITY_KEY]);
    char line[64];
    // The prompt serves as the format. Row and key are counted from 1 for the user, so key 0 is
    // shown as 1.
    std::snprintf(line, sizeof line, prompts[TEXT_KEY_ASSIGNMENT], 1, tk.key + 1);
    SetLcdLine(1, 0, line, 0, 0, 0);
    return 1;
  }
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

int ToolAssignmentItem(int event, int) {
  if (event == MI_DRAW) {
    DrawMessageTextBox(ASSIGN_BOX_X, ASSIGN_BOX_Y, 496, nullptr, tk.assignment, nullptr);
    return 1;
  }
  if (event != MI_SELECT || !tk.assignment) return 1;
  int length = tk.length;
  if (EditText(KEY_ASSIGNMENT_MAX, tk.assignment, &length, FUNC_OK, prompts[TEXT_ASSIGNMENT_PROMPT], nullptr, 1))
    tk.length = length;
  RedrawToolMenu();
  return 1;
}

int ToolClearItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // An empty assignment makes SaveToolKey delete the record, so clearing and then choosing OK
  // turns the place back into an activity key.
  if (tk.assignment) tk.assignment[0] = 0;
  tk.length = 0;
  tk.icon[0] = tk.label[0] = 0;
  tk.colour = 0;
  RedrawToolMenu();
  return 1;
}

int ToolIconItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char picture[DB_MAX_PICTURE + 1] = {};
  if (ChooseIcon(-2, picture, nullptr, 0, TEXT_CHOOSE_CATEGORY, 0)) CopyText(tk.icon, sizeof tk.icon, picture);
  RedrawToolMenu();
  return 1;
}

int ToolLabelItem(int event, int) {
  if (event != MI_SELECT) return 1;
  int length = 0;
  tk.label[LABELLEN] = 0;
  EditText(LABELLEN, tk.label, &length, FUNC_OK, prompts[TEXT_LABEL_PROMPT], nullptr, 0);
  RedrawToolMenu();
  return 1;
}

int ToolColourItem(int event, int) {
  if (event == MI_DRAW) {
    // This item lies beyond the first five of the table, so it is drawn only while the menu has
    // its full length for a tool key.
    if (DEV_ASSERT_AS(tk.is_tool, "is_tool")) DrawPreviewKey(tk.icon, tk.label, tk.assignment, tk.colour);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  int colour = ChooseKeyColor(tk.label, tk.icon);
  if (colour >= 0) tk.colour = colour;
  RedrawToolMenu();
  return 1;
}

// The first five serve an activity key, all ten a tool key.
const MenuItemSTRUCT tool_items[TOOL_MENU_ITEMS] = {
    {ToolAssignAsItem, TEXT_ASSIGN_AS, 2, 0x03, SM_MENU_KEY, TEXT_TOOL, TEXT_ACTIVITY, 0, 0},
    {ToolNextItem, -1, 1, 0x44, SM_MENU_KEY, 139, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {ToolOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
    {ToolCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {ToolAssignmentItem, -1, 1, 0x23, 6, TEXT_ENTER_ASSIGNMENT, -1, 0, 0},
    {ToolClearItem, -1, 1, 0x28, SM_MENU_KEY, TEXT_CLEAR_KEY, -1, 0, 0},
    {ToolIconItem, -1, 1, 0x40, SM_MENU_KEY, TEXT_CHANGE_ICON, -1, 0, 0},
    {ToolLabelItem, -1, 1, 0x42, SM_MENU_KEY, TEXT_CHANGE_LABEL, -1, 0, 0},
    {ToolColourItem, -1, 1, 0x43, SM_MENU_KEY, TEXT_KEY_COLOR, -1, 0, 0},
};
const MenuSTRUCT tool_menu_keys = {HELP_TOOL_KEYS, tool_items};

}  // namespace

// ---------------------------------------------------------------------------

int SaveEditorKey(int count) {
  // Stores the edited key and settles its recording as one change. A negative count keeps the
  // stored use count, and any other value replaces it. The result is negative if the record could
  // not be written, 0 if the commit failed and 1 otherwise, also when there was nothing to write.
  EditKeySTRUCT& k = ae.k;
  // A key set to recorded without a recording to play is stored as a text key.
  if (k.recorded) k.recorded = k.has_recording;
  if (k.message) k.message[std::clamp(k.length, 0, static_cast<int>(EDIT_MESSAGE_MAX))] = 0;
  const char* message = k.message ? k.message : "";
  // An unchanged key is not written: its use count and place stay.
  char* old = nullptr;
  char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {};
  int recorded = 0, colour = 0;
  uint8_t extra[2] = {};
  int len = ReadActivityKey(cur_act, ae.row, ae.key, &old, picture, label, &recorded, &colour, extra);
  bool exists = len >= 0;
  std::string old_message(old && len > 0 ? old : "", old && len > 0 ? len : 0);
  if (old) BufFree(&old);
  // An existing record is compared field by field, and a count to set forces a write. Where no
  // record exists, a key without text and recording is left unstored, so merely stepping over
  // empty places creates no records.
  bool unchanged =
      exists ? (old_message == message && std::strcmp(picture, k.picture) == 0 && std::strcmp(label, k.label) == 0 &&
                (recorded != 0) == (k.recorded != 0) && colour == k.colour && (extra[1] & 1) == ae.locked && count < 0)
             : (!message[0] && !k.recorded);
  // The key and its recording are written at once, as one change.
  const bool recording_moves = (k.had_recording && !k.recorded) || (k.recorded && k.new_recording);
  // Made only when something will be written, and told which record is concerned before that
  // record changes.
  std::optional<CRecordingChange> change;
  if (!unchanged || recording_moves) {
    uint8_t codes[4];
    KeyCodesOf(cur_act, ae.row, ae.key, codes);
    change.emplace();
    change->Keep(ACT_AREA, codes, 4);
  }
  if (!unchanged) {
    if (count >= 0) extra[0] = static_cast<uint8_t>(count);
    // Only bit 0 is replaced; the other bits read from the old record are written back. With the
    // lock on 6 becomes 7, with it off 7 becomes 6.
    extra[1] = static_cast<uint8_t>((extra[1] & ~1) | (ae.locked ? 1 : 0));
    int rc = WriteActivityKey(cur_act, ae.row, ae.key, message, k.picture, k.label, k.recorded, k.colour, extra);
    if (rc < 0) {
      NoMemory();
      // Returns before SettleEditRecording, so the recording has not moved when the record was not
      // stored.
      return rc;
    }
  }
  // Kept because SettleEditRecording acts on these flags, and a failed commit below has to bring
  // them back.
  const int had = k.had_recording, fresh = k.new_recording;
  SettleEditRecording(k);
  int done = 1;
  if (change && !change->Commit(" The key was not stored.")) {
    // The new recording still waits, as before the store.
    k.had_recording = had;
    k.new_recording = fresh;
    done = 0;
  }
  SyncPredictionStrip(1);
  return done;
}

// Moves the edited key to the nearest unlocked place in the given direction, passing over locked
// ones. Returns 0 only when there is no such place. A failed store or swap returns 1, since the
// user has already been told and MoveItem would otherwise beep as well.
int ChangeEditorKeyPosition(int step) {
  int rows = GetNumberOfFrames(cur_act), keys = KEYS_PER_FRAME;
  // Places are numbered through all rows, so a key can move into the neighbouring row. If a row
  // had 9 keys, row 1 key 0 would be place 9, and one step left would give 8, which is row 0 key
  // 8.
  int from = ae.row * keys + ae.key, found = -1;
  for (int at = from + step; at >= 0 && at < rows * keys; at += step)
    if (!bKeyLocked(cur_act, at / keys, at % keys)) {
      found = at;
      break;
    }
  if (found < 0) return 0;
  int row2 = found / keys, key2 = found % keys;
  // The edited key is stored at its place (its new recording with it), then
  // the two keys exchange places with their records and recordings.
  if (SaveEditorKey(-1) < 0) return 1;
  // Checked after the save, so the edited key counts with its new content, and before the swap.
  bool both = bKeyHasContent(cur_act, ae.row, ae.key) && bKeyHasContent(cur_act, row2, key2);
  if (SwapActivityKeys(cur_act, ae.row, ae.key, row2, key2) < 0) {
    NoMemory();
    return 1;
  }
  if (both) {
    // Two keys with content exchange their use counts: each place keeps the
    // count it had.
    uint8_t a[2], b[2];
    if (ReadActivityKeyExtra(cur_act, ae.row, ae.key, a) >= 0 && ReadActivityKeyExtra(cur_act, row2, key2, b) >= 0) {
      // If the places had counts 5 and 2, the swap carried them along to 2 and 5, and this puts 5
      // and 2 back. Only the first byte changes hands, so the rest of the extra bytes stays with
      // the key.
      std::swap(a[0], b[0]);
      WriteActivityKeyExtra(cur_act, ae.row, ae.key, a);
      WriteActivityKeyExtra(cur_act, row2, key2, b);
    }
  }
  // The editor follows the key to its new place, so repeated presses carry it further.
  LoadEditorKey(row2, key2);
  return 1;
}

void EditActivityKeys(int activity, int row, int key) {
  if (!AllocEditKey(ae.k)) return;
  // The shared edit items reach the key through edit_key, so the pointer is set to this editor's
  // key and put back on both ways out below.
  EditKeySTRUCT* saved_key = edit_key;
  edit_key = &ae.k;
  edit_lines[0] = TEXT_CHOOSE_LOCATION;
  edit_lines[1] = TEXT_CHANGE_MESSAGE;
  // A negative row keeps the activity already in cur_act and starts at its first key.
  if (row >= 0)
    cur_act = activity;
  else
    row = key = 0;
  int rows = GetNumberOfFrames(cur_act);
  // Without rows there is no key to load, so the buffers and the pointer are given back before
  // leaving.
  if (rows <= 0) {
    FreeEditKey(ae.k);
    edit_key = saved_key;
    ErrorBeep(0);
    return;
  }
  row = std::clamp(row, 0, rows - 1);
  key = std::clamp(key, 0, KEYS_PER_FRAME - 1);
  FlushActivityRowPictures();
  LoadEditorKey(row, key);
  SetLcdCursor(0);
  bool small = status.locations() == 5;
  RunMenu(small ? &small_editor_menu : &editor_menu, EDITOR_FIXED_ITEMS + KEYS_PER_FRAME, activity >= 0 ? 1 : 0, 1);
  FreeEditKey(ae.k);
  edit_key = saved_key;
  // Rows may have been deleted in the editor. If the activity in use now stands on a row that is
  // gone, a new choice is requested.
  if (cur_act == status.act_id() && status.act_frame() >= GetNumberOfFrames(cur_act)) status.set_get_activity(1);
  if (!(status.get_activity() && bLayoutWithActivityRow())) FlushActivityRowPictures();
  act_row_drawn = 0;
}

void ModifyActivity(int id) {
  if (!bCanSaveChanges()) return;
  if (NumberOfActivities() == 0) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_ACTIVITIES]);
    return;
  }
  // A negative id starts with the first activity; an id that is not in the directory falls back to
  // it as well.
  int position = id < 0 ? 0 : GetActivityPosition(id);
  if (!DEV_ASSERT(position >= 0)) position = 0;
  Manage(position);
  bool small = status.locations() == 5;
  RunMenu(small ? &small_manager_menu : &manager_menu, MANAGER_FIXED_ITEMS + KEYS_PER_FRAME, 1, 1);
  AfterActivityChange();
}

void CreateNewActivity() {
  if (!bLayoutWithActivityRow()) {
    ErrorBeep(0);
    return;
  }
  // Checked before the name and icon are asked for, so the user does not enter them for nothing.
  // From SaveScreenState on, all paths run down to RestoreScreenState.
  if (NumberOfActivities() >= MAX_ACTIVITIES) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_ACTIVITIES]);
    return;
  }
  if (!bCanSaveChanges() || !bEnoughMemory()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  char name[ACT_NAME_MAX + 1] = {};
  int length = 0;
  // Leaving the editor or giving an empty name creates nothing.
  if (EditText(ACT_NAME_MAX, name, &length, FUNC_OK, prompts[TEXT_NEW_ACTIVITY_NAME], nullptr, 0) && name[0]) {
    BlankLineBreaks(name);
    char icon[DB_MAX_PICTURE + 1] = {};
    // An icon is optional: leaving the chooser empties the field and the activity is still
    // created.
    if (!ChooseIcon(-1, icon, nullptr, 0, TEXT_NEW_ACTIVITY_ICON, TEXT_NO_ICON)) icon[0] = 0;
    int id = AllocateActivityId();
    if (id < 0) {
      ErrorBeep(0);
      ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_ACTIVITIES]);
    } else if (CreateActivity(icon, name, "", 1, 0, id, 0, 0) > 0) {
      cur_act = id;
      // The first row has to exist before EditActivityKeys is called, because that refuses an
      // activity without rows.
      AddActivityFrame(id, 0, 1);
      RebuildActivityRowTable();
      EditActivityKeys(id, 0, 0);
      AfterActivityChange();
    } else {
      NoMemory();
    }
  }
  RestoreScreenState(&screen);
}

int PickActivity(int textIndex) {
  // The chooser can be opened from inside another menu, so the caller's menu, item count and
  // running flag are kept and put back.
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  int saved_running = menu_running;
  if (textIndex >= 0 && textIndex < MAX_PROMPTS) Line(0, prompts[textIndex]);
  SetLcdCursor(0);
  pick_first = 0;
  // Set before the menu runs, so any way out without choosing a key returns -1.
  pick_result = -1;
  RunMenu(&pick_menu, 3 + PickKeysShown(), 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  return pick_result;
}

void AssignActivityKeys(int key) {
  if (!bLayoutWithActivityRow()) {
    ErrorBeep(0);
    return;
  }
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  tk.assignment = BufAlloc(EDIT_OWNER, ASSIGNMENT_BLOCK);
  if (tk.assignment) {
    tk.assignment[0] = 0;
    // A key out of range, such as a negative one, makes the user point at a key of the row first.
    tk.key = key >= 0 && key < KEYS_PER_FRAME ? key : ChooseActivityRowKey();
    ReadToolKey();
    RunMenu(&tool_menu_keys, ToolMenuCount(), 0, 1);
    BufFree(&tk.assignment);
  }
  act_row_drawn = 0;
  FlushActivityRowPictures();
  RestoreScreenState(&screen);
}

// ---------------------------------------------------------------------------
// The copy to another user area.

int CopyActivities(int all) {
  if (!bCanSaveChanges()) return 0;
  int source_area = user_area;
  int target = ChooseUserArea(TEXT_AREA_FOR_ACTIVITIES);
  if (target <= 0 || target == source_area) return 0;
  int count = NumberOfActivities();
  if (count == 0) {
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_ACTIVITIES]);
    return 0;
  }
  // Indexed by directory position and filled with ones, so a full copy takes every activity
  // without showing the grid.
  std::vector<char> selected(count, 1);
  if (!all) {
    if (!bEnoughMemory()) return 0;
    std::vector<SelectEntry> entries;
    for (int p = 0; p < count; p++) {
      SelectEntry e;
      char icon[DB_MAX_PICTURE + 1] = {}, name[LABELLEN + 1] = {};
      ReadActivityHeader(GetActivityAt(p), nullptr, nullptr, nullptr, icon, name, nullptr, &e.colour);
      e.name = name;
      e.picture = icon;
      entries.push_back(e);
    }
    if (!RunSelectionGrid(entries, selected, HELP_COPY, TEXT_SELECT_ACTIVITIES)) return 0;
  }
  char from[AREA_NAME_LEN + 1], to[AREA_NAME_LEN + 1];
  GetAreaName(source_area, from);
  GetAreaName(target, to);
  std::string text = FitNamesInBox(prompts[all ? TEXT_COPY_ALL : TEXT_COPY_SELECTED], {from, to});
  if (ShowMessageBox(MSGBOX_YESNO, text.c_str()) != MSGBOX_RESULT_YES) return 0;

  std::vector<int> chosen;
  for (int p = 0; p < count; p++)
    if (selected[p]) chosen.push_back(GetActivityAt(p));
  // Replacement is asked about only for a selection. A full copy does not look for activities with
  // the same name in the target.
  return CopyActivitiesToArea(target, chosen, !all);
}

int CopyActivitiesToArea(int target, const std::vector<int>& ids, int askReplace) {
  int source_area = user_area;
  CMenuMessage wait;
  wait.Open(prompts[TEXT_PLEASE_WAIT], 0);
  // Everything is read into memory before the area is switched, because the same record calls then
  // act on the target area.
  struct CopiedActivity {
    int id;
    std::string name;
    CopiedRecord header;
    std::vector<CopiedRecord> keys;
  };
  std::vector<CopiedActivity> copies;
  for (int id : ids) {
    CopiedActivity c;
    c.id = id;
    uint8_t hkey[3] = {ACT_HEADER_KEY, static_cast<uint8_t>(c.id & 0x3F), static_cast<uint8_t>(c.id >> 6)};
    // An activity without a header record is left out of the copy.
    if (!CopyRecord(ACT_AREA, hkey, 3, c.header)) continue;
    c.name = c.header.label;
    // The first two codes made by KeyCodesOf, shared by the key records of this activity, so the
    // search returns the keys of all its rows.
    uint8_t prefix[2] = {static_cast<uint8_t>(c.id & 0x3F), static_cast<uint8_t>(c.id >> 6)};
    c.keys = CopyRecordsWithPrefix(ACT_AREA, prefix, 2);
    copies.push_back(std::move(c));
  }
  // The unsaved changes are saved first: a copy that fails keeps them.
  if (!SavePendingWork()) return 0;
  int copied = 0;
  // The settings file keeps naming the user's own area while the copy is in the other.
  CUserAreaWalk walk;
  // The copied records and recordings go into the other area together.
  CVocabularyChange change;
  if (SwitchUserArea(target, 0, 0)) {
    // The records go into the area in one pass when the copy ends.
    std::optional<BulkStores> bulk(std::in_place);
    for (size_t i = 0; i < copies.size(); i++) {
      const CopiedActivity& c = copies[i];
      // Tested in each round, as the count grows with the activities already copied.
      if (NumberOfActivities() >= MAX_ACTIVITIES) {
        ErrorBeep(0);
        ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_ACTIVITIES]);
        break;
      }
      // The copy goes to its own index in the target's directory (the end when
      // the directory is shorter).
      int position = static_cast<int>(i);
      int id = c.id;
      if (askReplace) {
        int same = FindActivityByLabel(c.name.c_str());
        if (same >= 0) {
          if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_REPLACE], c.name).c_str()) == MSGBOX_RESULT_YES) {
            position = GetActivityPosition(same);
            DeleteActivity(same);
            // The replacement takes over both the position and the id of the activity it replaces.
            // The position is read before the delete, while the id is still in the directory.
            id = same;
          }
        }
      }
      // The copy keeps its own id if the target does not use it. Otherwise it gets a new one, and
      // its header and key records are renumbered below.
      if (!bIsActivityIdFree(id)) id = AllocateActivityId();
      if (id < 0) {
        ErrorBeep(0);
        ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_ACTIVITIES]);
        break;
      }
      CopiedRecord header = c.header;
      header.key = {ACT_HEADER_KEY, static_cast<uint8_t>(id & 0x3F), static_cast<uint8_t>(id >> 6)};
      if (StoreCopiedRecord(ACT_AREA, header) != DB_OK) {
        NoMemory();
        break;
      }
      if (position > NumberOfActivities()) position = -1;
      InsertActivityInDirectory(id, position);
      bool stop = false;
      for (const CopiedRecord& r : c.keys) {
        CopiedRecord moved = r;
        // Only the id codes change; row and key stay. Moving from id 5 to id 70 turns the leading
        // codes 5, 0 into 6, 1, since 70 = 64 + 6.
        moved.key[0] = static_cast<uint8_t>(id & 0x3F);
        moved.key[1] = static_cast<uint8_t>(id >> 6);
        if (StoreCopiedRecord(ACT_AREA, moved) != DB_OK) {
          NoMemory();
          stop = true;
          break;
        }
        if (r.recorded && r.key.size() == 4) {
          // The old name comes from the codes before renumbering and the source area, the new one
          // from the renumbered codes. A recording that is missing or cannot be read is passed
          // over, and the copy goes on.
          std::string src = RecordingFileName(r.key.data(), 4, ACT_RECORDING_LETTER, source_area);
          std::string dst = RecordingFileName(moved.key.data(), 4, ACT_RECORDING_LETTER, 0);
          std::vector<uint8_t> bytes;
          if (plat::FileExists(src) && plat::ReadWholeFile(src, bytes)) {
            if (static_cast<long>(bytes.size()) > GetTotalMemory(0)) {
              NoMemory();
              stop = true;
              break;
            }
            // One that cannot be written fails the change, which tells it.
            if (!WriteVocabularyFile(dst, bytes.data(), bytes.size())) {
              stop = true;
              break;
            }
          }
        }
      }
      copied++;
      if (stop) break;
    }
    // Ends the pass over the records while the target is still the current area, before the table
    // is rebuilt and the area changes.
    bulk.reset();
    RebuildActivityRowTable();
    if (!bChangeFailed()) SwitchUserArea(source_area, 0, 0);
  }
  // A commit that fails reports nothing as copied, however many activities the loop went through.
  if (change.Commit() < 0) copied = 0;
  wait.Close();
  return copied;
}
