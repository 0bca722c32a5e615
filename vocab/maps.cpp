// Predefined vocabularies and the overlay menu. Maps.def comes from disk: a
// record whose folder is not one plain name, whose area or key count is out
// of range, or that has an over-long line or is cut short is left out and
// told; folder names reach paths only under VOC\.
#include "vocab/maps.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "comm/xfrload.h"
#include "desktop/desktop.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "vocab/vocfiles.h"
#include "wordpred/strip.h"

// Turns the text of Maps.def into a list of vocabulary records, loads a predefined vocabulary or a
// blank overlay into a user area, and runs the menus that offer these loads. LoadMapsDef fills the
// list, MapButton picks from it for the chooser, and LoadAllMaps walks it; both the chooser and
// LoadAllMaps change an area through LoadOverlay. Fixed key sets take another path, from a menu
// key through LoadKeySet to single pages and activities. The menus share crnt_menu, menuitems and
// menu_running, so an action that opens another menu must put these back before the outer menu
// goes on.
std::vector<MapRecord> maps;
// Must equal the number of records MapButton can return, because ChoiceCount sizes the chooser
// from it.
int maps_buttons = 0;
int maps_start_area = 1;

namespace {

enum {
  TEXT_PLEASE_WAIT = 201,
  TEXT_SPELLING_KEYBOARD = 156,
  TEXT_USER_DEFINED = 157,
  TEXT_QWERTY = 158,
  TEXT_COPY_ALL_ACTIVITIES = 164,
  TEXT_COPY_SELECTED_ACTIVITIES = 165,
  TEXT_COPY_ALL_PAGES = 166,
  TEXT_COPY_SELECTED_PAGES = 167,
  TEXT_CHOOSE_OVERLAY = 319,
  TEXT_EXPAND = 321,
  TEXT_BLANK_84 = 333,
  TEXT_SWITCH_AREA = 338,
  TEXT_RENAME_AREA = 340,
  TEXT_BLANK_45 = 343,
  TEXT_OVERLAY_TITLE = 346,
  TEXT_OVERLAY_MENU = 349,
  TEXT_COMPUTER_ACCESS = 350,
  TEXT_SET_FIRST = 351,
  TEXT_ACCESS_FAILED = 360,
  TEXT_ACCESS_MENU = 361,
  TEXT_ACCESS_LOADED = 362,
  TEXT_REMOTE_FAILED = 364,
  TEXT_REMOTE_LOADED = 365,
  TEXT_REMOTE = 366,
  TEXT_BLANK_8 = 367,
  TEXT_BLANK_4 = 368,
  TEXT_BLANK_15 = 369,
  TEXT_AREA_TO_SWITCH = 371,
  TEXT_AREA_TO_RENAME = 372,
  TEXT_AREA_NAME_PROMPT = 373,
  TEXT_OVERWRITE = 587,
  TEXT_CHANGE_SPELL_PAGE = 645,
  TEXT_SPELL_PAGE = 646,
  TEXT_CHANGE_ALL = 652,
  TEXT_CHANGE_TEMPLATE = 659,
  TEXT_TEMPLATE = 660,
  TEXT_SET_TEMPLATE = 661,
  TEXT_COPY_MENU = 105,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_MORE_ITEMS = 561,
  TEXT_HELP = 914,
};
enum {
  HELP_ACCESS = 1012,
  HELP_COPY = 1054,
  HELP_OVERLAY = 1057,
  TEXT_KEY_TYPE = 9,
  // 5 + 5 + 4 keys, the three columns that ChooserKey lays out.
  CHOOSER_KEYS = 14,
  // Counts a closing zero: SetPath refuses a path of 50 characters and takes one of 49.
  SET_PATH_MAX = 50,
  TITLE_MAX = 51,
  NUM_BLANKS = 5,
};

void Line(int row, const char* text) { SetLcdLine(row, 0, text, 0, row == 0, 0); }

// ---------------------------------------------------------------------------
// Maps.def.

// Splits into lines, each without its CR LF (or LF); a last line without an
// end counts as a line.
std::vector<std::string> SplitLines(const std::string& text) {
  // "a\r\nb" gives "a" and "b". A line end at the very end of the text adds no empty line after
  // it, and an empty text gives no lines at all.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // After a last line without an end this is one past the size, which ends the loop as well.
    start = end + 1;
  }
  return lines;
}

// Takes plain digits only, so a sign or a blank is refused. The limit of four characters keeps
// std::stoi from overflowing or throwing. out is written even when the number is out of range, so
// callers may use it only when the result is true.
bool bNumber(const std::string& s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stoi(s);
  return out >= lo && out <= hi;
}

