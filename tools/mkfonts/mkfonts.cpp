// mkfonts: makes the device's three bitmap fonts from DejaVu Sans Mono.
// Origin of the fonts it makes: DejaVu Sans Mono from the Debian package
// fonts-dejavu-core 2.37. Licence of the fonts: Bitstream-Vera (DejaVu is
// derived from Bitstream Vera, copyright 2003 Bitstream, Inc.; the DejaVu
// changes are in the public domain). The fonts are named neither Bitstream nor Vera.
//
//   mkfonts OUTDIR [TTF]            writes FONT_SM.TRG (8x12), FONT_LG.TRG (15x25) and
//                                   FONT_XLG.TRG (30x50) into OUTDIR
//   mkfonts --preview FONT OUT      draws every glyph of a font file, enlarged, into
//                                   OUT (.png or .pgm) for a person to look at
//
// Without TTF the face is found through fontconfig. The output depends only on the
// face file and the FreeType build: hinting properties are set here, not taken from
// the environment.
//
// File layout: a 4-byte header (cell width, cell height, bytes per row, 0; the device
// does not read it), then the glyphs of codes 0..255 in order, each its rows from top
// to bottom, each row 1, 2 or 4 bytes with the leftmost pixel in the most significant
// bit of the first byte; a set bit is ink. Bits right of the cell width stay clear.
//
// Codes follow the device's character set (platform/devicechars.h: the Windows
// code page with the device's own characters), which the desktop, speech and the
// keyboard share: 24/25 up and down arrows, 128 » and 129 «, 130 ü (stands for
// the PC's 252) and 131 ° (for the PC's 176), 142/143/144 left arrowhead, shaft
// and right arrowhead (142 143 reads as a left arrow, 143 144 as a right arrow),
// 164 ± (the calculator's sign change), 176 the soft blank (drawn empty) and 240
// the Euro sign; the code page's typographic characters (‘ ’ “ ” – — … and the
// rest of 132..159) keep their places. Control codes are blank.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <fontconfig/fontconfig.h>

#include "platform/devicechars.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One font's cell and the pixel sizes it is rasterised at: the largest at which the
// descenders fit below the baseline and an accented capital (the gap under its
// accent closed where need be) above it; the baseline centres the capitals.
struct FontSpec {
  const char* file;
  int w, h, row_bytes;
  int em_x, em_y;     // pixel sizes handed to FreeType
  int baseline;       // rows above the baseline (the first row below it)
};

const FontSpec font_specs[3] = {
    {"FONT_SM.TRG", 8, 12, 1, 12, 11, 10},
    {"FONT_LG.TRG", 15, 25, 2, 23, 22, 20},
    {"FONT_XLG.TRG", 30, 50, 4, 46, 44, 41},
};

const int HEADER_BYTES = 4;
const char* const DEFAULT_TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

FT_Library ft_lib = nullptr;
FT_Face ft_face = nullptr;

// A glyph cell, one byte a pixel (1 ink, 0 paper).
struct Cell {
  int w = 0, h = 0;
  std::vector<uint8_t> px;

  Cell() = default;
  Cell(int width, int height) : w(width), h(height), px(size_t(width) * height, 0) {}
  uint8_t Get(int x, int y) const { return (x >= 0 && x < w && y >= 0 && y < h) ? px[size_t(y) * w + x] : 0; }
  void Set(int x, int y) {
    if (x >= 0 && x < w && y >= 0 && y < h) px[size_t(y) * w + x] = 1;
  }
};

// Ink bounds of a cell (x1 < x0 when it holds none).
struct Bounds {
  int x0, y0, x1, y1;
};

