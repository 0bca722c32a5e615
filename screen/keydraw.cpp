// Key geometry, key drawing, the bezel bitmaps and the QWERTY page. The icon
// pictures, their decoder and the picture cache are in keydraw_pictures.cpp.
#include "screen/keydraw.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "input/keys.h"
#include "input/textentry.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/keyfaces.h"
#include "vocab/vocab.h"

const KeyGeomSTRUCT key_geom[KEYTYPES] = {
    {4, 16, 74, 56}, {0, 0, 80, 82},   {0, 0, 186, 216}, {0, 0, 148, 138}, {0, 0, 384, 216},
    {0, 0, 59, 58},  {4, 16, 164, 56}, {4, 16, 74, 56},  {0, 0, 63, 56},   {4, 16, 250, 56},
};
const KeyPitchSTRUCT key_pitch[KEYTYPES] = {
    {88, 91}, {88, 91}, {198, 228}, {159, 149}, {396, 228}, {66, 65}, {88, 91}, {88, 91}, {88, 91}, {88, 91},
};
const KeyPlaceSTRUCT key_place[6] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {4, 65, 3, 74, 13, 3, 4, 16},
    {25, 174, 20, 135, 25, 20, 47, 47},
    {5, 97, 18, 135, 25, 35, 30, 45},
    {125, 174, 20, 135, 25, 120, 47, 47},
    {4, 44, -1, 53, 13, 3, 3, 12},
};

// The QWERTY page, row by row.
namespace {
constexpr uint8_t F = QWERTY_FUNCTION;
}
const QwertyKeySTRUCT qwerty[N_QWRTY_KEYS] = {
    {5, 146, F, 58},      {77, 146, F, 82},     {149, 146, F, 93},     {221, 146, F, 80},    {293, 146, F, 115},
    {437, 146, '-', '_'}, {509, 146, '=', '+'}, {653, 146, F, 51},     {725, 146, F, 50},

    {5, 211, '`', '~'},   {77, 211, '\'', '"'}, {149, 211, '\\', '|'}, {437, 211, '[', '{'}, {509, 211, ']', '}'},
    {581, 211, F, 52},    {653, 211, F, 54},    {725, 211, F, 53},

    {5, 276, '1', '!'},   {77, 276, '2', '@'},  {149, 276, '3', '#'},  {221, 276, '4', '$'}, {293, 276, '5', '%'},
    {365, 276, '6', '^'}, {437, 276, '7', '&'}, {509, 276, '8', '*'},  {581, 276, '9', '('}, {653, 276, '0', ')'},
    {725, 276, F, 55},

    {29, 341, 'q', 0},    {101, 341, 'w', 0},   {173, 341, 'e', 0},    {245, 341, 'r', 0},   {317, 341, 't', 0},
    {389, 341, 'y', 0},   {461, 341, 'u', 0},   {533, 341, 'i', 0},    {605, 341, 'o', 0},   {677, 341, 'p', 0},

    {53, 406, 'a', 0},    {125, 406, 's', 0},   {197, 406, 'd', 0},    {269, 406, 'f', 0},   {341, 406, 'g', 0},
    {413, 406, 'h', 0},   {485, 406, 'j', 0},   {557, 406, 'k', 0},    {629, 406, 'l', 0},   {701, 406, ';', ':'},

    {5, 471, F, 137},     {77, 471, 'z', 0},    {149, 471, 'x', 0},    {221, 471, 'c', 0},   {293, 471, 'v', 0},
    {365, 471, 'b', 0},   {437, 471, 'n', 0},   {509, 471, 'm', 0},    {581, 471, ',', '<'}, {653, 471, '.', '>'},
    {725, 471, '/', '?'},

    {5, 536, F, 130},     {77, 536, F, 131},    {293, 536, ' ', 0},    {365, 536, ' ', 0},   {509, 536, 13, 0},
    {581, 536, F, 133},   {653, 536, F, 112},   {725, 536, F, 45},
};

// ---------------------------------------------------------------------------
// The bitmap resources. Their pixels are drawn here: rounded key faces with a
// one-pixel outline and a 4-pixel shadow to the right and below (the depth the
// pressed-key effect moves a key by), on the grey 246 that the bezel builder
// recolours.

