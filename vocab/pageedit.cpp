// Page editing: CREATE-PAGE with its size menu, MODIFY-PAGE with the page-key
// editor, SWAP-PAGE-KEYS, DELETE-PAGE, PAGE-MENU, the unique page names, the
// copy of pages to another user area and the replace question of a page of
// the same name.
//
// A key is stored first; its recording moves in or goes only once the record
// is stored, so a full database never leaves a recording without its key.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access/access.h"
#include "comm/xfr.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/keyedit.h"
#include "vocab/userarea.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"
#include "wordpred/strip.h"

// Edits page records in PAGE_AREA: a location on a page is one byte, row << 4 | column, and a
// page's key records, category prompts and recording names are all built from the page's two-byte
// prefix plus that location. The menu handlers share state through pe, new_size, new_name and
// new_page_result, and end their menu by clearing menu_running. The editor works on a copy of one
// key, which SavePageKey stores when the user goes on to another key or chooses OK. The page must
// be selected before its editor runs, since the drawing works on the current page. Swaps and
// copies between areas wrap their writes in a change object, so records and recordings stand or
// fall together.
int page_editor_pictures = 0;

namespace {

// Indexes into prompts[]. The menu tables below take the same numbers, with -1 where an item has
// no text.
enum {
  TEXT_PROMPT_FOR_ROW_COL = 2,
  TEXT_CATEGORY_PROMPT = 32,
  TEXT_NEW_PAGE_NAME = 71,
  TEXT_SELECT_PAGES = 73,
  TEXT_COPY_ALL_PAGES = 103,
  TEXT_COPY_SELECTED_PAGES = 104,
  TEXT_CLEAR_KEY = 141,
  TEXT_CHOOSE_NEXT_KEY = 139,
  TEXT_CHOOSE_KEY_TO_DEFINE = 140,
  TEXT_NO_PAGES = 163,
  TEXT_PLEASE_WAIT = 201,
  TEXT_SWAP_FIRST = 334,
  TEXT_SWAP_CANCEL = 335,
  TEXT_SWAP_SECOND = 336,
  TEXT_SWAPPED = 337,
  TEXT_OVERLAY_SIZE = 339,
  TEXT_AREA_FOR_PAGES = 375,
  TEXT_KEYBOARD_SIZE = 396,
  TEXT_KEYBOARD_SIZE2 = 397,
  TEXT_NAME_USED = 398,
  TEXT_PAGE_TO_GO_TO = 401,
  TEXT_PAGE_TO_MODIFY = 402,
  TEXT_MAX_PAGES = 403,
  TEXT_PAGE_TO_DELETE = 404,
  TEXT_DELETE_PAGE = 405,
  TEXT_PAGE_TO_COPY = 406,
  TEXT_COPY_FROM_PAGE = 408,
  TEXT_RENAME_PAGE = 411,
  TEXT_NO_MEMORY = 459,
  TEXT_CHOOSE_TYPE = 463,
  TEXT_SELECT_OK = 464,
  TEXT_TOTAL_MEMORY = 469,
  TEXT_UP_ARROW = 470,
  TEXT_DOWN_ARROW = 471,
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
  TEXT_CHANGE_ICON = 562,
  TEXT_KEY_COLOR = 611,
  TEXT_REPLACE = 614,
  TEXT_IMPORT_SOUND = 644,
  TEXT_HELP = 914,
};
enum {
  HELP_PAGE_EDITOR = 1023,
  HELP_NEW_PAGE = 1024,
  HELP_COPY_PAGES = 1055,
  WIDE_KEY = 6,
  PAGE_BOX_X = 160,
  PAGE_BOX_Y = 146 + 91 + 24,
  REPLACE_TEXT_MAX = 53,
  // Rows and columns of the largest layout, 7 x 12 = 84 keys. A loop over this grid reaches the
  // locations of the smaller layouts as well.
  PAGE_GRID_ROWS = 7,
  PAGE_GRID_COLS = 12,
};

// Row 0 is written with the clearing flag set, which takes the other lines too. Write row 0 first
// and row 1 after it, or row 1 is lost.
void Line(int row, const char* text) { SetLcdLine(row, 0, text, 0, row == 0, 0); }

void NoMemory() { ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_MEMORY]); }

uint8_t PromptKeyLen() { return 4; }
// The prompt's key is the page prefix, the mark and the location, one byte longer than the key
// record's own three bytes. A location's key and its category prompt are therefore separate
// records, and either can be stored, moved or deleted without the other.
void PromptKey(int page, int location, uint8_t key[4]) {
  PageKeyPrefix(page, key);
  key[2] = PAGE_PROMPT_MARK;
  key[3] = static_cast<uint8_t>(location);
}
void KeyCodes(int page, int location, uint8_t key[3]) {
  PageKeyPrefix(page, key);
  key[2] = static_cast<uint8_t>(location);
}
// The file name comes from the same three codes as the key record. A record that changes page or
// location therefore needs its recording file moved or copied with it. Area 0 stands for the area
// in use.
std::string PageRecordingName(int page, int location, int area) {
  uint8_t codes[3];
  KeyCodes(page, location, codes);
  return RecordingFileName(codes, 3, 'P', area);
}

