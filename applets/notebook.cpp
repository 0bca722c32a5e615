// Notebooks: named texts of a user area, opened into an editor of their own
// that takes the place of the message window, with the NOTEBOOK MENU, the
// chooser and the commands that open, close, speak, save and print them. The
// read-only attribute of the file is the notebook's lock.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "comm/xfrload.h"
#include "input/textentry.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

namespace {

// The TEXT_ values index prompts[] and also serve as the label numbers in the menu item tables
// below. The chooser's layout depends on NAMES_PER_SCREEN and CHOOSER_FIXED together: 14 wide name
// keys end at key 0x43, which leaves 0x46, 0x47 and 0x48 for the three fixed keys.
enum {
  TEXT_NOTEBOOK_MENU = 277,
  TEXT_MAXIMUM = 278,
  TEXT_NEW = 279,
  TEXT_OPEN = 280,
  TEXT_CLOSE = 281,
  TEXT_RENAME = 282,
  TEXT_DELETE = 283,
  TEXT_SAVE = 284,
  TEXT_PRINT = 285,
  TEXT_LOAD_DISK = 286,
  TEXT_SAVE_DISK = 287,
  TEXT_LOCK = 288,
  TEXT_UNLOCKED = 289,
  TEXT_LOCKED = 290,
  TEXT_NONE_AVAILABLE = 291,
  TEXT_CHANGED = 292,
  TEXT_SELECT_OPEN = 293,
  TEXT_SELECT_RENAME = 294,
  TEXT_SELECT_TRANSFER = 295,
  TEXT_SELECT_DELETE = 296,
  TEXT_SURE_DELETE = 297,
  TEXT_NO_NOTEBOOK = 298,
  TEXT_SPELL_NAME = 299,
  TEXT_REPLACE = 300,
  TEXT_IS_OPEN = 302,
  TEXT_EXISTS = 304,
  TEXT_IS_LOCKED = 305,
  TEXT_COPY = 307,
  TEXT_SELECT_COPY = 308,
  TEXT_SELECT_AREA = 309,
  TEXT_OK = 537,
  TEXT_CANCEL = 538,
  TEXT_MORE = 561,
  TEXT_PREVIOUS = 627,
  TEXT_HIGHLIGHT = 846,
  TEXT_HELP = 914,
  TEXT_NONE = 0,
  NAME_OK_CODE = 45,
  NOTEBOOK_MENU_HELP = 1074,
  CHOOSER_HELP = 1074,
  NAMES_PER_SCREEN = 14,
  CHOOSER_FIXED = 3,
  WIDE_KEY = 9,
};

const char kNameMarks[] = "$\x91^&-_{}~!#()";

// The editor works directly in this buffer; the extra byte keeps room for the NUL that CurrentText
// depends on.
char nb_text[NB_TEXT_SIZE + 1];
char nb_name[NB_NAME_MAX + 1];
// Null means that no notebook is open; the functions below test this before they use nb_name,
// nb_area or nb_saved.
EditSTRUCT* nb_edit = nullptr;
// Set when the file is read-only, or when it was too long to be read whole. SaveText writes
// nothing while it is set.
int nb_locked = 0;
int nb_area = 0;          // the user area the open notebook belongs to
bool nb_doomed = false;   // its file is deleted by a change not yet in
// The text as last read or saved: "changed" is an exact comparison with it.
std::string nb_saved;
// The text the file of words kept aside holds for the open notebook, when it
// holds it.
std::optional<std::string> nb_aside;

// The file of words kept aside: this line, the user area's digit and the
// notebook's name on a line each, then the text.
constexpr char kWordsHeader[] = "TESSARY NOTEBOOK WORDS\n";
// The sum follows the layout: header, digit and newline, name and newline, text. sizeof also
// counts the header's NUL, so the limit lies one byte above the longest image KeepNotebookWords
// can build.
constexpr size_t kWordsFileMax = sizeof kWordsHeader + 2 + NB_NAME_MAX + 1 + NB_TEXT_SIZE;

bool ValidNameChar(uint8_t c) {
  // strchr also finds the terminating NUL of kNameMarks, so a zero byte has to be ruled out first.
  // Backslash, slash, dot and colon are not accepted, which keeps a name inside its folder, and
  // newline is not either, which lets the file of words kept aside end the name with one.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7) || (c && std::strchr(kNameMarks, c));
}

// The copy ends at the first NUL in the editor's buffer. With no notebook open the result is an
// empty string.
std::string CurrentText() { return nb_edit ? std::string(nb_edit->begin, std::strlen(nb_edit->begin)) : ""; }

// Reads the owner's write bit, which is the lock itself, and not whether this process could write
// the file. A file that cannot be examined counts as not writable.
bool IsWritable(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

bool SetLock(const std::string& device_path, bool locked) {
  auto host = plat::ResolvePath(device_path);
  struct stat st;
  if (!host || ::stat(host->c_str(), &st) != 0) return false;
  // Locking clears all three write bits, but unlocking gives back just the owner's, the one
  // IsWritable looks at. A file of mode 0664 becomes 0444 when locked and 0644 when unlocked
  // again.
  mode_t mode = locked ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  return ::chmod(host->c_str(), mode) == 0;
}

// Both paths are taken by value for a reason: NotebookFileName returns one static buffer, and a
// caller passes two of its results in the same call. Each parameter makes its own copy before the
// other path is built. An empty path, the sign of a rejected name, makes the move fail.
bool MoveFile(std::string from, std::string to) {
  auto source = from.empty() ? std::nullopt : plat::ResolvePath(from);
  auto target = to.empty() ? std::nullopt : plat::ResolveForWrite(to);
  return source && target && std::rename(source->c_str(), target->c_str()) == 0;
}

void ShowLines(const char* first, const char* second) {
  SetLcdLine(0, -1, first, 0, 1, 0);
  // Without a second text the second line is not touched and keeps what it showed.
  if (second && *second) SetLcdLine(1, -1, second, 0, 0, 0);
}

// The text of a notebook file, at most NB_TEXT_SIZE bytes; whole is false
// when the file is longer.
bool ReadNotebookFile(const char* name, std::string& text, bool& whole, bool& writable) {
  std::string device = NotebookFileName(name, -1);
  auto host = device.empty() ? std::nullopt : plat::ResolvePath(device);
  FILE* f = host ? std::fopen(host->c_str(), "rb") : nullptr;
  if (!f) return false;
  // The buffer has one byte more than a notebook may hold, so that a longer file shows itself: a
  // file of exactly NB_TEXT_SIZE bytes gives n = NB_TEXT_SIZE and is whole, while one byte more
  // gives NB_TEXT_SIZE + 1, clears whole and is cut by the min below.
  std::vector<char> buf(NB_TEXT_SIZE + 1);
  size_t n = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  whole = n <= NB_TEXT_SIZE;
  n = std::min<size_t>(n, NB_TEXT_SIZE);
  text.assign(buf.data(), n);
  text.resize(std::strlen(text.c_str()));  // a NUL ends the text
  writable = IsWritable(*host);
  return true;
}

bool WriteNotebookFile(const char* name, int area, const std::string& text) {
  std::string device = NotebookFileName(name, area);
  if (device.empty()) {
    // Callers read errno after a false result to tell the user why, so a rejected name must set it
    // too instead of leaving an old value.
    errno = EINVAL;
    return false;
  }
  return plat::WriteFileAtomic(device, text.data(), text.size());
}

// The open notebook closed without its changes: its file is gone.
void DiscardOpenNotebook() {
  // The flag has to be cleared first, because CloseNotebook returns at once while it is set.
  nb_doomed = false;
  CloseNotebookUnsaved();
}

// The words kept aside are the notebook's no longer: saved, or given up.
void DropWordsAside() {
  // nb_aside has a value when the file holds this notebook's words, so an ordinary save does not
  // touch the disk here.
  if (!nb_aside) return;
  nb_aside.reset();
  plat::DeleteDeviceFile(kNotebookWordsFile);
}

// Reads back the image KeepNotebookWords writes. The area digit stands right after the header, its
// newline next, the name from head + 2 up to the following newline, and the rest is text, which
// may hold newlines of its own. The outputs may be partly filled when the result is false.
bool ParseWordsAside(const uint8_t* bytes, size_t size, int& area, std::string& name, std::string& text) {
  const std::string all(reinterpret_cast<const char*>(bytes), size);
  const size_t head = sizeof kWordsHeader - 1;
  // The size test stands before the index on purpose: all[head + 1] is read after it is known to
  // exist.
  if (all.compare(0, head, kWordsHeader) != 0 || all.size() < head + 2 || all[head + 1] != '\n') return false;
  area = all[head] - '0';
  const size_t end = all.find('\n', head + 2);
  if (area < 1 || area > 6 || end == std::string::npos) return false;
  name = all.substr(head + 2, end - head - 2);
  text = all.substr(end + 1);
  // The name becomes part of a path, so it passes the same check as a typed one. A NUL in the text
  // is refused because the editor would end the text there.
  return bValidNotebookName(name.c_str()) && text.size() <= NB_TEXT_SIZE && text.find('\0') == std::string::npos;
}

// Compares byte for byte; a file that is missing or cannot be read does not hold the text.
bool FileHolds(const std::string& device_path, const std::string& text) {
  std::vector<uint8_t> bytes;
  return plat::ReadWholeFile(device_path, bytes) && std::string(bytes.begin(), bytes.end()) == text;
}

// The name of the nth notebook that words recovered from name may take.
std::string RecoveredName(const std::string& name, int n) {
  // The first try adds " unsaved", the second " unsaved 2". The name is shortened to make room:
  // for n = 2 the suffix takes 10 characters, so at most NB_NAME_MAX - 10 of the name remain. The
  // suffix uses just spaces, letters and digits, so the result is still a valid name.
  const std::string suffix = n == 1 ? " unsaved" : " unsaved " + std::to_string(n);
  return name.substr(0, NB_NAME_MAX - suffix.size()) + suffix;
}

// NB_SAVED also covers the cases with nothing to write. NB_DECLINED means the user answered no,
// and NB_NOT_WRITTEN that the write failed and the changes exist only in the editor, or in the
// words kept aside.
enum SaveResult { NB_SAVED, NB_DECLINED, NB_NOT_WRITTEN };

// With force the text is written without a question, even when unchanged. Without it an unchanged
// text returns at once and a changed one is asked about. A locked notebook is not written in
// either case.
SaveResult SaveText(int force) {
  if (!nb_edit) return NB_SAVED;
  std::string text = CurrentText();
  bool changed = text != nb_saved;
  if (!nb_locked) {
    if (!force && !changed) return NB_SAVED;
    if (!force && ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_CHANGED]) != MSGBOX_RESULT_YES) {
      // The file stays as it was, and the words aside are given up with it.
      DropWordsAside();
      return NB_DECLINED;
    }
    if (!WriteNotebookFile(nb_name, nb_area, text)) {
      // The changes stay to be saved: the 3-second save keeps them aside.
      const int error = errno;
      // errno was copied before this point because the beep and the message may change it.
      ErrorBeep(0);
      TellWriteFailure(NotebookFileName(nb_name, nb_area), error, " The notebook's changes are not saved.");
      return NB_NOT_WRITTEN;
    }
  } else if (changed) {
    // A locked notebook is not meant to change, so a difference from the text last read is
    // reported as a program error.
    ProgramError("nb_chksum == chksum", __FILE__, __LINE__);
  }
  // From here the text counts as saved, so the next unforced save has nothing to ask.
  nb_saved = text;
  DropWordsAside();
  return NB_SAVED;
}