namespace {

enum {
  BACKGROUND = COLOR_GREY,  // recoloured by the bezel builder
  OUTLINE = 252,
  SHADOW = 250,
  SHADOW_DEPTH = 4,
};

// A face's top-left corner: 'b' outside, 'o' the outline, 'f' the face; the
// other corners are its mirror images.
constexpr char kCorner[5][6] = {"bbooo", "bofff", "offff", "offff", "offff"};

char FaceClass(int x, int y, int w, int h) {
  if (x < 0 || y < 0 || x >= w || y >= h) return 'b';
  int cx = x < w - 1 - x ? x : w - 1 - x;
  int cy = y < h - 1 - y ? y : h - 1 - y;
  if (cx < 5 && cy < 5) return kCorner[cy][cx];
  return cx == 0 || cy == 0 ? 'o' : 'f';
}

// The pixel at (x, y) of a key image whose face of w x h lies at (fx, fy);
// face where the face is.
int KeyImagePixel(int x, int y, int fx, int fy, int w, int h, int face) {
  switch (FaceClass(x - fx, y - fy, w, h)) {
    case 'o': return OUTLINE;
    case 'f': return face;
    default: break;
  }
  return FaceClass(x - fx - SHADOW_DEPTH, y - fy - SHADOW_DEPTH, w, h) != 'b' ? SHADOW : BACKGROUND;
}

struct ResourceSTRUCT {
  int id, width, height;
  std::unique_ptr<uint8_t[]> pixels;  // null until drawn
};

// A whole key of w x h at (fx, fy) in a width x height image.
void DrawKeyImage(ResourceSTRUCT& r, int fx, int fy, int w, int h, int face) {
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      int p = KeyImagePixel(x, y, fx, fy, w, h, face);
      if (p != BACKGROUND) r.pixels[static_cast<size_t>(y) * r.width + x] = static_cast<uint8_t>(p);
    }
}

// A strip in each of the 32 key colours, rows rows each: the part of a key of
// w x h that starts at (sx, sy). The strips differ only in their face pixels.
void DrawColourStrips(ResourceSTRUCT& r, int rows, int sx, int sy, int w, int h) {
  const size_t n = static_cast<size_t>(rows) * r.width;
  std::vector<int> strip(n);  // -1 on the face
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < r.width; x++)
      strip[static_cast<size_t>(y) * r.width + x] = KeyImagePixel(sx + x, sy + y, 0, 0, w, h, -1);
  for (int c = 0; c < NUM_KEY_COLORS; c++) {
    uint8_t* out = &r.pixels[c * n];
    const uint8_t face = static_cast<uint8_t>(key_colors[c]);
    for (size_t i = 0; i < n; i++) out[i] = strip[i] < 0 ? face : static_cast<uint8_t>(strip[i]);
  }
}

// A frame of one-pixel lines, outside in, with the inside left as it is.
void DrawFrameLines(ResourceSTRUCT& r, const int* colours, int n) {
  for (int i = 0; i < n && i < r.width - i && i < r.height - i; i++) {
    const uint8_t c = static_cast<uint8_t>(colours[i]);
    const int right = r.width - 1 - i, bottom = r.height - 1 - i;
    uint8_t* px = r.pixels.get();
    std::memset(px + static_cast<size_t>(i) * r.width + i, c, static_cast<size_t>(right - i + 1));
    std::memset(px + static_cast<size_t>(bottom) * r.width + i, c, static_cast<size_t>(right - i + 1));
    for (int y = i + 1; y < bottom; y++) {
      px[static_cast<size_t>(y) * r.width + i] = c;
      px[static_cast<size_t>(y) * r.width + right] = c;
    }
  }
}

void DrawResource(ResourceSTRUCT& r) {
  const size_t n = static_cast<size_t>(r.width) * r.height;
  r.pixels.reset(new uint8_t[n]);
  std::memset(r.pixels.get(), BACKGROUND, n);
  switch (r.id) {
    case 150: DrawKeyImage(r, 0, 0, 63, 56, COLOR_WHITE); break;   // QWERTY key
    case 151: DrawKeyImage(r, 0, 0, 80, 82, COLOR_WHITE); break;   // white key, layout 1
    case 216: DrawKeyImage(r, 0, 0, 59, 58, COLOR_WHITE); break;   // white key, layout 5
    case 159:                                                       // menu keys
    case 163: DrawKeyImage(r, 4, 16, 74, 56, COLOR_WHITE); break;
    case 160: DrawKeyImage(r, 4, 16, 164, 56, COLOR_WHITE); break;  // wide menu key
    case 158: DrawKeyImage(r, 4, 16, 250, 56, COLOR_WHITE); break;  // extra-wide menu key
    case 157:  // a value item: two menu keys, the value shown in the cell between them
      DrawKeyImage(r, 4, 16, 74, 56, COLOR_WHITE);
      DrawKeyImage(r, 180, 16, 74, 56, COLOR_WHITE);
      break;
    case 165: DrawColourStrips(r, CORNER_ROWS, 0, 0, 80, 82); break;              // top-left corners
    case 164: DrawColourStrips(r, BOTTOM_EDGE_ROWS, 0, 77, 80, 82); break;        // layout 1
    case 162: DrawColourStrips(r, BOTTOM_EDGE_ROWS, 0, 133, 148, 138); break;     // layout 3
    case 215: DrawColourStrips(r, BOTTOM_EDGE_ROWS, 0, 53, 59, 58); break;        // layout 5
    case 154: DrawColourStrips(r, BOTTOM_EDGE_ROWS, 0, 211, 384, 216); break;     // layouts 2, 4
    case 155: DrawColourStrips(r, RIGHT_EDGE_ROWS, 15, 0, 20, 216); break;        // right edges
    case 152: {  // the message-window frame; its inside takes the window colour
      static const int lines[3] = {OUTLINE, 248, 247};
      DrawFrameLines(r, lines, 3);
      break;
    }
    case RESOURCE_STATUS_PANEL: {
      static const int lines[4] = {252, 250, 255, 247};
      DrawFrameLines(r, lines, 4);
      break;
    }
    default: break;
  }
}

