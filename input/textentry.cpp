// Text entry: the EditText loop, INSERT-TOOL with its chooser, function tokens
// with their arguments, the screen state around choosers and the display text
// of tokens and messages.
#include "input/textentry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "access/access.h"
#include "applets/help.h"
#include "applets/notebook.h"
#include "comm/comm.h"
#include "input/decode.h"
#include "input/keys.h"
#include "menus/editor.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// Runs text entry in the message window, lets the user pick a tool and turns that tool into token
// bytes, and builds the display text of tokens and messages. EditText takes tokens from
// GetNextToken; characters go to the editor, and INSERT-TOOL leads through ChooseTool to
// InsertFunctionToken, which feeds its bytes to the same editor. The steps share globals:
// func_code carries the chosen tool, crnt_edit names the editor, and in_text_entry must be set
// before token bytes can reach the text. Screen state is saved before a chooser runs and restored
// after the token is inserted.
int in_text_entry = 0;
uint8_t tool_list[NUM_TOOLS];
int tool_offset = 0;
int tool_choice = 0;

namespace {

// Text numbers: used here as indexes into prompts, or handed to the choosers and menu items as
// text indexes.
enum {
  TEXT_OPEN_NOTEBOOK = 293,
  TEXT_SPEAK_NOTEBOOK = 306,
  TEXT_NULL_ANGLES = 313,
  TEXT_NULL_BLANKS = 314,
  TEXT_EMPTY = 315,
  TEXT_SPACE = 316,
  TEXT_RETURN = 317,
  TEXT_SWITCH_AREA = 371,
  TEXT_CHOOSE_PAGE = 401,
  TEXT_CHOOSE_TOOL = 458,
  TEXT_NONE = 0,  // ""
  TEXT_MORE_ITEMS = 561,
  TEXT_CHOOSE_ACTIVITY = 589,
  TEXT_CANCEL = 538,
  TEXT_HELP = 914,
};
enum {
  OWNER_LABEL = 77,
  LCD_COLUMNS = 51,
  ENTRY_LINE_WIDTH = 51,
  TOOL_KEY_TYPE = 1,
  TOOL_COLUMNS = 9,
  CH_DEVICE_NUL = 250,
  NOTEBOOK_NAME_MAX = 30,
  LABEL_BYTES = 64,
};

// The tools, in the order the chooser is given them.
constexpr uint8_t kTools[NUM_TOOLS] = {
    88,  60,  91,  18,  38,  37,  39,  24,  48,  47,  86,  85,  87,  151, 148, 137, 50,  43,  20,  58,  97,  126, 66,
    131, 55,  138, 57,  77,  56,  2,   96,  54,  84,  33,  34,  71,  79,  112, 11,  22,  94,  103, 102, 115, 65,  64,
    52,  90,  21,  133, 44,  124, 45,  30,  125, 5,   63,  147, 122, 123, 12,  53,  89,  128, 72,  23,  7,   120, 68,
    67,  69,  139, 141, 140, 73,  74,  75,  101, 130, 29,  93,  99,  82,  81,  129, 127, 83,  98,  95,  10,  117, 41,
    40,  80,  132, 35,  36,  114, 15,  19,  76,  149, 116, 118, 14,  51,  28,  49,  59,  62,  25,
};

// Line 0 or 1 of the message window: text, cut or padded to 51 characters.
void ShowLine(int row, const char* text) {
  char line[LCD_COLUMNS + 1];
  std::memset(line, ' ', LCD_COLUMNS);
  line[LCD_COLUMNS] = 0;
  // A null text leaves the row blank.
  if (text) {
    size_t n = std::min<size_t>(std::strlen(text), LCD_COLUMNS);
    std::memcpy(line, text, n);
  }
  SetLcdLine(row, 0, line, LCD_COLUMNS, 0, 0);
}

bool bArrowGlyph(unsigned char c) { return c == 24 || c == 25 || c == 142 || c == 143; }

// A name as the tie-break compares it: "-", "|" and line breaks as blanks.
std::string CompareForm(const char* name) {
  std::string s(name);
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '-' || c == '|' || c == '\n'; }, ' ');
  return s;
}