// ---------------------------------------------------------------------------
// The chooser.

std::vector<std::string> chooser_names;
// Index of the first name on the screen. Page keeps it a multiple of NAMES_PER_SCREEN, and NameKey
// adds the key's slot to it.
int chooser_first = 0;
int chooser_result = 0;
// The caller's buffer, which must hold NB_NAME_MAX + 1 bytes. ChooseNotebook sets it before the
// menu runs.
char* chooser_out = nullptr;

// The fixed keys come first in the table, so a lower count drops the unused name keys at its end.
// With 20 names the first screen has min(23, 17) = 17 items and the second min(9, 17) = 9.
int ChooserItems() {
  int left = static_cast<int>(chooser_names.size()) - chooser_first;
  return std::min(left + CHOOSER_FIXED, NAMES_PER_SCREEN + CHOOSER_FIXED);
}

void Page(int step) {
  int n = static_cast<int>(chooser_names.size());
  // Up to 14 names fit on one screen, and then there is nowhere to page to.
  if (n < NAMES_PER_SCREEN + 1) return;
  chooser_first += step;
  if (chooser_first >= n) chooser_first = 0;
  // Going back from the first screen wraps to the last. With 30 names the step gives -14, and 29 /
  // 14 * 14 = 28 starts the last screen, which holds two names. Going forward from 28 gives 42 and
  // wraps to 0.
  if (chooser_first < 0) chooser_first = (n - 1) / NAMES_PER_SCREEN * NAMES_PER_SCREEN;
  // The count must be renewed before the redraw, since the last screen may hold fewer names.
  menuitems = ChooserItems();
  DrawMenu(1);
}