ResourceSTRUCT resources[] = {
    {150, 70, 62, {}},  {151, 86, 88, {}},  {152, 790, 62, {}},  {154, 379, 352, {}}, {155, 11, 7104, {}},
    {157, 262, 88, {}}, {158, 262, 88, {}}, {159, 86, 88, {}},   {160, 175, 88, {}},  {161, 410, 70, {}},
    {162, 154, 352, {}}, {163, 86, 88, {}}, {164, 86, 352, {}},  {165, 5, 160, {}},   {215, 65, 352, {}},
    {216, 65, 64, {}},
};
std::mutex resource_lock;  // a leaf lock: the resources are drawn on first use

ResourceSTRUCT* FindResource(int id) {
  for (ResourceSTRUCT& r : resources)
    if (r.id == id) return &r;
  return nullptr;
}

// The pixels of a resource, drawn on first use. They never change after.
const uint8_t* ResourcePixels(ResourceSTRUCT& r) {
  std::lock_guard<std::mutex> hold(resource_lock);
  if (!r.pixels) DrawResource(r);
  return r.pixels.get();
}

// A bezel bitmap is its resource with the grey background in its colour; the
// slots share their resources' pixels and recolour as they are drawn. Replaced
// and read under the display lock.
struct BezelSTRUCT {
  ResourceSTRUCT* resource = nullptr;  // null before the slot is built
  int colour = -1;                     // what grey shows as; -1 grey itself
  uint8_t Shown(uint8_t p) const { return p == COLOR_GREY && colour >= 0 ? static_cast<uint8_t>(colour) : p; }
};
BezelSTRUCT bezel_bitmaps[NUM_VM_BITMAPS];

}  // namespace

const uint8_t* LoadBitmapResource(int id, int* width, int* height) {
  ResourceSTRUCT* r = FindResource(id);
  if (!r) return nullptr;
  if (width) *width = r->width;
  if (height) *height = r->height;
  return ResourcePixels(*r);
}

void BuildBezelBitmap(int slot, int resourceId, int colour) {
  int dest = slot;
  if (!DEV_ASSERT(dest < NUM_VM_BITMAPS) || dest < 0) return;
  ResourceSTRUCT* r = FindResource(resourceId);
  if (!DEV_ASSERT(r)) return;
  CDisplayLock lock;
  bezel_bitmaps[dest] = {r, colour};
}

void LoadBezelBitmaps() {
  static const struct {
    int slot, resource, colour;
  } kBezels[] = {
      {0, 151, -1},  {1, 151, COLOR_YELLOW},  {2, 159, -1},  {3, 163, -1},  {4, 160, -1},
      {5, 158, -1},  {6, 157, -1},  {7, 165, -1},  {8, 154, -1},  {9, 155, -1},
      {10, 162, -1}, {11, 164, -1}, {12, 164, COLOR_YELLOW}, {13, 155, COLOR_YELLOW},
      {14, 165, COLOR_YELLOW}, {15, 150, -1}, {16, 152, COLOR_WHITE}, {18, 216, -1},
      {19, 216, COLOR_YELLOW}, {20, 215, -1}, {21, 215, COLOR_YELLOW},
  };
  for (const auto& b : kBezels) BuildBezelBitmap(b.slot, b.resource, b.colour);
  ApplyHighlightColor();
}

void FreeBezelBitmaps() {
  CDisplayLock lock;
  for (BezelSTRUCT& b : bezel_bitmaps) b = BezelSTRUCT();
}

void ApplyHighlightColor() {
  if (status.highlight_color() == 0) status.set_highlight_color(2);
  BuildBezelBitmap(BEZEL_MSG_WINDOW_LIT, 152, status.highlight_color());
}

void DrawBezelBitmap(int x, int y, int width, int height, int slot, int srcY) {
  int bmp_index = slot;
  if (!DEV_ASSERT(bmp_index < NUM_VM_BITMAPS) || bmp_index < 0) return;
  CDisplayLock lock;
  const BezelSTRUCT& b = bezel_bitmaps[bmp_index];
  if (!b.resource) return;
  const ResourceSTRUCT& r = *b.resource;
  const uint8_t* pixels = ResourcePixels(*b.resource);
  // The columns that land on the screen.
  int c0 = x < 0 ? -x : 0, c1 = width < r.width ? width : r.width;
  if (c1 > SCREEN_WIDTH - x) c1 = SCREEN_WIDTH - x;
  for (int row = 0; row < height && c0 < c1; row++) {
    int sy = srcY + row, ty = y + row;
    if (sy < 0 || sy >= r.height || ty < 0 || ty >= SCREEN_HEIGHT) continue;
    const uint8_t* src = pixels + static_cast<size_t>(sy) * r.width;
    uint8_t* out = &back_buffer[ty][0];
    if (b.colour < 0) std::memcpy(out + x + c0, src + c0, static_cast<size_t>(c1 - c0));
    else
      for (int col = c0; col < c1; col++) out[x + col] = b.Shown(src[col]);
  }
  InvalidateScreenRect(x, y, width, height);
}