// The sort order of the chooser: arrow names last, then the first character without regard to
// case, then the whole name. Equal names give false both ways, as std::sort requires of its
// comparison.
bool ToolBefore(uint8_t a, uint8_t b) {
  unsigned char fa = UpperChar(static_cast<unsigned char>(func_names[a][0]));
  unsigned char fb = UpperChar(static_cast<unsigned char>(func_names[b][0]));
  bool arrow_a = bArrowGlyph(fa), arrow_b = bArrowGlyph(fb);
  if (arrow_a != arrow_b) return arrow_b;  // arrows after all others
  if (fa != fb) return fa < fb;
  return CompareNoCase(CompareForm(func_names[a]).c_str(), CompareForm(func_names[b]).c_str()) < 0;
}

// Steps through the pages of 36 tools: offsets 0, 36, 72, 108, then back to 0 because 144 is past
// the 111 tools.
int ToolMoreItems(int event, int) {
  if (event != MI_SELECT) return 1;
  tool_offset += TOOLS_PER_SCREEN;
  if (tool_offset >= NUM_TOOLS) tool_offset = 0;
  // The last page has fewer items: at offset 108 it is 111 + 3 - 108 = 6, the three fixed items
  // and three tools. This works only while the fixed items stand first in the table.
  menuitems = tool_offset + TOOLS_PER_SCREEN > NUM_TOOLS ? NUM_TOOLS + TOOL_MENU_FIXED - tool_offset : TOOL_MENU_ITEMS;
  DrawMenu(1);
  return 1;
}

int ToolCancel(int event, int) {
  // tool_choice keeps the 0 that ChooseTool gave it, which means no tool.
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}

// A tool key (row r, column c) stands for the tool at tool_offset + r x 9 + c.
int ToolKey(int event, int key) {
  // With tool_offset 36, key 0x23 (row 2, column 3) gives 36 + 2 x 9 + 3 = tool 57 of the sorted
  // list.
  int index = tool_offset + (key >> 4) * TOOL_COLUMNS + (key & 15);
  // Keys past the last tool do nothing.
  if (index < 0 || index >= NUM_TOOLS) return 1;
  int code = tool_list[index];
  if (event == MI_DRAW) {
    char name[TOKEN_TEXT_MAX];
    int n = 0;
    // A hyphen becomes a line break on the key; a long name is cut to leave room for the
    // terminator.
    for (const char* p = func_names[code]; *p && n < TOKEN_TEXT_MAX - 1; p++) name[n++] = *p == '-' ? '\n' : *p;
    name[n] = 0;
    DrawKeyText(key, TOOL_KEY_TYPE, name, 1, 255, 0);
  } else if (event == MI_SELECT) {
    // In help mode the key explains its tool and the chooser stays open; otherwise the choice is
    // stored and the menu ends.
    if (help_mode) {
      ShowHelp(code, 0, 0);
    } else {
      tool_choice = code;
      menu_running = 0;
    }
  }
  return 1;
}

// Builds the table at compile time: the fixed keys in row 4, then the tool keys in rows 0 to 3.
// The tool keys carry no text number, since ToolKey draws the name for the current page.
constexpr std::array<MenuItemSTRUCT, TOOL_MENU_ITEMS> ToolMenuItems() {
  std::array<MenuItemSTRUCT, TOOL_MENU_ITEMS> items{};
  items[0] = {ToolMoreItems, -1, 1, 0x47, TOOL_KEY_TYPE, TEXT_MORE_ITEMS, 0, 0, 0};
  items[1] = {HelpItem, -1, 1, 0x46, TOOL_KEY_TYPE, TEXT_HELP, 0, 0, 0};
  items[2] = {ToolCancel, -1, 1, 0x48, TOOL_KEY_TYPE, TEXT_CANCEL, 0, 0, 0};
  for (int i = 0; i < TOOLS_PER_SCREEN; i++) {
    // The reverse of the sum in ToolKey: i = 21 gives row 2, column 3, key 0x23.
    uint8_t key = static_cast<uint8_t>((i / TOOL_COLUMNS) << 4 | (i % TOOL_COLUMNS));
    items[TOOL_MENU_FIXED + i] = {ToolKey, -1, 1, key, TOOL_KEY_TYPE, TEXT_NONE, 0, 0, 0};
  }
  return items;
}
constexpr std::array<MenuItemSTRUCT, TOOL_MENU_ITEMS> kToolMenuItems = ToolMenuItems();