int PreviousItem(int event, int) {
  if (event == MI_SELECT) Page(-NAMES_PER_SCREEN);
  return 1;
}
int MoreItem(int event, int) {
  if (event == MI_SELECT) Page(NAMES_PER_SCREEN);
  return 1;
}
int ChooserCancel(int event, int) {
  if (event == MI_SELECT) {
    chooser_result = 0;
    menu_running = 0;
  }
  return 1;
}
int NameKey(int event, int key) {
  // Undoes the key numbering of ChooserMenuItems: key 0x43 gives 4 * 3 + 3 / 3 = 13, the last
  // slot. With chooser_first at 14 that is name 27.
  int slot = (key >> 4) * 3 + (key & 15) / 3;
  int index = chooser_first + slot;
  // A key beyond the end of the list neither draws nor selects anything.
  if (index >= static_cast<int>(chooser_names.size())) return 1;
  if (event == MI_DRAW) DrawKeyText(key, WIDE_KEY, chooser_names[static_cast<size_t>(index)].c_str(), 1, COLOR_WHITE, 0);
  if (event == MI_SELECT) {
    std::snprintf(chooser_out, NB_NAME_MAX + 1, "%s", chooser_names[static_cast<size_t>(index)].c_str());
    chooser_result = 1;
    menu_running = 0;
  }
  return 1;
}

// Builds the table at compile time. The order matters: ChooserItems shortens the table from its
// end, so the three fixed keys have to stand in front of the names.
constexpr std::array<MenuItemSTRUCT, NAMES_PER_SCREEN + CHOOSER_FIXED> ChooserMenuItems() {
  std::array<MenuItemSTRUCT, NAMES_PER_SCREEN + CHOOSER_FIXED> items{};
  items[0] = {PreviousItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_PREVIOUS, 0, 0, 0};
  items[1] = {MoreItem, -1, 1, 0x47, SM_MENU_KEY, TEXT_MORE, 0, 0, 0};
  items[2] = {ChooserCancel, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, 0, 0, 0};
  for (int i = 0; i < NAMES_PER_SCREEN; i++) {
    // Three names to a row, three key columns each: i = 4 gives 0x13 and i = 13 gives 0x43.
    // NameKey relies on this numbering.
    uint8_t key = static_cast<uint8_t>((i / 3) << 4 | (i % 3) * 3);
    items[static_cast<size_t>(CHOOSER_FIXED + i)] = {NameKey, -1, 1, key, WIDE_KEY, TEXT_NONE, 0, 0, 0};
  }
  return items;
}
constexpr std::array<MenuItemSTRUCT, NAMES_PER_SCREEN + CHOOSER_FIXED> kChooserItems = ChooserMenuItems();
const MenuSTRUCT chooser_menu = {CHOOSER_HELP, kChooserItems.data()};

// ---------------------------------------------------------------------------
// The NOTEBOOK MENU.

int nb_menu_result = 0;

// The TEXT_IS_OPEN prompt is itself the format string and takes the notebook's name as its one
// argument. Menu items call this again after a box or chooser, which may have put other text on
// the message lines.
void MenuLines() {
  char second[64];
  if (nb_edit) std::snprintf(second, sizeof second, prompts[TEXT_IS_OPEN], nb_name);
  else std::snprintf(second, sizeof second, "%s", prompts[TEXT_NO_NOTEBOOK]);
  ShowLines(prompts[TEXT_NOTEBOOK_MENU], second);
}

bool Exists(const char* name) {
  std::string d = NotebookFileName(name, -1);
  return !d.empty() && plat::FileExists(d);
}

