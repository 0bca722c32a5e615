// The key faces of the core overlay in icon communication mode: for the icons
// entered so far, the next-icon table says what each icon would do next (complete
// a stored sequence, lead to longer ones, both, or nothing); each key location
// gets one face record from it, and only the keys whose face changed since they
// were last drawn are drawn again. key_flags tells scanning which keys can be
// selected.
#pragma once

#include <cstdint>

#include "vocab/database.h"

// Next-icon flags of an icon (and the key_flags of an icon key).
enum {
  NEXT_LONGER = 1,    // longer sequences continue through this icon
  NEXT_COMPLETE = 2,  // a record ends exactly with this icon
  NEXT_PICTURE = 4,   // that record's picture name is used
  KEY_FLAG_FIXED = 16,  // key_flags of a letter or function key
};

// One row of the next-icon table, by icon code.
struct IconPredSTRUCT {
  uint8_t flags;     // NEXT_*
  uint8_t colour;    // the record's six-bit colour (0 when only longer sequences exist)
  char picture[DB_MAX_PICTURE + 1];
  char label[LABELLEN + 1];  // the record's label, or the first 32 bytes of its message
};
static_assert(sizeof(IconPredSTRUCT) == 44);
enum { NEXT_ICON_ROWS = 128, NEXT_ICON_OWNER = 10 };

// What DrawKey draws at one key location.
enum { FACE_NONE = 0, FACE_LONGER = 1, FACE_COMPLETE = 2, FACE_BOTH = 3 };
struct KeyFaceSTRUCT {
  int state;         // FACE_*: what pressing the key would do (also 3 for the blanked face)
  int row, col;
  int keytype;       // the layout, status.locations
  int pic_kind;      // 0 default, 1 the picture of the record or of the key table
  int custom_label;  // 1 when the label is the key's own from keytab
  int colour;        // key colour index
  int format;        // text format word, 0 here
  char label[LABELLEN + 1];  // text, or a function token {252, code, 0}
  char picture[DB_MAX_PICTURE + 1];  // "" none, "TEXTICON" the icon's text
};
bool bSameKeyFace(const KeyFaceSTRUCT& a, const KeyFaceSTRUCT& b);

enum { KEYFACE_ROWS = 7, KEYFACE_COLS = 12 };
// The face last drawn at each location of the overlay (all zero: nothing drawn).
extern KeyFaceSTRUCT keyface_cache[KEYFACE_ROWS][KEYFACE_COLS];
// Per key location: the next-icon flags of an icon key, KEY_FLAG_FIXED for a
// letter or function key, 0 for a key that cannot be selected. Scanning reads
// it from the tick thread: written under io_lock.
extern uint8_t key_flags[N_KEYTAB];

// Where RefreshKeyFaces sends a face to be drawn: DrawKey, unless a test has
// put its own recorder here.
using KeyFaceDrawer = void (*)(const KeyFaceSTRUCT* face, int blue);
extern KeyFaceDrawer key_face_drawer;

// Fills table rows of the icons that begin a sequence of PCT_AREA, from the
// first record of each block. Returns the number of blocks looked at.
int ScanFirstIcons(IconPredSTRUCT* table);
// The table mode of PredictNextIcons: fills the rows of the icons that follow
// prefix in the records of area. Returns the number of records that begin with
// prefix; DB_BADLEN for len < 1 or an area without records.
int PredictNextIconTable(const uint8_t* prefix, int len, IconPredSTRUCT* table, int area);

// choosing: a sequence is being chosen (storing, editing, erasing) or a key
// picked; allKeys: hidden keys too, without prediction marks.
void RefreshKeyFaces(int choosing, int allKeys);
// Rebuilds key_flags and redraws the keyboard of the current mode. Returns 1.
int RefreshKeyboard(int choosing);
// Forgets every drawn face, so the next refresh draws every key. Returns 0.
int ClearKeyFaceCache();
// Makes every key selectable while a key editor lets the user pick any key.
void SetAllKeyFlags();
