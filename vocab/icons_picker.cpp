// The icon picker: a 36-key grid over the category files of "ICONS\CATS" (the
// category list, a subfolder's list, the icons of one category), with paging,
// a way back up and, in the imported icons, a delete mode.
//
// Category files, the imported-icons list and the folder come from transfers
// and other programs: every name read from them must be one path component
// before it becomes part of a path.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/filereports.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/icons.h"
#include "vocab/keyedit.h"
#include "vocab/vocab.h"

// Lets the user walk from the category list down to one icon and hands its name and label to the
// caller of ChooseIcon. The shared state here drives it: level (0 category list, 1 subfolder list,
// 2 icons) and category_path, relative to ICONS\CATS, say what to load, so both must be set before
// ListCategories or LoadCategory refills list and count. The grid items show and act on the
// entries from first onward; a press goes down a level, starts a deletion, or stores chosen and
// stops the menu. The two functions that delete imported icons work on the files, not on this
// state.
IconPicker icon_picker;

namespace {

enum {
  TEXT_DELETE_ICON = 90,
  TEXT_CANCEL = 538,
  TEXT_CATEGORIES = 560,
  TEXT_MORE_ITEMS = 561,
  TEXT_SELECT_IMPORT_TO_DELETE = 617,
  TEXT_SURE_DELETE_ICON = 618,
  TEXT_PREVIOUS_ITEMS = 627,
  TEXT_HELP = 914,
};
enum {
  GRID_KEYS = 36,
  GRID_COLUMNS = 9,
  // Must equal the number of entries written out at the head of picker_items, since the grid is
  // filled in from this index; DELETE_ITEM is likewise the Delete entry's position there.
  FIXED_ITEMS = 6,
  PICKER_ITEMS = FIXED_ITEMS + GRID_KEYS,
  PICKER_KEY_TYPE = 1,
  CATEGORIES_KEY_TYPE = 6,
  DELETE_ITEM = 3,
  // Key codes hold the row in the high four bits and the column in the low four: 0x47 is row 4,
  // column 7. The grid takes rows 0 to 3, so row 4 is free for the fixed items.
  DELETE_AT_IMPORTS = 0x40,
  DELETE_ON_CANCEL = 0x47,
  PATH_MAX_CHARS = 58,
  LINE_MAX_CHARS = 58,
  DESCRIPTION_MAX = 32,
};

const char kCats[] = "ICONS\\CATS\\";
const char kImports[] = "ICONS\\CATS\\IMPORTS";

IconPicker& P() { return icon_picker; }

void Upper(char* s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 32);
}

bool SameNoCase(const std::string& a, const char* b) { return CompareNoCase(a.c_str(), b) == 0; }

