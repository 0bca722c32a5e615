// Pages. A page is a header record {0x40, p & 63, p >> 6} holding the layout
// code and the name, and one record per key {p & 63, p >> 6, location} holding
// the key's message, picture, label, recorded flag and colour; the toolbox
// page's records live in TOOLS_AREA, where the database looks them up. Showing
// a page makes it current and draws its keys; the built-in QWERTY keyboard
// stands in for a spelling page that does not exist.
#include "vocab/pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "access/access.h"
#include "comm/xfrload.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/activity.h"  // DeleteRecordings
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/sequence.h"
#include "wordpred/wordpred.h"

int qwerty_mode = 0;
char page_names[MAX_PAGES][PAGE_NAME_BYTES];
int page_layout = 1;
int page_prev = 0;
int temp_page_pending = -1;
int temp_page_armed = -1;
int temp_page_return = -1;
int pages = 0;

namespace {

enum {
  TEXT_NO_PAGES = 163,
  TEXT_PAGE = 407,
  TEXT_NO_MEMORY = 459,
  TEXT_CANCEL = 538,
  TEXT_MORE_ITEMS = 561,
  TEXT_HELP = 914,
  TEXT_NONE = 0,
};
enum {
  CHOOSER_HELP_TOPIC = 1025,
  CHOOSER_KEY_TYPE = 1,
  CHOOSER_COLUMNS = 9,
  CHOOSER_FIXED = 3,  // Help, More Items, Cancel
  CHOOSER_ITEMS = CHOOSER_FIXED + PAGES_PER_SCREEN,
  LCD_COLUMNS = 51,
  TITLE_FONT = 6,
  TOKEN_LEAD = 252,
};

bool bPageInRange(int page) { return page >= 0 && page < MAX_PAGES; }

// Copies at most max bytes of src (which need not be terminated) into a text
// field, always terminated, the rest of the field zero.
template <size_t N>
void CopyField(char (&dst)[N], const char* src, size_t max) {
  std::memset(dst, 0, N);
  if (src) std::memcpy(dst, src, strnlen(src, max < N - 1 ? max : N - 1));
}

void SetPageName(int page, const char* name) { CopyField(page_names[page], name, PAGE_NAME_MAX); }

void SetKeyFlag(int location, int flags) {
  IoLock lock(io_lock);
  key_flags[location] = static_cast<uint8_t>(flags);
}

// Shows or hides the prediction strip as the page in view asks.
void SyncStripForPage(bool shown) {
  SetWordPredictionDisplay(bPredictionStripShown() ? 1 : 0, shown ? 1 : 0);
}

// The settings menus whose keys the toolbox page draws highlighted.
bool bSettingsMenuToken(const char* text) {
  static const uint8_t kMenus[] = {72, 24, 11, 5, 7, 10, 25};
  if (static_cast<uint8_t>(text[0]) != TOKEN_LEAD) return false;
  for (uint8_t m : kMenus)
    if (static_cast<uint8_t>(text[1]) == m) return true;
  return false;
}

// The page just selected, drawn in full.
void ShowSelectedPage(int page) {
  ClearDeviceScreen(0);
  FlushKeys();
  RefreshKeyboard(0);
  ResetSelection();
  RestoreScanHighlight();
  SyncStripForPage(status.wp_on() && page != TOOLBOX_PAGE);
  if (page > TOOLBOX_PAGE) ShowPageTitle(page);
}

// The built-in QWERTY keyboard as the spelling page.
void ShowQwertyPage(int bNoRedraw) {
  act_row_drawn = 0;
  page_prev = status.sp_com() == COMM_MODE ? 0 : status.page();
  status.set_page(SPELLING_PAGE);
  status.set_sp_com(PAGE_MODE);
  qwerty_mode = 1;
  if (bNoRedraw) {
    ProgramError("\"Dirty QWERTY\" && FALSE", __FILE__, __LINE__);
    FlushKeys();
    SetupSelectionTechnique(0);
    return;
  }
  DrawQwertyKeyboard();
  ClearKeyFaceCache();  // the overlay's faces are gone from the screen
  FlushKeys();
  SetupSelectionTechnique(0);
  RestoreScanHighlight();
  SyncStripForPage(status.wp_on());
}

// ---------------------------------------------------------------------------
// The page chooser: the named pages sorted by name, 36 to a screen.

int chooser_list[MAX_PAGES];
int chooser_count = 0;
int chooser_offset = 0;
int chooser_choice = 0;

int ChooserItemsShown() {
  return CHOOSER_FIXED + std::min(chooser_count - chooser_offset, static_cast<int>(PAGES_PER_SCREEN));
}

int ChooserMoreItems(int event, int) {
  if (event != MI_SELECT) return 1;
  chooser_offset += PAGES_PER_SCREEN;
  if (chooser_offset >= chooser_count) chooser_offset = 0;
  menuitems = ChooserItemsShown();
  DrawMenu(1);
  return 1;
}

int ChooserCancel(int event, int) {
  if (event == MI_SELECT) {
    chooser_choice = 0;
    menu_running = 0;
  }
  return 1;
}

// A page key (row r, column c) stands for the name at chooser_offset + r x 9 + c.
int ChooserPageKey(int event, int key) {
  int index = chooser_offset + (key >> 4) * CHOOSER_COLUMNS + (key & 15);
  if (index < 0 || index >= chooser_count) return 1;
  int page = chooser_list[index];
  if (event == MI_DRAW) {
    char name[PAGE_NAME_BYTES];
    CopyField(name, page_names[page], PAGE_NAME_MAX);
    DrawKeyText(key, CHOOSER_KEY_TYPE, name, 1, COLOR_WHITE, 0);
  } else if (event == MI_SELECT) {
    chooser_choice = page;
    menu_running = 0;
  }
  return 1;
}

constexpr std::array<MenuItemSTRUCT, CHOOSER_ITEMS> ChooserMenuItems() {
  std::array<MenuItemSTRUCT, CHOOSER_ITEMS> items{};
  items[0] = {HelpItem, -1, 1, 0x46, CHOOSER_KEY_TYPE, TEXT_HELP, 0, 0, 0};
  items[1] = {ChooserMoreItems, -1, 1, 0x47, CHOOSER_KEY_TYPE, TEXT_MORE_ITEMS, 0, 0, 0};
  items[2] = {ChooserCancel, -1, 1, 0x48, CHOOSER_KEY_TYPE, TEXT_CANCEL, 0, 0, 0};
  for (int i = 0; i < PAGES_PER_SCREEN; i++) {
    uint8_t key = static_cast<uint8_t>((i / CHOOSER_COLUMNS) << 4 | (i % CHOOSER_COLUMNS));
    items[CHOOSER_FIXED + i] = {ChooserPageKey, -1, 1, key, CHOOSER_KEY_TYPE, TEXT_NONE, 0, 0, 0};
  }
  return items;
}
constexpr std::array<MenuItemSTRUCT, CHOOSER_ITEMS> kChooserItems = ChooserMenuItems();
const MenuSTRUCT chooser_menu = {CHOOSER_HELP_TOPIC, kChooserItems.data()};

// Line 0 of the message window: text, cut or padded to its width.
void ShowFirstLine(const char* text) {
  char line[LCD_COLUMNS + 1];
  std::memset(line, ' ', LCD_COLUMNS);
  line[LCD_COLUMNS] = 0;
  if (text) std::memcpy(line, text, strnlen(text, LCD_COLUMNS));
  SetLcdLine(0, 0, line, LCD_COLUMNS, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbering.

int FindFreePage(int bRemember) {
  int last = -1;
  {
    const uint8_t key = LAST_PAGE_KEY;
    char* value = nullptr;
    if (LookupMessage(SPELL_AREA, &key, 1, &value) >= 2 && value)
      last = static_cast<uint8_t>(value[0]) | static_cast<uint8_t>(value[1]) << 8;
    if (value) BufFree(&value);
  }
  int found = -1;
  if (last >= 0) {
    for (int p = std::max(last + 1, static_cast<int>(FIRST_USER_PAGE)); p <= LAST_FREE_PAGE && found < 0; p++)
      if (!bSetNumber(p) && bIsPageFree(p)) found = p;
  }
  for (int p = FIRST_USER_PAGE; p <= LAST_FREE_PAGE && found < 0; p++)
    if (!bSetNumber(p) && bIsPageFree(p)) found = p;
  if (found >= 0 && bRemember) SetLastPage(found);
  return found;
}

int SetLastPage(int page) {
  const uint8_t key = LAST_PAGE_KEY;
  const char value[2] = {static_cast<char>(page & 0xFF), static_cast<char>((page >> 8) & 0xFF)};
  return ReplaceMessage(SPELL_AREA, &key, 1, value, 2, nullptr, nullptr, 0, 0, nullptr, 0);
}

bool bIsPageFree(int page) {
  uint8_t key[3];
  PageHeaderKey(page, key);
  return FindSequence(PAGE_AREA, key, 3) == 0;
}

// ---------------------------------------------------------------------------
// Records.

namespace {

// Stores a page's header, its message the layout code and its label the name:
// a new record, or one that replaces the stored header.
int StorePageHeader(int page, int layout, const char* name, bool replace, char (&label)[PAGE_NAME_BYTES]) {
  uint8_t key[3];
  PageHeaderKey(page, key);
  CopyField(label, name, PAGE_NAME_MAX);
  const char code = static_cast<char>(layout);
  return (replace ? ReplaceMessage : StoreMessage)(PAGE_AREA, key, 3, &code, 1, nullptr, label, 0, 0, nullptr, 0);
}

}  // namespace

int CreatePageHeader(int page, int layout, const char* name) {
  if (!DEV_ASSERT(page >= 0 && page < MAX_PAGES)) return 0;
  char label[PAGE_NAME_BYTES];
  int result = StorePageHeader(page, layout, name, false, label);
  if (result == DB_FULL) {
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_MEMORY]);
    return 0;
  }
  // The name is the page's only once its header is stored.
  if (result != DB_OK) return 0;
  SetPageName(page, label);
  return 1;
}

int WritePageHeader(int page, int layout, const char* name) {
  if (!DEV_ASSERT(page >= 0 && page < MAX_PAGES)) return 0;
  char label[PAGE_NAME_BYTES];
  return StorePageHeader(page, layout, name, true, label) == DB_OK;
}

int ReadPageHeader(int page, int* pLocs, char* name) {
  if (name) name[0] = 0;
  if (!DEV_ASSERT(pLocs)) return 0;
  *pLocs = 0;
  if (!DEV_ASSERT(page >= 0 && page < MAX_PAGES)) return 0;
  uint8_t key[3];
  PageHeaderKey(page, key);
  char* message = nullptr;
  char label[LABELLEN + 1] = "";
  int len = LookupMessage(PAGE_AREA, key, 3, &message, nullptr, label);
  if (len >= 1 && message) *pLocs = static_cast<uint8_t>(message[0]);
  if (message) BufFree(&message);
  if (len < 0) return 0;
  if (name) {
    std::memcpy(name, label, PAGE_NAME_MAX);
    name[PAGE_NAME_MAX] = 0;
  }
  return 1;
}

int ReadPageKey(int page, int location, char** message, char* picture, char* label, int* recorded, int* colour) {
  if (picture) picture[0] = 0;
  if (label) label[0] = 0;
  if (recorded) *recorded = 0;
  if (colour) *colour = 0;
  if (!DEV_ASSERT(page >= 0 && page < MAX_PAGES) || location < 0 || location > 0xFF) {
    if (message && *message) (*message)[0] = 0;
    return DB_FAIL;
  }
  uint8_t key[3];
  PageKeyPrefix(page, key);
  key[2] = static_cast<uint8_t>(location);
  return LookupMessage(PAGE_AREA, key, 3, message, picture, label, recorded, colour);
}

int ReadPageKey(int page, int location, char** message, int* recorded) {
  return ReadPageKey(page, location, message, nullptr, nullptr, recorded, nullptr);
}

int WritePageKey(int page, int location, const char* message, const char* picture, const char* label, int recorded,
                 int colour) {
  if (!DEV_ASSERT(page >= 0 && page < MAX_PAGES) || location < 0 || location > 0xFF) return DB_FAIL;
  uint8_t key[3];
  PageKeyPrefix(page, key);
  key[2] = static_cast<uint8_t>(location);
  int len = message ? static_cast<int>(std::strlen(message)) : 0;
  if (len > 0 || recorded)
    return ReplaceMessage(PAGE_AREA, key, 3, message, len, picture, label, recorded, colour, nullptr, 0);
  DeleteMessage(PAGE_AREA, key, 3);
  return 1;
}

int SelectPage(int page) {
  // A number read from stored data may lie outside the pages: no such page.
  if (!bPageInRange(page)) return 0;
  int layout = 0;
  if (!ReadPageHeader(page, &layout, nullptr)) return 0;
  status.set_page(page);
  page_layout = PageLayoutCode(layout);
  return 1;
}

void DeletePage(int page) {
  if (!DEV_ASSERT(page >= 0 && page < MAX_PAGES)) return;
  DbLock lock(db_lock);
  uint8_t header[3];
  PageHeaderKey(page, header);
  DeleteMessage(PAGE_AREA, header, 3);
  // The keys and prompts are collected first: deleting moves the records the
  // iterator walks.
  uint8_t prefix[2];
  PageKeyPrefix(page, prefix);
  CSecondaryLink saved_iter = prefix_iter;
  int saved_icon = prefix_iter_icon;
  std::vector<std::vector<uint8_t>> keys;
  if (PredictNextIcons(prefix, 2, nullptr, PAGE_AREA) > 0) {
    uint8_t key[DB_MAX_KEY];
    int len = 0;
    while (NextPrefixMatch(prefix, 2, key, &len) == 1) keys.emplace_back(key, key + len);
  }
  prefix_iter = saved_iter;
  prefix_iter_icon = saved_icon;
  for (const std::vector<uint8_t>& k : keys) {
    int result = DeleteMessage(PAGE_AREA, k.data(), static_cast<int>(k.size()));
    DEV_ASSERT(result > 0);
  }
  std::memset(page_names[page], 0, PAGE_NAME_BYTES);
  DeleteRecordings('P', page, 0);
}

void ClearPageArea() {
  std::memset(page_names, 0, sizeof page_names);
  status.set_page(0);
  ClearArea(PAGE_AREA);
}

void LoadPageNames() {
  std::memset(page_names, 0, sizeof page_names);
  int layout = 0;
  ReadPageHeader(TOOLBOX_PAGE, &layout, page_names[TOOLBOX_PAGE]);
  {
    DbLock lock(db_lock);
    CSecondaryLink saved_iter = prefix_iter;
    int saved_icon = prefix_iter_icon;
    const uint8_t lead = PAGE_HEADER_LEAD;
    if (PredictNextIcons(&lead, 1, nullptr, PAGE_AREA) > 0) {
      uint8_t key[DB_MAX_KEY];
      int len = 0;
      while (NextPrefixMatch(&lead, 1, key, &len) == 1) {
        // Only a well-formed header names a page: three bytes, the low six
        // bits in byte 1, a number below MAX_PAGES.
        if (len != 3 || key[1] > 0x3F) continue;
        int page = key[1] | key[2] << 6;
        if (page >= MAX_PAGES || page == TOOLBOX_PAGE) continue;
        char label[LABELLEN + 1] = "";
        if (LookupMessage(PAGE_AREA, key, 3, nullptr, nullptr, label) >= 0) SetPageName(page, label);
      }
    }
    prefix_iter = saved_iter;
    prefix_iter_icon = saved_icon;
  }
  page_prev = 0;
  if (status.page() > 0 && !SelectPage(status.page())) {
    status.set_page(TOOLBOX_PAGE);
    SelectPage(TOOLBOX_PAGE);
  }
}

// ---------------------------------------------------------------------------
// Navigation.

void GoToPage(int page, int bNoRedraw) {
  if (!bNoRedraw) HideScanHighlight();
  if (!status.qwerty_spell() || page != SPELLING_PAGE || bNoRedraw) {
    qwerty_mode = 0;
    if (page == SPELLING_PAGE) page = status.spell_page();
    if (page != status.page()) page_prev = status.page();
    bool from_comm = status.sp_com() == COMM_MODE;
    if (SelectPage(page)) {
      if (from_comm) page_prev = 0;
      act_row_drawn = 0;
      status.set_sp_com(PAGE_MODE);
      if (bNoRedraw) return;
      ShowSelectedPage(page);
      return;
    }
    // A toolbox file that was refused at its load was told in a box then.
    if (!bToolboxRefused()) DEV_ASSERT(page != TOOLBOX_PAGE);
    if (page != status.spell_page()) {
      // A missing page beeps and shows the toolbox. Without a toolbox (told at
      // its load, or reported above) the device goes back to icon
      // communication mode, which needs no page, rather than asking for the
      // toolbox again.
      if (page == TOOLBOX_PAGE) {
        GotoPictolex(1);
      } else {
        ErrorBeep(0);
        GoToPage(TOOLBOX_PAGE, 0);
      }
      if (!bNoRedraw) RestoreScanHighlight();
      return;
    }
    // The user's spelling page is gone: the built-in keyboard from now on.
    status.set_qwerty_spell(1);
  }
  ShowQwertyPage(bNoRedraw);
}

void ShowPageTitle(int page) {
  if (!bPageInRange(page)) return;
  FillScreenRect(9, 73, 378, 134, COLOR_WHITE);
  char page_name[PAGE_NAME_BYTES];
  CopyField(page_name, page_names[page], PAGE_NAME_MAX);
  char name[PAGE_TITLE_MAX + 1];
  int n = std::snprintf(name, sizeof name, "%s %s", page_name, prompts[TEXT_PAGE]);
  DEV_ASSERT(n >= 0 && n < static_cast<int>(sizeof name));
  LabelRECT rect = {11, 74, 377, 134};
  DrawLabel(COLOR_WHITE, COLOR_BLACK, TITLE_FONT, name, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, -1);
  wp_frame_redraw = 1;
}

int CancelTemporaryPage() {
  temp_page_pending = temp_page_armed = temp_page_return = -1;
  return -1;
}

void UpdateTemporaryPage() {
  if (temp_page_pending < 0) return;
  if (temp_page_pending == temp_page_armed) {
    int back = temp_page_return;
    CancelTemporaryPage();
    if (back > 0)
      GoToPage(back, 0);
    else
      GotoPictolex(0);
    return;
  }
  temp_page_armed = temp_page_pending;
  if (temp_page_return == -1) temp_page_return = temp_page_pending;
}

void ReturnToPreviousPage() {
  if (page_prev && page_prev != status.page())
    GoToPage(page_prev, 0);
  else
    GotoPictolex(0);
}

// ---------------------------------------------------------------------------
// Drawing and choosing.

void DrawPage(int bEditing) {
  if (!page_layout) {
    ProgramError("page_locations", __FILE__, __LINE__);
    return;
  }
  int rows, cols;
  GetOverlayRowsCols(page_layout, &rows, &cols);
  rows = std::min(rows, static_cast<int>(KEYFACE_ROWS));
  cols = std::min(cols, static_cast<int>(KEYFACE_COLS));
  char* block = BufAlloc(NEXT_ICON_OWNER, BUF8K_SIZE);
  if (!block) return;
  auto* table = reinterpret_cast<IconPredSTRUCT*>(block);
  const int page = status.page();
  const bool toolbox = page == TOOLBOX_PAGE;
  uint8_t prefix[2];
  PageKeyPrefix(page, prefix);
  PredictNextIconTable(prefix, 2, table, toolbox ? TOOLS_AREA : PAGE_AREA);

  const int pic_kind = bEditing && (page_layout == 1 || page_layout == 5) ? 0 : 1;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      int location = r << 4 | c;
      const IconPredSTRUCT& e = table[location];
      KeyFaceSTRUCT face{};
      face.row = r;
      face.col = c;
      face.keytype = page_layout;
      face.pic_kind = pic_kind;
      int blue = 0;
      if (e.flags & NEXT_COMPLETE) {
        face.state = FACE_COMPLETE;
        CopyField(face.picture, e.picture, DB_MAX_PICTURE);
        CopyField(face.label, e.label, LABELLEN);
        face.custom_label = 1;
        if (e.colour < NUM_KEY_COLORS) face.colour = e.colour;
        SetKeyFlag(location, KEY_FLAG_FIXED);
        blue = toolbox && bSettingsMenuToken(face.label);
      } else {
        face.state = FACE_NONE;
        SetKeyFlag(location, 0);
      }
      DrawKey(&face, blue);
    }
  }
  BufFree(&block);
}