// Asks for a page name until it is free (leaving out the page being renamed);
// false on Cancel or an empty name.
bool AskPageName(char* name, int leaveOut) {
  // The rejected name stays in the buffer, so the user goes on from it in the next round.
  // CheckPageNameUnique has already told the user why it was refused.
  for (;;) {
    int length = 0;
    if (!EditText(PAGE_NAME_MAX, name, &length, FUNC_OK, prompts[TEXT_NEW_PAGE_NAME], nullptr, 0)) return false;
    name[std::clamp(length, 0, static_cast<int>(PAGE_NAME_MAX))] = 0;
    if (!name[0]) return false;
    if (CheckPageNameUnique(name, leaveOut)) return true;
  }
}

// A header that cannot be read leaves layout at 0, and PageLayoutCode turns whatever was read into
// the code returned, so callers need no check of their own.
int ReadLayout(int page) {
  int layout = 0;
  ReadPageHeader(page, &layout, nullptr);
  return PageLayoutCode(layout);
}

// Copies a recording file of another area (or this one) when the memory
// holds it. 1 copied or nothing to copy; 0 when memory is short; -1 when the
// copy could not be written (a full disk, no permission): noted, and inside a
// change the change fails and tells it, outside one it is told at once.
int CopyRecordingFile(const std::string& from, const std::string& to) {
  std::vector<uint8_t> bytes;
  if (!plat::FileExists(from) || !plat::ReadWholeFile(from, bytes)) return 1;
  // A file exactly as large as the remaining memory is still copied; one byte more gives 0. The
  // check comes before the write, so nothing is left behind in that case.
  if (static_cast<long>(bytes.size()) > GetTotalMemory(0)) return 0;
  if (WriteVocabularyFile(to, bytes.data(), bytes.size())) return 1;
  if (!bChangeFailed()) {
    ErrorBeep(0);
    TellWriteFailure(to, errno);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The page-key editor.

struct PageEditorSTRUCT {
  int page = 0;
  int location = -1;
  int choose_first = 0;
  EditKeySTRUCT key;
} pe;

// Fills the editor's copy from the stored key and makes location the one that OK and the next-key
// item write to. A location without a record gives an empty key, not an error. Without a message
// buffer only the codes are set and nothing is read.
void LoadPageEditorKey(int location) {
  EditKeySTRUCT& k = pe.key;
  pe.location = location;
  ClearEditKey(k);
  k.recorded = k.had_recording = 0;
  KeyCodes(pe.page, location, k.codes);
  k.ncodes = 3;
  k.letter = 'P';
  if (!k.message) return;
  int recorded = 0, colour = 0;
  int len = ReadPageKey(pe.page, location, &k.message, k.picture, k.label, &recorded, &colour);
  if (len < 0) {
    k.message[0] = 0;
    len = 0;
  }
  // The length is cut to the buffer before the terminator is written at that index; the order
  // matters, since a longer length would put the 0 beyond the text's room.
  k.length = std::min(len, static_cast<int>(EDIT_MESSAGE_MAX));
  k.message[k.length] = 0;
  // A colour outside the key colours becomes 0, so later drawing can use it as an index.
  k.colour = colour >= 0 && colour < NUM_KEY_COLORS ? colour : 0;
  // had_recording remembers what the store holds, while recorded and has_recording follow the
  // user's edits. SavePageKey needs the difference to settle what happens to the recording file.
  k.recorded = k.had_recording = k.has_recording = recorded ? 1 : 0;
  k.new_recording = 0;
}

// Category prompts belong to row 0 and column 0 of layouts 1, 3 and 5. On those, 0x03 and 0x30 may
// carry one, but 0x23 (row 2, column 3) may not. Location -1, before a key is loaded, is refused
// first.
bool bPromptAllowed() {
  int layout = ReadLayout(pe.page);
  if (pe.location < 0 || !(layout == 1 || layout == 3 || layout == 5)) return false;
  return (pe.location >> 4) == 0 || (pe.location & 15) == 0;
}

// Reads the key to edit from the page drawn for editing.
int ChoosePageKey() {
  // The keyboard mode, the page layout and menu_running are changed only while the key is read,
  // and put back before returning. A new way out of this function has to restore all three.
  int saved_qwerty = qwerty_mode;
  qwerty_mode = 0;
  HideScanHighlight();
  ClearDeviceScreen(0);
  FlushKeys();
  FlushKeyPictureCache();
  page_editor_pictures = 1;
  int saved_page_layout = page_layout;
  page_layout = ReadLayout(pe.page);
  DrawPage(1);
  SetAllKeyFlags();
  SetLcdLine(1, 0, prompts[TEXT_CHOOSE_KEY_TO_DEFINE], 0, 1, 0);
  int rows, cols;
  GetOverlayRowsCols(page_layout, &rows, &cols);
  int key = -1;
  int saved_running = menu_running;
  menu_running = 0;
  while (key < 0) {
    int k = GetNextKey(0);
    // Touches outside the layout and special key codes are ignored, and there is no cancel: the
    // loop ends only with a location on the page.
    if (k >= 0 && k < 0x80 && (k >> 4) < rows && (k & 15) < cols) key = k;
  }
  menu_running = saved_running;
  page_layout = saved_page_layout;
  qwerty_mode = saved_qwerty;
  return key;
}

// Stores the current key before another is loaded into the same copy. Cancel therefore drops only
// the key being edited; keys left through this item are already in the database.
int NextKeyItem(int event, int) {
  if (event != MI_SELECT) return 1;
  if (pe.location >= 0) SavePageKey(pe.page, pe.location, pe.key);
  LoadPageEditorKey(ChoosePageKey());
  RedrawMenu();
  return 1;
}

// Selects the edited page again after the text entry, so that the editor's drawing goes on with
// that page whatever the entry made current.
int PageSpellMessageItem(int event, int key) {
  EditSpellMessageItem(event, key);
  if (event == MI_SELECT) SelectPage(pe.page);
  return 1;
}

// Edits the category prompt of the key's location. The prompt is a record of its own, so it is
// written as soon as its text is confirmed and a later Cancel in the editor does not take it back.
int PromptItem(int event, int key) {
  bool allowed = bPromptAllowed();
  if (event == MI_DRAW) {
    if (!allowed) HatchKey(key >> 4, key & 15, SM_MENU_KEY);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  if (!allowed) {
    ErrorBeep(0);
    return 1;
  }
  uint8_t pkey[4];
  PromptKey(pe.page, pe.location, pkey);
  char text[CATEGORY_PROMPT_MAX + 1] = {};
  char* old = nullptr;
  int len = LookupMessage(PAGE_AREA, pkey, PromptKeyLen(), &old);
  // At most 250 bytes go into the 251-byte buffer; its zero fill supplies the terminator.
  if (len > 0 && old) std::memcpy(text, old, std::min(len, static_cast<int>(CATEGORY_PROMPT_MAX)));
  if (old) BufFree(&old);
  std::string prompt = prompts[TEXT_PROMPT_FOR_ROW_COL];
  size_t q = prompt.find('?');
  // The first question mark of the text takes the row and the next one the column, both counted
  // from 1: location 0x23 gives 3 and 4. The digits put in hold no question mark, so the second
  // search finds the right place.
  if (q != std::string::npos) prompt.replace(q, 1, std::to_string((pe.location >> 4) + 1));
  q = prompt.find('?');
  if (q != std::string::npos) prompt.replace(q, 1, std::to_string((pe.location & 15) + 1));
  int length = 0;
  if (EditText(CATEGORY_PROMPT_MAX, text, &length, FUNC_OK, prompt.c_str(), nullptr, 0)) {
    length = std::clamp(length, 0, static_cast<int>(CATEGORY_PROMPT_MAX));
    if (length == 0) {
      // An empty text means no prompt. The record is deleted only when it exists, so confirming an
      // empty entry at a location without a prompt changes nothing.
      if (FindSequence(PAGE_AREA, pkey, 4) & FOUND_EXACT) DeleteMessage(PAGE_AREA, pkey, 4);
    } else if (ReplaceMessage(PAGE_AREA, pkey, 4, text, length, nullptr, nullptr, 0, 0, nullptr, 0) != DB_OK) {
      NoMemory();
    }
  }
  RedrawMenu();
  return 1;
}

// Empties only the editor's copy. The stored key keeps its contents until the copy is saved, and
// Cancel still leaves it as it was.
int ClearItem(int event, int) {
  if (event != MI_SELECT) return 1;
  ClearEditKey(pe.key);
  RedrawMenu();
  return 1;
}

// Writes the header with the new name and the unchanged layout. The name in page_names follows
// only after the write has succeeded, so memory and database keep the same name when the database
// is full. The page itself is left out of the check for names in use, so it may keep its name or
// change only its case.
int RenameItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char name[PAGE_NAME_BYTES] = {};
  CopyText(name, sizeof name, page_names[pe.page]);
  if (AskPageName(name, pe.page)) {
    if (WritePageHeader(pe.page, ReadLayout(pe.page), name))
      CopyText(page_names[pe.page], PAGE_NAME_BYTES, name);
    else
      NoMemory();
  }
  RedrawMenu();
  return 1;
}

// Besides storing the key, this item draws the message box of the editor on its draw event, so the
// box is renewed with each drawing of the menu.
int EditorOkItem(int event, int) {
  if (event == MI_DRAW) {
    DrawEditMessageBox(PAGE_BOX_X, PAGE_BOX_Y);
    return 1;
  }
  if (event != MI_SELECT) return 1;
  StopSpeech();
  if (pe.location >= 0) SavePageKey(pe.page, pe.location, pe.key);
  menu_running = 0;
  return 1;
}

int EditorCancelItem(int event, int) {
  if (event == MI_DRAW) {
    Line(0, prompts[TEXT_CHOOSE_TYPE]);
    SetLcdLine(1, 0, prompts[TEXT_SELECT_OK], 0, 0, 0);
    ShowPageTitle(pe.page);
    return 1;
  }
  if (event == MI_SELECT) {
    StopSpeech();
    menu_running = 0;
  }
  return 1;
}

// The fourth field places the item on the menu as row << 4 | column: 0x48 is row 4, column 8,
// counted from 0. The Edit... handlers are shared with other editors and reach the key through
// edit_key, which RunPageEditor sets.
const MenuItemSTRUCT page_editor_items[] = {
    {NextKeyItem, -1, 1, 0x44, SM_MENU_KEY, TEXT_CHOOSE_NEXT_KEY, -1, 0, 0},
    {EditRecordItem, -1, 1, 0x23, SM_MENU_KEY, TEXT_RECORD, -1, 0, 0},
    {EditListenItem, -1, 1, 0x25, SM_MENU_KEY, TEXT_LISTEN, -1, 0, 0},
    {EditSpellDisplayItem, -1, 1, 0x27, SM_MENU_KEY, TEXT_SPELL_TO_DISPLAY, -1, 0, 0},
    {PageSpellMessageItem, -1, 1, 0x20, SM_MENU_KEY, TEXT_SPELL_FOR_MESSAGE, -1, 0, 0},
    {EditImportItem, -1, 1, 0x22, SM_MENU_KEY, TEXT_IMPORT_SOUND, -1, 0, 0},
    {PromptItem, -1, 1, 0x37, SM_MENU_KEY, TEXT_CATEGORY_PROMPT, -1, 0, 0},
    {EditIconItem, -1, 1, 0x40, SM_MENU_KEY, TEXT_CHANGE_ICON, -1, 0, 0},
    {EditLabelItem, -1, 1, 0x42, SM_MENU_KEY, TEXT_CHANGE_LABEL, -1, 0, 0},
    {ClearItem, -1, 1, 0x18, SM_MENU_KEY, TEXT_CLEAR_KEY, -1, 0, 0},
    {EditTypeItem, TEXT_TYPE_OF_MESSAGE, 2, 0x03, SM_MENU_KEY, TEXT_DECTALK, TEXT_RECORDED, 0, 0},
    {EditColourItem, -1, 1, 0x43, SM_MENU_KEY, TEXT_KEY_COLOR, -1, 0, 0},
    {RenameItem, -1, 1, 0x00, SM_MENU_KEY, TEXT_RENAME_PAGE, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {EditorOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
    {EditorCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
};
const MenuSTRUCT page_editor_menu = {HELP_PAGE_EDITOR, page_editor_items};

// Runs the editor on the current page from location (-1: the user chooses one first).
void RunPageEditor(int page, int location) {
  pe.page = page;
  // No location yet: if the editor ended before a key was loaded, the handlers that test for a
  // location below 0 would store nothing.
  pe.location = -1;
  if (!AllocEditKey(pe.key)) return;
  // The shared handlers work on the key edit_key points to. The pointer is set before the menu
  // runs and put back afterwards, so an editor that was already open gets its own key back.
  EditKeySTRUCT* saved_key = edit_key;
  edit_key = &pe.key;
  edit_lines[0] = TEXT_CHOOSE_TYPE;
  edit_lines[1] = TEXT_SELECT_OK;
  pe.choose_first = location < 0;
  LoadPageEditorKey(location >= 0 ? location : ChoosePageKey());
  SetLcdCursor(0);
  RunMenu(&page_editor_menu, static_cast<int>(sizeof page_editor_items / sizeof page_editor_items[0]), 0, 1);
  FreeEditKey(pe.key);
  edit_key = saved_key;
  FlushKeyPictureCache();
}

// ---------------------------------------------------------------------------
// The new-page menu.

constexpr int kSizeLayouts[5] = {4, 2, 3, 1, 5};
// Both tables run from the smallest to the largest size and share one index. The starting value 3
// shows 45 and makes layout 1; one step up shows 84 and makes layout 5.
constexpr const char* kSizeTexts[5] = {"4", "8", "15", "45", "84"};
int new_size = 3;
char new_name[PAGE_NAME_BYTES];
int new_page_result = 0;  // the page made, 0 none

// Makes the new page from its header; its name is the page's only once stored.
int MakeNewPage(int layout) {
  // Returns the new page's number, or 0 when its header could not be stored. Both ways into this
  // function are preceded by a test for a free page, which is why finding none is an assertion
  // here.
  int page = FindFreePage(1);
  if (!DEV_ASSERT_AS(page > 0, "newpage > 0")) return 0;
  if (!CreatePageHeader(page, layout, new_name)) return 0;
  return page;
}

// Select goes one size up and the alternate key one down, stopping at 0 and 4. The value is drawn
// on every event, so the first drawing and each step share one line.
int SizeItem(int event, int key) {
  if (event == MI_SELECT && new_size < 4) new_size++;
  if (event == MI_ALTERNATE && new_size > 0) new_size--;
  DrawMenuValue(key, kSizeTexts[new_size]);
  return 1;
}

// Makes the new page in the source's layout; the size shown in the menu does not count here.
// Leaving the page choice returns to the menu. If the copy runs out of room, the page stays with
// the keys copied so far and is opened in the editor.
int CopyFromItem(int event, int) {
  if (event != MI_SELECT) return 1;
  if (FindFreePage(0) < 0) {
    ErrorBeep(0);
    return 1;
  }
  int source = ChoosePage(TEXT_PAGE_TO_COPY, 1);
  if (source <= 0) {
    RedrawMenu();
    return 1;
  }
  int page = MakeNewPage(ReadLayout(source));
  if (page > 0) {
    CopyPageKeys(source, page);
    new_page_result = page;
  }
  menu_running = 0;
  return 1;
}

int NewPageOk(int event, int) {
  if (event != MI_SELECT) return 1;
  new_page_result = MakeNewPage(kSizeLayouts[new_size]);
  menu_running = 0;
  return 1;
}

int NewPageCancel(int event, int) {
  if (event == MI_DRAW) {
    Line(0, prompts[TEXT_KEYBOARD_SIZE]);
    SetLcdLine(1, 0, prompts[TEXT_KEYBOARD_SIZE2], 0, 0, 0);
    return 1;
  }
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

const MenuItemSTRUCT new_page_items[] = {
    {SizeItem, TEXT_OVERLAY_SIZE, 2, 0x13, SM_MENU_KEY, TEXT_DOWN_ARROW, TEXT_UP_ARROW, 0, 0},
    {CopyFromItem, -1, 1, 0x33, SM_MENU_KEY, TEXT_COPY_FROM_PAGE, -1, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
    {NewPageOk, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0},
    {NewPageCancel, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
};
const MenuSTRUCT new_page_menu = {HELP_NEW_PAGE, new_page_items};

// Reads a key the user touches on the page being swapped; KEY_DISPLAY ends.
int ReadSwapKey(int rows, int cols) {
  for (;;) {
    int k = GetNextKey(GNK_DISPLAY);
    if (k == KEY_DISPLAY) return k;
    if (k >= 0 && k < 0x80 && (k >> 4) < rows && (k & 15) < cols) return k;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

int CheckPageNameUnique(const char* name, int leaveOut) {
  // Compares without regard to case, so "Food" and "food" clash. The loop starts at page 1, so
  // leaveOut 0 leaves out no page. The user is told here, and callers only act on the result.
  for (int p = 1; p < MAX_PAGES; p++) {
    if (p == leaveOut || !page_names[p][0]) continue;
    if (CompareNoCase(page_names[p], name) == 0) {
      ErrorBeep(0);
      ShowMessageBox(MSGBOX_OK, prompts[TEXT_NAME_USED]);
      return 0;
    }
  }
  return 1;
}

int ConfirmReplacePage(const char* name, int bDuringTransfer) {
  if (!name || !name[0]) return 0;
  // Only user pages: the toolbox and the spelling page are never replaced.
  for (int p = FIRST_USER_PAGE; p < MAX_PAGES; p++) {
    if (!page_names[p][0] || CompareNoCase(page_names[p], name) != 0) continue;
    if (bDuringTransfer && xfr_mode != XFR_MODE_PLAIN) SendXfrControl(XFR_ENQ);
    if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_REPLACE], name).c_str()) != MSGBOX_RESULT_YES) return 0;
    // The old page is gone before its number is returned, so the caller can store the new page
    // under that number. A 0 stands for a No as well as for no page of that name.
    DeletePage(p);
    return p;
  }
  return 0;
}

// Stores the edited key with its recording. Returns 1 when both are written, 0 when the change
// could not be committed, and the negative database code when the record did not fit.
int SavePageKey(int page, int location, EditKeySTRUCT& k) {
  // A key set to recorded for which no recording was made is stored as a spoken key, so no record
  // points to a missing file.
  if (k.recorded) k.recorded = k.has_recording;
  SyncPredictionStrip(1);
  const char* message = k.message ? k.message : "";
  if (k.message) k.message[std::clamp(k.length, 0, static_cast<int>(EDIT_MESSAGE_MAX))] = 0;
  // The key and its recording are written at once, as one change.
  uint8_t codes[3];
  KeyCodes(page, location, codes);
  CRecordingChange change;
  change.Keep(PAGE_AREA, codes, 3);
  int rc = WritePageKey(page, location, message, k.picture, k.label, k.recorded, k.colour);
  if (rc < 0) {
    NoMemory();
    return rc;
  }
  // SettleEditRecording updates both flags as it deals with the file. The old values are kept so
  // that a failed commit can put them back and the user can try again with the recording still
  // waiting.
  const int had = k.had_recording, fresh = k.new_recording;
  SettleEditRecording(k);
  if (!change.Commit(" The key was not stored.")) {
    // The new recording still waits, as before the store.
    k.had_recording = had;
    k.new_recording = fresh;
    return 0;
  }
  return 1;
}

// Copies keys, recordings and category prompts within the current area, over the full 7 x 12 grid
// whatever the layout. Returns 0 as soon as the database is full, and what was copied until then
// stays.
int CopyPageKeys(int source, int page) {
  for (int r = 0; r < PAGE_GRID_ROWS; r++) {
    for (int c = 0; c < PAGE_GRID_COLS; c++) {
      int location = r << 4 | c;
      char* message = nullptr;
      char picture[DB_MAX_PICTURE + 1] = {}, label[LABELLEN + 1] = {};
      int recorded = 0, colour = 0;
      int len = ReadPageKey(source, location, &message, picture, label, &recorded, &colour);
      if (len >= 0) {
        std::string text(message ? message : "", message ? len : 0);
        int rc = WritePageKey(page, location, text.c_str(), picture, label, recorded, colour);
        if (rc == DB_FULL) {
          if (message) BufFree(&message);
          NoMemory();
          return 0;
        }
        // The file is copied only after its key was stored, so a key that did not get in leaves no
        // recording behind.
        if (recorded && rc > 0)
          CopyRecordingFile(PageRecordingName(source, location, 0), PageRecordingName(page, location, 0));
      }
      if (message) BufFree(&message);
      uint8_t from[4], to[4];
      PromptKey(source, location, from);
      PromptKey(page, location, to);
      CopiedRecord prompt;
      // The toolbox keeps its prompts in TOOLS_AREA, while a page made from it is an ordinary
      // page. The prompt is therefore read from either area but always stored in PAGE_AREA.
      if (CopyRecord(source == TOOLBOX_PAGE ? TOOLS_AREA : PAGE_AREA, from, 4, prompt)) {
        prompt.key.assign(to, to + 4);
        if (StoreCopiedRecord(PAGE_AREA, prompt) == DB_FULL) {
          NoMemory();
          return 0;
        }
      }
    }
  }
  return 1;
}

// Looks for a free page before asking for a name, so the user types nothing in vain. The page is
// created inside the menu, and the editor opens only if that gave a page number.
void CreatePage() {
  if (!bCanSaveChanges() || !bEnoughMemory()) return;
  if (FindFreePage(0) < 0) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_PAGES]);
    return;
  }
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  std::memset(new_name, 0, sizeof new_name);
  if (AskPageName(new_name, 0)) {
    SetLcdCursor(0);
    new_size = 3;
    new_page_result = 0;
    RunMenu(&new_page_menu, static_cast<int>(sizeof new_page_items / sizeof new_page_items[0]), 0, 1);
    if (new_page_result > 0 && SelectPage(new_page_result)) {
      // The saved screen state is pointed at the new page, so restoring it at the end shows that
      // page instead of the one left.
      screen.page = new_page_result;
      RunPageEditor(new_page_result, -1);
    }
  }
  RestoreScreenState(&screen);
}

// A negative page asks the user for one; a negative key lets the user choose it on the page drawn.
void ModifyPage(int page, int key) {
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  if (page < 0) page = ChoosePage(TEXT_PAGE_TO_MODIFY, 0);
  if (page > 0) {
    if (SelectPage(page))
      RunPageEditor(page, key);
    else
      ErrorBeep(0);
  }
  RestoreScreenState(&screen);
}

// Exchanges the three-byte key records of two locations and their recordings. Category prompts
// have four-byte keys and are not touched, so they stay with their locations. A location without a
// record takes part as a blank key. Returns 1 when done, also for two equal locations, else 0.
int SwapPageKeyPair(int page, int location1, int location2) {
  if (location1 == location2) return 1;
  uint8_t k1[3], k2[3];
  KeyCodes(page, location1, k1);
  KeyCodes(page, location2, k2);
  CopiedRecord a, b;
  bool has_a = CopyRecord(PAGE_AREA, k1, 3, a), has_b = CopyRecord(PAGE_AREA, k2, 3, b);
  // The records and their recordings are swapped in one change, written at once.
  CRecordingChange change;
  change.Keep(PAGE_AREA, k1, 3);
  change.Keep(PAGE_AREA, k2, 3);
  // A second write that does not fit puts the first back.
  auto write = [&](bool has, const CopiedRecord& r, int location) {
    if (!has) return WritePageKey(page, location, "", nullptr, nullptr, 0, 0);
    CopiedRecord moved = r;
    // k1 is reused as scratch space here. From the first write on it no longer holds location1's
    // codes, so anything that needs them has to come before, as the copies and Keep do.
    KeyCodes(page, location, k1);
    moved.key.assign(k1, k1 + 3);
    return StoreCopiedRecord(PAGE_AREA, moved);
  };
  if (write(has_b, b, location1) < 0) {
    NoMemory();
    return 0;
  }
  if (write(has_a, a, location2) < 0) {
    // Only location1 has been changed at this point; location2 still holds b, so writing a back
    // restores both.
    write(has_a, a, location1);
    NoMemory();
    return 0;
  }
  bool rec1 = has_a && a.recorded, rec2 = has_b && b.recorded;
  if (rec1 || rec2) {
    const std::string name1 = PageRecordingName(page, location1, 0), name2 = PageRecordingName(page, location2, 0);
    // Both are read before either is written over.
    std::vector<uint8_t> bytes1, bytes2;
    auto read = [](const std::string& name, std::vector<uint8_t>& bytes) {
      if (plat::ReadWholeFile(name, bytes)) return;
      NoteWriteFailure(name, errno);
      plat::FailBatchWrite(name, errno);
    };
    if (rec1) read(name1, bytes1);
    if (rec2) read(name2, bytes2);
    auto place = [](const std::string& name, bool has, const std::vector<uint8_t>& bytes) {
      if (has)
        WriteVocabularyFile(name, bytes.data(), bytes.size());
      else
        plat::DeleteDeviceFile(name);
    };
    // Each name receives the other key's recording, or loses its file when that key has none. With
    // a recording only at location1, name1 is deleted and then bytes1 is written to name2.
    if (!bChangeFailed()) place(name1, rec2, bytes2);
    if (!bChangeFailed()) place(name2, rec1, bytes1);
  }
  if (!change.Commit(" The keys were not swapped.")) return 0;
  FlushKeyPicture(location1);
  FlushKeyPicture(location2);
  return 1;
}

void SwapPageKeys() {
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  int page = ChoosePage(TEXT_PAGE_TO_MODIFY, 0);
  if (page > 0) {
    FlushKeyPictureCache();
    int rows, cols;
    GetOverlayRowsCols(ReadLayout(page), &rows, &cols);
    // Line 0 tells what to do, then what was swapped, and line 1 how to end;
    // line 1 is written without clearing the lines, which would take line 0.
    char head[64];
    std::snprintf(head, sizeof head, "%s", prompts[TEXT_SWAP_FIRST]);
    for (;;) {
      // The page is selected and drawn afresh in each round, so the keys just swapped appear in
      // their new places.
      if (!SelectPage(page)) break;
      HideScanHighlight();
      ClearDeviceScreen(0);
      DrawPage(1);
      SetAllKeyFlags();
      Line(0, head);
      SetLcdLine(1, 0, prompts[TEXT_SWAP_CANCEL], 0, 0, 0);
      int first = ReadSwapKey(rows, cols);
      if (first == KEY_DISPLAY) break;
      char line[64];
      std::snprintf(line, sizeof line, prompts[TEXT_SWAP_SECOND], (first >> 4) + 1, (first & 15) + 1);
      Line(0, line);
      SetLcdLine(1, 0, prompts[TEXT_SWAP_CANCEL], 0, 0, 0);
      int second = ReadSwapKey(rows, cols);
      if (second == KEY_DISPLAY) break;
      // Rows and columns are shown from 1, the second key first: swapping 0x00 with 0x12 fills in
      // 2, 3, 1, 1. When the swap fails, head keeps its former text.
      if (SwapPageKeyPair(page, first, second))
        std::snprintf(head, sizeof head, prompts[TEXT_SWAPPED], (second >> 4) + 1, (second & 15) + 1,
                      (first >> 4) + 1, (first & 15) + 1);
    }
    FlushKeyPictureCache();
  }
  RestoreScreenState(&screen);
}

void ChooseAndDeletePage() {
  if (!bCanSaveChanges()) return;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  int page = ChoosePage(TEXT_PAGE_TO_DELETE, 0);
  if (page > 0) {
    if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_DELETE_PAGE], page_names[page]).c_str()) ==
        MSGBOX_RESULT_YES) {
      // Must be read before the deletion. The saved state is then corrected so that restoring it
      // leads to the toolbox instead of a page that no longer exists, and the previous page is
      // cleared likewise.
      bool current = status.page() == page;
      DeletePage(page);
      if (current) screen.page = TOOLBOX_PAGE;
      if (screen.prev_page == page) screen.prev_page = 0;
    }
  }
  RestoreScreenState(&screen);
}