int BezelPixel(int slot, int x, int y) {
  if (slot < 0 || slot >= NUM_VM_BITMAPS) return -1;
  CDisplayLock lock;
  const BezelSTRUCT& b = bezel_bitmaps[slot];
  if (!b.resource || x < 0 || y < 0 || x >= b.resource->width || y >= b.resource->height) return -1;
  return b.Shown(ResourcePixels(*b.resource)[static_cast<size_t>(y) * b.resource->width + x]);
}

void DrawBevelBox(int x, int y, int width, int height) {
  if (!DEV_ASSERT(width >= 8 && height >= 8)) return;
  static const int outer[4] = {252, 246, 255, 250}, inner[4] = {250, 248, 255, 247};
  for (int i = 0; i < 4; i++) {
    FillScreenRect(x + i, y + i, x + width - 1 - i, y + i, outer[i]);
    FillScreenRect(x + i, y + i, x + i, y + height - 1 - i, outer[i]);
    FillScreenRect(x + i, y + height - 1 - i, x + width - 1 - i, y + height - 1 - i, inner[i]);
    FillScreenRect(x + width - 1 - i, y + i, x + width - 1 - i, y + height - 1 - i, inner[i]);
  }
}

// ---------------------------------------------------------------------------
// Keys.

namespace {

// The frame values of layouts 1..5: right-edge offset, bottom-edge offset,
// bottom-edge width, right-edge height and bottom-edge slot.
struct FrameSTRUCT {
  int right, bottom, bottom_width, right_height, bottom_slot;
};
constexpr FrameSTRUCT kFrames[6] = {
    {0, 0, 0, 0, 0},
    {75, 77, 86, 77, BEZEL_BOTTOM_1},
    {181, 211, 181, 222, BEZEL_BOTTOM_WIDE},
    {143, 133, 154, 133, BEZEL_BOTTOM_3},
    {379, 211, 379, 222, BEZEL_BOTTOM_WIDE},
    {54, 53, 65, 54, BEZEL_BOTTOM_5},
};

enum { TEXT_SELECT_KEY_COLOR = 640, TEXT_CANCEL = 538, BLUE_INK = 204, HATCH_MASK = 0x3F3F3F };

bool bArrowStart(uint8_t c) { return c == 24 || c == 25 || (c >= 142 && c <= 144); }

bool bSameNoCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

bool bWhiteInk(int paletteColour) {
  static const int kDark[] = {100, 135, 203, 210, 212, 229, 250, 252, 254};
  for (int c : kDark)
    if (c == paletteColour) return true;
  return false;
}

// A function's name with its hyphens as line breaks.
void FunctionName(const char* name, char* text, int size) {
  std::snprintf(text, size, "%s", name ? name : "");
  for (char* p = text; *p; p++)
    if (*p == '-') *p = '\n';
}

// What DrawKey shows of a face: the picture it draws (none when empty) and
// how its text goes onto the key.
enum { SHOWN_NONE, SHOWN_LABEL, SHOWN_BIG_CHAR, SHOWN_BUTTON_TEXT, SHOWN_FACE_TEXT };
struct KeyShownSTRUCT {
  char picture[DB_MAX_PICTURE + 1];
  int kind;
  char text[LABEL_TEXT_MAX + 1];
};

// known: the key type is a keyboard layout (only those draw pictures).
void ShownKeyFace(const KeyFaceSTRUCT* face, bool known, KeyShownSTRUCT* out) {
  char label[LABELLEN + 1];
  std::snprintf(label, sizeof label, "%.*s", static_cast<int>(LABELLEN), face->label);
  std::snprintf(out->picture, sizeof out->picture, "%.*s", static_cast<int>(DB_MAX_PICTURE), face->picture);
  if (out->picture[0] && bSameNoCase(out->picture, "TEXTICON") && (label[0] || face->state == 0)) out->picture[0] = 0;
  if (!known) out->picture[0] = 0;
  bool has_picture = out->picture[0] != 0;
  out->kind = SHOWN_NONE;
  out->text[0] = 0;
  if ((has_picture && !status.label_bottom()) || face->state == 0 || !label[0]) return;
  enum { PLAIN, BIG_CHAR, FUNCTION_TEXT } kind = PLAIN;
  char* text = out->text;
  const int size = sizeof out->text;
  int len = static_cast<int>(std::strlen(label));
  bool token_inside = false;
  for (int i = 0; i < len; i++) token_inside |= static_cast<uint8_t>(label[i]) >= 252;
  bool token_first = static_cast<uint8_t>(label[0]) >= 252;
  if (len == 1 && label[0] == ' ' && !face->custom_label) {
    std::snprintf(text, size, "<SPACE>");
  } else if (len == 1 && label[0] == 13) {
    std::snprintf(text, size, "<RETURN>");
  } else if (len == 1) {
    kind = BIG_CHAR;
    std::snprintf(text, size, "%s", label);
  } else if (token_inside && (!token_first || has_picture)) {
    char display[LABELLEN + 1];
    MessageDisplayText(label, LABELLEN, display, 0);
    std::snprintf(text, size, "%s", display);
    kind = FUNCTION_TEXT;
  } else if (token_first) {
    int code = static_cast<uint8_t>(label[1]);
    FunctionName(code < N_FUNCTIONS ? func_names[code] : "", text, size);
    kind = FUNCTION_TEXT;
  } else {
    std::snprintf(text, size, "%s", label);
  }
  if (kind != BIG_CHAR) {
    size_t n = std::strlen(text);
    if (n && text[n - 1] == ' ') text[n - 1] = 0;
  }
  if (has_picture) out->kind = SHOWN_LABEL;
  else if (kind == BIG_CHAR) out->kind = SHOWN_BIG_CHAR;
  else if (kind == FUNCTION_TEXT || bArrowStart(static_cast<uint8_t>(text[0]))) out->kind = SHOWN_BUTTON_TEXT;
  else out->kind = SHOWN_FACE_TEXT;
}

// The palette index nearest to each colour ANDed with the hatch colour.
const uint8_t* HatchTable() {
  static const auto table = [] {
    std::vector<uint8_t> t(PALETTE_SIZE);
    for (int i = 0; i < PALETTE_SIZE; i++) {
      uint32_t want = device_palette[i] & HATCH_MASK;
      int wr = want >> 16 & 0xFF, wg = want >> 8 & 0xFF, wb = want & 0xFF;
      int best = 0;
      long best_d = -1;
      for (int j = 0; j < PALETTE_SIZE; j++) {
        uint32_t p = device_palette[j];
        int dr = static_cast<int>(p >> 16 & 0xFF) - wr, dg = static_cast<int>(p >> 8 & 0xFF) - wg,
            db = static_cast<int>(p & 0xFF) - wb;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
          best_d = d;
          best = j;
        }
      }
      t[i] = static_cast<uint8_t>(best);
    }
    return t;
  }();
  return table.data();
}

}  // namespace