Bounds InkBounds(const Cell& c) {
  Bounds b{c.w, c.h, -1, -1};
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.Get(x, y)) {
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

Cell MirrorX(const Cell& c) {
  Cell m(c.w, c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.Get(x, y)) m.Set(c.w - 1 - x, y);
  return m;
}

// Mirrors rows top..bottom onto each other; rows outside stay where they are.
Cell MirrorY(const Cell& c, int top, int bottom) {
  Cell m(c.w, c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.Get(x, y)) m.Set(x, (y >= top && y <= bottom) ? top + bottom - y : y);
  return m;
}

// ---------------------------------------------------------------------------
// Rasterising the face

// Ink pixels of one rendered glyph, relative to the pen origin on the baseline
// (y grows downwards, -1 is the row just above the baseline).
struct Raster {
  std::vector<std::pair<int, int>> ink;
  int x0 = 0, x1 = -1, y0 = 0, y1 = -1;   // ink bounds
};

// Hinted 1-bit rendering: the face's own instructions make the cleanest shapes at
// these sizes, without grey levels to threshold.
int RenderRaster(FT_UInt index, int em_x, int em_y, Raster& out) {
  out = Raster();
  if (FT_Set_Pixel_Sizes(ft_face, em_x, em_y)) return 0;
  if (FT_Load_Glyph(ft_face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP)) return 0;
  FT_GlyphSlot slot = ft_face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return 0;
  const FT_Bitmap& bm = slot->bitmap;
  for (unsigned r = 0; r < bm.rows; ++r) {
    const unsigned char* row = bm.buffer + ptrdiff_t(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c)
      if ((row[c >> 3] >> (7 - (c & 7))) & 1) {
        int x = slot->bitmap_left + int(c), y = int(r) - slot->bitmap_top;
        if (out.ink.empty()) out.x0 = out.x1 = x, out.y0 = out.y1 = y;
        out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x);
        out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y);
        out.ink.emplace_back(x, y);
      }
  }
  return 1;
}

// How far the outline's centre lies right of its advance box's centre, in pixels
// at em_x: punctuation keeps its place in the box, symmetric letters get none.
double DesignOffset(FT_UInt index, int em_x) {
  if (FT_Load_Glyph(ft_face, index, FT_LOAD_NO_SCALE)) return 0;
  const FT_Glyph_Metrics& m = ft_face->glyph->metrics;
  double units = m.horiBearingX + m.width / 2.0 - m.horiAdvance / 2.0;
  return units * em_x / ft_face->units_per_EM;
}

// Takes out up to `count` empty rows between a mark and the body below it (the
// gap under an accent), moving what is above them down.
void CloseGaps(Raster& r, int count) {
  std::vector<bool> bUsed(size_t(r.y1 - r.y0 + 1), false);
  for (auto [x, y] : r.ink) bUsed[size_t(y - r.y0)] = true;
  std::vector<int> removed;
  for (int y = r.y0 + 1; y <= -2 && int(removed.size()) < count; ++y)
    if (!bUsed[size_t(y - r.y0)]) removed.push_back(y);
  if (removed.empty()) return;
  for (auto& [x, y] : r.ink) {
    int shift = 0;
    for (int g : removed) shift += g > y;
    y += shift;
  }
  r.y0 += int(removed.size());
}

// Renders a face glyph into a cell. The ink is centred on the cell's middle plus
// the glyph's design offset (on a tie one pixel to the left, so the rightmost
// column is the gap to the next character), its baseline on the font's baseline
// row. A glyph too tall for the cell first loses the gap under its accent; one
// still too tall or too wide is rendered shorter or narrower until it fits, and
// one too wide for its place is moved inwards.
int RenderFaceGlyph(uint32_t codepoint, const FontSpec& s, Cell& cell) {
  cell = Cell(s.w, s.h);
  FT_UInt index = FT_Get_Char_Index(ft_face, codepoint);
  if (!index) return 0;
  int em_x = s.em_x, em_y = s.em_y;
  Raster r;
  for (;;) {
    if (!RenderRaster(index, em_x, em_y, r)) return 0;
    if (r.ink.empty()) return 1;
    if (s.baseline + r.y0 < 0) CloseGaps(r, -(s.baseline + r.y0));
    bool bTooWide = r.x1 - r.x0 + 1 > s.w;
    bool bTooTall = s.baseline + r.y0 < 0 || s.baseline + r.y1 >= s.h;
    if (!(bTooWide || bTooTall) || em_x <= s.em_x / 2 || em_y <= s.em_y / 2) break;
    if (bTooWide) --em_x;
    if (bTooTall) --em_y;
  }
  double ink_centre = (r.x0 + r.x1 + 1) / 2.0;
  int dx = int(std::ceil(s.w / 2.0 + DesignOffset(index, em_x) - ink_centre - 0.5));
  if (dx + r.x0 < 0) dx = -r.x0;
  if (dx + r.x1 >= s.w) dx = s.w - 1 - r.x1;
  for (auto [x, y] : r.ink) cell.Set(dx + x, s.baseline + y);
  return 1;
}

