// The TRANSFER MEMORY MENU: the load and save items, the transfer method and
// the cable's baud rate, Delete XFR File with the file chooser of the device
// screen. On the desktop every transfer of the menu is a file; the method
// folders are folders of the data root.
#include "comm/xfrmenu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "comm/comm.h"
#include "comm/serial.h"
#include "desktop/desktop.h"
#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "comm/xfrsave.h"
#include "input/textentry.h"
#include "platform/files.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/vocab.h"

namespace {

// These number the device's texts: the code looks them up in prompts[], and the item tables below
// carry the same numbers as labels, with -1 where an item has no such text.
enum {
  TEXT_SAVE_ONE = 225,
  TEXT_BAUD = 226,
  TEXT_LOAD_DEVICE = 227,
  TEXT_SAVE_DEVICE = 228,
  TEXT_LOAD_ONE = 229,
  TEXT_MENU_TITLE = 230,
  TEXT_SAVE_PAGE = 233,
  TEXT_IMPORT_ICONS = 236,
  TEXT_LOAD_ICONS = 237,
  TEXT_ERASE_FIRST = 243,
  TEXT_AREA_TO_LOAD = 246,
  TEXT_AREA_TO_SAVE = 247,
  TEXT_LOAD_PAGE = 249,
  TEXT_METHOD = 251,
  TEXT_SELECT_FILE = 254,
  TEXT_SERIAL = 252,
  TEXT_SD_CARD = 257,
  TEXT_USB_DISK = 260,
  TEXT_NO_FILES = 261,
  TEXT_DELETE_FILE = 266,
  TEXT_SELECT_DELETE = 267,
  TEXT_CONFIRM_DELETE = 268,
  TEXT_ENTIRE_DEVICE = 269,
  TEXT_ONE_AREA = 270,
  TEXT_IRDA = 196,
  TEXT_PAGE_TO_SAVE = 409,
  TEXT_LEFT_ARROW = 472,
  TEXT_RIGHT_ARROW = 473,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_MORE_ITEMS = 561,
  TEXT_PREVIOUS_ITEMS = 627,
  TEXT_HELP = 914,
};

// FILE_HEAD_BYTES is all that XfrFileFaceDetails reads of a file, so whatever it tells about the
// contents has to stand in the first 64 bytes.
enum { WIDE_KEY = 9, FILE_FACE_PAPER = 255, FILE_FACE_FONT = 2, FILE_HEAD_BYTES = 64 };

// The folders of the methods, as the device names them; Serial and IrDA have none.
const char* const kMethodFolders[4] = {nullptr, "\\SD Card", "\\USB Disk", nullptr};

// The device path of a method folder's entry (the data root stands for the drive).
std::string UnderRoot(const std::string& device_path) {
  // Only one leading backslash goes: "\SD Card\A.xfr" becomes "SD Card\A.xfr". An empty path comes
  // back empty, since index 0 of an empty std::string reads as a null character.
  return device_path[0] == '\\' ? device_path.substr(1) : device_path;
}

// ---------------------------------------------------------------------------
// The menu's items.

int saved_baud = 0;

// Must run before LoadXfrFile, which takes its mode from xfr_mode. The baud rate is kept in one
// static, so each call has to be followed by its restore (AfterLoad, or the line in LoadPageItem)
// before the next load begins.
void BeforeLoad(int mode) {
  xfr_mode = static_cast<uint8_t>(mode);
  saved_baud = status.xfr_baud();
}

// A loaded settings record keeps the transfer baud rate the user set.
void AfterLoad() {
  status.set_xfr_baud(saved_baud);
  RedrawMenu();
  SetMainWindowTitle();
  // LoadXfrFile returns no result, so the vocabulary counts as changed after every load that ends
  // here, even one that was refused or cancelled.
  voc_changed = 1;
}

// As the first item of both menu variants it also writes the title line when it is drawn. Any
// event other than MI_DRAW starts the load, so both ways of pressing the key act alike.
int LoadDeviceItem(int event, int) {
  if (event == MI_DRAW) {
    SetLcdLine(0, -1, prompts[TEXT_MENU_TITLE], 0, 1, 0);
    return 1;
  }
  BeforeLoad(XFR_MODE_ERASE);
  LoadXfrFile(0);
  AfterLoad();
  return 1;
}

// The two zeros ask SaveXfrFile for no single area and no single page; the area and page items
// below pass real numbers in their place.
int SaveDeviceItem(int event, int) {
  if (event == MI_DRAW) return 1;
  xfr_mode = XFR_MODE_SAVE;
  SaveXfrFile(0, 0);
  RedrawMenu();
  return 1;
}

// Two questions come before the load: which area, and whether to erase it first. An area of 0
// means none was chosen, and the item leaves before BeforeLoad, with the mode and the saved baud
// rate untouched.
int LoadAreaItem(int event, int) {
  if (event == MI_DRAW) return 1;
  int area = ChooseUserArea(TEXT_AREA_TO_LOAD);
  if (!area) {
    RedrawMenu();
    return 1;
  }
  // Only a clear Yes erases; any other answer merges the file into what the area holds.
  int erase = ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_ERASE_FIRST]) == MSGBOX_RESULT_YES;
  BeforeLoad(erase ? XFR_MODE_ERASE : XFR_MODE_MERGE);
  LoadXfrFile(area);
  AfterLoad();
  return 1;
}

