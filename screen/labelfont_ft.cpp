// The system's label fonts: fontconfig finds the face closest to a name and
// weight, FreeType renders it. A font's height is its cell height (ascent plus
// descent by the face's Windows metrics), as Windows fonts are sized. Glyphs are
// anti-aliased; a partly covered pixel takes the palette colour nearest to the
// mix of ink and the pixel below.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <mutex>
#include <vector>

#include "screen/labelfont.h"

namespace {

enum { COVER_LEVELS = 16, BLEND_SLOTS = 1024 };

std::mutex ft_m;  // guards the library and its reference count
FT_Library ft_library = nullptr;
int ft_users = 0;

FT_Library AcquireLibrary() {
  std::lock_guard<std::mutex> g(ft_m);
  if (!ft_library && FT_Init_FreeType(&ft_library) != 0) ft_library = nullptr;
  if (ft_library) ft_users++;
  return ft_library;
}

void ReleaseLibrary() {
  std::lock_guard<std::mutex> g(ft_m);
  if (ft_users > 0 && --ft_users == 0) {
    FT_Done_FreeType(ft_library);
    ft_library = nullptr;
  }
}

struct GlyphSTRUCT {
  int loaded;
  int left, top, width, rows;  // bitmap placement from the pen position
  std::vector<uint8_t> coverage;
};

struct BlendSTRUCT {
  const uint32_t* palette;
  int key;  // ink << 16 | below << 8 | level, -1 when empty
  uint8_t index;
};

int Channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

uint8_t NearestColour(const uint32_t* palette, int r, int g, int b) {
  int best = 0;
  long bestd = -1;
  for (int i = 0; i < 256; i++) {
    long dr = Channel(palette[i], 16) - r, dg = Channel(palette[i], 8) - g, db = Channel(palette[i], 0) - b;
    long d = dr * dr + dg * dg + db * db;
    if (bestd < 0 || d < bestd) {
      bestd = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

class CFreeTypeFace : public CLabelFace {
 public:
  CFreeTypeFace(const char* family, int height) : m_iHeight(height) {
    std::strncpy(m_szFace, family ? family : "", sizeof m_szFace - 1);
    for (BlendSTRUCT& b : m_blend) b = {nullptr, -1, 0};
  }
  ~CFreeTypeFace() override {
    if (m_face) {
      FT_Done_Face(m_face);
      ReleaseLibrary();
    }
  }
  // Opens the face file at the cell height; without it the font draws nothing.
  void Open(const char* file, int index, int embolden) {
    FT_Library lib = AcquireLibrary();
    if (!lib) return;
    if (FT_New_Face(lib, file, index, &m_face) != 0) {
      m_face = nullptr;
      ReleaseLibrary();
      return;
    }
    m_bEmbolden = embolden;
    int em = m_face->units_per_EM, asc = m_face->ascender, desc = -m_face->descender;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      asc = os2->usWinAscent;
      desc = os2->usWinDescent;
    }
    if (FT_IS_SCALABLE(m_face) && em > 0 && asc + desc > 0) {
      int ppem = (m_iHeight * em + (asc + desc) / 2) / (asc + desc);
      if (ppem < 1) ppem = 1;
      FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(ppem));
      m_iAscent = (asc * m_iHeight + (asc + desc) / 2) / (asc + desc);
      m_iDescent = m_iHeight - m_iAscent;
    } else {
      if (m_face->num_fixed_sizes > 0) FT_Select_Size(m_face, 0);
      m_iAscent = static_cast<int>(m_face->size->metrics.ascender >> 6);
      m_iDescent = static_cast<int>(-m_face->size->metrics.descender >> 6);
    }
    for (int c = 32; c < 256; c++) {
      if (LoadGlyph(static_cast<uint8_t>(c))) m_iAdvance[c] = static_cast<int>((m_face->glyph->advance.x + 32) >> 6);
    }
  }

  const char* FaceName() const override { return m_szFace; }
  int Advance(uint8_t ch) const override { return m_iAdvance[ch]; }
  int Ascent() const override { return m_face ? m_iAscent : m_iHeight; }
  int Descent() const override { return m_face ? m_iDescent : 0; }
  int LineHeight() const override { return m_face ? m_iAscent + m_iDescent : m_iHeight; }

  void DrawGlyph(uint8_t ch, int x, int baseline, int ink, const LabelTargetSTRUCT& t) const override {
    if (!m_face || !t.pixels) return;
    std::lock_guard<std::mutex> g(m_mutex);
    const GlyphSTRUCT& gl = Glyph(ch);
    int x0 = x + gl.left, y0 = baseline - gl.top;
    for (int r = 0; r < gl.rows; r++) {
      int py = y0 + r;
      if (py < t.clip_top || py >= t.clip_bottom) continue;
      uint8_t* row = t.pixels + static_cast<long>(py) * t.stride;
      for (int c = 0; c < gl.width; c++) {
        int px = x0 + c;
        if (px < t.clip_left || px >= t.clip_right) continue;
        int level = (gl.coverage[static_cast<size_t>(r) * gl.width + c] * COVER_LEVELS + 127) / 255;
        if (level == 0) continue;
        row[px] = level >= COVER_LEVELS ? static_cast<uint8_t>(ink) : Blend(t.palette, ink, row[px], level);
      }
    }
  }

 private:
  bool LoadGlyph(uint8_t ch) const {
    FT_UInt gi = FT_Get_Char_Index(m_face, LabelCharToUnicode(ch));
    if (FT_Load_Glyph(m_face, gi, FT_LOAD_DEFAULT) != 0) return false;
    if (m_bEmbolden) FT_GlyphSlot_Embolden(m_face->glyph);
    return true;
  }

  const GlyphSTRUCT& Glyph(uint8_t ch) const {
    GlyphSTRUCT& gl = m_glyph[ch];
    if (gl.loaded) return gl;
    gl.loaded = 1;
    gl.width = gl.rows = 0;
    if (!LoadGlyph(ch) || FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL) != 0) return gl;
    const FT_Bitmap& bm = m_face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return gl;
    gl.left = m_face->glyph->bitmap_left;
    gl.top = m_face->glyph->bitmap_top;
    gl.width = static_cast<int>(bm.width);
    gl.rows = static_cast<int>(bm.rows);
    gl.coverage.resize(static_cast<size_t>(gl.width) * gl.rows);
    int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
    for (int r = 0; r < gl.rows; r++) {
      const uint8_t* src = bm.pitch < 0 ? bm.buffer + static_cast<long>(gl.rows - 1 - r) * pitch
                                        : bm.buffer + static_cast<long>(r) * pitch;
      std::memcpy(&gl.coverage[static_cast<size_t>(r) * gl.width], src, static_cast<size_t>(gl.width));
    }
    return gl;
  }

  uint8_t Blend(const uint32_t* palette, int ink, int below, int level) const {
    if (!palette) return level * 2 >= COVER_LEVELS ? static_cast<uint8_t>(ink) : static_cast<uint8_t>(below);
    int key = (ink & 0xFF) << 16 | (below & 0xFF) << 8 | level;
    BlendSTRUCT& slot = m_blend[(static_cast<unsigned>(key) * 2654435761u >> 22) % BLEND_SLOTS];
    if (slot.key == key && slot.palette == palette) return slot.index;
    uint32_t a = palette[ink & 0xFF], b = palette[below & 0xFF];
    int r = (Channel(a, 16) * level + Channel(b, 16) * (COVER_LEVELS - level) + COVER_LEVELS / 2) / COVER_LEVELS;
    int g = (Channel(a, 8) * level + Channel(b, 8) * (COVER_LEVELS - level) + COVER_LEVELS / 2) / COVER_LEVELS;
    int bl = (Channel(a, 0) * level + Channel(b, 0) * (COVER_LEVELS - level) + COVER_LEVELS / 2) / COVER_LEVELS;
    slot = {palette, key, NearestColour(palette, r, g, bl)};
    return slot.index;
  }

  FT_Face m_face = nullptr;
  int m_iHeight;
  int m_iAscent = 0, m_iDescent = 0;
  int m_bEmbolden = 0;
  int m_iAdvance[256] = {};
  char m_szFace[LABEL_FACE_NAME] = {};
  mutable std::mutex m_mutex;  // guards the face, the glyphs and the blend cache
  mutable GlyphSTRUCT m_glyph[256] = {};
  mutable BlendSTRUCT m_blend[BLEND_SLOTS];
};

int FcWeightOf(int weight) {
  if (weight >= FW_BOLD) return FC_WEIGHT_BOLD;
  if (weight >= FW_SEMIBOLD) return FC_WEIGHT_SEMIBOLD;
  return FC_WEIGHT_REGULAR;
}

class CSystemFontSource : public CFontSource {
 public:
  CLabelFace* CreateFace(const char* face, int height, int weight) override {
    std::lock_guard<std::mutex> g(m_mutex);
    FcPattern* want = FcPatternCreate();
    if (!want) return new CFreeTypeFace("", height);
    FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcPatternAddInteger(want, FC_WEIGHT, FcWeightOf(weight));
    FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(want, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern* got = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    if (!got) return new CFreeTypeFace("", height);
    // The face the match really has: the requested name when it is one of the
    // family names, else the first.
    FcChar8* family = nullptr;
    const char* name = "";
    for (int i = 0; FcPatternGetString(got, FC_FAMILY, i, &family) == FcResultMatch; i++) {
      const char* f = reinterpret_cast<const char*>(family);
      if (i == 0) name = f;
      if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(face)) == 0) {
        name = f;
        break;
      }
    }
    CFreeTypeFace* out = new CFreeTypeFace(name, height);
    FcChar8* file = nullptr;
    int index = 0;
    FcBool embolden = FcFalse;
    FcPatternGetInteger(got, FC_INDEX, 0, &index);
    FcPatternGetBool(got, FC_EMBOLDEN, 0, &embolden);
    if (FcPatternGetString(got, FC_FILE, 0, &file) == FcResultMatch)
      out->Open(reinterpret_cast<const char*>(file), index, embolden == FcTrue);
    FcPatternDestroy(got);
    return out;
  }

 private:
  std::mutex m_mutex;
};

CSystemFontSource system_fonts;

}  // namespace

CFontSource* SystemFontSource() { return &system_fonts; }