bool Locked(const char* name) {
  std::string d = NotebookFileName(name, -1);
  auto host = d.empty() ? std::nullopt : plat::ResolvePath(d);
  // The existence test is needed because IsWritable is also false for a missing file, which would
  // otherwise look locked.
  return host && plat::FileExists(d) && !IsWritable(*host);
}

void NoNotebook() {
  ErrorBeep(0);
  ShowMessageBox(MSGBOX_OK, prompts[TEXT_NO_NOTEBOOK]);
}

int NewItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The open notebook is closed before the limit and the name are checked, with the question about
  // its changes. Giving up at the name afterwards therefore leaves no notebook open.
  CloseNotebook();
  if (ListNotebooks(1, 0) >= NB_MAX_COUNT) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAXIMUM]);
    RedrawMenu();
    return 1;
  }
  char name[NB_NAME_MAX + 1] = "";
  if (!EnterNotebookName(name, NB_NAME_MAX, prompts[TEXT_SPELL_NAME])) {
    RedrawMenu();
    MenuLines();
    return 1;
  }
  if (Exists(name)) {
    if (ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_REPLACE]) != MSGBOX_RESULT_YES) {
      RedrawMenu();
      MenuLines();
      return 1;
    }
    // The path is copied because NotebookFileName reuses its buffer. The old notebook may be
    // locked, so its lock is removed before the deletion.
    std::string d = NotebookFileName(name, -1);
    SetLock(d, false);
    plat::DeleteDeviceFile(d);
  }
  // The new notebook begins as an empty file and then goes through OpenNotebook like an existing
  // one, which sets up the editor and the saved text in one place.
  if (!WriteNotebookFile(name, -1, "")) {
    const int error = errno;
    ErrorBeep(0);
    TellWriteFailure(NotebookFileName(name, -1), error, " The notebook was not made.");
    RedrawMenu();
    return 1;
  }
  OpenNotebook(name);
  menu_running = 0;
  return 1;
}

int OpenItem(int event, int) {
  if (event != MI_SELECT) return 1;
  CloseNotebook();
  char name[NB_NAME_MAX + 1];
  // The menu ends just when a name was chosen and its file opened; a cancel or an unreadable file
  // returns to the menu.
  if (ChooseNotebook(name, prompts[TEXT_SELECT_OPEN], nullptr) && OpenNotebook(name)) {
    menu_running = 0;
    return 1;
  }
  RedrawMenu();
  MenuLines();
  return 1;
}

int CloseItem(int event, int) {
  if (event != MI_SELECT) return 1;
  if (!nb_edit) NoNotebook();
  else CloseNotebook();
  RedrawMenu();
  MenuLines();
  return 1;
}

int RenameItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char old_name[NB_NAME_MAX + 1];
  if (ChooseNotebook(old_name, prompts[TEXT_SELECT_RENAME], nullptr)) {
    if (Locked(old_name)) {
      ErrorBeep(0);
      ShowMessageBox(MSGBOX_OK, prompts[TEXT_IS_LOCKED]);
    } else {
      char name[NB_NAME_MAX + 1];
      // The entry starts with the old name so that it can be edited. A name already taken goes
      // round the loop again with the text as typed, and an unchanged name ends it without a move.
      std::snprintf(name, sizeof name, "%s", old_name);
      while (EnterNotebookName(name, NB_NAME_MAX, prompts[TEXT_SPELL_NAME])) {
        if (std::strcmp(name, old_name) == 0) break;
        if (Exists(name)) {
          ErrorBeep(0);
          ShowMessageBox(MSGBOX_OK, prompts[TEXT_EXISTS]);
          continue;
        }
        // An open notebook is written under its old name first, so that the moved file carries the
        // current text.
        if (nb_edit && std::strcmp(nb_name, old_name) == 0) SaveNotebook(1);
        // nb_name follows after a successful move, because later saves build their path from it.
        // After a failed move it must still name the old file.
        if (MoveFile(NotebookFileName(old_name, -1), NotebookFileName(name, -1)) && nb_edit &&
            std::strcmp(nb_name, old_name) == 0)
          std::snprintf(nb_name, sizeof nb_name, "%s", name);
        break;
      }
    }
  }
  RedrawMenu();
  MenuLines();
  return 1;
}

int DeleteItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char name[NB_NAME_MAX + 1];
  if (ChooseNotebook(name, prompts[TEXT_SELECT_DELETE], nullptr)) {
    if (Locked(name)) {
      ErrorBeep(0);
      ShowMessageBox(MSGBOX_OK, prompts[TEXT_IS_LOCKED]);
    } else {
      if (ShowMessageBox(MSGBOX_YESNO, FitNameInBox(prompts[TEXT_SURE_DELETE], name).c_str()) == MSGBOX_RESULT_YES) {
        // Closing comes before the deletion and skips the save question; a save afterwards would
        // create the file again.
        if (nb_edit && std::strcmp(nb_name, name) == 0) CloseNotebookUnsaved();
        plat::DeleteDeviceFile(NotebookFileName(name, -1));
      }
    }
  }
  RedrawMenu();
  MenuLines();
  return 1;
}

int SaveItem(int event, int) {
  if (event != MI_SELECT) return 1;
  if (!nb_edit) NoNotebook();
  else SaveNotebook(1);
  RedrawMenu();
  MenuLines();
  return 1;
}

int PrintItem(int event, int) {
  if (event != MI_SELECT) return 1;
  PrintNotebook();
  RedrawMenu();
  MenuLines();
  return 1;
}

int LoadDiskItem(int event, int) {
  if (event != MI_SELECT) return 1;
  // The limit is checked before the transfer starts, since a loaded notebook would add to the
  // area.
  if (ListNotebooks(1, 0) >= NB_MAX_COUNT) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAXIMUM]);
  } else {
    LoadNotebookFromDisk();
  }
  RedrawMenu();
  MenuLines();
  return 1;
}

int SaveDiskItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char name[NB_NAME_MAX + 1];
  if (ChooseNotebook(name, prompts[TEXT_SELECT_TRANSFER], nullptr)) SaveNotebookToDisk(name);
  RedrawMenu();
  MenuLines();
  return 1;
}

// The item has two states: MI_SELECT locks and MI_ALTERNATE unlocks. Other events, or no open
// notebook, fall through to drawing the current state. nb_locked changes after the file's mode
// did, so the two agree when the mode cannot be set.
int LockItem(int event, int key) {
  if (nb_edit && event == MI_SELECT && !nb_locked) {
    // The text has to be written before the lock is set, as SaveText writes nothing for a locked
    // notebook.
    SaveNotebook(1);
    if (SetLock(NotebookFileName(nb_name, nb_area), true)) nb_locked = 1;
  } else if (nb_edit && event == MI_ALTERNATE && nb_locked) {
    if (SetLock(NotebookFileName(nb_name, nb_area), false)) nb_locked = 0;
  }
  DrawMenuValue(key, prompts[nb_edit && nb_locked ? TEXT_LOCKED : TEXT_UNLOCKED]);
  return 1;
}

int HighlightItem(int event, int) {
  if (event != MI_SELECT) return 1;
  int colour = status.highlight_color();
  ChooseHighlightColor(crnt_menu, &colour, nullptr);
  status.set_highlight_color(colour);
  ApplyHighlightColor();
  RedrawMenu();
  return 1;
}

int CopyItem(int event, int) {
  if (event != MI_SELECT) return 1;
  char name[NB_NAME_MAX + 1];
  if (ChooseNotebook(name, prompts[TEXT_SELECT_COPY], nullptr)) {
    int area = ChooseUserArea(TEXT_SELECT_AREA);
    if (area >= 1 && area <= 6) {
      // The copy is made from the file, so an open notebook's current text must reach it first.
      if (nb_edit && std::strcmp(nb_name, name) == 0) SaveNotebook(1);
      if (ListNotebooks(1, area) >= NB_MAX_COUNT) {
        ErrorBeep(0);
        ShowMessageBox(MSGBOX_OK, prompts[TEXT_MAXIMUM]);
      } else {
        char target[NB_NAME_MAX + 1];
        std::snprintf(target, sizeof target, "%s", name);
        // In the same area the copy needs another name, so one is asked for at once. In another
        // area the old name is tried first, and a name is asked for when the user declines to
        // replace a notebook there.
        bool ask = area == user_area, go = true;
        for (;;) {
          if (ask && !(go = EnterNotebookName(target, NB_NAME_MAX, prompts[TEXT_SPELL_NAME]))) break;
          // Kept as a string of its own, because the path of the source is built in the same
          // static buffer further down.
          std::string to = NotebookFileName(target, area);
          if (area == user_area && std::strcmp(target, name) == 0) {  // the same file
            ask = true;
            continue;
          }
          if (plat::FileExists(to) && ShowMessageBox(MSGBOX_YESNO, prompts[TEXT_REPLACE]) != MSGBOX_RESULT_YES) {
            ask = true;
            continue;
          }
          // The copy is written whole and then takes the old one's place: a
          // copy that cannot be written leaves the old notebook as it was.
          std::vector<uint8_t> bytes;
          // (A source that cannot be read is told as the copy's failure.)
          if (!plat::ReadWholeFile(NotebookFileName(name, -1), bytes) ||
              !plat::WriteFileAtomic(to, bytes.data(), bytes.size())) {
            const int error = errno;
            ErrorBeep(0);
            TellWriteFailure(to, error, " The notebook was not copied.");
          }
          break;
        }
      }
    }
  }
  RedrawMenu();
  MenuLines();
  return 1;
}

int NotebookOk(int event, int key) {
  // The message lines are refreshed when this item is drawn, so a redraw of the menu brings them
  // back as well.
  if (event == MI_DRAW) MenuLines();
  if (event == MI_SELECT) nb_menu_result = 1;
  return OkItem(event, key);
}

int NotebookCancel(int event, int) {
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

// LockItem is the one entry with two texts, unlocked and locked, matching its select and alternate
// events.
const MenuItemSTRUCT kNotebookItems[] = {
    {NewItem, -1, 1, 0x00, WIDE_KEY, TEXT_NEW, 0, 0, 0},
    {OpenItem, -1, 1, 0x10, WIDE_KEY, TEXT_OPEN, 0, 0, 0},
    {CloseItem, -1, 1, 0x20, WIDE_KEY, TEXT_CLOSE, 0, 0, 0},
    {RenameItem, -1, 1, 0x30, WIDE_KEY, TEXT_RENAME, 0, 0, 0},
    {DeleteItem, -1, 1, 0x40, WIDE_KEY, TEXT_DELETE, 0, 0, 0},
    {SaveItem, -1, 1, 0x03, WIDE_KEY, TEXT_SAVE, 0, 0, 0},
    {PrintItem, -1, 1, 0x13, WIDE_KEY, TEXT_PRINT, 0, 0, 0},
    {LoadDiskItem, -1, 1, 0x23, WIDE_KEY, TEXT_LOAD_DISK, 0, 0, 0},
    {SaveDiskItem, -1, 1, 0x33, WIDE_KEY, TEXT_SAVE_DISK, 0, 0, 0},
    {LockItem, TEXT_LOCK, 2, 0x43, SM_MENU_KEY, TEXT_UNLOCKED, TEXT_LOCKED, 0, 0},
    {HighlightItem, -1, 1, 0x06, WIDE_KEY, TEXT_HIGHLIGHT, 0, 0, 0},
    {CopyItem, -1, 1, 0x16, WIDE_KEY, TEXT_COPY, 0, 0, 0},
    {HelpItem, -1, 1, 0x46, SM_MENU_KEY, TEXT_HELP, 0, 0, 0},
    {NotebookCancel, -1, 1, 0x47, SM_MENU_KEY, TEXT_CANCEL, 0, 0, 0},
    {NotebookOk, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, 0, 0, 0},
};
const MenuSTRUCT notebook_menu = {NOTEBOOK_MENU_HELP, kNotebookItems};

}  // namespace

