// Key geometry and key drawing: the key shapes of the five keyboard layouts,
// the menu buttons and the QWERTY keys; the key renderer (frame, picture, label
// or text, hatch); the bezel bitmaps built from the program's bitmap resources,
// which are drawn by code here; the icon pictures with their paths, their
// decoder and a cache of decoded pictures; the QWERTY page and the key-colour
// chooser.
#pragma once

#include <cstdint>

struct KeyFaceSTRUCT;
class CDisplayLock;

// Key types: 1..5 the keyboard layouts, 0, 6, 7 and 9 menu buttons, 8 the
// QWERTY key.
enum { KEYTYPES = 10, QWERTY_KEYTYPE = 8 };

// The key face's offset in its cell and its size, and the pitch of the grid.
struct KeyGeomSTRUCT {
  int x, y, width, height;
};
struct KeyPitchSTRUCT {
  int col, row;
};
extern const KeyGeomSTRUCT key_geom[KEYTYPES];
extern const KeyPitchSTRUCT key_pitch[KEYTYPES];

// Where the label band and the picture sit in a key cell, by layout 1..5 (index
// 0 unused). Offsets from the cell origin.
struct KeyPlaceSTRUCT {
  int label_x, label_y_bottom, label_y_top, label_width, label_height;
  int picture_x, picture_y, picture_y_top;  // picture y without / with a top label
};
extern const KeyPlaceSTRUCT key_place[6];

// The cell origin of the key at (row, col) of a key type.
inline int KeyCellX(int col, int keyType) { return col * key_pitch[keyType].col + 5; }
inline int KeyCellY(int row, int keyType) { return row * key_pitch[keyType].row + 146; }

// ---------------------------------------------------------------------------
// Bezel bitmaps.
enum {
  NUM_VM_BITMAPS = 22,
  BEZEL_WHITE_KEY = 0,
  BEZEL_WHITE_KEY_YELLOW = 1,
  BEZEL_MENU_KEY = 2,
  BEZEL_MENU_KEY7 = 3,
  BEZEL_WIDE_MENU_KEY = 4,
  BEZEL_XWIDE_MENU_KEY = 5,
  BEZEL_TWO_BUTTONS = 6,
  BEZEL_CORNERS = 7,
  BEZEL_BOTTOM_WIDE = 8,
  BEZEL_RIGHT = 9,
  BEZEL_BOTTOM_3 = 10,
  BEZEL_BOTTOM_1 = 11,
  BEZEL_BOTTOM_1_YELLOW = 12,
  BEZEL_RIGHT_YELLOW = 13,
  BEZEL_CORNERS_YELLOW = 14,
  BEZEL_QWERTY_KEY = 15,
  // 16 and 17: the message-window frame (screen/lcd.h)
  BEZEL_SMALL_KEY = 18,
  BEZEL_SMALL_KEY_YELLOW = 19,
  BEZEL_BOTTOM_5 = 20,
  BEZEL_BOTTOM_5_YELLOW = 21,
};
// Rows of one key colour in the edge strips.
enum { CORNER_ROWS = 5, BOTTOM_EDGE_ROWS = 11, RIGHT_EDGE_ROWS = 222 };
// The status-panel background.
enum { RESOURCE_STATUS_PANEL = 161 };

// The pixels (palette indexes, rows top down) of a bitmap resource of the
// program; null when there is none. The resources are drawn on first use.
const uint8_t* LoadBitmapResource(int id, int* width, int* height);
// colour -1 copies the resource; else the resource's grey 246 pixels become
// that palette colour.
void BuildBezelBitmap(int slot, int resourceId, int colour);
void LoadBezelBitmaps();
void FreeBezelBitmaps();
// Slot 17 again with status.highlight_color (0 is first changed to 2).
void ApplyHighlightColor();
// Copies width x height of a bezel bitmap from (0, srcY) to (x, y).
void DrawBezelBitmap(int x, int y, int width, int height, int slot, int srcY);
// The pixel of a bezel bitmap; -1 outside it or before it was built.
int BezelPixel(int slot, int x, int y);
// A 4-pixel bevelled frame of one-pixel lines.
void DrawBevelBox(int x, int y, int width, int height);