// Where the plus sign's strokes fall: the device arrows take their stroke weight
// and axis from it, so they sit at the height of the font's own operators.
struct PlusBars {
  int row0, row1;   // horizontal stroke
  int col0, col1;   // vertical stroke
};

PlusBars MeasurePlus(const FontSpec& s) {
  Cell plus;
  RenderFaceGlyph('+', s, plus);
  PlusBars p{s.h / 2, s.h / 2, s.w / 2, s.w / 2};
  int best_row = 0, best_col = 0;
  for (int y = 0; y < s.h; ++y) {
    int n = 0;
    for (int x = 0; x < s.w; ++x) n += plus.Get(x, y);
    if (n > best_row) best_row = n, p.row0 = p.row1 = y;
    else if (n == best_row && n > 0 && y == p.row1 + 1) p.row1 = y;
  }
  for (int x = 0; x < s.w; ++x) {
    int n = 0;
    for (int y = 0; y < s.h; ++y) n += plus.Get(x, y);
    if (n > best_col) best_col = n, p.col0 = p.col1 = x;
    else if (n == best_col && n > 0 && x == p.col1 + 1) p.col1 = x;
  }
  return p;
}

// ---------------------------------------------------------------------------
// The device's own glyphs

struct ArrowGeometry {
  PlusBars bars;
  int cap_top, cap_bottom;   // ink rows of a capital letter
  int head_steps;            // rows or columns of the head, tip included
  int tip_margin;            // paper between the tip and the cell edge
};

ArrowGeometry MeasureArrows(const FontSpec& s) {
  ArrowGeometry g;
  g.bars = MeasurePlus(s);
  Cell cap;
  RenderFaceGlyph('H', s, cap);
  Bounds b = InkBounds(cap);
  g.cap_top = b.y0;
  g.cap_bottom = b.y1;
  // A head about four fifths of a capital broad.
  double half = (b.y1 - b.y0 + 1) * 0.40;
  g.head_steps = int(std::lround(half - (g.bars.row1 - g.bars.row0 + 1) / 2.0)) + 1;
  g.tip_margin = std::max(1, int(std::lround(s.w * 0.07)));
  return g;
}

// The head is a filled right-angled wedge: `step` pixels behind the tip it covers
// the stroke's `thick` pixels and `step` more on each side, so its edges are even
// staircases. `across` is a pixel centre's distance from the stroke's axis.
bool bInHead(int step, double across, int thick, const ArrowGeometry& g) {
  if (step < 0 || step >= g.head_steps) return false;
  return std::fabs(across) <= thick / 2.0 + step - 0.5 + 1e-9;
}

// 142: the head of a left arrow, its shaft running out of the right edge.
Cell LeftArrowHead(const FontSpec& s, const ArrowGeometry& g) {
  Cell c(s.w, s.h);
  int thick = g.bars.row1 - g.bars.row0 + 1;
  double axis = (g.bars.row0 + g.bars.row1 + 1) / 2.0;
  for (int y = 0; y < s.h; ++y)
    for (int x = g.tip_margin; x < s.w; ++x)
      if (bInHead(x - g.tip_margin, y + 0.5 - axis, thick, g) || (y >= g.bars.row0 && y <= g.bars.row1))
        c.Set(x, y);
  return c;
}

// 143: the shaft alone, edge to edge, so that it joins either head.
Cell ArrowShaft(const FontSpec& s, const ArrowGeometry& g) {
  Cell c(s.w, s.h);
  for (int y = g.bars.row0; y <= g.bars.row1; ++y)
    for (int x = 0; x < s.w; ++x) c.Set(x, y);
  return c;
}

// 24: an up arrow as tall as a capital letter.
Cell UpArrow(const FontSpec& s, const ArrowGeometry& g) {
  Cell c(s.w, s.h);
  int thick = g.bars.col1 - g.bars.col0 + 1;
  double axis = (g.bars.col0 + g.bars.col1 + 1) / 2.0;
  for (int y = g.cap_top; y <= g.cap_bottom; ++y)
    for (int x = 0; x < s.w; ++x)
      if (bInHead(y - g.cap_top, x + 0.5 - axis, thick, g) || (x >= g.bars.col0 && x <= g.bars.col1))
        c.Set(x, y);
  return c;
}