// ---------------------------------------------------------------------------

int bValidNotebookName(const char* name) {
  // Accepts 1 to NB_NAME_MAX characters that each pass ValidNameChar. NotebookFileName builds no
  // path for a name refused here.
  if (!name) return 0;
  size_t n = std::strlen(name);
  if (n < 1 || n > NB_NAME_MAX) return 0;
  for (size_t i = 0; i < n; i++)
    if (!ValidNameChar(static_cast<uint8_t>(name[i]))) return 0;
  return 1;
}

const char* NotebookFileName(const char* name, int area) {
  // One static buffer serves all calls, so a result lasts until the next call. Code that needs two
  // paths, or needs one for longer, copies it into a std::string.
  static char path[96];
  path[0] = 0;
  if (!bValidNotebookName(name)) return path;  // a name that would leave its folder is no name
  int n = std::snprintf(path, sizeof path, "Notebooks\\%d\\%s.txt", area < 1 ? user_area : area, name);
  // snprintf returns the full length, and the limit of 80 is tighter than the buffer. With a
  // one-digit area the folder takes 12 characters and ".txt" 4, so a 63-character name gives 79
  // and passes, while 64 gives 80 and yields an empty path.
  if (n >= 80) {
    ProgramError("strlen(fname) < sizeof(fname)", __FILE__, __LINE__);
    path[0] = 0;
  }
  return path;
}

// Needs the notebook's editor to be the current one too, unlike the plain nb_edit tests elsewhere.
int NotebookIsOpen() { return nb_edit && crnt_edit == nb_edit; }
int NotebookIsLocked() { return NotebookIsOpen() && nb_locked; }
const char* OpenNotebookName() { return nb_edit ? nb_name : nullptr; }

int OpenNotebook(const char* name) {
  std::string text;
  bool whole = true, writable = true;
  // The file is read before anything is closed, so a failed read leaves the open notebook as it
  // is. An editor still open after this is closed without saving, which is why callers run
  // CloseNotebook first.
  if (!ReadNotebookFile(name, text, whole, writable)) return 0;
  if (nb_edit) {
    EditorClose(nb_edit);
    nb_edit = nullptr;
  }
  // Clearing the whole buffer puts a NUL after the text; the last byte stays zero even when the
  // text fills NB_TEXT_SIZE.
  std::memset(nb_text, 0, sizeof nb_text);
  std::memcpy(nb_text, text.data(), text.size());
  nb_edit = EditorOpen(nb_text, NB_TEXT_SIZE + 1, EDIT_MODE_EXISTING, status.small_text() ? 3 : 1, 0);
  if (!nb_edit) return 0;
  std::snprintf(nb_name, sizeof nb_name, "%s", name);
  nb_area = user_area;
  nb_doomed = false;
  nb_locked = writable ? 0 : 1;
  if (!whole) {
    // Saving would cut off the rest of the file: it is shown read-only.
    nb_locked = 1;
    ShowMessageBox(MSGBOX_OK,
                   "This notebook is longer than 30,000 characters.\nIt opens read-only so that none of it is lost.");
  }
  nb_saved = text;
  // Just the record in memory is cleared. A file of words that CloseNotebook left after a failed
  // save stays on the disk.
  nb_aside.reset();
  crnt_edit = nb_edit;
  RedrawEditor(nb_edit);
  CancelTemporaryPage();
  return 1;
}

// 0 means that the user declined. A failed write also returns 1, after SaveText has told the user
// about it.
int SaveNotebook(int force) { return SaveText(force) == NB_DECLINED ? 0 : 1; }

// A locked notebook is not saved, and one whose file a change is deleting has nowhere to be saved
// to.
bool bNotebookUnsaved() { return nb_edit && !nb_locked && !nb_doomed && CurrentText() != nb_saved; }

// Saves without a question or a message box of its own. When the write fails, the failure is
// noted, the words are put aside and 0 is returned. With nothing unsaved, KeepNotebookWords still
// runs to remove words aside that are out of date.
int SaveOpenNotebook() {
  if (!bNotebookUnsaved()) return KeepNotebookWords();
  std::string text = CurrentText();
  if (!WriteNotebookFile(nb_name, nb_area, text)) {
    NoteWriteFailure(NotebookFileName(nb_name, nb_area), errno);
    KeepNotebookWords();
    return 0;
  }
  nb_saved = text;
  DropWordsAside();
  return 1;
}

bool bNotebookWordsToKeep() {
  if (!nb_edit || nb_locked || nb_doomed) return false;
  std::string text = CurrentText();
  // When the text equals the saved one, there is work only if words are still aside and must go.
  // Otherwise there is work if the words aside differ, and an empty nb_aside differs from any
  // text, even an empty one.
  return text == nb_saved ? nb_aside.has_value() : nb_aside != text;
}