int SaveAreaItem(int event, int) {
  if (event == MI_DRAW) return 1;
  int area = ChooseUserArea(TEXT_AREA_TO_SAVE);
  // Without a chosen area nothing is saved and xfr_mode keeps its value, but the menu is still
  // redrawn because the area question took the screen.
  if (area) {
    xfr_mode = XFR_MODE_SAVE;
    SaveXfrFile(area, 0);
  }
  RedrawMenu();
  return 1;
}

int ImportIconsItem(int event, int) {
  if (event == MI_DRAW) return 1;
  xfr_mode = XFR_MODE_BITMAPS;
  if (!status.on_release()) CancelPendingTouch();
  ImportBitmapIcons();
  RedrawMenu();
  return 1;
}

// The mode is set directly instead of through BeforeLoad, so this item neither keeps nor restores
// the baud rate.
int LoadIconsItem(int event, int) {
  if (event == MI_DRAW) return 1;
  xfr_mode = XFR_MODE_ICONS;
  LoadXfrFile(0);
  RedrawMenu();
  return 1;
}

// The page goes into the current user area without asking for one. The baud rate is put back here
// rather than through AfterLoad, so this item sets neither the window title nor voc_changed
// itself.
int LoadPageItem(int event, int) {
  if (event == MI_DRAW) return 1;
  BeforeLoad(XFR_MODE_PAGE);
  LoadXfrFile(user_area);
  status.set_xfr_baud(saved_baud);
  RedrawMenu();
  return 1;
}

int SavePageItem(int event, int) {
  if (event == MI_DRAW) return 1;
  // ChoosePage may put its own menu into the shared menu globals, so this menu and its item count
  // are kept here and put back afterwards.
  const MenuSTRUCT* menu = crnt_menu;
  int items = menuitems;
  int page = ChoosePage(TEXT_PAGE_TO_SAVE, 0);
  {
    IoLock hold(io_lock);
    crnt_menu = menu;
    menuitems = items;
    // A nested menu ends by clearing menu_running; left at 0, the flag would close the transfer
    // menu as well once this item returns.
    menu_running = 1;
  }
  // The test matters: page 0 is what SaveAreaItem passes for a whole area, so letting it through
  // would save the entire area instead of nothing.
  if (page > 0) {
    xfr_mode = XFR_MODE_SAVE;
    SaveXfrFile(user_area, page);
  }
  RedrawMenu();
  return 1;
}

// Select steps the rate up, alternate steps it down, and neither wraps at the ends. The item
// belongs only to the Serial variant of the menu, hence the check of iXfrSource.
int BaudItem(int event, int key) {
  if (iXfrSource != XFR_SERIAL) ProgramError("iXfrSource == XFR_SERIAL", __FILE__, __LINE__);
  // The clamp keeps a stored rate outside the table from indexing past baud_texts. As the value is
  // written back on every event, merely drawing the item also corrects such a rate.
  int baud = std::clamp(status.xfr_baud(), 0, BAUD_RATES - 1);
  if (event == MI_SELECT && baud < BAUD_RATES - 1) baud++;
  if (event == MI_ALTERNATE && baud > 0) baud--;
  status.set_xfr_baud(baud);
  DrawMenuValue(key, baud_texts[baud]);
  return 1;
}