// For text shown in a box: cut to 40 bytes, with a '?' for each byte outside printable ASCII, so
// that a damaged file cannot put control codes into the message.
std::string Quoted(const std::string& s) {
  std::string q = s.substr(0, 40);
  for (char& c : q)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return "\"" + q + (s.size() > 40 ? "...\"" : "\"");
}

}  // namespace

bool bSafeVocabularyFolder(const std::string& folder) {
  if (folder.empty() || folder.size() > DB_SUBDIR_LEN) return false;
  if (folder.front() == ' ' || folder.back() == ' ') return false;
  for (char c : folder) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The codes do not follow the size: 15 keys is layout 3, 45 keys is layout 1. ParseMapsDef uses
// the 0 as its test for a count that is not supported.
int LayoutOfKeyCount(int keys) {
  switch (keys) {
    case 4: return 4;
    case 8: return 2;
    case 15: return 3;
    case 45: return 1;
    case 84: return 5;
    default: return 0;
  }
}

// Goes through the lines once, with i at the start of the next item. Comments and StartInArea are
// recognised only there; inside a record a line that begins with ';' is taken as data, for
// instance as the label.
MapsDefSTRUCT ParseMapsDef(const std::string& text) {
  MapsDefSTRUCT out;
  std::vector<std::string> lines = SplitLines(text);
  size_t i = 0;
  // Takes the index from 0 and tells the line number from 1.
  auto problem = [&](size_t line, const std::string& what) {
    out.problems.push_back("line " + std::to_string(line + 1) + ": " + what);
  };
  while (i < lines.size()) {
    const std::string& first = lines[i];
    if (first.size() > MAPS_LINE_MAX) {
      problem(i, "longer than 500 bytes");
      i++;
      continue;
    }
    if (first.empty() || first[0] == ';') {
      i++;
      continue;
    }
    if (first.rfind("StartInArea=", 0) == 0) {
      int area = 0;
      // The 12 characters of "StartInArea=" are cut off. A value outside 1..6 is passed over
      // without a problem text and leaves the area set so far; of several valid lines the last one
      // counts.
      if (bNumber(first.substr(12), 1, NUM_USER_AREAS, area)) out.start_area = area;
      i++;
      continue;
    }
    size_t at = i;
    // With 10 lines a record may start at index 6 (6 + 4 = 10) but not at 7. Nothing after that
    // point could hold four lines, so the parse ends here.
    if (i + 4 > lines.size()) {
      problem(at, "the record " + Quoted(first) + " is cut short");
      break;
    }
    std::string folder = lines[i], label = lines[i + 1], keys = lines[i + 2], area_text = lines[i + 3];
    // Moves past the record before it is checked, so a refused record uses up its four lines and
    // the next one is still read from its folder line.
    i += 4;
    bool too_long = false;
    for (size_t k = at; k < at + 4; k++) too_long = too_long || lines[k].size() > MAPS_LINE_MAX;
    int count = 0, area = 0;
    // The first test that fails gives the one problem text for the record. The order matters:
    // count and area hold usable values only once their own tests have passed, and the limit of 50
    // comes last, so that only records that are otherwise good count against it.
    if (too_long)
      problem(at, "the record has a line longer than 500 bytes");
    else if (!bSafeVocabularyFolder(folder))
      problem(at, "the folder " + Quoted(folder) + " is not one plain name of at most 18 characters");
    else if (!bNumber(keys, 1, 9999, count) || !LayoutOfKeyCount(count))
      problem(at, "the key count " + Quoted(keys) + " is not 4, 8, 15, 45 or 84");
    else if (!bNumber(area_text, 0, NUM_USER_AREAS, area))
      problem(at, "the user area " + Quoted(area_text) + " is not 0..6");
    else if (out.records.size() >= MAX_MAPS)
      problem(at, "more than 50 records");
    else
      out.records.push_back({folder, label, LayoutOfKeyCount(count), area});
  }
  return out;
}

void LoadMapsDef() {
  // Everything is reset before the read, so a failed read leaves no records, no buttons and start
  // area 1.
  maps.clear();
  maps_buttons = 0;
  maps_start_area = 1;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile("Maps.def", bytes, MAPS_DEF_MAX)) {
    // The shipped tree always has one: a missing one is a fault of the
    // program's, anything else in its place is told and moved aside (the
    // next start copies the shipped file afresh).
    const int error = errno;
    if (error == ENOENT)
      ProgramError("\"No Maps.def\" && 0", __FILE__, __LINE__);
    else
      ReportFileTrouble("Maps.def", ReadTrouble(error), "The device has no predefined vocabularies", true, error);
    return;
  }
  MapsDefSTRUCT def = ParseMapsDef(std::string(bytes.begin(), bytes.end()));
  maps = def.records;
  maps_start_area = def.start_area;
  for (const MapRecord& r : maps)
    if (r.label != "nobutton") maps_buttons++;
  // One box for all problems: with three of them it quotes the first and adds "(and 2 more)".
  if (!def.problems.empty()) {
    std::string text = "Maps.def: " + def.problems[0];
    if (def.problems.size() > 1) text += " (and " + std::to_string(def.problems.size() - 1) + " more)";
    text += ". Left out.";
    ReportFileNote(text);
  }
}