// 150: the face draws the en dash as wide as the em dash (151); the device's en
// dash is the em dash's stroke cut to three fifths of the cell, centred (an odd
// pixel of paper to the right), so that the two read apart.
Cell EnDash(const Cell& em) {
  Cell c(em.w, em.h);
  Bounds b = InkBounds(em);
  if (b.x1 < b.x0) return c;
  int width = std::max(1, int(std::lround(em.w * 0.6)));
  int x0 = (em.w - width) / 2;
  for (int y = b.y0; y <= b.y1; ++y) {
    bool bStroke = false;
    for (int x = 0; x < em.w; ++x) bStroke = bStroke || em.Get(x, y);
    if (bStroke)
      for (int x = x0; x < x0 + width; ++x) c.Set(x, y);
  }
  return c;
}

// Unicode character drawn for each device code; 0 leaves the cell blank.
uint32_t DeviceCodepoint(int code) {
  if (code == 176) return 0;  // the soft blank
  char32_t u = plat::DeviceCharToUnicode(static_cast<uint8_t>(code));
  if (u < 32 || (u >= 127 && u < 160)) return 0;
  return u;
}

// Glyphs drawn by hand for the 8 x 12 cell, where the face's own shapes of these
// become blots: the degree sign, the copyright and registered signs, the
// superscript digits and the vulgar fractions (stacked, as the face draws them at
// larger sizes).
struct PixelArt {
  int code;
  const char* rows[12];
};

const PixelArt small_art[] = {
    {131, {"........", "........", "...##...", "..#..#..", "..#..#..", "...##...",
           "........", "........", "........", "........", "........", "........"}},
    {169, {"........", "........", "..###...", ".#...#..", "#.###.#.", "#.#...#.", "#.###.#.",
           ".#...#..", "..###...", "........", "........", "........"}},
    {174, {"........", "........", "..###...", ".#...#..", "#.##..#.", "#.#.#.#.", "#.##..#.",
           "#.#.#.#.", ".#...#..", "..###...", "........", "........"}},
    {178, {"........", "........", "..##....", "....#...", "...#....", "..#.....",
           "..###...", "........", "........", "........", "........", "........"}},
    {179, {"........", "........", "..###...", "....#...", "...##...", "....#...",
           "..###...", "........", "........", "........", "........", "........"}},
    {185, {"........", "........", "...#....", "..##....", "...#....", "...#....",
           "..###...", "........", "........", "........", "........", "........"}},
    {188, {"........", "...#....", "..##....", "...#....", "..###...", "........",
           ".#####..", "........", "..#.#...", "..###...", "....#...", "....#..."}},
    {189, {"........", "...#....", "..##....", "...#....", "..###...", "........",
           ".#####..", "........", "..##....", "....#...", "...#....", "..###..."}},
    {190, {"........", "..###...", "...##...", "....#...", "..###...", "........",
           ".#####..", "........", "..#.#...", "..###...", "....#...", "....#..."}},
};

Cell FromArt(const PixelArt& art) {
  Cell c(8, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 8; ++x)
      if (art.rows[y][x] == '#') c.Set(x, y);
  return c;
}

void MakeFont(const FontSpec& s, std::vector<Cell>& glyphs) {
  glyphs.assign(256, Cell(s.w, s.h));
  for (int code = 0; code < 256; ++code)
    if (uint32_t cp = DeviceCodepoint(code)) RenderFaceGlyph(cp, s, glyphs[code]);
  ArrowGeometry g = MeasureArrows(s);
  glyphs[24] = UpArrow(s, g);
  glyphs[25] = MirrorY(glyphs[24], g.cap_top, g.cap_bottom);
  glyphs[142] = LeftArrowHead(s, g);
  glyphs[143] = ArrowShaft(s, g);
  glyphs[144] = MirrorX(glyphs[142]);
  glyphs[150] = EnDash(glyphs[151]);
  if (s.w == 8 && s.h == 12)
    for (const PixelArt& art : small_art) glyphs[art.code] = FromArt(art);
}

std::string EncodeFont(const FontSpec& s, const std::vector<Cell>& glyphs) {
  std::string out;
  out.reserve(HEADER_BYTES + size_t(256) * s.h * s.row_bytes);
  out += char(s.w), out += char(s.h), out += char(s.row_bytes), out += char(0);
  for (const Cell& c : glyphs)
    for (int y = 0; y < s.h; ++y)
      for (int b = 0; b < s.row_bytes; ++b) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit)
          if (c.Get(b * 8 + bit, y)) byte |= 0x80u >> bit;
        out += char(byte);
      }
  return out;
}

