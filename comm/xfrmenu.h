// The TRANSFER MEMORY MENU (menu 1014) and its device-screen file chooser.
#pragma once

#include <string>

#include "menus/menu.h"

enum {
  XFR_MENU_ID = 1014,
  XFR_MENU_ITEMS = 13,
  XFR_CHOOSER_NAMES_MAX = 256,  // names the chooser lists at most
  XFR_CHOOSER_NAME_LEN = 128,   // a longer name is not listed
  XFR_CHOOSER_KEYS = 14,        // file keys on one screen
  XFR_CHOOSER_FIXED = 3,        // "Previous Items", "More Items", "Cancel"
  XFR_PATH_MAX = 99,            // a search path this long or longer is refused
};

// The two variants: with the "XFR Baud Rate" item (the Serial method) and with
// "Delete XFR File" (the other methods).
extern const MenuSTRUCT xfr_serial_menu;
extern const MenuSTRUCT xfr_files_menu;

// The method's text and the step of the "XFR Method" item (passing over "SD
// Card"): right 0 -> 2 -> 3, left 3 -> 2 -> 0, stopping at the ends.
const char* XfrMethodText(int method);
int StepXfrMethod(int method, int up);

// Lets the user choose a file of the method's folder on the device screen:
// patterns a NUL-separated list ended by an empty one; the device texts shown
// on the two message lines (-1 none). 1 with the device path of the file, 0
// when cancelled or there is none ("No files available!").
int ChooseXfrFile(std::string* path, const char* patterns, int topPrompt, int bottomPrompt);
// The second line of a file key: what the file is, its date and its size.
std::string XfrFileFaceDetails(const char* name, const char* devicePath);