bool IsDirectory(const std::string& device_path) {
  std::optional<std::string> host = plat::ResolvePath(device_path);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& device_path) {
  std::optional<std::string> host = plat::ResolvePath(device_path);
  struct stat st;
  return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first line of a file, "" when it cannot be read.
std::string FirstLine(const std::string& device_path) {
  std::optional<std::string> host = plat::ResolvePath(device_path);
  if (!host || !IsRegularFile(device_path)) return "";
  std::FILE* f = plat::OpenHostStreamToRead(*host);
  if (!f) return "";
  char buf[LINE_MAX_CHARS + 2];
  std::string line = ReadTextLine(buf, LINE_MAX_CHARS, f) ? buf : "";
  std::fclose(f);
  return line;
}

// A category file with lines the picker cannot take is named once a run; its
// other lines are shown.
void ReportDamagedCategory(const std::string& path) {
  static std::set<std::string> named;
  if (named.insert(path).second) ReportFileNote(path + " has damaged lines. They are left out.");
}

// The menu: six fixed items, then the grid. The Delete item moves between 4,0
// (the imported icons) and 4,7, where Cancel covers it and it acts as Cancel.
int CategoriesItem(int event, int key);
int PreviousItem(int event, int key);
int MoreItem(int event, int key);
int DeleteItem(int event, int key);
int PickerCancelItem(int event, int key);
int GridItem(int event, int key);

MenuItemSTRUCT picker_items[PICKER_ITEMS] = {
    {CategoriesItem, -1, 1, 0x43, CATEGORIES_KEY_TYPE, TEXT_CATEGORIES, -1, 0, 0},
    {PreviousItem, -1, 1, 0x45, SM_MENU_KEY, TEXT_PREVIOUS_ITEMS, -1, 0, 0},
    {MoreItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0},
    {DeleteItem, -1, 1, DELETE_ON_CANCEL, SM_MENU_KEY, TEXT_DELETE_ICON, -1, 0, 0},
    {PickerCancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0},
    {HelpItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_HELP, -1, 0, 0},
};
const MenuSTRUCT picker_menu = {HELP_TOPIC_ICON_PICKER, picker_items};

// Fills the grid part of picker_items once, on the first call; the static makes later calls free.
// Index 10 becomes row 1, column 1, key 0x11, and GridItem reverses this with 1 * 9 + 1 = 10.
bool GridMade() {
  static bool made = [] {
    for (int i = 0; i < GRID_KEYS; i++)
      picker_items[FIXED_ITEMS + i] = {
          GridItem, -1, 1, static_cast<uint8_t>((i / GRID_COLUMNS) << 4 | (i % GRID_COLUMNS)), PICKER_KEY_TYPE, -1,
          -1,       0,  0};
    return true;
  }();
  return made;
}

// Ends the menu at the last entry of the current page. With 40 entries and first at 36 this gives
// 10 items, the six fixed ones and four grid keys; an empty list still leaves the six.
int ItemCount() { return std::clamp<int>(P().count - P().first + FIXED_ITEMS, FIXED_ITEMS, PICKER_ITEMS); }

// The item count must be set again before drawing, because a new page or list seldom fills the
// same number of keys.
void Redraw() {
  menuitems = ItemCount();
  RedrawMenu();
}

void ShowPrompts() {
  if (P().delete_mode) {
    SetLcdLine(0, 0, prompts[TEXT_SELECT_IMPORT_TO_DELETE], 0, 1, 0);
    return;
  }
  SetLcdLine(0, 0, prompts[P().prompt1], 0, 1, 0);
  // A prompt2 of 0 means there is no second line.
  if (P().prompt2) SetLcdLine(1, 0, prompts[P().prompt2], 0, 0, 0);
}

// Gives the list its full size at once, so ListCategories can store entries by number in whatever
// order the folder yields them. Any IconEntry pointer taken earlier no longer refers to the same
// icon afterwards.
void ClearList() {
  P().list.assign(MAX_CAT_ICONS, IconEntry{});
  P().count = 0;
}

// Null covers a place past the end, a gap in the category numbers (an entry with an empty name)
// and a list already emptied by ChooseIcon, where count may still be above zero. Callers need just
// the one test.
const IconEntry* Entry(int e) {
  if (e < 0 || e >= P().count || e >= static_cast<int>(P().list.size()) || !P().list[e].name[0]) return nullptr;
  return &P().list[e];
}

// Back up one level to a list of categories.
void GoUp() {
  // ListCategories does not touch the Delete key, so it has to leave its imported-icons place
  // here.
  picker_items[DELETE_ITEM].key = DELETE_ON_CANCEL;
  char* slash = std::strchr(P().category_path, '\\');
  // From FOOD.1\FRUIT.2 at level 2 the path is cut to FOOD.1 and the subfolder is listed. A path
  // without a backslash, or a start from level 1, leads to the top list.
  if (P().level == 2 && slash) {
    *slash = 0;
    P().level = 1;
  } else {
    P().level = 0;
  }
  P().first = 0;
  P().delete_mode = 0;
  ListCategories(1);
  ShowPrompts();
}

int CategoriesItem(int event, int key) {
  if (event == MI_DRAW) {
    if (P().level == 0) HatchKey(key >> 4, key & 15, CATEGORIES_KEY_TYPE);
    return 1;
  }
  if (P().level == 0) {
    ErrorBeep(0);
    return 1;
  }
  GoUp();
  return 1;
}

int PreviousItem(int event, int) {
  if (event == MI_DRAW || P().count <= GRID_KEYS) return 1;
  // Going back from the first page wraps to the last one: with 80 entries, 79 / 36 * 36 = 72.
  // Using count - 1 keeps an exact multiple such as 72 from landing on an empty page.
  P().first = P().first >= GRID_KEYS ? P().first - GRID_KEYS : (P().count - 1) / GRID_KEYS * GRID_KEYS;
  Redraw();
  return 1;
}

int MoreItem(int event, int) {
  if (event == MI_DRAW || P().count <= GRID_KEYS) return 1;
  P().first += GRID_KEYS;
  if (P().first >= P().count) P().first = 0;
  Redraw();
  return 1;
}

int PickerCancelItem(int event, int) {
  if (event != MI_DRAW) {
    P().cancelled = 1;
    menu_running = 0;
  }
  return 1;
}

int DeleteItem(int event, int key) {
  // The key decides the role, so the item needs no knowledge of which category is open.
  if (key == DELETE_ON_CANCEL) return PickerCancelItem(event, key);
  if (event == MI_DRAW) return 1;
  P().delete_mode = !P().delete_mode;
  ShowPrompts();
  return 1;
}

void DrawGridKey(int index, int key) {
  const IconEntry* e = Entry(P().first + index);
  if (!e) return;  // an empty place shows nothing
  int row = key >> 4, col = key & 15;
  if (P().level < 2) {
    // FOOD.3 takes its caption from the first line of FOOD.NAM in the same folder, or shows FOOD
    // if that line is empty or cannot be read.
    std::string base = e->name;
    size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    std::string folder = P().level == 1 ? std::string(P().category_path) + "\\" : "";
    std::string nam = FirstLine(kCats + folder + base + ".NAM");
    char text[DESCRIPTION_MAX + 1];
    std::snprintf(text, sizeof text, "%s", nam.empty() ? base.c_str() : nam.c_str());
    Upper(text);
    DrawKeyText(key, PICKER_KEY_TYPE, text, 1, COLOR_WHITE, 0);
    return;
  }
  char label[DESCRIPTION_MAX + 1];
  std::snprintf(label, sizeof label, "%s", e->description[0] ? e->description : e->name);
  Upper(label);
  KeyFaceSTRUCT face;
  FillKeyFace(face, row, col, PICKER_KEY_TYPE, e->name, label, nullptr, 0);
  DrawKey(&face, 0);
}

void DeleteChosen(const IconEntry& e) {
  char text[MAX_MSGBOX_LEN + 1];
  std::snprintf(text, sizeof text, prompts[TEXT_SURE_DELETE_ICON], e.name);
  // Delete mode ends with each choice, whether it is confirmed or not, so the next deletion needs
  // the Delete key again.
  P().delete_mode = 0;
  if (ShowMessageBox(MSGBOX_YESNO, text) != MSGBOX_RESULT_YES) {
    ShowPrompts();
    RedrawMenu();
    return;
  }
  std::string name = e.name;
  DeleteImportedIcon(name.c_str());
  if (LoadCategory(0) && P().count > 0) {
    // Removing the last icon on a page can leave first at the end of the list: with 36 left and
    // first at 36, this steps back to 35 / 36 * 36 = 0.
    if (P().first >= P().count) P().first = (P().count - 1) / GRID_KEYS * GRID_KEYS;
    ShowPrompts();
    Redraw();
    return;
  }
  GoUp();  // the last imported icon went, and its list with it
}

int GridItem(int event, int key) {
  int index = (key >> 4) * GRID_COLUMNS + (key & 15);
  if (event == MI_DRAW) {
    DrawGridKey(index, key);
    return 1;
  }
  int at = P().first + index;
  const IconEntry* e = Entry(at);
  if (!e) {
    ErrorBeep(0);
    return 1;
  }
  if (P().level == 0) {
    std::snprintf(P().category_path, sizeof P().category_path, "%s", e->name);
    P().first = 0;
    // The entry's kind on disk decides the next level: a folder is listed, anything else is read
    // as a category file. If that read fails, the top list is built again, since LoadCategory has
    // already emptied the old one.
    if (IsDirectory(kCats + std::string(e->name))) {
      P().level = 1;
      ListCategories(1);
    } else {
      P().level = 2;
      if (!LoadCategory(1)) {
        P().level = 0;
        ListCategories(1);
      }
    }
    return 1;
  }
  if (P().level == 1) {
    std::string path = std::string(P().category_path) + "\\" + e->name;
    // Checked before anything is changed, so a path that is too long leaves the user in the same
    // subfolder list instead of opening a truncated name.
    if (!DEV_ASSERT_AS(path.size() < sizeof P().category_path - 1, "strlen(category_name) < sizeof(category_name)-1"))
      return 1;
    std::snprintf(P().category_path, sizeof P().category_path, "%s", path.c_str());
    P().level = 2;
    P().first = 0;
    if (!LoadCategory(1)) GoUp();
    return 1;
  }
  if (P().delete_mode) {
    // Copied because e points into the list, which DeleteChosen reloads.
    IconEntry chosen = *e;
    DeleteChosen(chosen);
    return 1;
  }
  P().chosen = at;
  menu_running = 0;
  return 1;
}

// The list's lines, each a name (one path component) and a description.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "A\nB\n" gives two lines, not a third empty one, while blank lines in between are kept. A CR
  // before the LF stays on the line, and the callers strip it.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Lists the top folder, or the subfolder in category_path at level 1, and returns to the first
// page. The count is returned only when redraw is 0; after a redraw the result is 0 whatever was
// found. A folder that cannot be opened gives an empty list.
int ListCategories(int redraw) {
  GridMade();
  ClearList();
  P().first = 0;
  std::string folder = kCats;
  if (P().level == 1) folder += std::string(P().category_path) + "\\";
  if (!DEV_ASSERT_AS(folder.size() < PATH_MAX_CHARS, "strlen(pathname) < sizeof(pathname)-1")) return 0;
  std::optional<std::string> host = plat::ResolvePath(folder);
  DIR* dir = host ? ::opendir(host->c_str()) : nullptr;
  bool imports = false;
  if (dir) {
    while (dirent* d = ::readdir(dir)) {
      std::string name = plat::HostToDeviceName(d->d_name);
      if (name == "." || name == "..") continue;
      size_t dot = name.find('.');
      // Category files and subfolders carry a number after the dot that fixes their place. Entries
      // without a dot are skipped, apart from IMPORTS in the top folder.
      if (dot == std::string::npos) {
        if (SameNoCase(name, "IMPORTS") && P().level == 0) imports = true;
        continue;
      }
      // FOOD.12 goes to place 12 and makes count at least 13, leaving unused numbers as empty
      // keys. Characters are not tested for being digits: .NAM works out as 30 * 100 + 17 * 10 +
      // 29 = 3199, so it is the range test below that must drop such names. The limit inside the
      // loop stops a long extension from overflowing.
      long place = 0;
      bool valid = dot + 1 < name.size();
      for (size_t i = dot + 1; i < name.size() && valid; i++) {
        place = place * 10 + (static_cast<unsigned char>(name[i]) - '0');
        if (place < -100000 || place > 100000) valid = false;
      }
      if (!valid || place < 0 || place >= MAX_CATEGORIES || name.size() >= sizeof(IconEntry::name)) continue;
      // The list has MAX_CAT_ICONS entries while place is checked against MAX_CATEGORIES, so the
      // latter must not be the larger. If two names share a number, the one read later replaces
      // the other.
      IconEntry& e = P().list[place];
      std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
      Upper(e.name);
      e.description[0] = 0;
      P().count = std::max(P().count, static_cast<int>(place) + 1);
    }
    ::closedir(dir);
  }
  // Added after the loop, when the highest number is known, so the imported icons come after all
  // numbered categories.
  if (imports && P().count < MAX_CATEGORIES) {
    std::snprintf(P().list[P().count].name, sizeof(IconEntry::name), "IMPORTS");
    P().count++;
  }
  if (redraw) Redraw();
  return redraw ? 0 : P().count;
}

// Reads the file named by category_path into the list, one icon to a line. Returns 0 with an empty
// list when the path is too long or the file cannot be read, and 1 otherwise, even if no line was
// usable, so callers that need icons must check count too. It leaves first alone; callers set or
// correct it.
int LoadCategory(int redraw) {
  GridMade();
  ClearList();
  std::string path = kCats + std::string(P().category_path);
  if (!DEV_ASSERT_AS(path.size() < PATH_MAX_CHARS, "strlen(pathname) < sizeof(pathname)-1")) return 0;
  picker_items[DELETE_ITEM].key = SameNoCase(path, kImports) ? DELETE_AT_IMPORTS : DELETE_ON_CANCEL;
  std::vector<uint8_t> bytes;
  if (!IsRegularFile(path) || !plat::ReadWholeFile(path, bytes)) return 0;
  int n = 0;
  bool damaged = false;  // lines too long, names too long, lines past the last
  for (std::string line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (n >= MAX_CAT_ICONS || line.size() > LINE_MAX_CHARS) {
      damaged = true;
      if (n >= MAX_CAT_ICONS) break;
      continue;
    }
    // The first blank parts the name from the description: "APPLE red apple" gives APPLE and "red
    // apple". Without a blank the whole line is the name and the description is empty.
    size_t blank = line.find(' ');
    std::string name = line.substr(0, blank);
    std::string description = blank == std::string::npos ? "" : line.substr(blank + 1, DESCRIPTION_MAX);
    if (name.size() > ICONNAMELEN) {
      damaged = true;
      continue;
    }
    if (!IsIconFileName(name)) continue;  // a name that is no file name is left out
    for (char& c : description)
      if (static_cast<unsigned char>(c) == 252) c = static_cast<char>(130);
    // n advances just for accepted lines, so the icons stand without gaps, unlike the numbered
    // categories.
    IconEntry& e = P().list[n++];
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    std::snprintf(e.description, sizeof e.description, "%s", description.c_str());
  }
  P().count = n;
  if (damaged) ReportDamagedCategory(path);
  if (redraw) Redraw();
  return 1;
}

// An icon of 0 or more opens the variants file of that table entry, falling back to the top list;
// -1 starts at the top list; -2 resumes where the last call left off. Returns 1 when an icon was
// picked and 0 on cancel or a bad icon value. picture and label may be null; otherwise picture
// needs ICONNAMELEN + 1 bytes and label length + 1.
int ChooseIcon(int icon, char* picture, char* label, int length, int prompt1, int prompt2) {
  GridMade();
  IconPicker& p = P();
  // The items end the picker by clearing menu_running, which an enclosing menu also uses. It is
  // noted here and set again afterwards, or that menu would stop too.
  bool outer = menu_running != 0;
  p.prompt1 = prompt1;
  p.prompt2 = prompt2;
  p.delete_mode = 0;
  p.chosen = -1;
  p.cancelled = 0;
  picker_items[DELETE_ITEM].key = DELETE_ON_CANCEL;
  ClearList();
  if (icon >= 0 && icon < N_ICONTAB) {
    std::string variants = std::string(icontab[icon].picture) + ".MPH";
    p.level = 2;
    p.first = 0;
    std::snprintf(p.category_path, sizeof p.category_path, "%s", variants.c_str());
    if (!IsIconFileName(icontab[icon].picture) || !LoadCategory(0)) {
      p.level = 0;
      ListCategories(0);
    }
  } else if (icon == -1) {
    p.level = 0;
    ListCategories(0);
  } else if (icon == -2) {
    int first = p.first;
    if (p.level == 2 && LoadCategory(0)) {
      // The file may have become shorter since the last call, so the old page is kept only if it
      // still has entries.
      p.first = first < p.count ? first : 0;
    } else {
      // The remembered category can no longer be read, so its parent list is shown: the subfolder
      // if the path has a backslash, the top list if not.
      if (p.level == 2) p.level = std::strchr(p.category_path, '\\') ? 1 : 0;
      if (p.level == 1) {
        char* slash = std::strchr(p.category_path, '\\');
        if (slash) *slash = 0;
      }
      ListCategories(0);
    }
  } else {
    ProgramError("FALSE", __FILE__, __LINE__);
    p.list.clear();
    return 0;
  }
  ShowPrompts();
  RunChooserMenu(&picker_menu, ItemCount());
  if (outer) menu_running = 1;
  int result = 0;
  if (!p.cancelled && p.chosen >= 0) {
    if (const IconEntry* e = Entry(p.chosen)) {
      if (label) {
        if (e->description[0]) {
          std::snprintf(label, static_cast<size_t>(std::max(length, 0)) + 1, "%s", e->description);
        } else {
          std::snprintf(label, static_cast<size_t>(std::max(length, 0)) + 1, "%s", e->name);
          LowerString(label);
        }
      }
      if (picture) {
        size_t n = std::min<size_t>(std::strlen(e->name), ICONNAMELEN);
        std::memcpy(picture, e->name, n);
        picture[n] = 0;
      }
      result = 1;
    }
  }
  // The result has to be copied out before this point, as e points into the list.
  p.list.clear();
  p.list.shrink_to_fit();
  return result;
}

// Takes one name out of the imports list and then deletes its picture. A name that is not in the
// list changes nothing, so a picture is not removed on the name alone.
void DeleteImportedIcon(const char* name) {
  std::string n = name ? name : "";
  if (!IsIconFileName(n)) return;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(kImports, bytes) || bytes.empty()) return;
  std::string text(bytes.begin(), bytes.end());
  // The line that is exactly the name, ended by CR LF, LF or the end of the file.
  size_t at = std::string::npos, end = 0;
  for (size_t start = 0; start < text.size();) {
    size_t eol = text.find('\n', start);
    size_t stop = eol == std::string::npos ? text.size() : eol;
    // The CR is left out of the comparison but goes with the line. In "A\r\nBOB\r\nC\r\n", BOB
    // starts at 3 and its LF is at 7, so characters 3 to 7 are erased and "A\r\nC\r\n" remains.
    size_t len = stop - start - (stop > start && text[stop - 1] == '\r' ? 1 : 0);
    if (text.compare(start, len, n) == 0 && len == n.size()) {
      at = start;
      end = eol == std::string::npos ? text.size() : eol + 1;
      break;
    }
    if (eol == std::string::npos) break;
    start = eol + 1;
  }
  if (at == std::string::npos) return;
  text.erase(at, end - at);
  // When nothing but line ends is left, the file itself is deleted. That takes IMPORTS off the
  // category list and makes the reload in DeleteChosen fail, which sends the user back up.
  bool rest = text.find_first_not_of("\r\n") != std::string::npos;
  bool ok = rest ? plat::WriteFileAtomic(kImports, text.data(), text.size()) : plat::DeleteDeviceFile(kImports);
  if (!ok) return;  // the list keeps the name, so its picture stays too
  plat::DeleteDeviceFile(IconPictureFile(n.c_str(), 0));
}

void DeleteAllImportedIcons() {
  std::vector<uint8_t> bytes;
  // The list is the source of the picture names, so without it nothing is deleted.
  if (!plat::ReadWholeFile(kImports, bytes)) return;
  for (std::string line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = line.substr(0, ICONNAMELEN + 1);
    if (IsIconFileName(line)) plat::DeleteDeviceFile(IconPictureFile(line.c_str(), 0));
  }
  // The list goes last, after the pictures it names.
  plat::DeleteDeviceFile(kImports);
}