int KeepNotebookWords() {
  if (!bNotebookWordsToKeep()) return 1;
  std::string text = CurrentText();
  // The text was edited back to what the file holds, so the words aside have no more use.
  if (text == nb_saved) {
    DropWordsAside();
    return 1;
  }
  // This layout must stay in step with ParseWordsAside and kWordsFileMax.
  const std::string image = kWordsHeader + std::to_string(nb_area) + "\n" + nb_name + "\n" + text;
  if (!plat::WriteFileAtomic(kNotebookWordsFile, image.data(), image.size())) {
    NoteWriteFailure(kNotebookWordsFile, errno);
    return 0;
  }
  // Set after the write succeeded, so that a failed one is tried again at the next call.
  nb_aside = text;
  return 1;
}

void RecoverNotebookWords() {
  if (!plat::FileExists(kNotebookWordsFile)) return;
  std::vector<uint8_t> bytes(kWordsFileMax + 1);
  size_t size = 0;
  if (!plat::ReadFileInto(kNotebookWordsFile, bytes.data(), bytes.size() - 1, &size)) {
    ReportFileTrouble(kNotebookWordsFile, FILE_UNREADABLE, "The words in it are not recovered", false, errno);
    return;
  }
  int area = 0;
  std::string name, text;
  if (size > kWordsFileMax || !ParseWordsAside(bytes.data(), size, area, name, text)) {
    ReportFileTrouble(kNotebookWordsFile, FILE_DAMAGED, "The words in it are not recovered", true);
    return;
  }
  // Saved after all, by a save that the crash kept from removing them.
  if (FileHolds(NotebookFileName(name.c_str(), area), text)) {
    plat::DeleteDeviceFile(kNotebookWordsFile);
    return;
  }
  const std::string said = "The words last said into the notebook \"" + name + "\"" +
                           (area == user_area ? "" : " of user area " + std::to_string(area)) + " were not saved";
  const std::string stay = " They stay aside for the next start.";
  std::string kept;
  // Looks for a free name: if "List unsaved" exists with other text, "List unsaved 2" is next. A
  // candidate that already holds these words is taken as it is. If all names are in use, kept
  // stays empty and the words remain aside.
  for (int n = 1; n <= NB_MAX_COUNT && kept.empty(); n++) {
    const std::string candidate = RecoveredName(name, n);
    const std::string path = NotebookFileName(candidate.c_str(), area);
    if (plat::FileExists(path)) {
      if (FileHolds(path, text)) kept = candidate;  // recovered by a start that was cut short
      continue;
    }
    // The limit is tested when a new file is really needed, so an earlier recovered copy is still
    // found in a full area.
    if (ListNotebooks(1, area) >= NB_MAX_COUNT) {
      ReportFileNote(said + ", and the area holds as many notebooks as it can." + stay);
      return;
    }
    if (!WriteNotebookFile(candidate.c_str(), area, text)) {
      ReportFileNote("Could not write " + path + ": " + std::strerror(errno) + ". " + said + "." + stay);
      return;
    }
    kept = candidate;
  }
  if (kept.empty()) return;
  // The words aside are deleted after the copy exists. A stop between the two steps loses nothing,
  // as the next start finds the same text under the candidate's name.
  plat::DeleteDeviceFile(kNotebookWordsFile);
  ReportFileNote(said + ". They are kept in the notebook \"" + kept + "\".");
}

// Carries out or cancels what DeleteAreaNotebooks postponed; without a postponed deletion it does
// nothing.
void SettleDeletedNotebook(bool deleted) {
  if (!nb_doomed) return;
  if (deleted)
    DiscardOpenNotebook();
  else
    nb_doomed = false;
}

int CloseNotebook() {
  // One whose file a change deletes stays open until the change ends.
  if (!nb_edit || nb_doomed) return 0;
  // Words that could not be saved wait aside for the next start.
  if (SaveText(0) == NB_NOT_WRITTEN)
    KeepNotebookWords();
  else
    DropWordsAside();
  // Forgets the record but not the file: after a failed save the file must survive, and in the
  // other cases DropWordsAside has already removed it.
  nb_aside.reset();
  EditorClose(nb_edit);
  nb_edit = nullptr;
  nb_locked = 0;
  crnt_edit = main_edit;
  if (main_edit) RedrawEditor(main_edit);
  CancelTemporaryPage();
  return 1;
}

void CloseNotebookUnsaved() {
  // Declaring the current text saved makes SaveText see no change, so CloseNotebook neither asks
  // nor writes. Words kept aside are dropped along the way.
  nb_saved = CurrentText();
  CloseNotebook();
}

void DeleteAreaNotebooks() {
  // The area's open notebook goes with its file, its changes unsaved: at once,
  // or inside a change once the change is in (SettleDeletedNotebook); a
  // change that does not go in leaves it open as it was.
  if (nb_edit && nb_area == user_area) {
    if (plat::InBatch())
      nb_doomed = true;
    else
      DiscardOpenNotebook();
  }
  char pattern[99];
  std::snprintf(pattern, sizeof pattern, "Notebooks\\%d\\*.txt", user_area);
  std::vector<std::string> names;
  FileSearchSTRUCT found;
  // The names are gathered before the first deletion, so that the search does not run over a
  // folder that is changing.
  for (int r = FindFirstMatch(pattern, 0, &found); r == 0; r = FindNextMatch(&found)) names.push_back(found.name);
  for (const std::string& n : names) {
    if (!plat::IsSafeName(n)) continue;
    std::string d = "Notebooks\\" + std::to_string(user_area) + "\\" + n;
    // Locked notebooks go as well, so the lock is taken off first.
    SetLock(d, false);
    plat::DeleteDeviceFile(d);
  }
}