int ChoosePage(int textIndex, int bIncludeToolbox) {
  chooser_count = 0;
  for (int p = bIncludeToolbox ? 0 : FIRST_USER_PAGE; p < MAX_PAGES; p++) {
    page_names[p][PAGE_NAME_MAX] = 0;
    if (page_names[p][0]) chooser_list[chooser_count++] = p;
  }
  if (!chooser_count) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_PAGES]);
    return 0;
  }
  ShowFirstLine(textIndex >= 0 && textIndex < MAX_PROMPTS ? prompts[textIndex] : "");
  SetLcdCursor(0);
  std::stable_sort(chooser_list, chooser_list + chooser_count,
                   [](int a, int b) { return CompareNoCase(page_names[a], page_names[b]) < 0; });
  pages = (chooser_count - 1) / PAGES_PER_SCREEN + 1;
  chooser_offset = 0;
  chooser_choice = 0;

  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  int saved_running = menu_running;
  RunMenu(&chooser_menu, ChooserItemsShown(), 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  return chooser_choice;
}

int PageLayoutCode(int layout) { return layout >= 1 && layout <= 5 ? layout : 1; }

void GetOverlayRowsCols(int layout, int* rows, int* cols) {
  static const int kRows[5] = {5, 2, 3, 2, 7}, kCols[5] = {9, 4, 5, 2, 12};
  int i = PageLayoutCode(layout) - 1;
  *rows = kRows[i];
  *cols = kCols[i];
}