// Outside text entry the bytes go nowhere, so a token is then only built in the caller's buffer. A
// token's bytes must be sent in one run: after a lead byte the editor counts the following bytes
// as part of that token.
void InsertBytes(const uint8_t* bytes, int count) {
  if (!in_text_entry) return;
  for (int i = 0; i < count; i++) EditorInsertChar(crnt_edit, bytes[i]);
}

// Copies text into destination at n, at most up to limit characters; false
// when it did not all fit.
bool Put(char* destination, int& n, int limit, const char* text, int length) {
  for (int i = 0; i < length; i++) {
    // What fitted stays copied and n stands at limit; the caller writes the terminator.
    if (n >= limit) return false;
    destination[n++] = text[i];
  }
  return true;
}

}  // namespace

const MenuSTRUCT tool_menu = {TOOL_MENU_HELP_TOPIC, kToolMenuItems.data()};

const ArgumentChoosers arg_choosers_default = {
    ChooseSong, ChooseIrFunction, ChooseUserArea, ChooseActivateKey, ChooseNotebook, PickActivity, ChoosePage,
};
// The choosers actually called; arg_choosers_default stays unchanged, so the normal set can be put
// back.
ArgumentChoosers arg_choosers = arg_choosers_default;

// ---------------------------------------------------------------------------
// EditText.

int EditText(int maxLength, char* buffer, int* length, int endCode, const char* prompt, const char* title,
             int allowTools) {
  // The upper bound keeps maxLength + 1 within the 16-bit size EditorOpen accepts. A maxLength of
  // 0 passes here, but EditorOpen refuses a size of 1, so the entry ends as cancelled.
  if (!DEV_ASSERT(buffer && maxLength >= 0 && maxLength < 0xFFFF)) return 0;
  // EditorOpen changes the global edit_width, on which the layout of the outer editor depends, so
  // it is saved with the editor itself.
  int saved_width = edit_width;
  EditSTRUCT* saved_edit = crnt_edit;
  int saved_cursor = bLcdCursorOn();
  int saved_menu = menu_running;
  menu_running = 0;
  int strip_shown = bPredictionStripShown();
  ShowSpellPage(1);

  // A text longer than the limit is reported and cut, so the editor never
  // works past the caller's buffer; the original is kept whole for Cancel.
  int maxlen = maxLength;
  const void* nul = std::memchr(buffer, 0, maxlen + 1);
  // Without a terminator in the maxlen + 1 bytes, x is one too many: with a limit of 10 it becomes
  // 11, and the text is cut to 10.
  int x = nul ? static_cast<int>(static_cast<const char*>(nul) - buffer) : maxlen + 1;
  if (!DEV_ASSERT(x <= maxlen)) {
    x = maxlen;
    buffer[x] = 0;
  }
  // Taken after any cut, so writing it back with its terminator fits the buffer.
  std::string original(buffer, x);

  // Opens on the caller's buffer itself, one row in edit_rows[0], with the cursor at the end of
  // the existing text. Null when no editor slot is free; cancelled then stays true.
  EditSTRUCT* editor = EditorOpen(buffer, maxlen + 1, EDIT_MODE_EXISTING, 1, 1);
  bool cancelled = true;
  if (editor) {
    crnt_edit = editor;
    RedrawEditor(editor);
    // A title longer than line 0 (a refusal of the last answer) goes on in
    // line 1 until the first key, broken at a blank.
    std::string head = title ? title : edit_rows[0], head_rest;
    if (title && head.size() > static_cast<size_t>(LCD_COLUMNS)) {
      size_t cut = head.rfind(' ', static_cast<size_t>(LCD_COLUMNS));
      if (cut == std::string::npos || cut == 0) cut = LCD_COLUMNS;
      head_rest = head.substr(head[cut] == ' ' ? cut + 1 : cut);
      head.resize(cut);
    }
    ShowLine(0, head.c_str());
    in_text_entry = 1;
    EditorSetMark(editor);
    CancelTemporaryPage();
    for (bool first = true;; first = false) {
      if (!first) ShowLine(0, edit_rows[0]);
      ShowLine(1, first && !head_rest.empty() ? head_rest.c_str() : prompt);
      SetLcdCursor(1);
      GetNextToken(TOKEN_TEXT_ENTRY);
      // The test for a nonzero func_code comes first, so an endCode of 0 never matches a plain
      // character.
      if (func_code && (func_code == endCode || func_code == FUNC_CANCEL)) {
        cancelled = func_code == FUNC_CANCEL;
        break;
      }
      if (func_code == FUNC_INSERT_TOOL) {
        if (allowTools) {
          ScreenStateSTRUCT screen;
          // Taken before the tool chooser and restored only after InsertFunctionToken, because the
          // argument choosers run in between.
          SaveScreenState(&screen);
          int code = ChooseTool();
          char token[5] = {0, 0, 0, 0, 0};
          // InsertFunctionToken takes its tool from func_code; the 0 of a cancelled chooser makes
          // it return without inserting.
          func_code = code;
          InsertFunctionToken(token);
          // Leaves no argument behind: InsertFunctionToken refuses the IR tool while func_args[0]
          // is set.
          std::memset(func_args, 0, sizeof func_args);
          RestoreScreenState(&screen);
        } else {
          ErrorBeep(0);
        }
      } else if (func_code) {
        ExecuteFunction(0);
      } else if (crnt_char) {
        EditorInsertChar(editor, crnt_char);
      }
      SyncLcdCursor();
    }
    // Frees the editor slot only; the edited text remains in the caller's buffer.
    EditorClose(editor);
  }
  // The editor and width go back before the redraw, which lays out rows by edit_width.
  // RedrawEditor ignores a null editor, so an entry started without one is fine.
  crnt_edit = saved_edit;
  edit_width = saved_width;
  RedrawEditor(crnt_edit);
  // The cursor goes back to the editor it belongs to, not where the entry left it.
  SyncLcdCursor();
  SetLcdCursor(saved_cursor);
  menu_running = saved_menu;
  in_text_entry = 0;
  CancelTemporaryPage();
  ClearPredictions(1);
  SetWordPredictionDisplay(bPredictionStripShown(), strip_shown);
  // Also taken when no editor could be opened. *length is left alone.
  if (cancelled) {
    std::memcpy(buffer, original.data(), original.size());
    buffer[original.size()] = 0;
    return 0;
  }
  if (length) *length = static_cast<int>(std::strlen(buffer));
  return 1;
}

