// The system's label fonts: fontconfig finds the face closest to a name and
// weight, FreeType renders it. A font's height is its cell height (ascent plus
// descent by the face's Windows metrics), as Windows fonts are sized. Glyphs are
// anti-aliased; a partly covered pixel takes the palette colour nearest to the
// mix of ink and the pixel below.
//
// Fonts cost little until used: a face file is opened once for every font
// drawn from it (each font has its own size on it), only when a font's
// metrics or glyphs are first wanted, and a glyph is loaded and rendered once,
// when its advance or its pixels are first wanted.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "screen/labelfont.h"

namespace {

enum { COVER_LEVELS = 16, BLEND_SLOTS = 1024 };

// A face file opened once and shared by the fonts drawn from it. Its mutex
// guards the face and its glyph slot, which the fonts share.
struct FaceFileSTRUCT {
  std::string file;
  int index = 0;
  FT_Face face = nullptr;
  int users = 0;
  std::mutex m;
  FaceFileSTRUCT* next = nullptr;
};

// Plain pointers only: the fonts may go after this file's statics at exit.
std::mutex ft_m;  // guards the library, the list of open face files and their counts
FT_Library ft_library = nullptr;
FaceFileSTRUCT* face_files = nullptr;

// The open face of a file, opened on first use; null when it cannot be.
FaceFileSTRUCT* AcquireFaceFile(const std::string& file, int index) {
  std::lock_guard<std::mutex> g(ft_m);
  for (FaceFileSTRUCT* f = face_files; f; f = f->next)
    if (f->index == index && f->file == file) {
      f->users++;
      return f;
    }
  if (!ft_library && FT_Init_FreeType(&ft_library) != 0) {
    ft_library = nullptr;
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(ft_library, file.c_str(), index, &face) != 0) {
    if (!face_files) {
      FT_Done_FreeType(ft_library);
      ft_library = nullptr;
    }
    return nullptr;
  }
  FaceFileSTRUCT* f = new FaceFileSTRUCT;
  f->file = file;
  f->index = index;
  f->face = face;
  f->users = 1;
  f->next = face_files;
  face_files = f;
  return f;
}

// Closes the face when its last font goes, and the library with the last face.
void ReleaseFaceFile(FaceFileSTRUCT* f) {
  std::lock_guard<std::mutex> g(ft_m);
  if (--f->users > 0) return;
  for (FaceFileSTRUCT** p = &face_files; *p; p = &(*p)->next)
    if (*p == f) {
      *p = f->next;
      break;
    }
  FT_Done_Face(f->face);
  delete f;
  if (!face_files) {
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

// Where a font's face is: its file and the face's index in it ("" for none),
// and whether it is to be emboldened.
struct FaceFileNameSTRUCT {
  std::string file;
  int index = 0;
  int embolden = 0;
};

class CFreeTypeFace : public CLabelFace {
 public:
  CFreeTypeFace(const char* family, int height, FaceFileNameSTRUCT where)
      : m_iHeight(height), m_where(std::move(where)) {
    std::strncpy(m_szFace, family ? family : "", sizeof m_szFace - 1);
    for (std::atomic<int>& a : m_iAdvance) a.store(kUnknown, std::memory_order_relaxed);
  }
  ~CFreeTypeFace() override {
    if (!m_file) return;
    {
      std::lock_guard<std::mutex> g(m_file->m);
      FT_Done_Size(m_size);
    }
    ReleaseFaceFile(m_file);
  }

  const char* FaceName() const override { return m_szFace; }
  int Advance(uint8_t ch) const override {
    if (ch < 32) return 0;
    int known = m_iAdvance[ch].load(std::memory_order_acquire);
    if (known != kUnknown) return known;
    if (!Opened()) return 0;
    std::lock_guard<std::mutex> g(m_file->m);
    Glyph(ch);
    return m_iAdvance[ch].load(std::memory_order_relaxed);
  }
  int Ascent() const override { return Opened() ? m_iAscent : m_iHeight; }
  int Descent() const override { return Opened() ? m_iDescent : 0; }
  int LineHeight() const override { return Opened() ? m_iAscent + m_iDescent : m_iHeight; }

  void DrawGlyph(uint8_t ch, int x, int baseline, int ink, const LabelTargetSTRUCT& t) const override {
    if (!t.pixels || !Opened()) return;
    std::lock_guard<std::mutex> g(m_file->m);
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
  static constexpr int kUnknown = INT_MIN;

  // Whether the face is open, opening it at the cell height the first time;
  // without it the font draws nothing.
  bool Opened() const {
    std::call_once(m_opened, [this] { Open(); });
    return m_file != nullptr;
  }

  void Open() const {
    if (m_where.file.empty()) return;
    FaceFileSTRUCT* file = AcquireFaceFile(m_where.file, m_where.index);
    if (!file) return;
    bool sized;
    {
      std::lock_guard<std::mutex> g(file->m);
      sized = FT_New_Size(file->face, &m_size) == 0 && FT_Activate_Size(m_size) == 0;
      if (sized) {
        Measure(file->face);
      } else if (m_size) {
        FT_Done_Size(m_size);
        m_size = nullptr;
      }
    }
    if (sized) m_file = file;
    else ReleaseFaceFile(file);
  }

  // Sets this font's size on face (its active size) and takes its metrics.
  void Measure(FT_Face face) const {
    int em = face->units_per_EM, asc = face->ascender, desc = -face->descender;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      asc = os2->usWinAscent;
      desc = os2->usWinDescent;
    }
    if (FT_IS_SCALABLE(face) && em > 0 && asc + desc > 0) {
      int ppem = (m_iHeight * em + (asc + desc) / 2) / (asc + desc);
      if (ppem < 1) ppem = 1;
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
      m_iAscent = (asc * m_iHeight + (asc + desc) / 2) / (asc + desc);
      m_iDescent = m_iHeight - m_iAscent;
    } else {
      if (face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
      m_iAscent = static_cast<int>(face->size->metrics.ascender >> 6);
      m_iDescent = static_cast<int>(-face->size->metrics.descender >> 6);
    }
  }

  // Caller holds the face file's mutex. Loads the glyph at this font's size.
  bool LoadGlyph(uint8_t ch) const {
    FT_Face face = m_file->face;
    if (face->size != m_size) FT_Activate_Size(m_size);
    FT_UInt gi = FT_Get_Char_Index(face, LabelCharToUnicode(ch));
    if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) != 0) return false;
    if (m_where.embolden) FT_GlyphSlot_Embolden(face->glyph);
    return true;
  }

  // Caller holds the face file's mutex. The glyph's pixels, with its advance
  // (0 when it cannot be loaded), both from its one load.
  const GlyphSTRUCT& Glyph(uint8_t ch) const {
    if (!m_glyph) m_glyph.reset(new GlyphSTRUCT[256]());
    GlyphSTRUCT& gl = m_glyph[ch];
    if (gl.loaded) return gl;
    gl.loaded = 1;
    gl.width = gl.rows = 0;
    FT_Face face = m_file->face;
    bool loaded = LoadGlyph(ch);
    if (ch >= 32)
      m_iAdvance[ch].store(loaded ? static_cast<int>((face->glyph->advance.x + 32) >> 6) : 0,
                           std::memory_order_release);
    if (!loaded || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return gl;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return gl;
    gl.left = face->glyph->bitmap_left;
    gl.top = face->glyph->bitmap_top;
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

  // Caller holds the face file's mutex.
  uint8_t Blend(const uint32_t* palette, int ink, int below, int level) const {
    if (!palette) return level * 2 >= COVER_LEVELS ? static_cast<uint8_t>(ink) : static_cast<uint8_t>(below);
    if (!m_blend) {
      m_blend.reset(new BlendSTRUCT[BLEND_SLOTS]);
      for (int i = 0; i < BLEND_SLOTS; i++) m_blend[i] = {nullptr, -1, 0};
    }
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

  int m_iHeight;
  FaceFileNameSTRUCT m_where;
  char m_szFace[LABEL_FACE_NAME] = {};
  mutable std::once_flag m_opened;
  // Set once by Open.
  mutable FaceFileSTRUCT* m_file = nullptr;
  mutable FT_Size m_size = nullptr;
  mutable int m_iAscent = 0, m_iDescent = 0;
  // Under the face file's mutex: the glyphs and the blend cache, made when
  // first wanted (many fonts are never drawn); the advances are read without
  // it once known.
  mutable std::atomic<int> m_iAdvance[256];
  mutable std::unique_ptr<GlyphSTRUCT[]> m_glyph;
  mutable std::unique_ptr<BlendSTRUCT[]> m_blend;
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
    // The height is no part of the match: a name and weight are matched once.
    auto key = std::make_pair(std::string(face ? face : ""), FcWeightOf(weight));
    auto found = m_matches.find(key);
    if (found == m_matches.end()) found = m_matches.emplace(key, Match(key.first.c_str(), key.second)).first;
    return new CFreeTypeFace(found->second.family.c_str(), height, found->second.where);
  }

 private:
  struct MatchSTRUCT {
    std::string family;  // "" when nothing matched
    FaceFileNameSTRUCT where;
  };

  static MatchSTRUCT Match(const char* face, int fc_weight) {
    MatchSTRUCT out;
    FcPattern* want = FcPatternCreate();
    if (!want) return out;
    FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcPatternAddInteger(want, FC_WEIGHT, fc_weight);
    FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(want, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern* got = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    if (!got) return out;
    // The face the match really has: the requested name when it is one of the
    // family names, else the first.
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(got, FC_FAMILY, i, &family) == FcResultMatch; i++) {
      const char* f = reinterpret_cast<const char*>(family);
      if (i == 0) out.family = f;
      if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(face)) == 0) {
        out.family = f;
        break;
      }
    }
    FcChar8* file = nullptr;
    FcBool embolden = FcFalse;
    FcPatternGetInteger(got, FC_INDEX, 0, &out.where.index);
    FcPatternGetBool(got, FC_EMBOLDEN, 0, &embolden);
    out.where.embolden = embolden == FcTrue;
    if (FcPatternGetString(got, FC_FILE, 0, &file) == FcResultMatch) out.where.file = reinterpret_cast<const char*>(file);
    FcPatternDestroy(got);
    return out;
  }

  std::mutex m_mutex;
  std::map<std::pair<std::string, int>, MatchSTRUCT> m_matches;
};

}  // namespace

CFontSource* SystemFontSource() {
  // Never destroyed: fonts may still be being made on their own thread while
  // the program ends.
  static CSystemFontSource* const system_fonts = new CSystemFontSource;
  return system_fonts;
}