int ListNotebooks(int countOnly, int area, std::vector<std::string>* out) {
  char pattern[99];
  std::snprintf(pattern, sizeof pattern, "Notebooks\\%d\\*.txt", area < 1 ? user_area : area);
  std::vector<std::string> names;
  FileSearchSTRUCT found;
  // Counting stops at NB_MAX_COUNT, so the result never exceeds it and callers test for the limit
  // with >=.
  for (int r = FindFirstMatch(pattern, 0, &found); r == 0 && names.size() < NB_MAX_COUNT; r = FindNextMatch(&found)) {
    std::string n = found.name;
    // Guards the subtraction below, which would wrap around for a name shorter than its extension.
    if (n.size() < 4) continue;
    n.resize(n.size() - 4);  // ".txt"
    // Names too long for the NB_NAME_MAX + 1 buffers are left out of both the list and the count.
    if (n.size() > NB_NAME_MAX) continue;
    names.push_back(n);
  }
  if (!countOnly && out) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return CompareNoCase(a.c_str(), b.c_str()) < 0; });
    *out = names;
  }
  return static_cast<int>(names.size());
}

int ChooseNotebook(char* name, const char* title, const char* second) {
  // The buffer starts empty and stays so when there is nothing to choose or the user cancels.
  if (name) name[0] = 0;
  ShowLines(title ? title : "", second);
  chooser_names.clear();
  if (!ListNotebooks(0, 0, &chooser_names)) {
    ErrorBeep(0);
    ShowMessageBox(MSGBOX_OK, prompts[TEXT_NONE_AVAILABLE]);
    return 0;
  }
  chooser_first = 0;
  chooser_result = 0;
  chooser_out = name;
  // The chooser runs inside an item of the notebook menu, and both use the same menu globals.
  // Without restoring them, the outer menu would be left with the chooser's table and count, and
  // with the menu_running = 0 that ended the chooser.
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems, saved_running = menu_running;
  RunMenu(&chooser_menu, ChooserItems(), 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  return chooser_result;
}

// Repeats until the name is valid or the user gives up; an empty entry counts as giving up. The
// buffer needs maxLength + 1 bytes and must hold a terminated string on entry, which is offered as
// the starting text. After a bad character the typed text stays for correction.
int EnterNotebookName(char* buffer, int maxLength, const char* prompt) {
  for (;;) {
    int length = static_cast<int>(std::strlen(buffer));
    if (!EditText(maxLength, buffer, &length, NAME_OK_CODE, prompt, nullptr, 0)) return 0;
    buffer[length] = 0;
    if (!length) return 0;
    const char* bad = nullptr;
    for (const char* p = buffer; *p && !bad; p++)
      if (!ValidNameChar(static_cast<uint8_t>(*p))) bad = p;
    if (!bad) return 1;
    char text[MAX_MSGBOX_LEN];
    std::snprintf(text, sizeof text,
                  "%c is not a valid character.\nValid characters are %s, digits, and letters of the alphabet.", *bad,
                  kNameMarks);
    ShowMessageBox(MSGBOX_OK, text);
  }
}

// Takes the name from "(name)" at msg_ptr, up to the first closing bracket: "(List)" gives the
// four characters List. The length is checked before the copy, as the buffer holds NB_NAME_MAX + 1
// bytes.
int ParseNotebookName(char* buffer) {
  buffer[0] = 0;
  if (!msg_ptr || *msg_ptr != '(') return 0;
  const char* close = std::strchr(msg_ptr + 1, ')');
  if (!close || close - msg_ptr - 1 > NB_NAME_MAX) return 0;
  size_t n = static_cast<size_t>(close - msg_ptr - 1);
  std::memcpy(buffer, msg_ptr + 1, n);
  buffer[n] = 0;
  // The message position moves past the bracket even if the name is then refused. With a missing
  // bracket or a name that is too long it stays where it was.
  msg_ptr = const_cast<char*>(close + 1);
  // A stored message may come from anywhere: its name passes the typed names' check.
  return bValidNotebookName(buffer);
}

void OpenNotebookFromMessage() {
  char name[NB_NAME_MAX + 1];
  // The name is parsed before the open notebook is closed, so a malformed message does not disturb
  // it.
  if (!ParseNotebookName(name)) {
    ErrorBeep(0);
    return;
  }
  CloseNotebook();
  if (!OpenNotebook(name)) ErrorBeep(0);
}

void SpeakNotebookFromMessage() {
  // A pending control key is used up here, and the speech setting is looked at just in that case:
  // with speech off the command then ends.
  if (ctrl_pending) {
    ctrl_pending = 0;
    RedrawModifierLamps();
    if (!status.speech_on()) return;
  }
  char name[NB_NAME_MAX + 1];
  if (!ParseNotebookName(name)) {
    ErrorBeep(0);
    return;
  }
  std::string text;
  bool whole, writable;
  if (!ReadNotebookFile(name, text, whole, writable)) {
    ErrorBeep(0);
    return;
  }
  // The unsigned type keeps bytes above 0x7F positive. A negative result from SpeakChar stops the
  // reading without the final flush.
  for (unsigned char c : text)
    if (SpeakChar(c) < 0) return;
  FlushSpeechBuffer(1);
}

void PrintNotebook() {
  if (!nb_edit) return NoNotebook();
  // Prints the editor's text, so changes not yet saved are included.
  std::string text = CurrentText();
  SerialOutputText(text.data(), static_cast<int>(text.size()), 0);
}

// Returns 1 when the menu was left with OK. Cancel, and a New or Open that ended the menu, return
// 0.
int NotebookMenu() {
  nb_menu_result = 0;
  MenuLines();
  RunMenu(&notebook_menu, static_cast<int>(sizeof kNotebookItems / sizeof kNotebookItems[0]), 1, 1);
  return nb_menu_result;
}