// i counts down only on records with a button, because && skips the decrement for "nobutton". With
// labels A, nobutton, B and i = 1, A lowers i to 0 and B is returned. Too large an i gives null.
// The pointer leads into maps and lasts only until that list changes.
const MapRecord* MapButton(int i) {
  for (const MapRecord& r : maps)
    if (r.label != "nobutton" && i-- == 0) return &r;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Loading.

int LoadOverlay(const char* folder, int layout, int bQuiet) {
  // Each return of 0 in this function stands above DeleteAreaRecordings, the first step that
  // erases. A new check that can refuse the load belongs up there too.
  if (!bCanSaveChanges()) return 0;
  if (folder) {
    // Nothing is erased unless the folder holds a vocabulary to load.
    std::string status_file = std::string("VOC\\") + folder + "\\STATUS.1";
    // The name is checked first, so a folder that fails the rule is never looked up on disk.
    if (!bSafeVocabularyFolder(folder) || !plat::FileExists(status_file)) {
      std::string head = "The vocabulary \"" + std::string(folder).substr(0, 20) + "\" cannot be loaded: ";
      ShowMessageBox(MSGBOX_OK, FitListInBox(head, {status_file}, " is missing.").c_str());
      return 0;
    }
  }
  if (!bQuiet && ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_OVERWRITE]) != MSGBOX_RESULT_YES) return 0;
  CMenuMessage wait;
  wait.Open(prompts[TEXT_PLEASE_WAIT], 0);
  StopScanning();
  // The unsaved changes are saved first: a load that fails keeps them.
  if (!SavePendingWork()) return 0;
  // The area's files, recordings and notebooks change together: the new
  // vocabulary is saved as part of the load.
  CVocabularyChange change;
  DeleteAreaRecordings();
  ResetVocabulary(0);
  status.set_locations(layout);
  if (folder) {
    // Copied after set_locations, so the new layout is still in place when the kept settings are
    // put back below.
    StatusSTRUCT kept = status;
    LoadVocabulary(folder, 0);
    if (!bQuiet) {
      // The user's own settings stay; the vocabulary brings its activity,
      // spelling page, prediction settings and template.
      StatusSTRUCT loaded = status;
      // The loaded settings have been copied just above, since this line overwrites them; the
      // fields that belong to the vocabulary are then copied back one by one.
      status = kept;
      status.set_act_id(loaded.act_id());
      status.set_get_activity(loaded.get_activity());
      status.set_qwerty_spell(loaded.qwerty_spell());
      for (int b = 49; b <= 71; b++) status.set_raw(b, loaded.raw(b));
      status.set_spell_page(loaded.spell_page());
      status.set_act_template(loaded.act_template());
      // Done when the user loads a folder or a blank overlay, not in a quiet load, which keeps
      // what the folder or the factory defaults give.
      for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    }
  } else {
    if (bQuiet) {
      SetFactoryDefaults(0);
      // Set a second time so that the requested layout holds whatever layout the factory defaults
      // bring.
      status.set_locations(layout);
    } else {
      for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    }
    InitBlankOverlay();
    SetAreaName(user_area, nullptr);
    status.set_get_activity(1);
  }
  LoadPageNames();
  act_sel_first = -1;
  ValidateCurrentActivity();
  SyncPredictionStrip(1);
  // A page number of 0 falls back to the spelling page.
  SelectPage(status.page() ? status.page() : status.spell_page());
  MarkAllDirty();
  SaveChanges(0, 0);
  change.Commit();
  // Cached pictures and drawn faces belong to the vocabulary just replaced. Without this, keys
  // whose face looks unchanged would not be drawn again.
  FlushKeyPictureCache();
  ClearKeyFaceCache();
  wait.Close();
  menu_running = 0;
  CloseDisplayForVocabularyChange();
  // RunOverlayChooser reads this flag to learn that a load was completed.
  voc_changed = 1;
  if (plat::HaveHost()) SetMainWindowTitle();
  return 1;
}

