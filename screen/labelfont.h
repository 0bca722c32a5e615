// Label fonts and text boxes: the seven fonts of key labels, key texts, button
// texts and message boxes, a DrawText-style layout over them (word break,
// centring, single line, measuring), the device's own rules on top (character
// mapping, shrinking to a smaller font, cutting to width) and the routines that
// write the text of a key or a menu button at its place.
#pragma once

#include <cstdint>
#include <string>

#include "screen/keydraw.h"  // the key shapes
#include "screen/screen.h"

// A rectangle; right and bottom are exclusive.
struct LabelRECT {
  int left, top, right, bottom;
};

// Where text is drawn: an 8-bit indexed pixel array with its row stride, a clip
// rectangle (right and bottom exclusive) and the palette the indexes refer to
// (256 entries of 0x00RRGGBB; its contents must not change while in use).
struct LabelTargetSTRUCT {
  uint8_t* pixels;
  int stride;
  int clip_left, clip_top, clip_right, clip_bottom;
  const uint32_t* palette;
};

// Layout flags: the DrawText ones and two of the device's own.
enum : int {
  DT_CENTER = 0x1,
  DT_VCENTER = 0x4,  // only with DT_SINGLELINE
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  LABEL_CUT = 0x8000,            // cut the text to the rectangle's width
  LABEL_TRANSPARENT = 0x100000,  // leave the background as it is
  LABEL_KEY_TEXT = 0x100015,     // key and button texts
  LABEL_KEY_LABEL = 0x108025,    // key labels
  LABEL_BOX_TEXT = 0x15,         // message boxes and menu message windows
};

enum { FW_NORMAL = 400, FW_SEMIBOLD = 600, FW_BOLD = 700 };

enum {
  LABEL_FONTS = 7,        // font indexes 1..7; any other index is font 4
  LABEL_TEXT_MAX = 254,   // longer texts are cut
  LABEL_FACE_NAME = 64,
};

// One font: a face at one height and weight. Characters are bytes of the
// Windows character set (device characters already mapped).
class CLabelFace {
 public:
  virtual ~CLabelFace() = default;
  // The face the font really got (a missing face is replaced silently).
  virtual const char* FaceName() const = 0;
  virtual int Advance(uint8_t ch) const = 0;
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  virtual int LineHeight() const = 0;
  // Draws one glyph with its origin at (x, baseline) in ink, inside the clip.
  virtual void DrawGlyph(uint8_t ch, int x, int baseline, int ink, const LabelTargetSTRUCT& target) const = 0;
};

// Makes fonts by face name, height (the cell height in pixels) and weight.
class CFontSource {
 public:
  virtual ~CFontSource() = default;
  // Never null: a face the system lacks is replaced by one it has.
  virtual CLabelFace* CreateFace(const char* face, int height, int weight) = 0;
};

// The system's fonts, found through fontconfig and drawn with FreeType.
CFontSource* SystemFontSource();

// The label-font set. The main face is "Tavrin", else "Quillstone", else
// "Verdana", else DejaVu Sans; font 2 is "Dovet", else "Tahoma", else DejaVu Sans.
class CFonts {
 public:
  CFonts() = default;
  CFonts(const CFonts&) = delete;
  CFonts& operator=(const CFonts&) = delete;
  ~CFonts() { Delete(); }
  // Creates the seven fonts from source (deleting any held before). Returns 1.
  int Create(CFontSource* source);
  void Delete();
  int bCreated() const { return m_bCreated; }
  // Takes over the fonts of other (deleting any held before), leaving other empty.
  void Adopt(CFonts& other);
  // By index 1..7; any other index gives font 4. Null before Create.
  const CLabelFace* Font(int index) const;
  // The measured line height of a font.
  int LineHeight(int index) const;
  const char* MainFace() const { return m_szMainFace; }

 private:
  CLabelFace* m_pFont[LABEL_FONTS + 1] = {};
  int m_iLineHeight[LABEL_FONTS + 1] = {};
  char m_szMainFace[LABEL_FACE_NAME] = {};
  int m_bCreated = 0;
};