int MethodItem(int event, int key) {
  if (event != MI_DRAW) {
    int was = iXfrSource;
    iXfrSource = StepXfrMethod(iXfrSource, event == MI_SELECT);
    // Only a step into or out of Serial changes the menu, since only there do the baud rate and
    // Delete XFR File trade places. Between USB Disk and IrDA the same menu stays and just the
    // value text is drawn again.
    if ((was == XFR_SERIAL) != (iXfrSource == XFR_SERIAL)) {
      // The other variant of the menu takes its place.
      {
        IoLock hold(io_lock);
        crnt_menu = iXfrSource == XFR_SERIAL ? &xfr_serial_menu : &xfr_files_menu;
        menuitems = XFR_MENU_ITEMS;
      }
      RedrawMenu();
      return 1;
    }
  }
  DrawMenuValue(key, XfrMethodText(iXfrSource));
  return 1;
}

int DeleteFileItem(int event, int) {
  if (event == MI_DRAW) return 1;
  std::string path;
  // The written \0 plus the literal's own terminator give the empty string that ends the pattern
  // list; ListFiles would read past a list without it. ChooseXfrFile redraws this menu itself, so
  // no redraw follows here.
  if (ChooseXfrFile(&path, "*.*\0", TEXT_SELECT_DELETE, -1)) {
    if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_CONFIRM_DELETE], path).c_str()) == MSGBOX_RESULT_YES) plat::DeleteDeviceFile(UnderRoot(path));
  }
  return 1;
}

// The items of both variants; the Serial one has the baud rate where the
// other has Delete XFR File.
constexpr MenuItemSTRUCT kLoadDevice = {LoadDeviceItem, -1, 1, 0x00, WIDE_KEY, TEXT_LOAD_DEVICE, -1, 0, 0};
// The hexadecimal byte is the key's place, row in the high digit and column in the low one: 0x10
// is row 1, column 0, and 0x33 is row 3, column 3. A wide key takes three columns, so neighbours
// lie three apart.
constexpr MenuItemSTRUCT kSaveDevice = {SaveDeviceItem, -1, 1, 0x10, WIDE_KEY, TEXT_SAVE_DEVICE, -1, 0, 0};
constexpr MenuItemSTRUCT kLoadArea = {LoadAreaItem, -1, 1, 0x20, WIDE_KEY, TEXT_LOAD_ONE, -1, 0, 0};
constexpr MenuItemSTRUCT kSaveArea = {SaveAreaItem, -1, 1, 0x30, WIDE_KEY, TEXT_SAVE_ONE, -1, 0, 0};
constexpr MenuItemSTRUCT kImportIcons = {ImportIconsItem, -1, 1, 0x03, WIDE_KEY, TEXT_IMPORT_ICONS, -1, 0, 0};
constexpr MenuItemSTRUCT kLoadIcons = {LoadIconsItem, -1, 1, 0x13, WIDE_KEY, TEXT_LOAD_ICONS, -1, 0, 0};
constexpr MenuItemSTRUCT kLoadPage = {LoadPageItem, -1, 1, 0x23, WIDE_KEY, TEXT_LOAD_PAGE, -1, 0, 0};
constexpr MenuItemSTRUCT kSavePage = {SavePageItem, -1, 1, 0x33, WIDE_KEY, TEXT_SAVE_PAGE, -1, 0, 0};
// The two arrow texts go with the 2 in the third field: this item has a pair of keys, one for each
// direction, where the wide items have one.
constexpr MenuItemSTRUCT kMethod = {MethodItem, TEXT_METHOD, 2, 0x06, SM_MENU_KEY, TEXT_LEFT_ARROW, TEXT_RIGHT_ARROW, 0, 0};
constexpr MenuItemSTRUCT kBaud = {BaudItem, TEXT_BAUD, 2, 0x16, SM_MENU_KEY, TEXT_LEFT_ARROW, TEXT_RIGHT_ARROW, 0, 0};
constexpr MenuItemSTRUCT kDelete = {DeleteFileItem, -1, 1, 0x26, WIDE_KEY, TEXT_DELETE_FILE, -1, 0, 0};
// Cancel only closes, as OK does: what the items did stays done.
constexpr MenuItemSTRUCT kHelp = {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0};
constexpr MenuItemSTRUCT kCancel = {OkItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0};
constexpr MenuItemSTRUCT kOk = {OkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0};

