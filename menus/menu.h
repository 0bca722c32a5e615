// The menu engine: device menus drawn as on-screen buttons over the key area
// and run modally, the device message boxes and the menu message window shown
// while work goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


// Item events: draw the item's value; the item, or the right half of a value
// item, was chosen; the left half of a value item was chosen.
enum { MI_DRAW = 0, MI_SELECT = 2, MI_ALTERNATE = 3 };
enum { SM_MENU_KEY = 0 };

struct KeyCellSTRUCT;
class CSavedArea;

enum {
  MAX_MSGBOX_LEN = 256,
  MAX_MENU_MSG = 256,
  MENU_ITEM_RIGHT = 0x80,    // item code bit: the right half of a value item
  MENU_VALUE_OFFSET = 176,   // the right half's offset from the cell origin
  MENU_KEYFLAGS_OWNER = 154, // pool owner of the key_flags saved by a menu
  HELP_TOPIC_DIAGNOSTICS = 1028,
  HELP_TOPIC_TOOLS = 1019,
  MENU_VALUE_TEXT_MAX = 48,
};

// Button sets of ShowMessageBox and its answers.
enum { MSGBOX_OKCANCEL = 0, MSGBOX_OK = 1, MSGBOX_YESNO = 2, MSGBOX_CANCEL = 3 };
// The key of the Cancel button of a CMenuMessage opened with Cancel.
enum { MSGBOX_CANCEL_KEY = 0x14 };
enum { MSGBOX_RESULT_OK = 1, MSGBOX_RESULT_CANCEL = 2, MSGBOX_RESULT_YES = 6, MSGBOX_RESULT_NO = 0 };

struct MenuItemSTRUCT {
  int (*handler)(int event, int key);
  int label;          // device text of the caption above the button, -1 none
  int buttons;        // 1, or 2 for a value item (key type SM_MENU_KEY)
  uint8_t key;        // row << 4 | column on the 5 x 9 menu grid
  uint8_t keytype;
  int text1, text2;   // device texts of the button(s)
  int x, y;           // explicit cell position; 0, 0 = the grid position
};
struct MenuSTRUCT {
  int help_topic;
  const MenuItemSTRUCT* items;
};
// The item count of a menu table.
template <size_t N>
constexpr int MenuItemCount(const MenuItemSTRUCT (&)[N]) {
  return static_cast<int>(N);
}

// The running menu: its descriptor and item count, and the flag its handlers
// clear to end it (1 also while a menu message window is open).
extern const MenuSTRUCT* crnt_menu;
extern int menuitems;
extern int menu_running;
extern int help_mode;
// The item any PC key but Enter, Esc, Y and N chooses while menu is the
// running one (a menu sets it while it runs; otherwise such keys are ignored).
struct OtherPcKey {
  const MenuSTRUCT* menu = nullptr;
  int item = -1;
};
extern OtherPcKey menu_other_pc_key;
// What a touch on the message window does while menu is the running one (a
// menu sets it while it runs; otherwise the touch speaks the message lines).
struct DisplayTouch {
  const MenuSTRUCT* menu = nullptr;
  void (*handler)() = nullptr;
};
extern DisplayTouch menu_display_touch;
// A message box or panel holds the screen.
extern int modal_panel;

// Runs a menu until a handler clears menu_running. With saveScreen the screen
// state is put back afterwards; without clear the key area is drawn over as it
// is and key_flags are kept.
void RunMenu(const MenuSTRUCT* menu, int count, int saveScreen, int clear);
// A chooser's menu run inside another: RunMenu on a cleared key area, then the
// running menu, its item count and menu_running as they were.
void RunChooserMenu(const MenuSTRUCT* menu, int count);
void DrawMenu(int clear);
void DrawMenuItem(int index);
// The running menu again after a handler used the screen.
void RedrawMenu();
// The value text of a value item between its halves; a newline breaks it.
void DrawMenuValue(int location, const char* text);
// The text each menu location's value shows, as last drawn.
extern char menu_value_text[][MENU_VALUE_TEXT_MAX + 1];
// The item code under (x, y) (index, | MENU_ITEM_RIGHT on a value item's right
// half), or -1; fills cell with the cell origin, key type and code.
int HitTestMenu(int x, int y, KeyCellSTRUCT* cell);
// The first item on a location, 0 when none.
int FindMenuItemByKey(int location);
// The first item whose text1 is textNumber, -1 when none.
int FindMenuItemByText(int textNumber);

// Button sets: 0 OK/Cancel, 1 OK, 2 YES/NO, 3 Cancel. Returns 1 OK, 2 Cancel;
// set 2: 6 YES, 0 NO. Answered by touch or Enter/Esc; when a script runs or no
// person is at the window, the script's answer or the default button is taken
// at once, with the transcript line "box".
int ShowMessageBox(int set, const char* text);
int ShowPromptBox(int set, int textNumber);
// Whether text fits the message box: its four lines, a word wider than a line
// broken after a path separator (or, without one in reach, where it must); a
// text that font cannot hold is drawn in a smaller one when that holds it.
bool bFitsMessageBox(const std::string& text);
// A box text that lists names: head, the names ("A, B and C"), then tail.
// When that does not fit the box, as many names as fit are listed with the
// count of the others ("A, B and 5 more"); when even the first does not, it
// is shown in the smaller font, else shortened from its folders ("...\COMPACC\8LOCCOMP.xfr") and only a file
// name too long for the box by itself is cut, before its extension. tail,
// which says what happened, is always shown. One name is a list of one (a
// name the user gave, a path).
std::string FitListInBox(const std::string& head, const std::vector<std::string>& names, const std::string& tail);
// A device text with a %s for each name, the names put in their places whole
// when they fit; else the longest gives way first, shortened as above.
std::string FitNamesInBox(const char* format, const std::vector<std::string>& names);
std::string FitNameInBox(const char* format, const std::string& name);

// Common item handlers.
int OkItem(int event, int key);
int HelpItem(int event, int key);
// Ends the menu and puts status back as the menu found it.
int CancelItem(int event, int key);

// Before a save made while menus run (a close request): status as it was when
// the outermost menu with a Cancel item started, so half-made menu changes are
// not saved. Returns 1 when status was put back.
int RestoreMenuStatusBackup();

// A text panel shown while work goes on, optionally with a Cancel button that
// the user polls for (item code 0 in the key queue).
class CMenuMessage {
 public:
  CMenuMessage() = default;
  ~CMenuMessage();
  CMenuMessage(const CMenuMessage&) = delete;
  CMenuMessage& operator=(const CMenuMessage&) = delete;
  void Open(const char* text, int withCancel);
  void SetText(const char* text);
  void Close();

  char m_szText[MAX_MENU_MSG + 1] = {};
  const MenuSTRUCT* m_pSavedMenu = nullptr;
  int m_iSavedItems = 0;
  int m_iSavedRunning = 0;
  CSavedArea* m_pArea = nullptr;  // the screen under the panel
  int m_bActive = 0;
  int m_bCancel = 0;
  int m_iTop = 0;
  char* m_pSavedFlags = nullptr;  // key_flags before the first text, with Cancel
};

