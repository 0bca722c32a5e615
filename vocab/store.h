// Storing, editing and erasing icon sequences on the device (STORE-CORE,
// EDIT-CORE, ERASE-CORE and SETUP-KEY), and the key chooser of ACTIVATE-KEY.
#pragma once

#include <cstdint>

#include "menus/menu.h"
#include "vocab/database.h"

enum {
  STORE_MESSAGE_OWNER = 47,
  STORE_MESSAGE_MAX = DB_MAX_MESSAGE - 1,  // 8149
  STORE_MENU_ITEMS = 12,
};

// The STORE editor, from BeginStore to EndStore.
struct StoreStateSTRUCT {
  int edit;
  uint8_t sequence[DB_MAX_ICONS];
  int count;
  int found;       // FindSequence's flags when the sequence was chosen
  char* message;   // pool block
  int length;
  char picture[DB_MAX_PICTURE + 1];
  char label[LABELLEN + 1];
  int colour;      // kept from the last sequence when a new one is started
  int had_recording, has_recording, new_recording;
  int recorded_mode;  // Type of Message: 0 synthesized, 1 the recording
};
extern StoreStateSTRUCT store_state;

// Whether a sequence of PCT_AREA would hide a longer stored one or be hidden by
// a shorter one (a proper prefix stored as a complete sequence).
bool bSequenceConflicts(const uint8_t* sequence, int count);

// STORE-CORE (edit 0) and EDIT-CORE (edit 1); sequence null lets the user
// choose it (length -1).
void StoreCore(int edit, const uint8_t* sequence, int length);
// 1 when the editor is ready for the STORE menu; 0 refused or cancelled.
int BeginStore(int edit, const uint8_t* sequence, int length);
void EndStore();
// The OK item of the STORE menu.
int StoreOk(int event, int key);
extern const MenuItemSTRUCT store_menu_items[STORE_MENU_ITEMS];

// ERASE-CORE.
void EraseCore();
// The key an ACTIVATE-KEY token names: row << 4 | column, 255 when the key
// menu ended without one, -1 on Cancel.
int ChooseActivateKey();