// Both variants fill exactly XFR_MENU_ITEMS rows and differ only in the tenth. MethodItem relies
// on this when it swaps them while running: its own row keeps its index and its place on the
// screen.
const MenuItemSTRUCT serial_items[XFR_MENU_ITEMS] = {kLoadDevice, kSaveDevice, kLoadArea, kSaveArea, kImportIcons,
                                                     kLoadIcons,  kLoadPage,   kSavePage, kMethod,   kBaud,
                                                     kHelp,       kCancel,     kOk};
const MenuItemSTRUCT files_items[XFR_MENU_ITEMS] = {kLoadDevice, kSaveDevice, kLoadArea, kSaveArea, kImportIcons,
                                                    kLoadIcons,  kLoadPage,   kSavePage, kMethod,   kDelete,
                                                    kHelp,       kCancel,     kOk};

// ---------------------------------------------------------------------------
// The file chooser.

struct Chooser {
  std::string folder;  // device path of the method's folder
  std::vector<std::string> names;
  // Index in names of the file on the first key; it moves in whole steps of XFR_CHOOSER_KEYS.
  int first = 0;
  // Index in names of the picked file, -1 while nothing is picked and after Cancel.
  int chosen = -1;
};
// Item handlers receive only an event and a key, so the chooser's state lives here. ChooseXfrFile
// resets it before and after use, and there can be only one chooser at a time.
Chooser chooser;

// Counts the fixed keys plus one key for each name still to show, so the last screenful has no
// empty file keys. With 14 file keys, 30 names and first at 28, two file keys remain.
int ChooserItems() {
  int left = static_cast<int>(chooser.names.size()) - chooser.first;
  return XFR_CHOOSER_FIXED + std::min(left, static_cast<int>(XFR_CHOOSER_KEYS));
}

void PageChooser(int first) {
  chooser.first = first;
  {
    IoLock hold(io_lock);
    // The new count has to be in place before the redraw, which would otherwise go by the number
    // of keys of the screenful just left.
    menuitems = ChooserItems();
  }
  RedrawMenu();
}

// Going past the last screenful returns to the first. When all names fit on one screen the key
// does nothing.
int MoreItems(int event, int) {
  int count = static_cast<int>(chooser.names.size());
  if (event != MI_SELECT || count <= XFR_CHOOSER_KEYS) return 1;
  int next = chooser.first + XFR_CHOOSER_KEYS;
  PageChooser(next >= count ? 0 : next);
  return 1;
}

int PreviousItems(int event, int) {
  int count = static_cast<int>(chooser.names.size());
  if (event != MI_SELECT || count <= XFR_CHOOSER_KEYS) return 1;
  int prev = chooser.first - XFR_CHOOSER_KEYS;
  // Going back from the first screenful wraps to the start of the last. With 14 keys and 30 names
  // that is 29 / 14 x 14 = 28; using count - 1 makes 28 names give 14, not an empty screenful at
  // 28.
  PageChooser(prev < 0 ? (count - 1) / XFR_CHOOSER_KEYS * XFR_CHOOSER_KEYS : prev);
  return 1;
}

int ChooserCancel(int event, int) {
  if (event == MI_SELECT) {
    chooser.chosen = -1;
    // Clearing menu_running ends the RunMenu call in ChooseXfrFile, which then reads chosen.
    menu_running = 0;
  }
  return 1;
}