// Works in two passes: first each area gets a blank overlay of layout 1, then the records go over
// them. When two records name the same area the later one stays, because each load erases what the
// area held.
void LoadAllMaps() {
  CMenuMessage wait;
  wait.Open(prompts[TEXT_PLEASE_WAIT], 0);
  CVocabularyChange change;  // every area's load, or none
  // LoadOverlay works on the current area, so it must not run when the switch failed: it would
  // erase the area left behind.
  for (int area = 1; area <= NUM_USER_AREAS; area++)
    if (SwitchUserArea(area, 0, 0)) LoadOverlay(nullptr, 1, 1);
  for (const MapRecord& r : maps)
    if (r.area > 0 && SwitchUserArea(r.area, 0, 0)) LoadOverlay(r.folder.c_str(), r.layout, 1);
  SwitchUserArea(maps_start_area, 0, 0);
  change.Commit();
  // Each load titled the window with its own area; the device ends in this one.
  if (plat::HaveHost()) SetMainWindowTitle();
  wait.Close();
}

namespace {

constexpr const char* SET_FOLDER = "VOC\\Default\\";

// The folder must bring its own closing backslash. "VOC\Default\" + "COMPACC\" + "IBMKBRD1" +
// ".xfr" is 12 + 8 + 8 + 4 = 32 characters. An empty result means the path was too long, and
// callers stop on it.
std::string SetPath(const char* folder, const char* name) {
  std::string path = std::string(SET_FOLDER) + folder + name + ".xfr";
  if (path.size() >= SET_PATH_MAX) {
    ProgramError("strlen(source) < sizeof(source)", __FILE__, __LINE__);
    return "";
  }
  return path;
}

}  // namespace

int LoadMajorPage(const char* folder, const char* name, int page) {
  std::string path = SetPath(folder, name);
  if (path.empty()) return 0;
  int r = LoadMajorFile(path.c_str(), page, 1);
  // When the loaded page is the current one it is selected again, whatever the result of the load.
  if (page == status.page()) SelectPage(page);
  return r > 0 ? 1 : 0;
}