extern CFonts label_fonts;

// Creates the label fonts from source (null: the system's fonts). Drawing creates
// them from the system's fonts on first use when this was not called.
void InitLabelFonts(CFontSource* source);
// Starts creating the label fonts from source (null: the system's fonts) on a
// thread of their own, as early as the program can: fontconfig's set-up and the
// first faces take milliseconds. The first use waits for them; InitLabelFonts
// and FreeLabelFonts discard them. Nothing when the fonts exist or are being made.
void PrepareLabelFonts(CFontSource* source);
void FreeLabelFonts();
// The font of an index (1..7, any other index is font 4).
const CLabelFace* GetLabelFont(int index);
int LabelFontHeight(int index);

// The device character as the Windows character set has it: 129 '«', 128 '»',
// 130 252 and 131 176; every other byte is itself.
uint8_t MapLabelChar(uint8_t ch);
// The Unicode code point of a device character, as the bitmap fonts draw it.
uint32_t LabelCharToUnicode(uint8_t ch);

// DrawText for one font. Lays text out in rect by flags (DT_*; the device flags
// are not understood here). With DT_CALCRECT draws nothing and sets rect's
// right and bottom to the extent of the text; else draws into target, clipped
// to rect, ink on paper (paper only where a line's characters stand, and not at
// all when transparent). Returns the height of the text.
int LabelDrawText(const CLabelFace* font, const char* text, LabelRECT* rect, int flags,
                  const LabelTargetSTRUCT* target, int paper, int ink, int transparent);

// The width of text in one line.
int LabelTextWidth(const CLabelFace* font, const char* text);
// Cuts text in place to its longest prefix narrower than width when the whole
// is wider. Returns the length left.
int FitText(const CLabelFace* font, char* text, int width);
// From *font downwards to minFont, the first font whose layout of text fits
// rect in width and height; minFont when none does.
void ShrinkFontToFit(int* font, const char* text, const LabelRECT* rect, int minFont, int flags);

// Texts drawn wider or taller than their rectangle, so clipped at its edge (a
// cut asked for with LABEL_CUT is not one): how many since the program started
// and the last of them (GUI thread). Each is also the transcript line
// `cut "TEXT"`.
extern int label_overflows;
extern char label_overflow_text[LABEL_TEXT_MAX + 1];

// Whether text drawn in font by flags stays inside rect (what DrawLabel
// would not report as cut).
int bLabelFits(int font, const char* text, const LabelRECT* rect, int flags);

// A text in a rectangle of target: paper and ink are palette indexes, font an
// index of the table, minFont -1 for no shrinking. rect is not changed.
// Returns 1 when drawn, 0 when there was nothing to draw with.
int DrawLabelOn(const LabelTargetSTRUCT* target, int paper, int ink, int font, const char* text,
                const LabelRECT* rect, int flags, int minFont);
// The same in the back buffer, under the display lock; invalidates rect.
int DrawLabel(int paper, int ink, int font, const char* text, const LabelRECT* rect, int flags, int minFont);

// A button text laid out to fit a box: word-wrapped in font, else in the
// first smaller font down to minFont that fits, and a word still wider than
// the box broken after the letters that fit, with a hyphen. Returns the font;
// text is rewritten with the breaks.
int FitButtonText(std::string& text, const LabelRECT& box, int font, int minFont);

// Whether a key of keyType shows the button text whole: no word of it broken
// (DrawButtonText's own layout).
bool bButtonTextWhole(int keyType, const char* text);

// The text of a key or menu button whose cell starts at (x, y), for a key
// type; '|' breaks a line; an arrow glyph text is drawn in a bitmap font.
// Any other text is drawn whole (FitButtonText) on the key's face.
void DrawButtonText(int x, int y, int keyType, const char* text, int fill, int colour, int blue);
// The same at a key location (row << 4 | column).
void DrawKeyText(int location, int keyType, const char* text, int fill, int colour, int blue);
