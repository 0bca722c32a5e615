// The talking calculator (CALCU-LATOR): four functions with percent, square
// root, reciprocal and power, shown in big text in the message window and, with
// speech on, spoken key by key. OK types the shown number and a blank into the
// current text window.
#pragma once

struct MenuSTRUCT;

void RunCalculator();

// The calculator's menu: items 0..23 are its keys, then Help, Cancel and OK.
extern const MenuSTRUCT calculator_menu;
extern const int calculator_menu_items;
// Starts afresh: both numbers 0, nothing pending; the 0 is shown.
void ResetCalculator();
// The number last shown, its sign position included (" 12.5", "-3", "-ERROR-").
const char* CalculatorShown();

// Where the calculator's speech goes (only with speech on): a key's word, or
// null for the message window's text. Tests replace it.
extern void (*calculator_speech)(const char* word);