int LoadMajorActivity(const char* folder, const char* name, int id) {
  std::string path = SetPath(folder, name);
  if (path.empty()) return 0;
  int r = LoadMajorFile(path.c_str(), id, 0);
  // The selection goes back to the first activity, or to -1 when there are none, since an old
  // position may not fit the list after the load.
  act_sel_first = NumberOfActivities() ? 0 : -1;
  return r > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The key sets.

namespace {

struct KeySet {
  int text;  // the menu key's device text
  const char* folder;
  // Names without a path or ending. They end at the first null or after seven; page i of the list
  // goes to number first_page + i.
  const char* pages[7];
  int first_page;
  const char* activity;
  int activity_id;
};
// In the order of the menu keys, not of the text numbers: 359 stands before 358. The page ranges
// do not overlap, so sets can be loaded side by side: four pages from 3063 end at 3066 and the
// next set begins at 3067.
constexpr KeySet kAccessSets[9] = {
    {351, "COMPACC\\", {"8LOCCOMP"}, 3060, nullptr, 0},
    {352, "COMPACC\\", {"IBMWP"}, 3061, nullptr, 0},
    {353, "COMPACC\\", {"MACWP"}, 3062, nullptr, 0},
    {354, "COMPACC\\", {"IBMKBRD1", "IBMKBRD2", "IBMMOUSE", "IBMMENU"}, 3063, "IBM", 3060},
    {355, "COMPACC\\", {"NTBKKB1", "NTBKKB2", "NTBKMOUS", "NTBKMENU"}, 3067, "NTBK", 3061},
    {356, "COMPACC\\", {"PWBKKB1", "PWBKKB2", "PWBKMOUS", "PWBKMENU"}, 3071, "PWBK", 3062},
    {357, "COMPACC\\", {"PST17KB1", "PST17KB2", "PST17MOU", "PST17MEN"}, 3075, "PST17", 3063},
    {359, "COMPACC\\", {"PRE13KB1", "PRE13KB2", "PRE13MOU", "PRE13MEN"}, 3079, "PRE13", 3064},
    {358, "COMPACC\\", {"PST13KB1", "PST13KB2", "PST13MOU", "PST13MEN"}, 3083, "PST13", 3065},
};
// Fills all seven page slots, 3050 to 3056, so no null ends the list.
constexpr KeySet kRemoteSet = {366,  "EC\\",    {"TV", "VCR", "CD", "TUNER", "TAPEDECK", "EZPHONE", "X10"},
                               3050, "REMOTES", 3050};

// Loads every file of a set; says "have been loaded" only when all loaded.
// Otherwise one box names the files that are missing (a damaged one has had
// its own box) and says whether anything of the set was loaded.
int LoadKeySet(const KeySet& set, int loadedText) {
  std::vector<std::string> missing, failed;
  int loaded = 0;
  auto load = [&](const char* name, bool page, int number) {
    std::string path = SetPath(set.folder, name);
    if (path.empty()) return;
    // Looking for the file first keeps a missing file apart from one that is there but fails to
    // load; the two are told in different words. missing holds bare file names, failed holds whole
    // paths.
    if (!plat::FileExists(path)) {
      missing.push_back(std::string(name) + ".xfr");
      return;
    }
    if (page ? LoadMajorPage(set.folder, name, number) : LoadMajorActivity(set.folder, name, number))
      loaded++;
    else
      failed.push_back(path);
  };
  // The bound is tested before the name, because a full list of seven has no null to stop at.
  for (int i = 0; i < 7 && set.pages[i]; i++) load(set.pages[i], true, set.first_page + i);
  if (set.activity) load(set.activity, false, set.activity_id);
  // Done once after the last file, and also when some failed, since the others have changed pages
  // or activities.
  RebuildActivityRowTable();
  FlushKeyPictureCache();
  if (missing.empty() && failed.empty()) {
    ShowMessageBox(MSGBOX_OK, prompts[loadedText]);
    return 1;
  }
  std::string folder = std::string(SET_FOLDER) + set.folder;
  folder.pop_back();  // its closing backslash
  std::string tail = loaded ? "The rest of the set is loaded." : "Nothing of the set is loaded.";
  if (!failed.empty()) {
    // Beside missing files the folder is named already.
    std::string first = missing.empty() ? failed[0] : failed[0].substr(failed[0].rfind('\\') + 1);
    // With three failed files and none missing the text is the path of the first, "could not be
    // loaded (and 2 more)" and then the sentence about the rest of the set.
    tail = first + " could not be loaded" +
           (failed.size() > 1 ? " (and " + std::to_string(failed.size() - 1) + " more)" : "") + ". " + tail;
  }
  std::string text = tail;
  // Text that is only about failed files stays as it is; missing files are put in front of it,
  // with the folder named once.
  if (missing.size() == 1)
    text = FitListInBox("", {folder + "\\" + missing[0]}, " is missing. " + tail);
  else if (!missing.empty())
    text = FitListInBox("These files of " + folder + " are missing: ", missing, ". " + tail);
  ShowMessageBox(MSGBOX_OK, text.c_str());
  return 0;
}

int AccessSetItem(int event, int key) {
  if (event != MI_SELECT) return 1;
  // The high four bits of a key are its row, the low four its column. Key 0x20 is set 2; key 0x13,
  // in the second column, is 5 + 1 = 6. This must stay the reverse of the key formula in
  // AccessItems.
  int index = (key & 15) == 0 ? (key >> 4) : 5 + (key >> 4);
  if (index >= 0 && index < 9) LoadKeySet(kAccessSets[index], TEXT_ACCESS_LOADED);
  Line(0, prompts[TEXT_ACCESS_MENU]);
  RedrawMenu();
  return 1;
}

constexpr std::array<MenuItemSTRUCT, 12> AccessItems() {
  std::array<MenuItemSTRUCT, 12> items{};
  for (int i = 0; i < 9; i++) {
    // Sets 0 to 4 go down column 0, sets 5 to 8 down column 3: i = 6 gives row 1, column 3, key
    // 0x13.
    uint8_t key = static_cast<uint8_t>(i < 5 ? (i << 4) : ((i - 5) << 4 | 3));
    items[i] = {AccessSetItem, -1, 1, key, TEXT_KEY_TYPE, kAccessSets[i].text, -1, 0, 0};
  }
  items[9] = {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0};
  items[10] = {CancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0};
  items[11] = {OkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0};
  return items;
}
constexpr auto kAccessItems = AccessItems();
const MenuSTRUCT access_menu = {HELP_ACCESS, kAccessItems.data()};

// ---------------------------------------------------------------------------
// The overlay chooser.

struct BlankChoice {
  int text;
  int layout;
};
// These are choices 0 to 4 of the chooser. The layouts must agree with LayoutOfKeyCount, as 84
// keys with 5.
constexpr BlankChoice kBlanks[NUM_BLANKS] = {
    {TEXT_BLANK_84, 5}, {TEXT_BLANK_45, 1}, {TEXT_BLANK_15, 3}, {TEXT_BLANK_8, 2}, {TEXT_BLANK_4, 4}};

// The choice shown on the first key: 0, or a multiple of 14 after paging.
int chooser_first = 0;

int ChoiceCount() { return NUM_BLANKS + maps_buttons; }
// Columns 0, 3 and 6 divide to 0, 1 and 2, each worth five choices. Key 0x23 on the second page is
// 2 + 14 + 5 = 21.
int ChoiceOfKey(int key) { return (key >> 4) + chooser_first + ((key & 15) / 3) * 5; }
// With 25 choices the first page shows 14 and the second 11.
int ChooserKeysShown() { return std::clamp(ChoiceCount() - chooser_first, 0, static_cast<int>(CHOOSER_KEYS)); }
bool bPagedChooser() { return ChoiceCount() > CHOOSER_KEYS; }

// The text belongs to prompts or to maps, so the caller must not keep it beyond a new LoadMapsDef.
// A choice past the end gives an empty label.
const char* ChoiceText(int choice) {
  if (choice < NUM_BLANKS) return prompts[kBlanks[choice].text];
  const MapRecord* r = MapButton(choice - NUM_BLANKS);
  return r ? r->label.c_str() : "";
}

int ChoiceItem(int event, int key) {
  int choice = ChoiceOfKey(key);
  if (event == MI_DRAW) {
    DrawKeyText(key, TEXT_KEY_TYPE, ChoiceText(choice), 1, COLOR_WHITE, 0);
    return 1;
  }
  if (event != MI_SELECT || choice >= ChoiceCount()) return 1;
  int done = 0;
  if (choice < NUM_BLANKS) {
    done = LoadOverlay(nullptr, kBlanks[choice].layout, 0);
  } else {
    const MapRecord* r = MapButton(choice - NUM_BLANKS);
    if (DEV_ASSERT_AS(choice - NUM_BLANKS < MAX_MAPS, "i < MAX_MAPS") && r)
      done = LoadOverlay(r->folder.c_str(), r->layout, 0);
  }
  // A load that was refused or declined leaves the chooser open for another choice.
  if (done)
    menu_running = 0;
  else
    RedrawMenu();
  return 1;
}

int ChooserMoreItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // With 25 choices the pages start at 0 and 14; the next step, 28, is past the end and goes back
  // to 0.
  chooser_first += CHOOSER_KEYS;
  if (chooser_first >= ChoiceCount()) chooser_first = 0;
  // The three fixed items stand first in the table, so a smaller count cuts off only choice keys
  // at its end.
  menuitems = 3 + ChooserKeysShown();
  RedrawMenu();
  return 1;
}

// The keys in choice order: column 0 rows 0-4, column 3 rows 0-4, column 6 rows 0-3.
constexpr uint8_t ChooserKey(int i) {
  // The reverse of ChoiceOfKey on the first page: i = 12 gives row 2, column 6, key 0x26, and that
  // key gives 2 + 2 * 5 = 12 again.
  return static_cast<uint8_t>(i < 5 ? (i << 4) : i < 10 ? ((i - 5) << 4 | 3) : ((i - 10) << 4 | 6));
}
template <bool Paged>
constexpr std::array<MenuItemSTRUCT, 3 + CHOOSER_KEYS> ChooserItems() {
  // The paged form gives up the OK key to make room for the key that turns the page.
  std::array<MenuItemSTRUCT, 3 + CHOOSER_KEYS> items{};
  if (Paged) {
    items[0] = {ChooserMoreItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_MORE_ITEMS, -1, 0, 0};
    items[1] = {CancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0};
    items[2] = {HelpItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_HELP, -1, 0, 0};
  } else {
    items[0] = {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, -1, 0, 0};
    items[1] = {CancelItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, -1, 0, 0};
    items[2] = {OkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0};
  }
  for (int i = 0; i < CHOOSER_KEYS; i++) items[3 + i] = {ChoiceItem, -1, 1, ChooserKey(i), TEXT_KEY_TYPE, -1, -1, 0, 0};
  return items;
}
constexpr auto kChooserItems = ChooserItems<false>();
constexpr auto kPagedChooserItems = ChooserItems<true>();
const MenuSTRUCT chooser_menu = {HELP_OVERLAY, kChooserItems.data()};
const MenuSTRUCT paged_chooser_menu = {HELP_OVERLAY, kPagedChooserItems.data()};

// A completed load ends the overlay menu too.
int overlay_loaded = 0;

void RunOverlayChooser() {
  Line(0, prompts[TEXT_CHOOSE_OVERLAY]);
  chooser_first = 0;
  // voc_changed is cleared so that after the menu it tells of this run alone, then joined with its
  // old value. If it was 1 and the user cancels, overlay_loaded is 0 and voc_changed is still 1.
  int before = voc_changed;
  voc_changed = 0;
  RunChooserMenu(bPagedChooser() ? &paged_chooser_menu : &chooser_menu, 3 + ChooserKeysShown());
  overlay_loaded = voc_changed;
  voc_changed = voc_changed || before;
}

// ---------------------------------------------------------------------------
// The copy menu.

int CopyMenuItem(int event, int key) {
  if (event != MI_SELECT) return 1;
  // The copy functions may run menus of their own, so the current menu and its item count are put
  // back afterwards and menu_running is set to keep this menu going.
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  switch (key >> 4) {
    case 0: CopyActivities(0); break;
    case 1: CopyActivities(1); break;
    case 2: CopyPages(0); break;
    default: CopyPages(1); break;
  }
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = 1;
  Line(0, prompts[TEXT_COPY_MENU]);
  RedrawMenu();
  return 1;
}

// The row in each key must match the switch in CopyMenuItem: rows 0 and 1 copy activities, 2 and 3
// pages, the selected ones before all.
const MenuItemSTRUCT copy_items[] = {
    {CopyMenuItem, -1, 1, 0x00, TEXT_KEY_TYPE, TEXT_COPY_SELECTED_ACTIVITIES, -1, 0, 0},
    {CopyMenuItem, -1, 1, 0x10, TEXT_KEY_TYPE, TEXT_COPY_ALL_ACTIVITIES, -1, 0, 0},
    {CopyMenuItem, -1, 1, 0x20, TEXT_KEY_TYPE, TEXT_COPY_SELECTED_PAGES, -1, 0, 0},
    {CopyMenuItem, -1, 1, 0x30, TEXT_KEY_TYPE, TEXT_COPY_ALL_PAGES, -1, 0, 0},
    MENU_HELP_OK_CANCEL(CancelItem),
};
const MenuSTRUCT copy_menu = {HELP_COPY, copy_items};

// ---------------------------------------------------------------------------
// The overlay menu.

void ShowOverlayTitle() {
  char name[AREA_NAME_LEN + 1] = {};
  GetAreaName(user_area, name);
  char title[TITLE_MAX + 1];
  // The prompt is itself the format, so its text must take the area number first and the name
  // second.
  int n = std::snprintf(title, sizeof title, prompts[TEXT_OVERLAY_TITLE], user_area, name);
  DEV_ASSERT(n >= 0 && n < static_cast<int>(sizeof title));
  Line(0, title);
  SetLcdCursor(0);
}

// Each sub-action runs with the overlay menu saved around it.
template <typename F>
void SubAction(F f) {
  // menu_running is not put back here, so callers set it themselves to stay in the overlay menu or
  // to leave it. A return inside f leaves only f, and the menu is still restored.
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  f();
  crnt_menu = saved_menu;
  menuitems = saved_items;
}

void AfterSubAction() {
  ShowOverlayTitle();
  RedrawMenu();
}

int SwitchAreaItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction([] {
    if (!bCanSaveChanges()) return;
    int area = ChooseUserArea(TEXT_AREA_TO_SWITCH);
    // No area chosen: nothing is switched, and the overlay menu is drawn again.
    if (area <= 0) return;
    SwitchUserArea(area, 1, 1);
    if (plat::HaveHost()) SetMainWindowTitle();
  });
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int RenameAreaItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction([] {
    if (!bCanSaveChanges()) return;
    int area = ChooseUserArea(TEXT_AREA_TO_RENAME);
    if (area <= 0) return;
    char name[AREA_NAME_LEN + 1] = {};
    GetAreaName(area, name);
    int length = 0;
    // When the edit is not completed the area keeps its old name.
    if (!EditText(AREA_NAME_LEN, name, &length, FUNC_OK, prompts[TEXT_AREA_NAME_PROMPT], nullptr, 0)) return;
    SetAreaName(area, name);
    if (plat::HaveHost()) SetMainWindowTitle();
  });
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int OverlayChooserItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction(RunOverlayChooser);
  // A finished load closes this menu as well; a cancelled chooser brings it back.
  if (overlay_loaded) {
    menu_running = 0;
    return 1;
  }
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int AccessMenuItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction([] {
    Line(0, prompts[TEXT_ACCESS_MENU]);
    RunChooserMenu(&access_menu, static_cast<int>(kAccessItems.size()));
  });
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int RemoteItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The result is not needed here, as LoadKeySet has already told it in a box.
  LoadRemoteControlPages();
  AfterSubAction();
  return 1;
}