// The face of a file key: white, the name on the top line, what the file is
// below it.
void DrawFileFace(int key, const std::string& name) {
  const KeyGeomSTRUCT& g = key_geom[WIDE_KEY];
  int x = KeyCellX(key & 15, WIDE_KEY) + g.x, y = KeyCellY(key >> 4, WIDE_KEY) + g.y;
  FillScreenRect(x + 2, y + 2, x + g.width - 3, y + g.height - 3, FILE_FACE_PAPER);
  int lh = LabelFontHeight(FILE_FACE_FONT);
  // DT_NOPREFIX keeps an ampersand in a file name as a plain character instead of an underline
  // mark.
  const int flags = DT_SINGLELINE | DT_NOPREFIX | LABEL_CUT;
  LabelRECT top = {x + 5, y + 5, x + g.width - 5, y + 5 + lh};
  DrawLabel(FILE_FACE_PAPER, COLOR_BLACK, FILE_FACE_FONT, name.c_str(), &top, flags, -1);
  // The details go below, field by field: a field that does not fit beside
  // the ones before starts the next line, while the face has room for one.
  std::string details = XfrFileFaceDetails(name.c_str(), (chooser.folder + "\\" + name).c_str());
  const CLabelFace* font = GetLabelFont(FILE_FACE_FONT);
  const int width = g.width - 10;
  LabelRECT line = {x + 5, top.bottom + 4, x + g.width - 5, top.bottom + 4 + lh};
  std::string shown;
  // Draws the gathered fields, empties the buffer and moves the rectangle one line down for the
  // next ones.
  auto draw = [&] {
    if (!shown.empty()) DrawLabel(FILE_FACE_PAPER, COLOR_BLACK, FILE_FACE_FONT, shown.c_str(), &line, flags, -1);
    shown.clear();
    line.top += lh;
    line.bottom += lh;
  };
  const std::string gap = "   ";
  // The details end with a gap after the last field, so the step past it lands exactly on the end
  // and no empty field is produced.
  for (size_t at = 0; at < details.size();) {
    size_t end = details.find(gap, at);
    if (end == std::string::npos) end = details.size();
    std::string field = details.substr(at, end - at);
    at = end + gap.size();
    std::string wider = shown.empty() ? field : shown + gap + field;
    bool room_below = line.bottom + lh <= y + g.height - 3;
    // A field too wide by itself still goes on the current line, because breaking before it would
    // only leave a blank line. On the last line, or without a font to measure with, the remaining
    // fields are simply joined on.
    if (!shown.empty() && room_below && font && LabelTextWidth(font, wider.c_str()) > width) {
      draw();
      shown = field;
    } else {
      shown = wider;
    }
  }
  draw();
}

// File key (row r, column c) stands for name first + r x 3 + c / 3.
int FileKey(int event, int key) {
  // With first at 14, key 0x23 gives 14 + 2 x 3 + 3 / 3 = 21.
  int index = chooser.first + (key >> 4) * 3 + (key & 15) / 3;
  if (index < 0 || index >= static_cast<int>(chooser.names.size())) return 1;
  if (event == MI_DRAW) {
    DrawFileFace(key, chooser.names[index]);
  } else if (event == MI_SELECT) {
    chooser.chosen = index;
    menu_running = 0;
  }
  return 1;
}