namespace {

// Where a text box of a key lies, the font it starts in and the smallest one
// it may shrink to (-1: it does not shrink).
struct KeyTextBoxSTRUCT {
  LabelRECT rect;
  int font, min_font;
};

// The label band of the key at location.
KeyTextBoxSTRUCT KeyLabelBox(int location, int keyType) {
  int x0 = KeyCellX(location & 15, keyType), y0 = KeyCellY(location >> 4, keyType);
  const KeyPlaceSTRUCT& p = key_place[keyType];
  int ly = status.label_top() ? p.label_y_top : p.label_y_bottom;
  return {{x0 + p.label_x, y0 + ly + 1, x0 + p.label_x + p.label_width, y0 + ly + 1 + p.label_height},
          keyType == 1 || keyType == 5 ? 1 : 4,
          -1};
}

// The text of a key without picture, filling its face.
KeyTextBoxSTRUCT KeyFaceTextBox(int location, int keyType, int format) {
  const KeyGeomSTRUCT& g = key_geom[keyType];
  int x0 = KeyCellX(location & 15, keyType), y0 = KeyCellY(location >> 4, keyType);
  KeyTextBoxSTRUCT box = {{x0 + g.x + 4, y0 + g.y + 3, x0 + g.x + g.width - 4, y0 + g.y + g.height - 4}, 7, 2};
  if (keyType >= 2 && keyType <= 4) {
    box.font = 6;
    box.min_font = -1;
  } else if (keyType == 5) {
    box.font = 6;
  } else if (keyType == 1 && format) {
    box.font = box.min_font = format;
  }
  return box;
}

// Whether DrawLabel shows text whole in the box with these flags: the font it
// shrinks to lays the text out inside the box (a word wider than the box stays
// whole and is clipped), and a text cut to width is no wider than the box.
bool bWholeInBox(const char* text, const KeyTextBoxSTRUCT& box, int flags) {
  char mapped[LABEL_TEXT_MAX + 1];
  int n = 0;
  for (; n < LABEL_TEXT_MAX && text[n]; n++) mapped[n] = static_cast<char>(MapLabelChar(static_cast<uint8_t>(text[n])));
  mapped[n] = 0;
  if (text[n]) return false;  // longer texts are cut
  int font = box.font;
  int measure = (flags & ~(DT_VCENTER | LABEL_CUT | LABEL_TRANSPARENT)) | DT_CALCRECT | DT_NOPREFIX;
  if (box.min_font >= 0 && n > 1) ShrinkFontToFit(&font, mapped, &box.rect, box.min_font, measure);
  const CLabelFace* face = GetLabelFont(font);
  if (!face) return false;
  int width = box.rect.right - box.rect.left, height = box.rect.bottom - box.rect.top;
  if (flags & DT_SINGLELINE) return LabelTextWidth(face, mapped) <= width;  // one line, cut or clipped at the sides
  LabelRECT r = box.rect;
  LabelDrawText(face, mapped, &r, measure, nullptr, 0, 0, 1);
  return r.right - r.left <= width && r.bottom - r.top <= height;
}

}  // namespace