// ---------------------------------------------------------------------------
// Icon pictures.
enum {
  PICTURE_W = 74,
  PICTURE_H = 62,
  SMALL_PICTURE_W = 53,
  SMALL_PICTURE_H = 44,
  PICTURE_HEADER = 18,
  PICTURE_DATA_MAX = 8192,  // the pool block the data is read into
  PICTURE_POOL_OWNER = 6,
  PICTURE_CACHE_SLOTS = 84,
  PICTURE_CACHE_H = 5208,
  PICTURE_ROWS = 7,
  PICTURE_COLS = 12,
};
inline int PictureStride(int width) { return (width + 3) & ~3; }

// The picture file of a name: in a static buffer, overwritten by the next call.
// "" for a name that cannot be a file name (it holds "..", '\', '/' or ':').
const char* IconPictureFile(const char* name, int small);
// Decodes the picture file at path into pixels (rows of PictureStride(width),
// top row first), a width x height target. 1 on success, 0 on failure: no file,
// a size other than the target's, data over the pool block or shorter than the
// header says, or codes that run outside the data or the target. A file that
// is there and cannot be read (a read error, a folder in its place) gives the
// reason in *error (0 for every other failure).
int ReadIconPicture(const char* path, uint8_t* pixels, int width, int height, int* error = nullptr);
// Draws a picture at (x, y): scale 0.72 the small picture (the large one
// scaled when it is missing), 0 the large unscaled, else scaled; a picture
// that is not there (or refused for its bytes) as an off-white face. With
// slot >= 0 the decoded picture is kept in that cache slot. 0 when nothing
// was drawn because a picture file cannot be read: the key shows its text as
// one without a picture, and the file is told once (TellUnreadablePicture).
int DrawIconPicture(int x, int y, const char* name, int transparent, double scale, int slot);
// Tells the first picture file that could not be read, once a run, in a box
// naming it; the idle step calls it when no menu, box or text entry is open.
void TellUnreadablePicture();
// Forgets the picture told and to be told (tests).
void ForgetUnreadablePicture();

// Draws width x height at (x, y) from width srcW x srcH at (srcX, srcY) of a
// pixel array with its row stride, nearest neighbour; source pixels of
// transparentColour (-1 none) leave the screen as it is. With dc the caller
// holds the display lock.
void TransparentBlit(const CDisplayLock* dc, int x, int y, int destWidth, int destHeight, const uint8_t* bits,
                     int stride, int bitsHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                     int transparentColour);

// The picture cache: one flag per key position (7 x 12) and one slot per
// row x 16 + col.
void FlushKeyPictureCache();
void FlushActivityRowPictures();
void FlushKeyPicture(int location);
void ForgetCachedPicture(int row, int col);
void MarkPictureCached(int row, int col);
int IsPictureCached(int row, int col);
// Copies a decoded picture (rows of its stride) into a slot.
void StoreCachedPicture(int slot, const uint8_t* dib, int small);
void DrawCachedPicture(int x, int y, int slot, int transparent, int small);
void FreeKeyPictures();

// ---------------------------------------------------------------------------
// Keys.

// Renders one key-face record; blue draws function names in blue.
void DrawKey(const KeyFaceSTRUCT* face, int blue);
// Whether DrawKey shows the face's text whole, in the font and box it draws it
// with: 1 whole (or no text), 0 cut or clipped; -1 for a function name or an
// arrow text, which the button-text routine lays out and this does not measure.
int KeyFaceTextFits(const KeyFaceSTRUCT* face);
// The label band of the key at location (row << 4 | col).
void DrawKeyLabel(int location, const char* text, int keyType, int fill, int keyPaletteColour);
// Text filling a key without picture.
void DrawKeyFaceText(int location, int keyType, const char* text, int paperColour, int format);
// A one-character key.
void DrawBigKeyChar(int location, int ch, int keyType, int paperColour);
// Darkens every other pixel of the key rectangle, in a checkerboard.
void HatchKey(int row, int col, int keyType);

// The QWERTY page: its keys, in screen order.
struct QwertyKeySTRUCT {
  int16_t x, y;
  uint8_t code;     // the character, or 252 for a function key
  uint8_t shifted;  // its shifted character, or the function code
};
enum { N_QWRTY_KEYS = 67, QWERTY_FUNCTION = 252, QWERTY_KEY_W = 70, QWERTY_KEY_H = 62 };
extern const QwertyKeySTRUCT qwerty[N_QWRTY_KEYS];
void DrawQwertyKeyboard();
// The colour menu: a key colour index 0..31, or -1 for Cancel.
int ChooseKeyColor(const char* previewLabel, const char* previewPicture);