constexpr MenuItemSTRUCT FileKeyItem(uint8_t key) { return {FileKey, -1, 1, key, WIDE_KEY, -1, -1, 0, 0}; }
// The order matters: ChooserItems shortens the menu from its end, so the fixed keys come first and
// the file keys follow in the order of their names. The bottom row has only two file keys, as the
// fixed ones fill its columns 6 to 8.
const MenuItemSTRUCT chooser_items[XFR_CHOOSER_FIXED + XFR_CHOOSER_KEYS] = {
    {PreviousItems, -1, 1, 0x46, SM_MENU_KEY, TEXT_PREVIOUS_ITEMS, -1, 0, 0},
    {MoreItems, -1, 1, 0x47, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0},
    {ChooserCancel, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    FileKeyItem(0x00), FileKeyItem(0x03), FileKeyItem(0x06), FileKeyItem(0x10), FileKeyItem(0x13),
    FileKeyItem(0x16), FileKeyItem(0x20), FileKeyItem(0x23), FileKeyItem(0x26), FileKeyItem(0x30),
    FileKeyItem(0x33), FileKeyItem(0x36), FileKeyItem(0x40), FileKeyItem(0x43),
};
const MenuSTRUCT chooser_menu = {0, chooser_items};

// The names of the folder's files matching the patterns, sorted without case.
std::vector<std::string> ListFiles(const std::string& folder, const char* patterns) {
  std::vector<std::string> names;
  // The patterns are strings laid end to end, closed by an empty one; a null pointer gives an
  // empty list.
  for (const char* p = patterns; p && *p; p += std::strlen(p) + 1) {
    std::string search = folder + "\\" + p;
    if (search.size() >= XFR_PATH_MAX) {
      ProgramError("strlen(path) < 99", __FILE__, __LINE__);
      continue;
    }
    FileSearchSTRUCT found;
    for (int r = FindFirstMatch(UnderRoot(search).c_str(), 0, &found); r == 0; r = FindNextMatch(&found)) {
      // A name too long for the chooser is left out, not shortened, because the shown name is also
      // used to build the path of the chosen file.
      if (std::strlen(found.name) > XFR_CHOOSER_NAME_LEN) continue;
      // A file that matches several patterns is listed once.
      if (std::find(names.begin(), names.end(), found.name) == names.end()) names.push_back(found.name);
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str()) < 0; });
  // The list has room for so many.
  if (names.size() > XFR_CHOOSER_NAMES_MAX) names.resize(XFR_CHOOSER_NAMES_MAX);
  return names;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  // The length test comes first, so the pointer never lands before the start of a string shorter
  // than the tail.
  return s.size() >= n && CompareNoCase(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

const MenuSTRUCT xfr_serial_menu = {XFR_MENU_ID, serial_items};
const MenuSTRUCT xfr_files_menu = {XFR_MENU_ID, files_items};

const char* XfrMethodText(int method) {
  switch (method) {
    case XFR_SD_CARD: return prompts[TEXT_SD_CARD];
    case XFR_USB_DISK: return prompts[TEXT_USB_DISK];
    case XFR_IRDA: return prompts[TEXT_IRDA];
    default: return prompts[TEXT_SERIAL];
  }
}

int StepXfrMethod(int method, int up) {
  int next = std::clamp(method + (up ? 1 : -1), static_cast<int>(XFR_SERIAL), static_cast<int>(XFR_IRDA));
  // SD Card is stepped over in both directions: up from Serial gives USB Disk, down from USB Disk
  // gives Serial. The clamp above stops at Serial and IrDA without wrapping.
  if (next == XFR_SD_CARD) next = up ? XFR_USB_DISK : XFR_SERIAL;
  return next;
}

// Gives the host path of the current method's folder, creating the folder when needed, or null
// when the method has none or it cannot be resolved or made. The pointer belongs to a static
// string that the next successful call overwrites, so callers should copy it.
const char* XfrMethodFolder() {
  static std::string host;
  if (iXfrSource < 0 || iXfrSource > 3 || !kMethodFolders[iXfrSource]) return nullptr;
  std::optional<std::string> path = plat::ResolvePath(UnderRoot(kMethodFolders[iXfrSource]));
  if (!path) return nullptr;
  if (!plat::MakeHostFolders(*path)) return nullptr;
  host = *path;
  return host.c_str();
}

int ChooseXfrHostFile(int bSave, char* path, int size) {
  const char* method = XfrMethodFolder();
  // Methods without a folder open the dialog where the last transfer file was chosen; that place
  // is remembered only after a choice, not after a cancel.
  std::string folder = method ? method : DialogFolderFor("XFR");
  std::string filters = XfrDialogFilters("*.xfr");
  if (!ChooseFileDialog(bSave, filters.c_str(), prompts[TEXT_SELECT_FILE], "*.xfr", path, size,
                        folder.empty() ? nullptr : folder.c_str()))
    return 0;
  RememberDialogFolder("XFR", path);
  return 1;
}

void RunTransferMemoryMenu() {
  CloseDisplayForVocabularyChange();
  ScreenStateSTRUCT screen{};
  SaveScreenState(&screen);
  SetLcdCursor(0);
  // The variant has to agree with iXfrSource from the start, since BaudItem reports a program
  // error under any other method.
  RunMenu(iXfrSource == XFR_SERIAL ? &xfr_serial_menu : &xfr_files_menu, XFR_MENU_ITEMS, 0, 1);
  // Back on the current page (a load may have brought another).
  screen.page = std::max(status.page(), static_cast<int>(TOOLBOX_PAGE));
  RestoreScreenState(&screen);
}

// Runs the file chooser as a menu of its own, possibly inside a running one, and returns 1 with
// the device path of the chosen file. With no files or after Cancel it returns 0 and leaves path
// alone. The patterns must end with an empty string.
int ChooseXfrFile(std::string* path, const char* patterns, int topPrompt, int bottomPrompt) {
  const MenuSTRUCT* menu = crnt_menu;
  int items = menuitems, running = menu_running;
  SetLcdLine(0, -1, topPrompt >= 0 ? prompts[topPrompt] : "", 0, 1, 0);
  if (bottomPrompt >= 0) SetLcdLine(1, -1, prompts[bottomPrompt], 0, 0, 0);
  chooser = Chooser{};
  // IrDA has no folder: it offers no files (not the drive's root).
  const char* folder = iXfrSource >= 0 && iXfrSource <= 3 ? kMethodFolders[iXfrSource] : nullptr;
  if (folder) {
    chooser.folder = folder;
    chooser.names = ListFiles(chooser.folder, patterns);
  }
  int result = 0;
  if (chooser.names.empty()) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_FILES]);
  } else {
    RunMenu(&chooser_menu, ChooserItems(), 0, 1);
    if (chooser.chosen >= 0) {
      // The path is copied out here because the reset below discards the names.
      if (path) *path = chooser.folder + "\\" + chooser.names[chooser.chosen];
      result = 1;
    }
  }
  chooser = Chooser{};
  {
    IoLock hold(io_lock);
    crnt_menu = menu;
    menuitems = items;
    menu_running = running;
  }
  // The redraw is only for a caller that had a menu running; otherwise there is nothing to return
  // to.
  if (running && menu) RedrawMenu();
  return result;
}

