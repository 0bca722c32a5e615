// The device screen: back buffer, display lock, palette and key colours, the
// primitive fills and copies, saved areas, the pressed-key effect, the clearing
// of the key area and the icon-selection strip.
#include "screen/screen.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "access/access.h"
#include "input/textentry.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "vocab/database.h"
#include "vocab/keyfaces.h"
#include "vocab/sequence.h"
#include "wordpred/wordpred.h"

namespace {

constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

constexpr int kRedRamp[9] = {221, 187, 170, 136, 119, 85, 68, 34, 17};
constexpr int kRamp[10] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};

// 0..215 a colour cube from white down; 216..244 red, green and blue ramps;
// 245 off-white; 246..254 greys; 255 white. 0 is black and 215 a red.
constexpr uint32_t PaletteEntry(int i) {
  if (i == 0) return Rgb(0, 0, 0);
  if (i == 215) return Rgb(238, 0, 0);
  if (i < 216) return Rgb(255 - 51 * (i / 36), 255 - 51 * ((i / 6) % 6), 255 - 51 * (i % 6));
  if (i < 225) return Rgb(kRedRamp[i - 216], 0, 0);
  if (i < 235) return Rgb(0, kRamp[i - 225], 0);
  if (i < 245) return Rgb(0, 0, kRamp[i - 235]);
  if (i == 245) return Rgb(255, 255, 240);
  if (i < 255) return Rgb(kRedRamp[i - 246], kRedRamp[i - 246], kRedRamp[i - 246]);
  return Rgb(255, 255, 255);
}

}  // namespace

#define PAL4(i) PaletteEntry(i), PaletteEntry(i + 1), PaletteEntry(i + 2), PaletteEntry(i + 3)
#define PAL16(i) PAL4(i), PAL4(i + 4), PAL4(i + 8), PAL4(i + 12)
#define PAL64(i) PAL16(i), PAL16(i + 16), PAL16(i + 32), PAL16(i + 48)
const uint32_t device_palette[PALETTE_SIZE] = {PAL64(0), PAL64(64), PAL64(128), PAL64(192)};
#undef PAL4
#undef PAL16
#undef PAL64

const int key_colors[NUM_KEY_COLORS] = {255, 48, 15,  183, 78,  215, 3,   1,   6,  7,  9,
                                        22,  31, 32,  36,  38,  46,  50,  53,  60, 65, 100,
                                        135, 203, 210, 212, 48, 15, 183, 78, 215, 3};

uint8_t back_buffer[SCREEN_HEIGHT][SCREEN_WIDTH];
PressedKeySTRUCT pkey3d = {0, 0, 0, -1, 0};
int key_being_drawn = -1;

