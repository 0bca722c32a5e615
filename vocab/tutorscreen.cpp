// ICON-TUTOR: asks for a word and shows, one row a path, the keys that say it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/textentry.h"
#include "menus/menu.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/vocab.h"

namespace {

enum {
  TEXT_NO_MATCHES = 395,
  TEXT_OK = 537,
  ROW_X = 150,    // the first key of a row
  KEY_STEP = 89,  // between two keys of a row
  ROW_Y = 156,    // the first row's key area
  ROW_STEP = 88,  // between two rows
  KEY_W = 72,
  KEY_H = 60,
  FRAME_MARGIN = 4,
  FRAME_W = 82,
  FRAME_H = 70,
  SCREEN_RIGHT = 800,  // a key whose frame would pass it is not drawn
  TEXT_PAPER = 246,
  TEXT_FONT = 7,
  TEXT_MIN_FONT = 2,
};

const char kPrompt[] = "Enter word to find, then select OK";
const char kMatching[] = "Matching sequence(s) for:";
const char kMorePicture[] = "FASTFWRD";

char tutor_word[IT_MAX_WORD + 1];

// One key of a row: a picture, or a text when there is none.
struct TutorKey {
  std::string picture;
  std::string text;
  int colour = 0;
  bool is_text = false;
};

// A key's text: its label, else its message's first LABELLEN characters with
// the function tokens spelled out; a message that is one function token shows
// the function's name, its hyphens breaking the lines.
std::string KeyText(const char* label, const char* message) {
  if (label && label[0]) return label;
  if (!message || !message[0]) return "";
  const uint8_t* m = reinterpret_cast<const uint8_t*>(message);
  if (m[0] >= 252 && m[1] && !*ParseMessageToken(message)) {
    int code = m[1];
    std::string name = code < N_FUNCTIONS && func_names[code] ? func_names[code] : "";
    for (char& c : name)
      if (c == '-') c = '\n';
    return name;
  }
  char shown[LABELLEN + 1];
  MessageDisplayText(message, LABELLEN, shown, 0);
  return shown;
}

bool bEmptyPicture(const std::string& picture) { return picture.empty() || picture == "TEXTICON"; }

// The key of an icon step: icons[0..count) is the sequence up to this icon.
TutorKey IconKey(const uint8_t* icons, int count) {
  TutorKey k;
  int icon = icons[count - 1];
  char* msg = nullptr;
  char picture[DB_MAX_PICTURE + 1] = "", label[LABELLEN + 1] = "";
  int colour = 0;
  int len = LookupMessage(PCT_AREA, icons, count, &msg, picture, label, nullptr, &colour);
  bool found = len >= 0;
  const IconTabSTRUCT& it = icontab[icon & 0x7F];
  int location = it.location < N_KEYTAB ? it.location : -1;
  if (found && picture[0] && status.embellished_icons())
    k.picture = picture;
  else
    k.picture = std::string(it.picture, strnlen(it.picture, sizeof it.picture));
  k.colour = found ? colour : location >= 0 ? keytab[location].color : 0;
  if (location >= 0 && keytab[location].func == KEY_FN_ICON && bEmptyPicture(k.picture)) {
    k.is_text = true;
    if (found) k.text = KeyText(label, msg);
    if (k.text.empty()) k.text = std::string(it.name, strnlen(it.name, sizeof it.name));
  }
  if (msg) BufFree(&msg);
  return k;
}

TutorKey RecordKey(int length, char* msg, const char* picture, const char* label, int colour) {
  TutorKey k;
  k.colour = colour;
  if (picture[0]) {
    k.picture = picture;
  } else {
    k.is_text = true;
    k.text = KeyText(label, length >= 0 ? msg : nullptr);
  }
  return k;
}

// The keys of a path; false when the row is not drawn (an activity key that
// does not exist, or dynamic activities off).
bool RowKeys(const char* path, std::vector<TutorKey>& keys) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  uint8_t icons[DB_MAX_KEY];
  int n_icons = 0;
  for (int i = 0; p[i] && p[i] != IT_PATH_SEPARATOR;) {
    uint8_t b = p[i];
    if (b < IT_STEP_PAGE) {
      if (n_icons < DB_MAX_KEY) icons[n_icons++] = static_cast<uint8_t>(b - 1);
      keys.push_back(IconKey(icons, n_icons));
      i++;
      continue;
    }
    int len = b < IT_STEP_ACTIVITY ? 3 : 4;
    for (int j = 1; j < len; j++)
      if (!p[i + j] || p[i + j] == IT_PATH_SEPARATOR) return true;  // a step cut short ends the row
    int number = (p[i + 1] - 1) | (p[i + 2] - 1) << 6;
    char* msg = nullptr;
    char picture[DB_MAX_PICTURE + 1] = "", label[LABELLEN + 1] = "";
    int colour = 0;
    if (b < IT_STEP_ACTIVITY) {
      int mlen = ReadPageKey(number, b & 0x7F, &msg, picture, label, nullptr, &colour);
      keys.push_back(RecordKey(mlen, msg, picture, label, colour));
    } else {
      if (!status.dynamic_activities()) return false;
      int mlen =
          ReadActivityKey(number, b - IT_STEP_ACTIVITY, p[i + 3] - 1, &msg, picture, label, nullptr, &colour, nullptr);
      if (mlen < 0) {
        if (msg) BufFree(&msg);
        return false;
      }
      for (int m = 0; m < b - IT_STEP_ACTIVITY; m++) {
        TutorKey more;
        more.picture = kMorePicture;
        keys.push_back(more);
      }
      keys.push_back(RecordKey(mlen, msg, picture, label, colour));
    }
    if (msg) BufFree(&msg);
    i += len;
  }
  return true;
}