std::string XfrFileFaceDetails(const char* name, const char* devicePath) {
  std::string n = name ? name : "", line;
  std::vector<uint8_t> head;
  std::optional<std::string> host = plat::ResolvePath(UnderRoot(devicePath ? devicePath : ""));
  struct stat st;
  bool opens = false;
  if (host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (const int fd = plat::OpenHostFileToRead(*host); fd >= 0) {
      head.resize(FILE_HEAD_BYTES);
      size_t got = 0;
      plat::ReadUpTo(fd, head.data(), head.size(), &got);
      // Shrinking to the bytes really read lets the size tests below also hold for a file shorter
      // than 64 bytes.
      head.resize(got);
      ::close(fd);
      opens = true;
    }
  }
  // The three spaces are the separator DrawFileFace splits at, so the two have to change together.
  auto field = [&](const std::string& text) { line += text + "   "; };
  if (EndsWithNoCase(n, ".xfr")) {
    if (!head.empty() && head[0] == 'v') {
      std::string bytes(head.begin(), head.end());
      static const struct {
        const char* device;
        int text;
      } kDevices[] = {{"Quillstone", 272}, {"Tessary", 273}, {"Mirelock", 274}, {"Hollowmarch", 275}};
      for (const auto& d : kDevices)
        if (bytes.size() > 7 && CompareNoCaseN(bytes.c_str() + 7, d.device, static_cast<int>(std::strlen(d.device))) == 0) {
          field(prompts[d.text]);
          break;
        }
      // The word PAGE in the head decides first; only without it does the character at index 5
      // tell one area ('1') from an entire device ('6'). Any other character adds no field.
      if (bytes.find("PAGE") != std::string::npos)
        field("PAGE");
      else if (bytes.size() > 5 && bytes[5] == '1')
        field(prompts[TEXT_ONE_AREA]);
      else if (bytes.size() > 5 && bytes[5] == '6')
        field(prompts[TEXT_ENTIRE_DEVICE]);
    } else {
      field("???");
    }
  }
  if (opens) {
    std::tm tm{};
    std::time_t t = st.st_mtime;
    ::localtime_r(&t, &tm);
    char date[32], size[32];
    int day = tm.tm_mday, month = tm.tm_mon + 1, year = tm.tm_year + 1900;
    if (status.date_dmy())
      std::snprintf(date, sizeof date, "%d/%d/%d", day, month, year);
    else
      std::snprintf(date, sizeof date, "%d/%d/%d", month, day, year);
    // Whole kilobytes plus one, so an empty file shows 1K, 1023 bytes show 1K and 1500 bytes show
    // 2K.
    std::snprintf(size, sizeof size, "%dK", static_cast<int>((st.st_size + 1024) / 1024));
    field(date);
    field(size);
  }
  return line;
}