int KeyFaceTextFits(const KeyFaceSTRUCT* face) {
  if (!face || face->keytype < 0 || face->keytype >= KEYTYPES) return 0;
  KeyShownSTRUCT shown;
  ShownKeyFace(face, face->keytype >= 1 && face->keytype <= 5, &shown);
  int location = face->row << 4 | face->col;
  switch (shown.kind) {
    case SHOWN_LABEL: return bWholeInBox(shown.text, KeyLabelBox(location, face->keytype), LABEL_KEY_LABEL);
    case SHOWN_FACE_TEXT:
      return bWholeInBox(shown.text, KeyFaceTextBox(location, face->keytype, face->format), LABEL_KEY_TEXT);
    case SHOWN_BUTTON_TEXT: return -1;
    default: return 1;
  }
}

void DrawKeyLabel(int location, const char* text, int keyType, int fill, int keyPaletteColour) {
  if (!DEV_ASSERT(keyType >= 1 && keyType <= 5) || !text) return;
  KeyTextBoxSTRUCT box = KeyLabelBox(location, keyType);
  int ink = bWhiteInk(keyPaletteColour) ? COLOR_WHITE : COLOR_BLACK;
  if (fill)
    FillScreenRect(box.rect.left - 1, box.rect.top - 1, box.rect.right, box.rect.bottom - 1, COLOR_OFF_WHITE);
  DrawLabel(COLOR_OFF_WHITE, ink, box.font, text, &box.rect, LABEL_KEY_LABEL, box.min_font);
}

void DrawKeyFaceText(int location, int keyType, const char* text, int paperColour, int format) {
  if (!DEV_ASSERT(keyType >= 0 && keyType < KEYTYPES) || !text) return;
  KeyTextBoxSTRUCT box = KeyFaceTextBox(location, keyType, format);
  FillScreenRect(box.rect.left, box.rect.top, box.rect.right, box.rect.bottom, paperColour);
  DrawLabel(paperColour, COLOR_BLACK, box.font, text, &box.rect, LABEL_KEY_TEXT, box.min_font);
}

void DrawBigKeyChar(int location, int ch, int keyType, int paperColour) {
  if (!DEV_ASSERT(keyType >= 0 && keyType < KEYTYPES)) return;
  const KeyGeomSTRUCT& g = key_geom[keyType];
  int x0 = KeyCellX(location & 15, keyType), y0 = KeyCellY(location >> 4, keyType);
  char s[2] = {static_cast<char>(ch), 0};
  DrawLcdText(x0 + g.x + (g.width - 30) / 2, y0 + g.y + (g.height - 50) / 2, paperColour, COLOR_BLACK, FONT_XLARGE,
              s);
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
    char up[2] = {static_cast<char>(ch >= 'a' ? ch - 32 : ch), 0};
    DrawLcdText(x0 + 8, y0 + 6, paperColour, COLOR_BLACK, FONT_SMALL, up);
  }
}

void HatchKey(int row, int col, int keyType) {
  int keytype = keyType;
  if (!DEV_ASSERT(keytype >= 0 && keytype < KEYTYPES)) return;
  const KeyGeomSTRUCT& g = key_geom[keytype];
  int left = KeyCellX(col, keytype) + g.x + 1, top = KeyCellY(row, keytype) + g.y + 1;
  int width = g.width - 2, height = g.height - 1;
  const uint8_t* darker = HatchTable();
  CDisplayLock lock;
  for (int y = top; y < top + height; y++) {
    if (y < 0 || y >= SCREEN_HEIGHT) continue;
    // Rows alternate 0x55 and 0xAA: odd columns on even rows, even on odd rows.
    for (int x = left + ((left + y + 1) & 1); x < left + width; x += 2)
      if (x >= 0 && x < SCREEN_WIDTH) back_buffer[y][x] = darker[back_buffer[y][x]];
  }
  InvalidateScreenRect(left, top, width, height);
}

