// The one text-entry loop of the device, the tool chooser of INSERT-TOOL, the
// insertion of function tokens with their arguments, the screen state saved
// around choosers, and the display text of tokens and whole messages.
#pragma once

#include <cstdint>

// EditText is running: the window procedure lets the PC keys '1' and '2' type.
extern int in_text_entry;

enum {
  NUM_TOOLS = 111,
  TOOLS_PER_SCREEN = 36,
  TOOL_MENU_FIXED = 3,  // More Items, Help, Cancel
  TOOL_MENU_ITEMS = TOOL_MENU_FIXED + TOOLS_PER_SCREEN,
  TOOL_MENU_HELP_TOPIC = 1019,
};

// Display styles of function names: between the guillemets 129 and 128,
// between blanks, or between "<" and ">".
enum { STYLE_GUILLEMETS = 0, STYLE_BLANKS = 1, STYLE_ANGLES = 2 };

// The tools, sorted by name when the chooser opens; the index of the tool on
// the first tool key; the code the chooser ends with (0 none).
extern uint8_t tool_list[NUM_TOOLS];
extern int tool_offset;
extern int tool_choice;
struct MenuSTRUCT;
extern const MenuSTRUCT tool_menu;

// What the key area shows, taken before a chooser replaces it.
struct ScreenStateSTRUCT {
  int page;
  int prev_page;
  int mode;  // status.sp_com
};

// Edits buffer (at most maxLength characters; it holds maxLength + 1 bytes) in
// the message window until endCode or Cancel. 1 with *length on the end code,
// 0 on Cancel (the text is then as it was).
int EditText(int maxLength, char* buffer, int* length, int endCode, const char* prompt, const char* title,
             int allowTools);
// Builds the token for func_code, asking for its argument, and inserts it into
// the text being edited. tokenBuffer holds 5 bytes.
void InsertFunctionToken(char* tokenBuffer);
// The chosen function code, 0 when none.
int ChooseTool();
// Fills tool_list in the chooser's order.
void SortToolList();
void SaveScreenState(ScreenStateSTRUCT* record);
void RestoreScreenState(const ScreenStateSTRUCT* record);
// The display text of the token in func_code / func_args; returns its length.
int FunctionTokenLabel(char* destination, int size, int style);
// The display text of a whole message; destination holds maxLength + 1 bytes.
void MessageDisplayText(const char* message, int maxLength, char* destination, int style);

// The choosers that supply a token's argument (each returns a negative or, for
// a page or user area, a zero result when cancelled). Tests install their own.
struct ArgumentChoosers {
  int (*song)();                       // 0..13
  int (*ir_function)(int device);      // -1 lists the devices
  int (*user_area)(int textIndex);     // 1..6
  int (*activate_key)();               // a key location
  int (*notebook)(char* name, const char* title, const char* second);  // 1 chosen
  int (*activity)(int textIndex);      // an activity id
  int (*page)(int textIndex, int includeToolbox);
};
extern ArgumentChoosers arg_choosers;
extern const ArgumentChoosers arg_choosers_default;

