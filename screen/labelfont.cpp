// Label fonts and text boxes. The layout follows DrawText: lines break at line
// feeds and, with word break, between words (a word too long for the rectangle
// stays whole and is clipped); every line may be centred; vertical centring
// applies to a single line only, so DrawLabel centres several lines itself.
#include "screen/labelfont.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "input/keys.h"
#include "platform/devicechars.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/screen.h"

// The one font set shared by all label drawing. GetLabelFont fills it on first use, by adopting
// the set a background thread has made or by creating one on the spot, and InitLabelFonts replaces
// it. A drawing call picks a font, breaks and measures the text with LabelDrawText in its
// measuring mode, then draws it with the same routine, so both see the same lines. The faces
// handed out still belong to this set and are used after fonts_m is released, so freeing or
// replacing the set must not overlap with drawing.
CFonts label_fonts;
// Counts the labels NoteLabelOverflow recorded; the text beside it is that of the latest one only.
int label_overflows = 0;
char label_overflow_text[LABEL_TEXT_MAX + 1];

namespace {

enum { BUF256 = BUF256_SIZE, BUTTON_TEXT_OWNER = 151 };
// The smallest of the label fonts a button text shrinks to.
enum { LABEL_SMALLEST_TEXT_FONT = 2 };

// Bitmap fonts of the message window used for arrow texts.
enum { LCD_FONT_SMALL = 0, LCD_FONT_LARGE = 1, ROP_COPY = 0x00CC0020 };

std::mutex fonts_m;  // guards creating and deleting label_fonts

// The set PrepareLabelFonts has a thread make. Plain values only: the program
// may end while the thread still runs, and its exit must leave them alone.
enum { PREPARE_NONE, PREPARE_RUNNING, PREPARE_READY };
// Leaves PREPARE_NONE only in PrepareLabelFonts and returns to it in TakePrepared, both under
// fonts_m. The thread sets PREPARE_READY without taking the mutex, which is what lets TakePrepared
// wait for it while holding that mutex.
std::atomic<int> prepare_state{PREPARE_NONE};
CFonts* prepared = nullptr;  // written by the thread before it sets PREPARE_READY

// Caller holds fonts_m. The prepared set once made, waiting for it; null when
// none is being made.
CFonts* TakePrepared() {
  // Acquire pairs with the thread's release store, so the pointer and the faces behind it are
  // visible once PREPARE_READY is seen.
  int s = prepare_state.load(std::memory_order_acquire);
  if (s == PREPARE_NONE) return nullptr;
  while (s == PREPARE_RUNNING) {
    prepare_state.wait(PREPARE_RUNNING, std::memory_order_acquire);
    s = prepare_state.load(std::memory_order_acquire);
  }
  CFonts* f = prepared;
  prepared = nullptr;
  prepare_state.store(PREPARE_NONE, std::memory_order_relaxed);
  return f;
}

// Ignores case for ASCII letters only. The final comparison succeeds only when both names end
// together, so a name that merely begins like the other is no match.
bool SameFace(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

// The first of names whose font really has that face; null when none has.
CLabelFace* CreateFirstPresent(CFontSource* source, const char* const* names, int count, int height,
                               int weight, const char** settled) {
  for (int i = 0; i < count; i++) {
    CLabelFace* f = source->CreateFace(names[i], height, weight);
    // A font system may answer an absent name with a substitute face, so the face is asked for its
    // own name. A rejected face is deleted, and *settled is written only on success, which leaves
    // the caller's preset name in place otherwise.
    if (f && SameFace(f->FaceName(), names[i])) {
      *settled = names[i];
      return f;
    }
    delete f;
  }
  return nullptr;
}

const char kLastResort[] = "DejaVu Sans";

// A line as an index and byte count into the text, with its width in pixels. The line break itself
// is not counted, except under DT_SINGLELINE, where the whole text is one line.
struct LineSTRUCT {
  int start, count, width;
};

bool bBreakChar(char c) { return c == '\n' || c == '\r'; }

// Control codes take no width, matching the drawing loop, which skips them; if the two differed,
// centred lines would be off.
int CharAdvance(const CLabelFace* font, uint8_t c) { return c < 32 ? 0 : font->Advance(c); }

int SpanWidth(const CLabelFace* font, const char* t, int from, int to) {
  int w = 0;
  for (int i = from; i < to; i++) w += CharAdvance(font, static_cast<uint8_t>(t[i]));
  return w;
}

int TrimSpaces(const char* t, int from, int to) {
  while (to > from && t[to - 1] == ' ') to--;
  return to;
}

// The lines of text as DrawText breaks it for a rectangle maxWidth wide.
void BreakLines(const CLabelFace* font, const char* t, int n, int maxWidth, int flags,
                std::vector<LineSTRUCT>& lines) {
  lines.clear();
  // An empty text has no lines at all, so its measured height is 0.
  if (n == 0) return;
  if (flags & DT_SINGLELINE) {
    lines.push_back({0, n, SpanWidth(font, t, 0, n)});
    return;
  }
  int pos = 0;
  while (pos < n) {
    int end = pos;  // end of the paragraph
    while (end < n && !bBreakChar(t[end])) end++;
    if (!(flags & DT_WORDBREAK)) {
      lines.push_back({pos, end - pos, SpanWidth(font, t, pos, end)});
    } else {
      // With glyphs and blanks 10 wide and maxWidth 50, "ab cd ef" first takes "ab" (20), then "ab
      // cd" (50, which still fits), and stops at 80. The next line skips the blank and holds "ef".
      int s = pos;
      bool first = true;
      while (true) {
        if (!first)
          while (s < end && t[s] == ' ') s++;  // a wrapped line starts at its word
        // Blanks left over at the end of a paragraph make no line of their own.
        if (s >= end && !first) break;
        // Take words while the line, without its trailing blanks, fits; the
        // first word is taken even when it alone is too wide.
        int taken = -1, k = s;
        // The test on taken makes the loop run once even for an empty paragraph, which yields an
        // empty line and so keeps its height.
        while (k < end || taken < 0) {
          int e = k;
          while (e < end && t[e] == ' ') e++;
          while (e < end && t[e] != ' ') e++;
          // Measured from the line's start rather than adding up words, so the blanks between
          // words count and trailing ones do not.
          int w = SpanWidth(font, t, s, TrimSpaces(t, s, e));
          if (taken >= 0 && w > maxWidth) break;
          taken = e;
          if (w > maxWidth || e >= end) break;
          k = e;
        }
        int stop = TrimSpaces(t, s, taken);
        lines.push_back({s, stop - s, SpanWidth(font, t, s, stop)});
        first = false;
        s = taken;
        if (s >= end) break;
      }
    }
    // A break that ends the text adds no empty line: "a" followed by a line feed is one line. A
    // carriage return and line feed together count as one break.
    if (end >= n) break;
    pos = end + ((t[end] == '\r' && end + 1 < n && t[end + 1] == '\n') ? 2 : 1);
  }
}

// Right and bottom are exclusive. A rectangle wholly beside the clip area gets a negative width,
// which is raised to zero before the cast to size_t would turn it into a huge length.
void FillClipped(const LabelTargetSTRUCT& t, int x0, int y0, int x1, int y1, int colour) {
  if (x0 < t.clip_left) x0 = t.clip_left;
  if (y0 < t.clip_top) y0 = t.clip_top;
  if (x1 > t.clip_right) x1 = t.clip_right;
  if (y1 > t.clip_bottom) y1 = t.clip_bottom;
  for (int y = y0; y < y1; y++)
    std::memset(t.pixels + static_cast<long>(y) * t.stride + x0, colour, static_cast<size_t>(x1 - x0 > 0 ? x1 - x0 : 0));
}

}  // namespace

// ---------------------------------------------------------------------------
// The font set.

int CFonts::Create(CFontSource* source) {
  Delete();
  if (!DEV_ASSERT(source)) return 0;
  static const char* const kMain[] = {"Tavrin", "Quillstone", "Verdana"};
  static const char* const kSmall[] = {"Dovet", "Tahoma"};
  // Stays the last resort when none of the wanted faces is present; fonts 3 and up are then made
  // from whichever name was settled here.
  const char* main = kLastResort;
  CLabelFace* f = CreateFirstPresent(source, kMain, 3, 15, FW_NORMAL, &main);
  m_pFont[1] = f ? f : source->CreateFace(kLastResort, 15, FW_NORMAL);
  const char* small = kLastResort;
  f = CreateFirstPresent(source, kSmall, 2, 13, FW_SEMIBOLD, &small);
  m_pFont[2] = f ? f : source->CreateFace(kLastResort, 13, FW_SEMIBOLD);
  // Indexed by font number. The loop below reads from 3 on; entries 1 and 2 repeat the sizes used
  // above.
  static const int kHeight[LABEL_FONTS + 1] = {0, 15, 13, 17, 21, 23, 26, 30};
  static const int kWeight[LABEL_FONTS + 1] = {0, FW_NORMAL, FW_SEMIBOLD, FW_BOLD, FW_BOLD,
                                                FW_NORMAL, FW_NORMAL,   FW_NORMAL};
  for (int i = 3; i <= LABEL_FONTS; i++) m_pFont[i] = source->CreateFace(main, kHeight[i], kWeight[i]);
  std::strncpy(m_szMainFace, main, sizeof m_szMainFace - 1);
  for (int i = 1; i <= LABEL_FONTS; i++) {
    DEV_ASSERT(m_pFont[i]);
    m_iLineHeight[i] = m_pFont[i] ? m_pFont[i]->LineHeight() : 0;
  }
  // Set even if some face came back null, so GetLabelFont does not try again on each call; callers
  // have to test the face for null.
  m_bCreated = 1;
  return 1;
}

void CFonts::Adopt(CFonts& other) {
  // Adopting itself would delete the faces before they could be moved.
  if (&other == this) return;
  Delete();
  for (int i = 0; i <= LABEL_FONTS; i++) {
    m_pFont[i] = other.m_pFont[i];
    m_iLineHeight[i] = other.m_iLineHeight[i];
    // The faces change owner: with its pointers cleared, the other set can be deleted without
    // freeing them.
    other.m_pFont[i] = nullptr;
    other.m_iLineHeight[i] = 0;
  }
  std::memcpy(m_szMainFace, other.m_szMainFace, sizeof m_szMainFace);
  m_bCreated = other.m_bCreated;
  other.m_szMainFace[0] = 0;
  other.m_bCreated = 0;
}

void CFonts::Delete() {
  for (int i = 0; i <= LABEL_FONTS; i++) {
    delete m_pFont[i];
    m_pFont[i] = nullptr;
    m_iLineHeight[i] = 0;
  }
  m_szMainFace[0] = 0;
  m_bCreated = 0;
}

const CLabelFace* CFonts::Font(int index) const {
  // A number outside the set falls back to font 4. LineHeight has the same fallback, so a face and
  // its height stay a pair.
  if (index < 1 || index > LABEL_FONTS) index = 4;
  return m_pFont[index];
}

int CFonts::LineHeight(int index) const {
  if (index < 1 || index > LABEL_FONTS) index = 4;
  return m_iLineHeight[index];
}

void InitLabelFonts(CFontSource* source) {
  std::lock_guard<std::mutex> g(fonts_m);
  // Waits for a set still being made and drops it, so none is left pending once the faces come
  // from this source.
  delete TakePrepared();
  label_fonts.Create(source ? source : SystemFontSource());
}

void PrepareLabelFonts(CFontSource* source) {
  std::lock_guard<std::mutex> g(fonts_m);
  // With the mutex held, this test keeps a second thread from being started while one set exists
  // or is on its way.
  if (label_fonts.bCreated() || prepare_state.load(std::memory_order_relaxed) != PREPARE_NONE) return;
  if (!source) source = SystemFontSource();
  // Must come before the thread starts: set afterwards, it could overwrite the thread's
  // PREPARE_READY and leave TakePrepared waiting forever.
  prepare_state.store(PREPARE_RUNNING, std::memory_order_relaxed);
  try {
    std::thread([source] {
      CFonts* f = new CFonts;
      f->Create(source);
      // The pointer is written first and the state second, since a waiter reads the pointer as
      // soon as it sees PREPARE_READY.
      prepared = f;
      prepare_state.store(PREPARE_READY, std::memory_order_release);
      prepare_state.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    prepare_state.store(PREPARE_NONE, std::memory_order_relaxed);  // made on first use instead
  }
}

void FreeLabelFonts() {
  std::lock_guard<std::mutex> g(fonts_m);
  // Waits for a running thread, so the thread has finished with its font source when this returns.
  delete TakePrepared();
  label_fonts.Delete();
}

const CLabelFace* GetLabelFont(int index) {
  std::lock_guard<std::mutex> g(fonts_m);
  if (!label_fonts.bCreated()) {
    // May block until the background thread is done, which avoids building the same set twice.
    if (CFonts* f = TakePrepared()) {
      label_fonts.Adopt(*f);
      delete f;
    } else {
      label_fonts.Create(SystemFontSource());
    }
  }
  return label_fonts.Font(index);
}

int LabelFontHeight(int index) {
  // Called only to bring the set into being. It has to come before the lock below, because it
  // takes fonts_m itself and std::mutex cannot be locked twice by one thread.
  GetLabelFont(index);
  std::lock_guard<std::mutex> g(fonts_m);
  return label_fonts.LineHeight(index);
}

// ---------------------------------------------------------------------------
// Characters.

uint8_t MapLabelChar(uint8_t ch) {
  // None of the results is itself a mapped code, so mapping a text a second time changes nothing.
  switch (ch) {
    case 129: return 171;
    case 128: return 187;
    case 130: return 252;
    case 131: return 176;
    default: return ch;
  }
}

uint32_t LabelCharToUnicode(uint8_t ch) { return plat::DeviceCharToUnicode(ch); }

// ---------------------------------------------------------------------------
// Layout.

int LabelTextWidth(const CLabelFace* font, const char* text) {
  // Line breaks are not honoured: they have no width, so a text of several lines measures as the
  // sum of them.
  if (!font || !text) return 0;
  return SpanWidth(font, text, 0, static_cast<int>(std::strlen(text)));
}

int LabelDrawText(const CLabelFace* font, const char* text, LabelRECT* rect, int flags,
                  const LabelTargetSTRUCT* target, int paper, int ink, int transparent) {
  if (!font || !text || !rect) return 0;
  int n = static_cast<int>(std::strlen(text));
  std::vector<LineSTRUCT> lines;
  BreakLines(font, text, n, rect->right - rect->left, flags, lines);
  int lh = font->LineHeight();
  int height = static_cast<int>(lines.size()) * lh;
  // Measuring overwrites the caller's rectangle and draws nothing, which is why callers pass a
  // copy. The width becomes that of the widest line and may exceed the one given for breaking.
  if (flags & DT_CALCRECT) {
    int widest = 0;
    for (const LineSTRUCT& l : lines)
      if (l.width > widest) widest = l.width;
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  if (!target || !target->pixels) return height;
  // The clip area is narrowed to the rectangle in a copy, so the caller's target keeps its own.
  LabelTargetSTRUCT clip = *target;
  if (rect->left > clip.clip_left) clip.clip_left = rect->left;
  if (rect->top > clip.clip_top) clip.clip_top = rect->top;
  if (rect->right < clip.clip_right) clip.clip_right = rect->right;
  if (rect->bottom < clip.clip_bottom) clip.clip_bottom = rect->bottom;
  if (clip.clip_left >= clip.clip_right || clip.clip_top >= clip.clip_bottom) return height;
  int y = rect->top;
  // Goes negative when the box is lower than a line: 13 rows for a line of 17 gives -2, so the
  // glyphs are clipped at top and bottom alike.
  if ((flags & DT_SINGLELINE) && (flags & DT_VCENTER)) y += (rect->bottom - rect->top - lh) / 2;
  for (const LineSTRUCT& l : lines) {
    int x = rect->left;
    if (flags & DT_CENTER) x += (rect->right - rect->left - l.width) / 2;
    // Paper is painted behind the line's own width only; the rest of the rectangle keeps what was
    // there.
    if (!transparent) FillClipped(clip, x, y, x + l.width, y + lh, paper);
    for (int i = l.start; i < l.start + l.count; i++) {
      uint8_t c = static_cast<uint8_t>(text[i]);
      if (c < 32) continue;
      // Glyphs are placed by their baseline, one ascent below the top of the line.
      font->DrawGlyph(c, x, y + font->Ascent(), ink, clip);
      x += font->Advance(c);
    }
    y += lh;
    // Later lines would be wholly clipped; the returned height still counts them.
    if (y >= clip.clip_bottom) break;
  }
  return height;
}

int FitText(const CLabelFace* font, char* text, int width) {
  if (!font || !text) return 0;
  int n = static_cast<int>(std::strlen(text));
  // An exact fit is kept whole, but a cut text must end up narrower than width. With glyphs 10
  // wide and width 30, "abc" stays, while "abcd" is cut to "ab".
  if (SpanWidth(font, text, 0, n) <= width) return n;
  DEV_ASSERT(strlen(text) < BUF256);
  int w = 0, keep = 0;
  while (keep < n) {
    int a = CharAdvance(font, static_cast<uint8_t>(text[keep]));
    if (w + a >= width) break;
    w += a;
    keep++;
  }
  text[keep] = 0;
  return keep;
}

void ShrinkFontToFit(int* font, const char* text, const LabelRECT* rect, int minFont, int flags) {
  if (!font || !text || !rect) return;
  // The private LABEL_ flags and vertical centring play no part in measuring; without LABEL_CUT
  // the full text is measured.
  int measure = (flags & ~(DT_VCENTER | LABEL_CUT | LABEL_TRANSPARENT)) | DT_CALCRECT;
  int width = rect->right - rect->left, height = rect->bottom - rect->top;
  // Goes down by font number, and heights fall with it from 30 at font 7 to 13 at font 2; font 1
  // is 15 high again. If nothing fits, minFont is taken anyway, and a *font already below minFont
  // is raised to it.
  for (int f = *font; f >= minFont; f--) {
    LabelRECT r = *rect;
    LabelDrawText(GetLabelFont(f), text, &r, measure, nullptr, 0, 0, 1);
    if (r.right - r.left <= width && r.bottom - r.top <= height) {
      *font = f;
      return;
    }
  }
  *font = minFont;
}

// ---------------------------------------------------------------------------
// Text boxes.

namespace {

void NoteLabelOverflow(const char* text) {
  // Only counted and written to the transcript: the label is still drawn, clipped to its box.
  label_overflows++;
  std::snprintf(label_overflow_text, sizeof label_overflow_text, "%s", text);
  plat::Transcript("cut " + plat::Quote(label_overflow_text));
}

// A band of one line may be lower than the face's line height; more lines
// than the rectangle holds lose the last ones.
bool bFaceFits(const CLabelFace* face, const char* text, const LabelRECT* rect, int flags, int* height) {
  LabelRECT m = *rect;
  LabelDrawText(face, text, &m, (flags & ~(LABEL_CUT | LABEL_TRANSPARENT)) | DT_CALCRECT, nullptr, 0, 0, 1);
  *height = m.bottom - m.top;
  // For a line height of 21 and a box 18 high, one line passes, while two lines, 42 high, do not.
  bool several = *height > face->LineHeight();
  return m.right - m.left <= rect->right - rect->left && !(several && *height > rect->bottom - rect->top);
}

}  // namespace

int bLabelFits(int font, const char* text, const LabelRECT* rect, int flags) {
  const CLabelFace* face = GetLabelFont(font);
  if (!face || !text || !rect) return 1;
  char buf[BUF256];
  int n = 0;
  // Maps and limits the text just as DrawLabelOn does, so that both measure the same characters.
  for (; n < LABEL_TEXT_MAX && text[n]; n++) buf[n] = static_cast<char>(MapLabelChar(static_cast<uint8_t>(text[n])));
  buf[n] = 0;
  int height = 0;
  // The first test fails a text longer than the buffer takes. The font is tested as given, with no
  // shrinking.
  return text[n] == 0 && bFaceFits(face, buf, rect, flags | DT_NOPREFIX, &height);
}

int DrawLabelOn(const LabelTargetSTRUCT* target, int paper, int ink, int font, const char* text,
                const LabelRECT* rect, int flags, int minFont) {
  if (!DEV_ASSERT(text && rect)) return 0;
  const char* text_string = text;
  char buf[BUF256];
  // Longer texts are cut: the work buffer holds LABEL_TEXT_MAX characters.
  DEV_ASSERT(strlen(text_string) < sizeof(buf)-1);
  int n = 0;
  for (; n < LABEL_TEXT_MAX && text_string[n]; n++) buf[n] = static_cast<char>(MapLabelChar(static_cast<uint8_t>(text_string[n])));
  buf[n] = 0;
  flags |= DT_NOPREFIX;
  // A negative minFont keeps the font as given, and a text of one character is not shrunk either.
  if (minFont >= 0 && n > 1) ShrinkFontToFit(&font, buf, rect, minFont, flags);
  const CLabelFace* face = GetLabelFont(font);
  if (!face) return 0;
  // Cut after the font is settled and before the overflow check, so a label shortened on request
  // is not noted as too wide.
  if (flags & LABEL_CUT) {
    DEV_ASSERT((strlen(text_string)+3) < sizeof(buf)-1);
    FitText(face, buf, rect->right - rect->left);
    flags &= ~LABEL_CUT;
  }
  int transparent = (flags & LABEL_TRANSPARENT) != 0;
  flags &= ~LABEL_TRANSPARENT;
  LabelRECT r = *rect;
  int text_height = 0;
  if (!bFaceFits(face, buf, &r, flags, &text_height)) NoteLabelOverflow(text_string);
  // LabelDrawText centres only a single line, so several are moved down here: three lines of 13 in
  // a box 62 high leave 23 free and start 11 lower. A text taller than the box starts at its top
  // and loses its last lines.
  if (!(flags & DT_SINGLELINE) && (flags & DT_VCENTER)) {
    int free = (r.bottom - r.top) - text_height;
    if (free > 0) r.top += free / 2;
    flags &= ~DT_VCENTER;
  }
  LabelDrawText(face, buf, &r, flags, target, paper, ink, transparent);
  return 1;
}

int DrawLabel(int paper, int ink, int font, const char* text, const LabelRECT* rect, int flags, int minFont) {
  if (!DEV_ASSERT(text && rect)) return 0;
  GetLabelFont(font);  // the fonts come into being outside the display lock
  const LabelTargetSTRUCT back = {&back_buffer[0][0], SCREEN_W, 0, 0, SCREEN_W, SCREEN_H, device_palette};
  int done;
  {
    CDisplayLock lock;
    done = DrawLabelOn(&back, paper, ink, font, text, rect, flags, minFont);
  }
  InvalidateScreenRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  return done;
}

namespace {

bool bArrowGlyph(uint8_t c) { return c == 24 || c == 25 || (c >= 142 && c <= 144); }

// One arrow glyph alone: 24 or 25 by itself, or 142..144 and one more glyph.
bool bLoneArrow(const char* t) {
  // Each byte is looked at only after the one before it proved non-zero, so a short text is not
  // read past its end.
  uint8_t c0 = static_cast<uint8_t>(t[0]);
  if ((c0 == 24 || c0 == 25) && t[1] == 0) return true;
  return c0 >= 142 && c0 <= 144 && t[1] != 0 && t[2] == 0;
}

}  // namespace

int FitButtonText(std::string& text, const LabelRECT& box, int font, int minFont) {
  // Without this, ShrinkFontToFit would raise a font that is already smaller than minFont.
  if (minFont > font) minFont = font;
  ShrinkFontToFit(&font, text.c_str(), &box, minFont, LABEL_KEY_TEXT);
  const CLabelFace* face = GetLabelFont(font);
  const int width = box.right - box.left;
  auto fits = [&](const std::string& s) { return !face || LabelTextWidth(face, s.c_str()) <= width; };
  std::string out, word;
  // At least two letters stay before a break and three go after it.
  auto flush = [&] {
    // With glyphs 10 wide and a width of 50, "KEYBOARD" tries "KEYBO-" (60), then "KEYB-" (50),
    // and leaves "OARD", too short to break again. Each pass removes at least two letters, so the
    // loop ends even if no piece fits.
    while (word.size() > 4 && !fits(word)) {
      size_t n = word.size() - 3;
      while (n > 2 && !fits(word.substr(0, n) + "-")) n--;
      out += word.substr(0, n) + "-\n";
      word.erase(0, n);
    }
    out += word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r') {
      flush();
      out += c;
    } else {
      word += c;
    }
  }
  // The last word has no separator after it to trigger this.
  flush();
  // The text comes back unchanged unless a word was broken; FitFaceText and bButtonTextWhole
  // compare it with the original to find that out.
  text = out;
  return font;
}

namespace {

// A button text (its '|' made line breaks) laid out on the face of a key of
// keyType whose cell starts at (x, y): in the face's text box, or across the
// face's whole width when that keeps a word from being broken. box and font
// become where and in what it is drawn.
std::string FitFaceText(int x, int y, int keyType, const std::string& work, int label_font, LabelRECT* box,
                        int* font) {
  const KeyGeomSTRUCT& g = key_geom[keyType];
  int left = g.x + x + 1, width = g.width;
  LabelRECT r = {left + 3, y + g.y + 3, left + width - 5, y + g.y + g.height - 4};
  std::string fitted = work;
  *font = FitButtonText(fitted, r, label_font, LABEL_SMALLEST_TEXT_FONT);
  *box = r;
  // The wide box gains four pixels. It is used only if it spares every break; otherwise the first
  // box, font and broken text stand.
  if (fitted != work) {
    // Before a word is broken, the face's whole width may hold it.
    LabelRECT wide = {left + 1, r.top, left + width - 3, r.bottom};
    std::string whole = work;
    int wide_font = FitButtonText(whole, wide, label_font, LABEL_SMALLEST_TEXT_FONT);
    if (whole == work) {
      fitted = whole;
      *font = wide_font;
      *box = wide;
    }
  }
  return fitted;
}

// Font 6 leaves room to shrink down to 2, whereas the other key types start at the smallest font
// and can only break words.
int ButtonLabelFont(int keyType) { return keyType >= 2 && keyType <= 4 ? 6 : 2; }

std::string ButtonLines(const char* text) {
  std::string work = text;
  for (char& c : work)
    if (c == '|') c = '\n';
  return work;
}

}  // namespace

bool bButtonTextWhole(int keyType, const char* text) {
  if (keyType < 0 || keyType >= KEYTYPES || !text) return false;
  std::string work = ButtonLines(text);
  // Arrow texts are drawn in the message-window fonts and never broken, so they count as whole.
  if (bArrowGlyph(static_cast<uint8_t>(work[0]))) return true;
  LabelRECT box;
  int font = 0;
  // The origin does not matter here, as the fit depends only on the size of the face.
  return FitFaceText(0, 0, keyType, work, ButtonLabelFont(keyType), &box, &font) == work;
}

void DrawButtonText(int x, int y, int keyType, const char* text, int fill, int colour, int blue) {
  if (!DEV_ASSERT(keyType >= 0 && keyType < KEYTYPES) || !DEV_ASSERT(text)) return;
  int lcd_font = LCD_FONT_SMALL, label_font = ButtonLabelFont(keyType);
  if (keyType >= 2 && keyType <= 4) {
    lcd_font = LCD_FONT_LARGE;
  } else if (bLoneArrow(text)) {
    lcd_font = LCD_FONT_LARGE;
  }
  int len = static_cast<int>(std::strlen(text));
  // A pool block, given back at the end; a return added in between would have to free it too.
  char* work = BufAlloc(BUTTON_TEXT_OWNER, len + 1);
  if (!work) return;
  for (int i = 0; i < len; i++) work[i] = text[i] == '|' ? '\n' : text[i];
  work[len] = 0;
  int ink = blue ? 204 : 0;
  const KeyGeomSTRUCT& g = key_geom[keyType];
  int left = g.x + x + 1, width = g.width;
  if (bArrowGlyph(static_cast<uint8_t>(work[0]))) {
    // The character cell of the chosen message-window font, used to centre the text by its length.
    int gw = lcd_font == LCD_FONT_LARGE ? 15 : 8, gh = lcd_font == LCD_FONT_LARGE ? 25 : 12;
    y += g.y + (g.height - gh) / 2 + 1;
    // fill matters only for arrow texts; the other branch paints its box either way.
    if (fill) FillScreenRect(left, y, left + width - 4, y + gh - 1, colour);
    DrawLcdText(left + (width - len * gw) / 2, y, colour, ink, lcd_font, work, ROP_COPY);
  } else {
    LabelRECT r = {left + 3, y + g.y + 3, left + width - 5, y + g.y + g.height - 4};
    FillScreenRect(r.left, r.top, r.right, r.bottom, colour);
    // Drawn whole: in a smaller font, or broken into more lines.
    int font = label_font;
    std::string fitted = FitFaceText(x, y, keyType, work, label_font, &r, &font);
    label_font = font;
    // A text wrapped to more lines than the box holds takes the face's whole
    // height, so its last line keeps its descenders.
    LabelRECT m = r;
    int text_height = LabelDrawText(GetLabelFont(label_font), fitted.c_str(), &m,
                                    DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT, nullptr, 0, 0, 1);
    if (text_height > r.bottom - r.top) {
      // Gains two rows above and three below compared with the normal text box.
      r.top = y + g.y + 1;
      r.bottom = y + g.y + g.height - 1;
    }
    // The font is already settled, hence no minFont; a text that still does not fit is noted
    // there.
    DrawLabel(colour, ink, label_font, fitted.c_str(), &r, LABEL_KEY_TEXT, -1);
  }
  BufFree(&work);
}

void DrawKeyText(int location, int keyType, const char* text, int fill, int colour, int blue) {
  if (!DEV_ASSERT(keyType >= 0 && keyType < KEYTYPES)) return;
  // Row and column are packed into one number: location 37 is row 2, column 5.
  int row = location >> 4, col = location & 15;
  // The same origin as KeyCellX and KeyCellY give, so a change to either must be made in both
  // places.
  int x = col * key_pitch[keyType].col + 5, y = row * key_pitch[keyType].row + 146;
  if (menu_running && crnt_menu && crnt_menu->items) {
    for (int i = 0; i < menuitems; i++) {
      const MenuItemSTRUCT& item = crnt_menu->items[i];
      if (item.key != location) continue;
      // An item at (0, 0) counts as having no position of its own and stays on the key grid. Only
      // the first item with this key is considered.
      if (item.x || item.y) {
        x = item.x;
        y = item.y;
      }
      break;
    }
  }
  DrawButtonText(x, y, keyType, text, fill, colour, blue);
}