void DrawKey(const KeyFaceSTRUCT* face, int blue) {
  if (!DEV_ASSERT(face)) return;
  int c = face->colour > 30 ? 31 : face->colour < 0 ? 0 : face->colour;
  int type = face->keytype, row = face->row, col = face->col;
  int rows = 0, cols = 0;
  GetOverlayRowsCols(type, &rows, &cols);
  if (row < 0 || row >= rows || col < 0 || col >= cols) return;
  bool known = type >= 1 && type <= 5;
  if (!known) {
    ProgramError("FALSE", __FILE__, __LINE__);
    if (type < 0 || type >= KEYTYPES) return;  // no shape to draw the text in
  }
  int location = row << 4 | col;
  key_being_drawn = location;
  int x0 = KeyCellX(col, type), y0 = KeyCellY(row, type);
  int paper = key_colors[c];

  // The frame.
  if (known) {
    bool yellow = (type == 1 || type == 5) && !menu_running && status.sp_com() == COMM_MODE && row == 0;
    if ((type == 1 || type == 5) && c == 0) {
      if (type == 1) DrawBezelBitmap(x0, y0, 86, 88, yellow ? BEZEL_WHITE_KEY_YELLOW : BEZEL_WHITE_KEY, 0);
      else DrawBezelBitmap(x0, y0, 65, 64, yellow ? BEZEL_SMALL_KEY_YELLOW : BEZEL_SMALL_KEY, 0);
    } else {
      const FrameSTRUCT& f = kFrames[type];
      int bottom_slot = f.bottom_slot;
      if (yellow) bottom_slot = type == 1 ? BEZEL_BOTTOM_1_YELLOW : BEZEL_BOTTOM_5_YELLOW;
      DrawBezelBitmap(x0, y0, 5, 5, yellow ? BEZEL_CORNERS_YELLOW : BEZEL_CORNERS, CORNER_ROWS * c);
      DrawBezelBitmap(x0, y0 + f.bottom, f.bottom_width, BOTTOM_EDGE_ROWS, bottom_slot, BOTTOM_EDGE_ROWS * c);
      DrawBezelBitmap(x0 + f.right, y0, 11, f.right_height, yellow ? BEZEL_RIGHT_YELLOW : BEZEL_RIGHT,
                      RIGHT_EDGE_ROWS * c);
      FillScreenRect(x0 + 5, y0, x0 + f.right - 1, y0, 252);
      FillScreenRect(x0 + 5, y0 + 1, x0 + f.right - 1, y0 + 4, paper);
      FillScreenRect(x0, y0 + 5, x0, y0 + f.bottom - 1, 252);
      FillScreenRect(x0 + 1, y0 + 5, x0 + f.right - 1, y0 + f.bottom - 1, paper);
    }
  }

  // The picture.
  KeyShownSTRUCT shown;
  ShownKeyFace(face, known, &shown);
  if (shown.picture[0]) {
    const KeyPlaceSTRUCT& p = key_place[type];
    int px = x0 + p.picture_x, py = y0 + (status.label_top() ? p.picture_y_top : p.picture_y);
    int transparent = c >= 1 && c <= 25;
    int slot = row * 16 + col;
    int drawn = 1;
    if ((type == 1 || type == 3 || type == 5) && face->pic_kind == 0) {
      if (IsPictureCached(row, col)) {
        DrawCachedPicture(px, py, slot, transparent, type == 5);
      } else {
        MarkPictureCached(row, col);
        drawn = DrawIconPicture(px, py, shown.picture, transparent, type == 5 ? 0.72 : 0, slot);
      }
    } else {
      drawn = DrawIconPicture(px, py, shown.picture, transparent, type == 2 || type == 4 ? 2.0 : type == 5 ? 0.72 : 0,
                              -1);
    }
    if (!drawn) {
      // A picture that cannot be read: the key shows what it shows without one.
      KeyFaceSTRUCT bare = *face;
      bare.picture[0] = 0;
      ShownKeyFace(&bare, known, &shown);
    }
  }

  // The label or text.
  switch (shown.kind) {
    case SHOWN_LABEL: DrawKeyLabel(location, shown.text, type, 0, paper); break;
    case SHOWN_BIG_CHAR: DrawBigKeyChar(location, static_cast<uint8_t>(shown.text[0]), type, paper); break;
    case SHOWN_BUTTON_TEXT: DrawKeyText(location, type, shown.text, 0, paper, blue); break;
    case SHOWN_FACE_TEXT: DrawKeyFaceText(location, type, shown.text, paper, face->format); break;
    default: break;
  }

  if (face->state == 0 && status.icon_pred() == 1) HatchKey(row, col, type);

  {
    IoLock hold(io_lock);
    if (pkey3d.active && pkey3d.code == location && pkey3d.type == type) {
      // The key was drawn over its pressed image: press it again.
      pkey3d.active = 0;
      PressKey3d();
    }
  }
  key_being_drawn = -1;
}

// ---------------------------------------------------------------------------
// The QWERTY page.