bool bUserSpellPage() {
  int p = status.spell_page();
  int layout = 0;
  // A number in the user range is not enough: the page's header must be readable too, so a
  // spelling page that no longer exists does not count.
  return p >= FIRST_USER_PAGE && p < MAX_PAGES && ReadPageHeader(p, &layout, nullptr);
}

int SpellingItem(int event, int key) {
  // Runs for each event, drawing included, so the setting falls back to QWERTY as soon as the
  // user's page is gone.
  if (!bUserSpellPage()) status.set_qwerty_spell(1);
  if (event == MI_SELECT) {
    status.set_qwerty_spell(1);
  } else if (event == MI_ALTERNATE) {
    bool exists = bUserSpellPage();
    // The alternate press has three cases: from QWERTY with a user page it just switches over;
    // with the user page already in use it asks whether to choose another; with none it goes
    // straight to the page list.
    if (status.qwerty_spell() && exists) {
      status.set_qwerty_spell(0);
    } else {
      bool choose = !exists;
      if (exists) {
        std::string text = FitNameInBox(prompts[TEXT_CHANGE_SPELL_PAGE], page_names[status.spell_page()]);
        choose = ShowMessageBox(MSGBOX_YESNO, text.c_str()) == MSGBOX_RESULT_YES;
      }
      if (choose) {
        int page = 0;
        SubAction([&] { page = ChoosePage(TEXT_SPELL_PAGE, 0); });
        // Leaving the list without a page changes neither setting.
        if (page > 0) {
          status.set_spell_page(page);
          status.set_qwerty_spell(0);
        }
      }
      menu_running = 1;
      AfterSubAction();
      // AfterSubAction has redrawn the whole menu, so the value is not drawn a second time below.
      return 1;
    }
  }
  DrawMenuValue(key, prompts[status.qwerty_spell() ? TEXT_QWERTY : TEXT_USER_DEFINED]);
  return 1;
}

int CopyItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction([] {
    Line(0, prompts[TEXT_COPY_MENU]);
    RunChooserMenu(&copy_menu, static_cast<int>(sizeof copy_items / sizeof copy_items[0]));
  });
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int ChangeAllItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction(ChangeAllIconOccurrences);
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int TemplateItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction([] {
    int tmpl = status.act_template();
    char name[LABELLEN + 1] = {};
    // The question names the present template, so it is asked only when that activity still has a
    // label; otherwise the choice opens at once.
    if (tmpl > 0 && ActivityLabel(tmpl, name, sizeof name)) {
      if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_CHANGE_TEMPLATE], name).c_str()) != MSGBOX_RESULT_YES)
        return;
    }
    int id = PickActivity(TEXT_TEMPLATE);
    if (id > 0) status.set_act_template(id);
  });
  menu_running = 1;
  AfterSubAction();
  return 1;
}

int ExpandItem(int event, int) {
  if (event != MI_SELECT) return 1;
  SubAction(ShowExpandMenu);
  menu_running = 1;
  AfterSubAction();
  return 1;
}

const MenuItemSTRUCT overlay_items[] = {
    {SwitchAreaItem, -1, 1, 0x00, TEXT_KEY_TYPE, TEXT_SWITCH_AREA, -1, 0, 0},
    {RenameAreaItem, -1, 1, 0x10, TEXT_KEY_TYPE, TEXT_RENAME_AREA, -1, 0, 0},
    {OverlayChooserItem, -1, 1, 0x20, TEXT_KEY_TYPE, TEXT_OVERLAY_MENU, -1, 0, 0},
    {AccessMenuItem, -1, 1, 0x30, TEXT_KEY_TYPE, TEXT_COMPUTER_ACCESS, -1, 0, 0},
    {RemoteItem, -1, 1, 0x40, TEXT_KEY_TYPE, TEXT_REMOTE, -1, 0, 0},
    {SpellingItem, TEXT_SPELLING_KEYBOARD, 2, 0x03, SM_MENU_KEY, TEXT_USER_DEFINED, TEXT_QWERTY, 0, 0},
    {CopyItem, -1, 1, 0x13, TEXT_KEY_TYPE, TEXT_COPY_MENU, -1, 0, 0},
    {ChangeAllItem, -1, 1, 0x23, TEXT_KEY_TYPE, TEXT_CHANGE_ALL, -1, 0, 0},
    {TemplateItem, -1, 1, 0x33, TEXT_KEY_TYPE, TEXT_SET_TEMPLATE, -1, 0, 0},
    {ExpandItem, -1, 1, 0x43, TEXT_KEY_TYPE, TEXT_EXPAND, -1, 0, 0},
    MENU_HELP_OK_CANCEL(CancelItem),
};
const MenuSTRUCT overlay_menu = {HELP_OVERLAY, overlay_items};

}  // namespace

int LoadRemoteControlPages() { return LoadKeySet(kRemoteSet, TEXT_REMOTE_LOADED); }

void ShowOverlayMenu() {
  ShowOverlayTitle();
  // Clears the 1 that a completed load in an earlier run of this menu leaves behind.
  overlay_loaded = 0;
  RunMenu(&overlay_menu, static_cast<int>(sizeof overlay_items / sizeof overlay_items[0]), 1, 1);
}