// Writes beside the target and renames over it, so a failed run leaves no half file.
int WriteFileWhole(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 0;
  bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  bOk = (std::fclose(f) == 0) && bOk;
  if (!bOk || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return 0;
  }
  return 1;
}

int ReadFileWhole(const std::string& path, std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  bytes.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  bool bOk = !std::ferror(f);
  std::fclose(f);
  return bOk ? 1 : 0;
}

// The face file: the one named, else fontconfig's match for the exact family.
int FindFace(std::string& path) {
  if (!FcInit()) return 0;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
  if (!pat) return 0;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  int found = 0;
  FcChar8 *family = nullptr, *file = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans Mono") == 0) {
    path = reinterpret_cast<const char*>(file);
    found = 1;
  }
  if (match) FcPatternDestroy(match);
  return found;
}

int OpenFace(const std::string& path) {
  if (FT_Init_FreeType(&ft_lib)) return 0;
  // Fixed hinting, whatever FREETYPE_PROPERTIES says.
  FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
  FT_Property_Set(ft_lib, "truetype", "interpreter-version", &interpreter);
  if (FT_New_Face(ft_lib, path.c_str(), 0, &ft_face)) return 0;
  if (!FT_IS_SCALABLE(ft_face) || FT_Select_Charmap(ft_face, FT_ENCODING_UNICODE)) return 0;
  return 1;
}