namespace {

// The display lock. s_idThread is the thread inside it (none when free) and
// s_depth its holds; both are written only by the thread that holds the mutex.
std::mutex display_lock_cs;
std::atomic<std::thread::id> s_idThread{};
int s_depth = 0;

std::atomic<int> display_ready{0};  // InitDisplay has run: painting may start

// What changed since the last paint: up to MAX_DIRTY rectangles, merged into
// one when more arrive. A leaf lock: nothing is taken under it but the
// message queue's.
enum { MAX_DIRTY = 16, PAINT_RETRY_MS = 100 };
std::mutex dirty_lock;
RECT dirty[MAX_DIRTY];
int dirty_count = 0;
bool paint_asked = false;
int64_t paint_asked_at = 0;

bool HoldsDisplayLock() { return s_idThread.load() == std::this_thread::get_id(); }

// Runs draw under the display lock; with dc the caller holds it already.
template <class Draw>
void UnderDisplayLock(const CDisplayLock* dc, Draw draw) {
  if (dc) {
    draw();
  } else {
    CDisplayLock lock;
    draw();
  }
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// r clipped to the screen; false when nothing of it is left.
bool ClipToScreen(RECT& r) {
  r.left = Clamp(r.left, 0, SCREEN_WIDTH);
  r.right = Clamp(r.right, 0, SCREEN_WIDTH);
  r.top = Clamp(r.top, 0, SCREEN_HEIGHT);
  r.bottom = Clamp(r.bottom, 0, SCREEN_HEIGHT);
  return r.left < r.right && r.top < r.bottom;
}

bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

void Unite(RECT& into, const RECT& r) {
  if (r.left < into.left) into.left = r.left;
  if (r.top < into.top) into.top = r.top;
  if (r.right > into.right) into.right = r.right;
  if (r.bottom > into.bottom) into.bottom = r.bottom;
}

// The pressed-key effect's two saved strips and the key rectangle it moved.
CSavedArea press_bottom, press_right;
RECT press_rect;

// The icon drawn in each cell of the selection strip, 255 = empty.
enum { STRIP_CELLS = 5, STRIP_EMPTY = 255, STRIP_X = 9, STRIP_PITCH = 74, STRIP_LAST_X = 378 };
uint8_t strip_shadow[STRIP_CELLS] = {STRIP_EMPTY, STRIP_EMPTY, STRIP_EMPTY, STRIP_EMPTY, STRIP_EMPTY};

// The label fonts of a strip cell's text: from 7 down to 2.
enum { LABEL_FONT_STRIP = 7, LABEL_FONT_SMALLEST = 2 };

}  // namespace

// ---------------------------------------------------------------------------
// The display lock.

CDisplayLock::CDisplayLock() : m_pBits(back_buffer) {
  std::thread::id idThread = std::this_thread::get_id();
  if (s_idThread.load() == idThread) {
    // Taken twice by one thread: reported, then drawing goes on inside the
    // hold it has. The error box draws and waits for keys meanwhile, so the
    // lock is let go for the time of the report.
    int depth = s_depth;
    s_depth = 0;
    s_idThread.store(std::thread::id());
    display_lock_cs.unlock();
    ProgramError("idThread != s_idThread", __FILE__, __LINE__);
    display_lock_cs.lock();
    s_idThread.store(idThread);
    s_depth = depth + 1;
    return;
  }
  display_lock_cs.lock();
  s_idThread.store(idThread);
  s_depth = 1;
}

CDisplayLock::~CDisplayLock() {
  if (--s_depth > 0) return;
  s_idThread.store(std::thread::id());
  display_lock_cs.unlock();
}

// ---------------------------------------------------------------------------
// Painting.

void InvalidateScreenRect(int x, int y, int width, int height) {
  RECT r = {x, y, x + width, y + height};
  if (width <= 0 || height <= 0 || !ClipToScreen(r)) return;
  bool ask = false;
  {
    std::lock_guard<std::mutex> l(dirty_lock);
    bool held = false;
    for (int i = 0; i < dirty_count && !held; i++) held = Contains(dirty[i], r);
    if (!held) {
      if (dirty_count == MAX_DIRTY) {
        for (int i = 1; i < dirty_count; i++) Unite(dirty[0], dirty[i]);
        Unite(dirty[0], r);
        dirty_count = 1;
      } else {
        dirty[dirty_count++] = r;
      }
    }
    // One paint is asked for at a time; a paint the window skipped (the
    // vocabulary display covers the screen) is asked for again later.
    int64_t now = plat::Milliseconds();
    if (!paint_asked || now - paint_asked_at >= PAINT_RETRY_MS) {
      paint_asked = true;
      paint_asked_at = now;
      ask = true;
    }
  }
  if (ask) plat::PostMessage(plat::MSG_PAINT);
}

void InvalidateScreenRect(const RECT& r) { InvalidateScreenRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

void PaintScreen() {
  if (!display_ready.load()) return;
  // Taken directly: a paint reached while this thread draws must not wait for
  // itself.
  bool mine = HoldsDisplayLock();
  if (!mine) display_lock_cs.lock();
  RECT rects[MAX_DIRTY];
  int n = 0;
  {
    std::lock_guard<std::mutex> l(dirty_lock);
    n = dirty_count;
    std::memcpy(rects, dirty, sizeof(RECT) * n);
    dirty_count = 0;
    paint_asked = false;
  }
  if (plat::HaveHost())
    for (int i = 0; i < n; i++)
      plat::host().Present(&back_buffer[0][0], device_palette, rects[i].left, rects[i].top, rects[i].right,
                           rects[i].bottom);
  if (!mine) display_lock_cs.unlock();
}

// ---------------------------------------------------------------------------
// Primitives.

uint32_t PaletteColor(int index) {
  uint32_t c = device_palette[index & 0xFF];
  return (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
}

void FillScreenRect(int left, int top, int right, int bottom, int colour) {
  RECT r = {left, top, right + 1, bottom + 1};
  if (!ClipToScreen(r)) return;
  CDisplayLock lock;
  for (int y = r.top; y < r.bottom; y++)
    std::memset(&back_buffer[y][r.left], static_cast<uint8_t>(colour), r.right - r.left);
  InvalidateScreenRect(r);
}

void InvertScreenRect(int left, int top, int right, int bottom, const CDisplayLock* dc) {
  RECT r = {left, top, right, bottom};
  if (!ClipToScreen(r)) return;
  UnderDisplayLock(dc, [&r] {
    for (int y = r.top; y < r.bottom; y++)
      for (int x = r.left; x < r.right; x++) back_buffer[y][x] ^= 0xFF;
    InvalidateScreenRect(r);
  });
}

void ShiftScreenRect(int x, int y, int width, int height, int dx, int dy) {
  // The source pixels that are on the screen and land on it.
  RECT s = {x, y, x + width, y + height};
  RECT t = {x + dx, y + dy, x + dx + width, y + dy + height};
  if (!ClipToScreen(s) || !ClipToScreen(t)) return;
  s.left = s.left > t.left - dx ? s.left : t.left - dx;
  s.right = s.right < t.right - dx ? s.right : t.right - dx;
  s.top = s.top > t.top - dy ? s.top : t.top - dy;
  s.bottom = s.bottom < t.bottom - dy ? s.bottom : t.bottom - dy;
  if (s.left >= s.right || s.top >= s.bottom) return;
  CDisplayLock lock;
  int n = s.right - s.left;
  if (dy > 0) {
    for (int row = s.bottom - 1; row >= s.top; row--)
      std::memmove(&back_buffer[row + dy][s.left + dx], &back_buffer[row][s.left], n);
  } else {
    for (int row = s.top; row < s.bottom; row++)
      std::memmove(&back_buffer[row + dy][s.left + dx], &back_buffer[row][s.left], n);
  }
  InvalidateScreenRect(x + dx, y + dy, width, height);
}

int BitmapBytes(int cols, int rows) {
  DEV_ASSERT(cols <= SCREEN_WIDTH);
  DEV_ASSERT(rows <= SCREEN_HEIGHT);
  return rows * ((cols + 3) & ~3) + 7;
}

void DrawResourceBitmap(int x, int y, int width, int height, int resourceId, int srcX, int srcY) {
  int rw = 0, rh = 0;
  const uint8_t* pixels = LoadBitmapResource(resourceId, &rw, &rh);
  if (!pixels) return;
  CDisplayLock lock;
  for (int row = 0; row < height; row++) {
    int sy = srcY + row, ty = y + row;
    if (sy < 0 || sy >= rh || ty < 0 || ty >= SCREEN_HEIGHT) continue;
    for (int col = 0; col < width; col++) {
      int sx = srcX + col, tx = x + col;
      if (sx < 0 || sx >= rw || tx < 0 || tx >= SCREEN_WIDTH) continue;
      back_buffer[ty][tx] = pixels[sy * rw + sx];
    }
  }
  InvalidateScreenRect(x, y, width, height);
}

// ---------------------------------------------------------------------------
// Saved areas.

namespace {

// Copies a width x height area between the screen at (x, y) and pixels (rows of
// width); only the part on the screen is read or written.
void CopyScreenArea(uint8_t* pixels, int x, int y, int width, int height, bool to_screen) {
  for (int row = 0; row < height; row++) {
    int sy = y + row;
    if (sy < 0 || sy >= SCREEN_HEIGHT) continue;
    int first = x < 0 ? -x : 0;
    int last = x + width > SCREEN_WIDTH ? SCREEN_WIDTH - x : width;
    if (first >= last) continue;
    uint8_t* screen = &back_buffer[sy][x + first];
    uint8_t* copy = pixels + static_cast<size_t>(row) * width + first;
    if (to_screen) std::memcpy(screen, copy, last - first);
    else std::memcpy(copy, screen, last - first);
  }
}

}  // namespace

void CSavedArea::Save(int x, int y, int width, int height, const CDisplayLock* dc) {
  Free();
  if (width <= 0 || height <= 0) return;
  m_pCopy = new (std::nothrow) uint8_t[static_cast<size_t>(width) * height]();
  if (!DEV_ASSERT(m_pCopy != nullptr)) return;
  m_iWidth = width;
  m_iHeight = height;
  m_iX = x;
  m_iY = y;
  UnderDisplayLock(dc, [&] { CopyScreenArea(m_pCopy, x, y, width, height, false); });
}

void CSavedArea::Restore(int x, int y, const CDisplayLock* dc) {
  if (!m_pCopy) return;
  UnderDisplayLock(dc, [&] {
    CopyScreenArea(m_pCopy, x, y, m_iWidth, m_iHeight, true);
    InvalidateScreenRect(x, y, m_iWidth, m_iHeight);
  });
}

void CSavedArea::Free() {
  delete[] m_pCopy;
  m_pCopy = nullptr;
  m_iWidth = m_iHeight = 0;
}

// ---------------------------------------------------------------------------
// The pressed-key effect. The tick thread shows and raises keys too, so the
// record and the saved strips change only under io_lock.

void PressKey3d() {
  IoLock hold(io_lock);
  RECT& k = press_rect;
  if (pkey3d.code == KEY_DISPLAY) {
    k = {pkey3d.x, pkey3d.y, pkey3d.x + 784, pkey3d.y + 56};
  } else {
    int keytype = pkey3d.type;
    if (!DEV_ASSERT(keytype >= 0 && keytype < KEYTYPES)) return;
    const KeyGeomSTRUCT& g = key_geom[keytype];
    k = {pkey3d.x + g.x, pkey3d.y + g.y, pkey3d.x + g.x + g.width, pkey3d.y + g.y + g.height};
  }
  int x = k.left, y = k.top, width = k.right - k.left, height = k.bottom - k.top;
  HideScanHighlight();
  press_bottom.Save(x, y + height, width + 4, 4);
  press_right.Save(x + width, y, 4, height + 4);
  ShiftScreenRect(x, y, width, height, 4, 4);
  int band = COLOR_GREY;
  if (pkey3d.code == KEY_DISPLAY) {
    band = COLOR_WHITE;
  } else if (modal_panel || (!menu_running && status.sp_com() == COMM_MODE &&
                             (status.locations() == 1 || status.locations() == 5) && y > 145 && y <= 210)) {
    band = COLOR_YELLOW;  // the activity band
  }
  FillScreenRect(x, y, x + width + 3, y + 3, band);
  FillScreenRect(x, y, x + 3, y + height + 3, band);
  RestoreScanHighlight();
  pkey3d.active = 1;
}

void ReleaseKey3d() {
  IoLock hold(io_lock);
  if (!pkey3d.active) return;
  const RECT& k = press_rect;
  int width = k.right - k.left, height = k.bottom - k.top;
  HideScanHighlight();
  ShiftScreenRect(k.left + 4, k.top + 4, width, height, -4, -4);
  press_bottom.Restore(k.left, k.top + height);
  press_right.Restore(k.left + width, k.top);
  RestoreScanHighlight();
  pkey3d.active = 0;
}

// ---------------------------------------------------------------------------
// The key area and the top strip.

void ClearDeviceScreen(int full) {
  if (full) {
    FillScreenRect(0, 0, 799, 139, COLOR_WHITE);
    DrawBezelBitmap(5, 5, 790, 62, BEZEL_MSG_WINDOW, 0);
    if (bPredictionStripShown()) DrawPredictionStripFrame();
    else ClearPredictionStrip();
  } else {
    StopKeyPressEffect();
    ClearKeyFaceCache();
  }
  int layout = status.locations();
  int band_bottom = layout == 1 ? 237 : 210;
  bool yellow = status.sp_com() != PAGE_MODE && (layout == 1 || layout == 5);
  FillScreenRect(0, 139, 799, band_bottom, yellow ? COLOR_YELLOW : COLOR_GREY);
  FillScreenRect(0, band_bottom + 1, 799, 599, COLOR_GREY);
}

namespace {

// The key colour of an icon: that of the key that carries it.
int IconKeyColour(int icon) {
  int location = icontab[icon].location;
  return location < N_KEYTAB ? keytab[location].color : 0;
}

// The text of a strip cell without picture.
void StripCellText(int icon, int found, const char* label, const char* message, char* text, int size) {
  text[0] = 0;
  if (found && label[0]) {
    std::snprintf(text, size, "%s", label);
  } else if (!found) {
    std::snprintf(text, size, "%.*s", static_cast<int>(sizeof icontab[icon].name), icontab[icon].name);
  } else if (message && static_cast<uint8_t>(message[0]) >= 252) {
    int code = static_cast<uint8_t>(message[1]);
    std::snprintf(text, size, "%s", code < N_FUNCTIONS ? func_names[code] : "");
    for (char* p = text; *p; p++)
      if (*p == '-') *p = '\n';
  } else if (message) {
    MessageDisplayText(message, LABELLEN, text, 0);
  }
}

}  // namespace

void DrawSelectionStrip(const uint8_t* icons, int count, int redrawAll) {
  if (seq_peeking) return;
  if (redrawAll) {
    std::memset(strip_shadow, STRIP_EMPTY, sizeof strip_shadow);
    FillScreenRect(STRIP_X, 73, bPredictionStripShown() ? 670 : STRIP_LAST_X, 134, COLOR_WHITE);
  }
  int i = 0;
  for (; i < count && i < STRIP_CELLS; i++) {
    int x = STRIP_X + STRIP_PITCH * i;
    int icon = icons[i];
    if (icon >= N_ICONTAB) break;
    char picture[DB_MAX_PICTURE + 1] = "", label[LABELLEN + 1] = "";
    char* message = nullptr;
    int found = 0, colour = IconKeyColour(icon);
    if (i == count - 1) {
      int recorded = 0, record_colour = 0;
      if (LookupMessage(PCT_AREA, icons, count, &message, picture, label, &recorded, &record_colour) >= 0) {
        found = 1;
        colour = record_colour;
      }
    }
    bool record_picture = found && picture[0];
    if (strip_shadow[i] != icon || record_picture) {
      const char* shown = status.embellished_icons() && record_picture ? picture : icontab[icon].picture;
      char name[sizeof icontab[icon].picture + 1];
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof icontab[icon].picture), shown);
      int c = colour > 30 ? 31 : colour < 0 ? 0 : colour;
      if (std::strcmp(name, "TEXTICON") != 0) {
        if (c >= 1) FillScreenRect(x, 73, x + 72, 133, key_colors[c]);
        DrawIconPicture(x, 73, name, c >= 1 && c <= 25, 0, -1);
      } else {
        FillScreenRect(x, 73, x + 72, 133, key_colors[c]);
        char text[256];
        StripCellText(icon, found, label, message, text, sizeof text);
        LabelRECT r = {x, 73, x + 73, 134};
        DrawLabel(COLOR_GREY, COLOR_BLACK, LABEL_FONT_STRIP, text, &r, LABEL_KEY_TEXT, LABEL_FONT_SMALLEST);
      }
      if (status.show_icon_names()) {
        char icon_name[sizeof icontab[icon].name + 1];
        std::snprintf(icon_name, sizeof icon_name, "%.*s", static_cast<int>(sizeof icontab[icon].name),
                      icontab[icon].name);
        int n = static_cast<int>(std::strlen(icon_name));
        DEV_ASSERT(n <= LABELLEN);
        int xn = x + (74 - 8 * n) / 2;
        FillScreenRect(xn - 1, 97, xn + 8 * n + 1, 111, COLOR_YELLOW);
        DrawBevelBox(xn - 5, 93, 8 * n + 10, 22);
        DrawSmallText(xn, 98, COLOR_BLACK, COLOR_YELLOW, icon_name, 0, 0);
      }
    }
    strip_shadow[i] = static_cast<uint8_t>(icon);
    if (message) BufFree(&message);
  }
  for (; i < STRIP_CELLS; i++) {
    if (strip_shadow[i] == STRIP_EMPTY) continue;
    int x = STRIP_X + STRIP_PITCH * i;
    FillScreenRect(x, 73, x + 73, 134, COLOR_WHITE);
    strip_shadow[i] = STRIP_EMPTY;
  }
}

// ---------------------------------------------------------------------------
// Life of the display.

void InitDisplay() {
  HardwareHook();  // display power
  if (msg_timer < 0) msg_timer = AllocateTimer();
  if (cursor_timer < 0) cursor_timer = AllocateTimer();
  if (cursor_timer >= 0) SetupTimer(cursor_timer, CURSOR_BLINK_UNITS, BlinkLcdCursor);
  display_ready.store(1);
  LoadBezelBitmaps();
}

void FreeDisplayObjects() {
  display_ready.store(0);
  FreeBezelBitmaps();
  FlushKeyPictureCache();
  FreeBitmapFonts();
}