void DrawQwertyKeyboard() {
  ClearDeviceScreen(0);
  for (const QwertyKeySTRUCT& k : qwerty) {
    DrawBezelBitmap(k.x, k.y, QWERTY_KEY_W, QWERTY_KEY_H, BEZEL_QWERTY_KEY, 0);
    char text[LABEL_TEXT_MAX + 1];
    if (k.code == QWERTY_FUNCTION) {
      const char* name = k.shifted < N_FUNCTIONS ? func_names[k.shifted] : "";
      if (k.shifted == 133) name = "GOTO-PICTO-LEX";
      else if (k.shifted == 50) name = "CHARAC-TER/-WORD";
      else if (k.shifted == 55) name = "DELETE-CARAC-TER";
      FunctionName(name, text, sizeof text);
      DrawButtonText(k.x + 1, k.y, QWERTY_KEYTYPE, text, 1, COLOR_WHITE, 0);
      continue;
    }
    if (k.code == ' ' || k.code == 13 || k.code == 27) {
      std::snprintf(text, sizeof text, "%.7s", k.code == ' ' ? "<SPACE>" : k.code == 13 ? "RETURN" : "ESC");
      DrawButtonText(k.x + 1, k.y, QWERTY_KEYTYPE, text, 1, COLOR_WHITE, 0);
      if (k.code == 27 && k.shifted) {
        char s[2] = {static_cast<char>(k.shifted), 0};
        DrawLcdText(k.x + 8, k.y + 6, COLOR_WHITE, COLOR_BLACK, FONT_SMALL, s);
      }
      continue;
    }
    const KeyGeomSTRUCT& g = key_geom[QWERTY_KEYTYPE];
    char s[2] = {static_cast<char>(k.code == 130 ? 252 : k.code), 0};
    DrawLcdText(k.x + (g.width - 15) / 2, k.y + (g.height - 25) / 2, COLOR_WHITE, COLOR_BLACK, FONT_LARGE, s);
    int shifted = k.shifted;
    if (!shifted && k.code >= 'a' && k.code <= 'z') shifted = k.code - 32;
    if (shifted == 131) shifted = 176;
    if (shifted) {
      char t[2] = {static_cast<char>(shifted), 0};
      DrawLcdText(k.x + 8, k.y + 6, COLOR_WHITE, COLOR_BLACK, FONT_SMALL, t);
    }
  }
}

// ---------------------------------------------------------------------------
// The key-colour chooser.

namespace {

int color_choice = -1;
const char* color_preview_label = "";
const char* color_preview_picture = "";

// Colour key (row, col) of the 5 x 9 grid shows colour col + 9 x row.
int ColorKey(int event, int key) {
  int index = (key >> 4) * 9 + (key & 15);
  if (index < 0 || index >= NUM_KEY_COLORS) return 1;
  if (event == MI_DRAW) {
    KeyFaceSTRUCT face{};
    face.state = FACE_COMPLETE;
    face.row = key >> 4;
    face.col = key & 15;
    face.keytype = 1;
    face.pic_kind = 1;
    face.custom_label = 1;
    face.colour = index;
    std::snprintf(face.label, sizeof face.label, "%s", color_preview_label);
    std::snprintf(face.picture, sizeof face.picture, "%s", color_preview_picture);
    DrawKey(&face, 0);
  } else if (event == MI_SELECT) {
    color_choice = index;
    menu_running = 0;
  }
  return 1;
}

int ColorCancel(int event, int) {
  if (event == MI_SELECT) {
    color_choice = -1;
    menu_running = 0;
  }
  return 1;
}

enum { COLOR_MENU_ITEMS = 33 };
const MenuItemSTRUCT* ColorMenuItems() {
  static const auto items = [] {
    std::vector<MenuItemSTRUCT> v(COLOR_MENU_ITEMS);
    v[0] = {ColorCancel, -1, 1, 0x48, SM_MENU_KEY, TEXT_CANCEL, 0, 0, 0};
    for (int i = 0; i < NUM_KEY_COLORS; i++)
      v[1 + i] = {ColorKey, -1, 1, static_cast<uint8_t>((i / 9) << 4 | (i % 9)), 1, 0, 0, 0, 0};
    return v;
  }();
  return items.data();
}

}  // namespace

int ChooseKeyColor(const char* previewLabel, const char* previewPicture) {
  const MenuSTRUCT* saved_menu = crnt_menu;
  int saved_items = menuitems;
  SetLcdLine(0, 0, prompts[TEXT_SELECT_KEY_COLOR], 0, 1, 0);
  SetLcdCursor(0);
  RefreshLcd();
  color_preview_label = previewLabel ? previewLabel : "";
  color_preview_picture = previewPicture ? previewPicture : "";
  color_choice = -1;
  static const MenuSTRUCT color_menu = {0, ColorMenuItems()};
  RunMenu(&color_menu, COLOR_MENU_ITEMS, 0, 1);
  crnt_menu = saved_menu;
  menuitems = saved_items;
  menu_running = 1;
  return color_choice;
}