void DrawTutorKey(const TutorKey& k, int x, int y) {
  DrawBevelBox(x - FRAME_MARGIN, y - FRAME_MARGIN, FRAME_W, FRAME_H);
  int colour = k.colour >= 0 && k.colour < NUM_KEY_COLORS ? k.colour : 0;
  if (k.is_text) {
    FillScreenRect(x, y, x + KEY_W, y + KEY_H, key_colors[colour]);
    LabelRECT r = {x, y, x + KEY_W, y + KEY_H};
    DrawLabel(TEXT_PAPER, COLOR_BLACK, TEXT_FONT, k.text.c_str(), &r, LABEL_KEY_TEXT, TEXT_MIN_FONT);
    return;
  }
  if (colour != 0) FillScreenRect(x, y, x + KEY_W, y + KEY_H, key_colors[colour]);
  DrawIconPicture(x, y, k.picture.c_str(), colour >= 1 && colour <= 25, 1.0, -1);
}

void DrawMatches() {
  if (!seq_list) return;
  int row = 0;
  for (const char* path = seq_list; path && row < IT_TUTOR_PATHS; path = NextPath(path), row++) {
    std::vector<TutorKey> keys;
    if (!RowKeys(path, keys)) continue;
    int y = ROW_Y + ROW_STEP * row;
    for (size_t i = 0; i < keys.size(); i++) {
      int x = ROW_X + KEY_STEP * static_cast<int>(i);
      if (x - FRAME_MARGIN + FRAME_W > SCREEN_RIGHT) break;  // the row stops at the screen's edge
      DrawTutorKey(keys[i], x, y);
    }
  }
}

int TutorOkItem(int event, int) {
  if (event == MI_DRAW) DrawMatches();
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

const MenuItemSTRUCT tutor_items[] = {{TutorOkItem, -1, 1, 0x48, SM_MENU_KEY, TEXT_OK, -1, 0, 0}};
const MenuSTRUCT tutor_menu = {0, tutor_items};

// Cuts trailing blanks (32 and the shown blank 176).
int TrimWord(char* word, int length) {
  while (length > 0 && (word[length - 1] == ' ' || static_cast<uint8_t>(word[length - 1]) == 176)) length--;
  word[length] = 0;
  return length;
}

}  // namespace

void IconTutor() {
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  int was_running = menu_running;
  int saved_cursor = bLcdCursorOn();
  LcdLinesSTRUCT saved_lines = lcd_lines;
  ScreenStateSTRUCT screen;
  SaveScreenState(&screen);
  std::memset(tutor_word, 0, sizeof tutor_word);
  int length = 0;
  if (EditText(IT_MAX_WORD, tutor_word, &length, FUNC_OK, kPrompt, nullptr, 0)) {
    length = TrimWord(tutor_word, static_cast<int>(strnlen(tutor_word, IT_MAX_WORD)));
    if (length > 0 && DEV_ASSERT(seq_list == NULL)) {
      ReturnToTutorIndex();
      LowerString(tutor_word);
      if (LookupITWord(tutor_word, length, &seq_list) >= 0) {
        SetLcdLine(0, 0, kMatching, 0, 1, 0);
        SetLcdLine(1, 2, tutor_word, 0, 0, 0);
        RefreshLcd();
        RunMenu(&tutor_menu, 1, 0, 1);
      } else {
        ShowPromptBox(MSGBOX_OK, TEXT_NO_MATCHES);
      }
      if (seq_list) BufFree(&seq_list);
    }
  }
  if (!was_running) {
    RestoreScreenState(&screen);
  } else {
    lcd_lines = saved_lines;
    lcd_dirty = 1;
    SetLcdCursor(saved_cursor);
    crnt_menu = saved_menu;
    menuitems = saved_items;
    menu_running = 1;
  }
}
