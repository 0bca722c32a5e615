// The overlay of a user area: the key table, the icon table and the texts of
// text keys in SPELL_AREA. The factory overlay, the core-key editor
// (ASSIGN-CORE-KEYS) with its category prompts, the two user keys, the swap of
// two core keys (SWAP-CORE-KEYS), the expansion of an area or a page to a
// larger layout and the change of one icon picture everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/status.h"
#include "vocab/database.h"

// SPELL_AREA keys owned by the overlay: {0, location} holds a text key's text,
// {'$', location} a key's category prompt.
enum { TEXT_KEY_MARK = 0, CATEGORY_PROMPT_MARK = '$' };
enum {
  CATEGORY_PROMPT_MAX = 250,
  KEY_ASSIGNMENT_MAX = 240,
  ICON_NAME_MAX = 8,
  KEY_LABEL_MAX = 9,
  CORE_KEY_OWNER = 48,  // pool owner of the core-key editor's message
};

// The factory overlay of the current layout (status.locations).
void InitBlankOverlay();
// The icon code the factory overlay gives location (on layouts 1 and 5 the
// keys of row r carry the codes of row r - 1).
int BlankOverlayIcon(int layout, int location);
// Brings the tables read from outside (files, transfers) into range: icon
// codes beyond the icon table become the location's factory icon, functions
// that are no key kind or device function make an icon key, colours beyond
// the 32 key colours become 0, and icon locations beyond the key table 0.
// Returns the number of fields corrected.
int ValidateOverlayTables();

// While the core keys are chosen, hidden keys can be touched too.
int bKeyStateOverride();
void ClearKeyStateOverride();

// Location of the first key row of a layout (row 1 on layouts 1 and 5) or
// column 0: the keys that may carry a category prompt.
bool bMayHoldCategoryPrompt(int location);
// A location of the current layout's grid; the activity row of layouts 1 and 5.
bool bOverlayLocation(int location);
bool bActivityRowLocation(int location);

// The factory user keys: user key 2 SETUP-KEY, user key 1 CHOOSE-ACTIVITY.
void SetDefaultUserKeys(StatusSTRUCT& record);
// Asks for a new function for user key 1 (which = 1, key 209) or user key 2
// (which = 0, key 210); the key keeps its function unless a new one is built
// and confirmed.
void ChangeUserKey(int which);

// ASSIGN-CORE-KEYS: key -1 lets the user choose the key.
void AssignCoreKeys(int key);

// The core-key editor's copy of one key.
struct CoreKeySTRUCT {
  int location = -1;
  int is_icon = 0;
  int shown = 1;
  char* message = nullptr;  // pool block; the text of a TOOL
  int length = 0;
  char picture[DB_MAX_PICTURE + 1] = {};
  char label[LABELLEN + 1] = {};
  int colour = 0;
};
// Loads the key at location as an icon key (asIcon 1), a TOOL (0) or as what
// it is (-1). 1 loaded; 0 when no message block could be had.
int LoadCoreKey(CoreKeySTRUCT& key, int location, int asIcon);
// Writes the copy back. 1 done; 0 when a TOOL's text did not fit (the key is
// then left as it was, reported).
int SaveCoreKey(const CoreKeySTRUCT& key);
void FreeCoreKey(CoreKeySTRUCT& key);

// SWAP-CORE-KEYS.
void SwapCoreKeys();
// Exchanges two keys of the overlay with their texts and shown states
// (category prompts stay with their locations). 1 done.
int SwapCoreKeyPair(int location1, int location2);

// Expansion to a larger layout. ChooseOverlaySize offers the sizes above
// fromLayout's; 0 on Cancel, else the layout code chosen.
int ChooseOverlaySize(int fromLayout);
// The current area's overlay expanded to layout: key rows move down when the
// activity row appears, texts, prompts and shown states with them; new
// locations get blank keys. 1 done; 0 refused (nothing changed).
int ExpandOverlay(int layout);
void ExpandPage(int page, int layout);
void ExpandUserArea();
void ExpandOnePage();
// "Expand User Area or Page".
void ShowExpandMenu();

// Change all occurrences of an icon: the keys and icons of the current layout
// and the records of PCT_AREA, ACT_AREA and PAGE_AREA that show oldName show
// newName instead. Returns the number of changes; -1 for equal names.
int ReplaceIconPicture(const char* oldName, const char* newName);
void ChangeAllIconOccurrences();

// The editors' preview key at row 4, column 1 of the menu grid (a key of the
// 5 x 9 layout): the picture, the label or else the first 32 characters of the
// message, the colour.
void DrawPreviewKey(const char* picture, const char* label, const char* message, int colour);
// A bevelled white box of width x 40 at (x, y), its title (when not null) to
// its left, showing the display text of message (or fallback when it is
// empty) in two lines of 60.
void DrawMessageTextBox(int x, int y, int width, const char* title, const char* message, const char* fallback);

// Copies src (null: "") into dest of size bytes, cut to fit, always terminated.
void CopyText(char* dest, size_t size, const char* src);