int MakeFonts(const std::string& outdir, std::string ttf) {
  if (ttf.empty() && !FindFace(ttf)) {
    if (FILE* f = std::fopen(DEFAULT_TTF, "rb")) {
      std::fclose(f);
      ttf = DEFAULT_TTF;
    } else {
      std::fprintf(stderr, "mkfonts: DejaVu Sans Mono not found; name the face file\n");
      return 0;
    }
  }
  if (!OpenFace(ttf)) {
    std::fprintf(stderr, "mkfonts: cannot open face %s\n", ttf.c_str());
    return 0;
  }
  std::string files[3];
  for (int i = 0; i < 3; ++i) {
    std::vector<Cell> glyphs;
    MakeFont(font_specs[i], glyphs);
    files[i] = EncodeFont(font_specs[i], glyphs);
  }
  for (int i = 0; i < 3; ++i) {
    std::string path = outdir + "/" + font_specs[i].file;
    if (!WriteFileWhole(path, files[i])) {
      std::fprintf(stderr, "mkfonts: cannot write %s\n", path.c_str());
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Preview sheet

struct Sheet {
  int w = 0, h = 0;
  std::vector<uint8_t> px;   // grey levels
  void Fill(int x, int y, int cw, int ch, uint8_t v) {
    for (int j = std::max(0, y); j < std::min(h, y + ch); ++j)
      for (int i = std::max(0, x); i < std::min(w, x + cw); ++i) px[size_t(j) * w + i] = v;
  }
};

// 3x5 hexadecimal digits for the row and column labels, one row a nibble.
const uint8_t hex_digits[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

void DrawHexDigit(Sheet& sh, int x, int y, int digit, int scale) {
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c)
      if ((hex_digits[digit][r] >> (2 - c)) & 1) sh.Fill(x + c * scale, y + r * scale, scale, scale, 0);
}

void DrawGlyph(Sheet& sh, const FontSpec& s, const std::string& font, int code, int x, int y, int scale) {
  sh.Fill(x, y, s.w * scale, s.h * scale, 255);
  const uint8_t* g = reinterpret_cast<const uint8_t*>(font.data()) + HEADER_BYTES + size_t(code) * s.h * s.row_bytes;
  for (int row = 0; row < s.h; ++row)
    for (int col = 0; col < s.w; ++col)
      if ((g[row * s.row_bytes + col / 8] >> (7 - col % 8)) & 1)
        sh.Fill(x + col * scale, y + row * scale, scale, scale, 0);
}

void Put32(std::string& out, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) out += char((v >> sh) & 0xFF);
}

uint32_t Crc32(const std::string& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= uint8_t(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutChunk(std::string& png, const char* type, const std::string& data) {
  Put32(png, uint32_t(data.size()));
  size_t start = png.size();
  png += type;
  png += data;
  Put32(png, Crc32(png, start));
}

// A grey PNG with stored (uncompressed) deflate blocks: no compression library needed.
std::string EncodePng(const Sheet& sh) {
  std::string raw;
  for (int y = 0; y < sh.h; ++y) {
    raw += char(0);
    raw.append(reinterpret_cast<const char*>(&sh.px[size_t(y) * sh.w]), size_t(sh.w));
  }
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0;) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool bLast = at + n == raw.size();
    z += char(bLast ? 1 : 0);
    z += char(n & 0xFF), z += char(n >> 8), z += char(~n & 0xFF), z += char((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
    if (bLast) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  Put32(z, (b << 16) | a);
  std::string ihdr;
  Put32(ihdr, uint32_t(sh.w));
  Put32(ihdr, uint32_t(sh.h));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", "");
  return png;
}

// Texts shown under the table, in device codes: the joined arrows, the device
// signs, letters that show the baseline and the accents, and typographic marks.
const char* const preview_samples[] = {
    ("\x8e\x8f \x8f\x90 \x18\x19 \x81"
     "ab\x80 \xa4\xd7\xf7 \xf0"),
    "Hello, World! gjpqy",
    "\xc0\xc9\xce\xd5\xdc \xe7\xf1\xdf\x82\x83 0123",
    "I\x92m \x93\xe9\x94 \x84\x85\x91\x96\x97\x95",
};

int Preview(const std::string& font_path, const std::string& out_path) {
  std::string font;
  if (!ReadFileWhole(font_path, font)) {
    std::fprintf(stderr, "mkfonts: cannot read %s\n", font_path.c_str());
    return 0;
  }
  const FontSpec* spec = nullptr;
  for (const FontSpec& s : font_specs)
    if (font.size() == size_t(HEADER_BYTES) + size_t(256) * s.h * s.row_bytes) spec = &s;
  if (!spec) {
    std::fprintf(stderr, "mkfonts: %s is not a device font (%zu bytes)\n", font_path.c_str(), font.size());
    return 0;
  }
  const FontSpec& s = *spec;
  int scale = s.w <= 8 ? 5 : s.w <= 15 ? 3 : 2;
  int gap = 6, label = 24, cw = s.w * scale, ch = s.h * scale;
  int samples = int(sizeof preview_samples / sizeof preview_samples[0]);
  Sheet sh;
  sh.w = label + 16 * (cw + gap) + gap;
  sh.h = label + 16 * (ch + gap) + gap + samples * (ch + gap) + gap;
  sh.px.assign(size_t(sh.w) * sh.h, 255);
  sh.Fill(label, label, sh.w - label, 16 * (ch + gap) + gap, 160);
  for (int i = 0; i < 16; ++i) {
    DrawHexDigit(sh, label + gap + i * (cw + gap) + cw / 2 - 4, 4, i, 3);
    DrawHexDigit(sh, 6, label + gap + i * (ch + gap) + ch / 2 - 7, i, 3);
  }
  for (int code = 0; code < 256; ++code)
    DrawGlyph(sh, s, font, code, label + gap + (code % 16) * (cw + gap), label + gap + (code / 16) * (ch + gap), scale);
  int y = label + 16 * (ch + gap) + 2 * gap;
  int fit = (sh.w - label - gap) / cw;
  for (const char* text : preview_samples) {
    int x = label + gap;
    for (int i = 0; text[i] && i < fit; ++i, x += cw) DrawGlyph(sh, s, font, uint8_t(text[i]), x, y, scale);
    y += ch + gap;
  }
  std::string bytes;
  if (out_path.size() > 4 && out_path.compare(out_path.size() - 4, 4, ".pgm") == 0) {
    bytes = "P5\n" + std::to_string(sh.w) + " " + std::to_string(sh.h) + "\n255\n";
    bytes.append(reinterpret_cast<const char*>(sh.px.data()), sh.px.size());
  } else {
    bytes = EncodePng(sh);
  }
  if (!WriteFileWhole(out_path, bytes)) {
    std::fprintf(stderr, "mkfonts: cannot write %s\n", out_path.c_str());
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--preview") == 0) return Preview(argv[2], argv[3]) == 1 ? 0 : 1;
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: mkfonts OUTDIR [TTF]\n       mkfonts --preview FONT.TRG OUT.png|OUT.pgm\n");
    return 2;
  }
  return MakeFonts(argv[1], argc == 3 ? argv[2] : "") == 1 ? 0 : 1;
}