void ShowPageMenu() {
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  int page = ChoosePage(TEXT_PAGE_TO_GO_TO, 1);
  // The saved screen is restored only when no page was chosen; otherwise GoToPage sets up the
  // screen, and restoring would undo the move.
  if (page > 0)
    GoToPage(page, 0);
  else
    RestoreScreenState(&screen);
}

// ---------------------------------------------------------------------------
// The copy to another user area.

int CopyPages(int all) {
  if (!bCanSaveChanges()) return 0;
  std::vector<int> list;
  for (int p = FIRST_USER_PAGE; p < MAX_PAGES; p++)
    if (page_names[p][0]) list.push_back(p);
  if (list.empty()) {
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_PAGES]);
    return 0;
  }
  int source_area = user_area;
  int target = ChooseUserArea(TEXT_AREA_FOR_PAGES);
  if (target <= 0 || target == source_area) return 0;
  // Every page starts out selected, so copying all needs no further step and the selection grid
  // opens with all pages marked.
  std::vector<char> selected(list.size(), 1);
  if (!all) {
    if (!bEnoughMemory()) return 0;
    // The list is sorted before the entries are made, because selected[i], entries[i] and list[i]
    // must mean the same page when the choice is collected below.
    std::stable_sort(list.begin(), list.end(),
                     [](int a, int b) { return CompareNoCase(page_names[a], page_names[b]) < 0; });
    std::vector<SelectEntry> entries;
    for (int p : list) entries.push_back({page_names[p], "", 0});
    if (!RunSelectionGrid(entries, selected, HELP_COPY_PAGES, TEXT_SELECT_PAGES)) return 0;
  }
  char from[AREA_NAME_LEN + 1], to[AREA_NAME_LEN + 1];
  GetAreaName(source_area, from);
  GetAreaName(target, to);
  std::string text = FitNamesInBox(prompts[all ? TEXT_COPY_ALL_PAGES : TEXT_COPY_SELECTED_PAGES], {from, to});
  if (ShowMessageBox(MSGBOX_YESNO, text.c_str()) != MSGBOX_RESULT_YES) return 0;

  std::vector<int> chosen;
  for (size_t i = 0; i < list.size(); i++)
    if (selected[i]) chosen.push_back(list[i]);
  // Only a copy of selected pages asks about replacing a page of the same name. A copy of all adds
  // its pages beside those already there.
  return CopyPagesToArea(target, chosen, !all);
}