// ---------------------------------------------------------------------------
// Tokens and the tool chooser.

void InsertFunctionToken(char* tokenBuffer) {
  uint8_t* t = reinterpret_cast<uint8_t*>(tokenBuffer);
  int code = func_code;
  int n = 0;
  // The token: lead 252 + count, the code, then count argument bytes.
  auto make = [&](int count, int first = 0, int second = 0) {
    t[0] = static_cast<uint8_t>(TK_LEAD + count);
    t[1] = static_cast<uint8_t>(code);
    t[2] = static_cast<uint8_t>(first);
    t[3] = static_cast<uint8_t>(second);
    n = count + 2;
  };
  auto wide = [&](int number) {
    uint8_t args[2];
    EncodeWideNumber(number, args);
    make(2, args[0], args[1]);
  };
  switch (code) {
    case 0: return;
    case FUNC_SING: {
      int song = arg_choosers.song();
      if (song < 0) return;
      make(1, song + SONG_FIRST);
      break;
    }
    case FUNC_IR: {
      if (func_args[0]) {
        ErrorBeep(0);
        return;
      }
      // Two questions: -1 lists the devices, then the chosen device lists its functions.
      // Cancelling either drops the token.
      int device = arg_choosers.ir_function(-1);
      if (device < 0) return;
      int function = arg_choosers.ir_function(device);
      if (function < 0) return;
      make(2, device + 1, function + 1);
      break;
    }
    case FUNC_SWITCH_USER_AREA: {
      int area = arg_choosers.user_area(TEXT_SWITCH_AREA);
      if (area < 1) return;
      make(1, area);
      break;
    }
    case FUNC_ACTIVATE_KEY: {
      int location = arg_choosers.activate_key();
      if (location < 0) return;
      make(1, location + 1);
      break;
    }
    case FUNC_OPEN_NOTEBOOK:
    case FUNC_SPEAK_NOTEBOOK: {
      // The notebook name is not an argument byte: it follows the two-byte token as ordinary text
      // in parentheses, cut to 30 characters. All of it is inserted here, so the case returns
      // instead of reaching the common insertion.
      char name[NOTEBOOK_NAME_MAX + 2] = "";
      const char* title = prompts[code == FUNC_OPEN_NOTEBOOK ? TEXT_OPEN_NOTEBOOK : TEXT_SPEAK_NOTEBOOK];
      if (arg_choosers.notebook(name, title, nullptr) != 1) return;
      name[NOTEBOOK_NAME_MAX] = 0;
      make(0);
      InsertBytes(t, n);
      uint8_t open = '(', close = ')';
      InsertBytes(&open, 1);
      InsertBytes(reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
      InsertBytes(&close, 1);
      return;
    }
    case FUNC_SET_ACTIVITY_WIDE: {
      int id = arg_choosers.activity(TEXT_CHOOSE_ACTIVITY);
      if (id < 0) return;
      wide(id);
      break;
    }
    case FUNC_SET_PAGE_WIDE:
    case FUNC_SET_PAGE_TEMPORARY_WIDE: {
      int page = arg_choosers.page(TEXT_CHOOSE_PAGE, 1);
      if (page < 1) return;
      wide(page);
      break;
    }
    case FUNC_SERIAL_MARKER:
      if (text_key_read) {
        // The key supplied a stored text: the marker runs instead.
        ExecuteFunction(0);
        return;
      }
      [[fallthrough]];
    default: make(0); break;
  }
  InsertBytes(t, n);
}

// Starts from kTools each time, so the result does not depend on what tool_list held.
void SortToolList() {
  std::copy(std::begin(kTools), std::end(kTools), tool_list);
  std::sort(tool_list, tool_list + NUM_TOOLS, ToolBefore);
}

// Runs the tool menu inside whatever menu is active. The outer menu, its item count and its
// running flag are saved because paging changes menuitems and a choice clears menu_running.
int ChooseTool() {
  ShowLine(0, prompts[TEXT_CHOOSE_TOOL]);
  SetLcdCursor(0);
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  int saved_running = menu_running;
  SortToolList();
  // Must be set before RunMenu: the keys are drawn from this offset, and the full item count
  // passed below is right only for the first page.
  tool_offset = 0;
  tool_choice = 0;
  RunMenu(&tool_menu, TOOL_MENU_ITEMS, 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = saved_running;
  return tool_choice;
}

// ---------------------------------------------------------------------------
// The screen state around choosers.

void SaveScreenState(ScreenStateSTRUCT* record) {
  if (!DEV_ASSERT(record)) return;
  record->page = status.page();
  record->prev_page = page_prev;
  record->mode = status.sp_com();
}

// Three cases: another mode is entered again, the same page is only redrawn, and a different page
// is opened.
void RestoreScreenState(const ScreenStateSTRUCT* record) {
  if (!DEV_ASSERT(record)) return;
  int page = record->page;
  if (status.sp_com() != record->mode || (record->mode == PAGE_MODE && status.qwerty_spell())) {
    if (record->mode == SPELL_MODE) {
      GotoSpell();
    } else if (record->mode == COMM_MODE) {
      GotoPictolex(1);
    } else {
      // A page number outside the table falls back to the toolbox page.
      if (page < 1 || page >= MAX_PAGES) page = TOOLBOX_PAGE;
      GoToPage(page, 0);
    }
  } else if (status.page() == page) {
    act_row_drawn = 0;
    HideScanHighlight();
    ClearDeviceScreen(0, 0);
    // Drops keys still queued and stops key repeat, so they do not act on the restored screen.
    FlushKeys();
    ClearSequence(1, 1);
    if (status.sp_com() != COMM_MODE) RefreshKeyboard(0);
    ResetSelection();
    RestoreScanHighlight();
  } else {
    if (page < TOOLBOX_PAGE || page >= MAX_PAGES) page = TOOLBOX_PAGE;
    GoToPage(page, 0);
  }
  // Set last, so that a page change above cannot leave its own value here.
  page_prev = record->prev_page;
}

// ---------------------------------------------------------------------------
// Display texts.

int FunctionTokenLabel(char* destination, int size, int style) {
  static const char kOpen[3] = {static_cast<char>(CH_GUILLEMET_OPEN), ' ', '<'};
  static const char kClose[3] = {static_cast<char>(CH_GUILLEMET_CLOSE), ' ', '>'};
  if (!destination || size <= 0) return 0;
  if (style < STYLE_GUILLEMETS || style > STYLE_ANGLES) style = STYLE_GUILLEMETS;
  int limit = size - 1;  // characters before the terminator
  int n = 0;
  Put(destination, n, limit, &kOpen[style], 1);
  bool func = func_code > 0 && func_code < N_FUNCTIONS && (func_class[func_code] & CLASS_ISFUNC);
  const char* name = func ? func_names[func_code] : TOKEN_PLACEHOLDER;
  // One character is held back for the closing mark: with size 64 the name may reach position 62
  // of 63.
  Put(destination, n, std::max(0, limit - 1), name, static_cast<int>(std::strlen(name)));
  char arg[TOKEN_TEXT_MAX];
  int arg_len;
  // The argument is tried only with at least 5 characters left. TokenArgumentText gives a negative
  // result for a function without one, and the parentheses are then omitted.
  if (limit - n > 4 && func && (arg_len = TokenArgumentText(func_code, func_args, arg, sizeof arg)) >= 0) {
    Put(destination, n, limit, "(", 1);
    Put(destination, n, limit, arg, arg_len);
    if (limit - n < 2) {
      destination[n] = 0;  // no room: the closing parenthesis and mark are left out
      return n;
    }
    Put(destination, n, limit, ")", 1);
  }
  Put(destination, n, limit, &kClose[style], 1);
  destination[n] = 0;
  return n;
}

void MessageDisplayText(const char* message, int maxLength, char* destination, int style) {
  if (!destination || maxLength < 0) return;
  // ReadToken reports through these globals, so the caller's current token is put back at the end.
  int saved_char = crnt_char, saved_code = func_code;
  uint8_t saved_arg = func_args[0];
  char* label = BufAlloc(OWNER_LABEL, LABEL_BYTES);
  int n = 0;
  bool cut = false;
  auto add = [&](const char* text, int length) {
    if (!Put(destination, n, maxLength, text, length)) cut = true;
  };
  for (const char* p = message ? message : ""; *p;) {
    // The text is full but more follows, so it counts as cut even though every earlier piece
    // fitted.
    if (n >= maxLength) {
      cut = true;
      break;
    }
    p = ReadToken(p);
    if (func_code) {
      // Without a label buffer function tokens are left out and the rest of the message is still
      // shown.
      if (label) add(label, FunctionTokenLabel(label, LABEL_BYTES, style));
    } else if (crnt_char == CH_DEVICE_NUL && style != STYLE_GUILLEMETS) {
      const char* text = prompts[style == STYLE_ANGLES ? TEXT_NULL_ANGLES : TEXT_NULL_BLANKS];
      add(text, static_cast<int>(std::strlen(text)));
    } else if (crnt_char) {
      char c = static_cast<char>(crnt_char);
      add(&c, 1);
    } else {
      break;  // a token cut short ends the message
    }
  }
  // A message that would look blank is named instead: empty (or null), a single return or a single
  // space.
  if (!cut) {
    const char* whole = nullptr;
    if (n == 0) whole = prompts[TEXT_EMPTY];
    else if (n == 1 && destination[0] == '\r') whole = prompts[TEXT_RETURN];
    else if (n == 1 && destination[0] == ' ') whole = prompts[TEXT_SPACE];
    if (whole) {
      n = 0;
      add(whole, static_cast<int>(std::strlen(whole)));
    }
  }
  // A cut always leaves n at maxLength, so the dots replace the last three characters: 60
  // characters with a limit of 51 show 48 and "...". The name put in above can be cut too, so this
  // comes after it.
  if (cut && maxLength >= 3) std::memcpy(destination + maxLength - 3, "...", 3);
  destination[n] = 0;
  if (label) BufFree(&label);
  crnt_char = saved_char;
  func_code = saved_code;
  func_args[0] = saved_arg;
}