namespace {

// A free page other than taken (the one just used), searched from it on and
// then from the first: -1 when there is none.
int NextFreePage(int taken) {
  // Numbers for which bSetNumber holds are passed over. With taken equal to LAST_FREE_PAGE this
  // loop does nothing and the search goes on from the first user page.
  for (int p = taken + 1; p <= LAST_FREE_PAGE; p++)
    if (!bSetNumber(p) && bIsPageFree(p)) return p;
  for (int p = FIRST_USER_PAGE; p < taken; p++)
    if (!bSetNumber(p) && bIsPageFree(p)) return p;
  return -1;
}

}  // namespace

// Reads the pages completely, switches to the target area, stores them there and switches back.
// Returns the number of pages copied, or 0 when the change could not be committed.
int CopyPagesToArea(int target, const std::vector<int>& list, int askReplace) {
  int source_area = user_area;
  CMenuMessage wait;
  wait.Open(prompts[TEXT_PLEASE_WAIT], 0);
  struct CopiedPage {
    int number;
    int layout;
    std::string name;
    std::vector<CopiedRecord> records;
  };
  std::vector<CopiedPage> copies;
  for (int number : list) {
    CopiedPage c;
    c.number = number;
    char name[PAGE_NAME_BYTES] = {};
    // Everything is read while the source area is still current, because PAGE_AREA means the
    // target's pages after the switch. A page without a readable header is left out.
    if (!ReadPageHeader(c.number, &c.layout, name)) continue;
    c.name = name;
    uint8_t prefix[2];
    PageKeyPrefix(c.number, prefix);
    // Keys and category prompts both begin with the page's two-byte prefix, so one call collects
    // them.
    c.records = CopyRecordsWithPrefix(PAGE_AREA, prefix, 2);
    copies.push_back(std::move(c));
  }
  // The unsaved changes are saved first: a copy that fails keeps them.
  if (!SavePendingWork()) return 0;
  int copied = 0;
  // The settings file keeps naming the user's own area while the copy is in the other.
  CUserAreaWalk walk;
  // The copied pages and their recordings go into the other area together.
  CVocabularyChange change;
  if (SwitchUserArea(target, 0, 0)) {
    // The records go into the area in one pass when the copy ends.
    std::optional<BulkStores> bulk(std::in_place);
    // A page known to be free: it stays free until a copy takes its number.
    int free_page = FindFreePage(0);
    for (const CopiedPage& c : copies) {
      if (free_page < 0) {
        ErrorBeep(0);
        ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAX_PAGES]);
        break;
      }
      int number = c.number;
      if (askReplace) {
        int replaced = ConfirmReplacePage(c.name.c_str(), 0);
        if (replaced > 0) number = replaced;
      }
      // A copy keeps its own number when that is a free user page in the target, or takes the
      // number of the page just replaced. Otherwise it gets another free one.
      if (number < FIRST_USER_PAGE || number >= MAX_PAGES || page_names[number][0] || !bIsPageFree(number)) {
        number = FindFreePage(1);
        if (!DEV_ASSERT(number > 0)) break;
      }
      if (!CreatePageHeader(number, PageLayoutCode(c.layout), c.name.c_str())) break;
      // The known free page changes only when a copy has used it, which saves a full search for
      // every page.
      if (number == free_page) free_page = NextFreePage(number);
      bool stop = false;
      for (const CopiedRecord& r : c.records) {
        CopiedRecord moved = r;
        // Moves the record to the new page by rewriting only the prefix; the location or prompt
        // mark after it stays. Page 70 gives 70 & 0x3F = 6 and 70 >> 6 = 1.
        moved.key[0] = static_cast<uint8_t>(number & 0x3F);
        moved.key[1] = static_cast<uint8_t>(number >> 6);
        if (StoreCopiedRecord(PAGE_AREA, moved) != DB_OK) {
          NoMemory();
          stop = true;
          break;
        }
        // Three bytes mark a key record; the four-byte prompts have no recording. The source name
        // carries its area explicitly, while 0 now means the target.
        if (r.recorded && r.key.size() == 3) {
          std::string src = RecordingFileName(r.key.data(), 3, 'P', source_area);
          std::string dst = RecordingFileName(moved.key.data(), 3, 'P', 0);
          const int rc = CopyRecordingFile(src, dst);
          if (rc <= 0) {
            // Only short memory is told here. A failed write (-1) has already been noted and is
            // told by the change, so a second box is avoided.
            if (rc == 0) {
              ErrorBeep(0);
              ShowMessageBox(MSGBOX_OK, prompts[TEXT_TOTAL_MEMORY]);
            }
            stop = true;
            break;
          }
        }
      }
      copied++;
      if (stop) break;
    }
    // Ends the bulk stores while the target is still the current area, and before the test for
    // failure, so that a failure in writing them is seen by it.
    bulk.reset();
    // A copy that cannot be written changes nothing: the change's box tells it.
    if (!bChangeFailed()) SwitchUserArea(source_area, 0, 0);
  }
  if (change.Commit() < 0) copied = 0;
  wait.Close();
  return copied;
}
