// The device bitmap fonts in data/SYSTEM and their generator, tools/mkfonts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/testenv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct FontKind {
  const char* file;
  int w, h, row_bytes;
  size_t size;
};

void PrintTo(const FontKind& k, std::ostream* os) { *os << k.file; }

const FontKind kFonts[] = {
    {"FONT_SM.TRG", 8, 12, 1, 3076},
    {"FONT_LG.TRG", 15, 25, 2, 12804},
    {"FONT_XLG.TRG", 30, 50, 4, 51204},
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ShippedPath(const FontKind& k) { return std::string(TESSARY_SOURCE_DIR) + "/data/SYSTEM/" + k.file; }

std::string GeneratorPath() {
  if (const char* env = std::getenv("MKFONTS")) return env;
  return MKFONTS_BIN;
}

// Runs the generator with its output silenced; its exit status, or -1.
int RunGenerator(const std::vector<std::string>& args) {
  std::string bin = GeneratorPath();
  std::vector<char*> argv{bin.data()};
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct Box {
  int x0, y0, x1, y1;
  bool bEmpty;
};

// A font file read into memory, addressed by code and pixel.
class CFontFile {
 public:
  CFontFile(const FontKind& k, std::string bytes) : m_k(k), m_bytes(std::move(bytes)) {}
  bool bInk(int code, int x, int y) const {
    if (x < 0 || x >= m_k.w || y < 0 || y >= m_k.h) return false;
    return (Byte(code, y, x / 8) >> (7 - x % 8)) & 1;
  }
  uint8_t Byte(int code, int y, int b) const {
    return uint8_t(m_bytes[4 + (size_t(code) * m_k.h + y) * m_k.row_bytes + b]);
  }
  Box InkBox(int code) const {
    Box b{m_k.w, m_k.h, -1, -1, true};
    for (int y = 0; y < m_k.h; ++y)
      for (int x = 0; x < m_k.w; ++x)
        if (bInk(code, x, y)) {
          b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y), false};
        }
    return b;
  }
  int RowInk(int code, int y) const {
    int n = 0;
    for (int x = 0; x < m_k.w; ++x) n += bInk(code, x, y);
    return n;
  }
  int LeftmostInk(int code, int y) const {
    for (int x = 0; x < m_k.w; ++x)
      if (bInk(code, x, y)) return x;
    return -1;
  }
  bool bSameGlyph(int a, int b) const {
    for (int y = 0; y < m_k.h; ++y)
      for (int x = 0; x < m_k.w; ++x)
        if (bInk(a, x, y) != bInk(b, x, y)) return false;
    return true;
  }
  const FontKind& m_k;
  std::string m_bytes;
};

// ---------------------------------------------------------------------------
// The generator

TEST(MkFonts, RegeneratesTheShippedFilesExactly) {
  testenv::TempDataRoot out;
  ASSERT_EQ(RunGenerator({out.path()}), 0) << GeneratorPath();
  for (const FontKind& k : kFonts) {
    SCOPED_TRACE(k.file);
    std::string made = ReadBytes(out.path() + "/" + k.file);
    std::string shipped = ReadBytes(ShippedPath(k));
    EXPECT_EQ(made.size(), k.size);
    ASSERT_EQ(shipped.size(), k.size);
    size_t at = 0;
    while (at < made.size() && at < shipped.size() && made[at] == shipped[at]) ++at;
    EXPECT_EQ(at, k.size) << "first difference in glyph " << (at - 4) / (size_t(k.h) * k.row_bytes);
  }
  EXPECT_EQ(RunGenerator({out.path(), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}), 0);
  for (const FontKind& k : kFonts)
    EXPECT_EQ(ReadBytes(out.path() + "/" + k.file), ReadBytes(ShippedPath(k))) << k.file << " from the named face";
}

TEST(MkFonts, FailuresExitNonZeroAndWriteNothing) {
  testenv::TempDataRoot out;
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{out.path(), out.path() + "/no-such-face.ttf"}, 1},
      {{out.path() + "/no/such/folder"}, 1},
      {{}, 2},
      {{"--preview", out.path() + "/FONT_SM.TRG", out.path() + "/x.png"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args.back());
    EXPECT_EQ(RunGenerator(c.args), c.rc);
  }
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(MkFonts, PreviewDrawsASheetOfEachFont) {
  testenv::TempDataRoot out;
  for (const FontKind& k : kFonts) {
    SCOPED_TRACE(k.file);
    std::string png = out.path() + "/sheet.png", pgm = out.path() + "/sheet.pgm";
    ASSERT_EQ(RunGenerator({"--preview", ShippedPath(k), png}), 0);
    ASSERT_EQ(RunGenerator({"--preview", ShippedPath(k), pgm}), 0);
    std::string p = ReadBytes(png);
    ASSERT_GT(p.size(), 33u);
    EXPECT_EQ(p.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(p.substr(p.size() - 8, 4), "IEND");
    // The sheet holds 16 x 16 enlarged cells.
    uint32_t width = uint8_t(p[16]) << 24 | uint8_t(p[17]) << 16 | uint8_t(p[18]) << 8 | uint8_t(p[19]);
    EXPECT_GT(width, 16u * k.w * 2);
    std::string g = ReadBytes(pgm);
    EXPECT_EQ(g.substr(0, 3), "P5\n");
    EXPECT_EQ(g.substr(3, std::to_string(width).size() + 1), std::to_string(width) + " ");
  }
  // A file of another size is not a font.
  std::string bogus = out.path() + "/bogus.trg";
  std::ofstream(bogus) << "not a font";
  EXPECT_EQ(RunGenerator({"--preview", bogus, out.path() + "/bogus.png"}), 1);
  EXPECT_FALSE(fs::exists(out.path() + "/bogus.png"));
}

// ---------------------------------------------------------------------------
// The shipped glyphs, in each of the three sizes

class DeviceFont : public ::testing::TestWithParam<FontKind> {
 protected:
  void SetUp() override { m_font = std::make_unique<CFontFile>(m_kind, ReadBytes(ShippedPath(m_kind))); }
  const FontKind m_kind = GetParam();
  std::unique_ptr<CFontFile> m_font;
};

TEST_P(DeviceFont, LayoutLeavesBitsRightOfTheCellClear) {
  ASSERT_EQ(m_font->m_bytes.size(), m_kind.size);
  int unused = m_kind.row_bytes * 8 - m_kind.w;
  for (int code = 0; code < 256; ++code)
    for (int y = 0; y < m_kind.h; ++y)
      ASSERT_EQ(m_font->Byte(code, y, m_kind.row_bytes - 1) & ((1u << unused) - 1), 0u)
          << "code " << code << " row " << y;
}

TEST_P(DeviceFont, BlankAndInkedCodes) {
  // Controls, the blanks, the soft blank and the codes the code page leaves
  // undefined stay empty; every printable character has ink, the code page's
  // typographic marks (132..159) and the device characters among them too.
  const int blank[] = {0, 9, 10, 13, 23, 26, 31, 32, 127, 141, 157, 160, 176};
  for (int code : blank) EXPECT_TRUE(m_font->InkBox(code).bEmpty) << "code " << code;
  for (int code = 24; code < 256; ++code) {
    if (code == 26) code = 33;
    if (std::find(std::begin(blank), std::end(blank), code) != std::end(blank)) continue;
    EXPECT_FALSE(m_font->InkBox(code).bEmpty) << "code " << code;
  }
}

TEST_P(DeviceFont, TypographicMarksReadApart) {
  const CFontFile& f = *m_font;
  // Each of the code page's marks is a glyph of its own, unlike its neighbours'.
  for (int a = 128; a < 160; ++a)
    for (int b = a + 1; b < 160; ++b)
      if (!f.InkBox(a).bEmpty) {
        EXPECT_FALSE(f.bSameGlyph(a, b)) << a << " and " << b;
      }
  // The dashes: hyphen, en dash and em dash, each wider than the one before,
  // the two long ones on the same rows; single quotes above the baseline, the
  // low quote below the letters' middle.
  auto width = [&](int c) { return f.InkBox(c).x1 - f.InkBox(c).x0 + 1; };
  EXPECT_LT(width('-'), width(150));
  EXPECT_LT(width(150), width(151));
  EXPECT_EQ(f.InkBox(150).y0, f.InkBox(151).y0);
  EXPECT_EQ(f.InkBox(150).y1, f.InkBox(151).y1);
  Box x = f.InkBox('x');
  for (int c : {145, 146, 147, 148}) EXPECT_LT(f.InkBox(c).y1, x.y0 + (x.y1 - x.y0) / 2) << c;
  EXPECT_GT(f.InkBox(132).y0, x.y0 + (x.y1 - x.y0) / 2);
  // The ellipsis: three dots on the baseline.
  EXPECT_EQ(f.InkBox(133).y1, f.InkBox('.').y1);
}

TEST_P(DeviceFont, LettersShareTheBaselineAndAccentsSitAboveFullCapitals) {
  const CFontFile& f = *m_font;
  int base = f.InkBox('H').y1;
  for (int c : {'A', 'E', 'x', 'n', '0', 'z'}) EXPECT_EQ(f.InkBox(c).y1, base) << char(c);
  for (int c : {'g', 'j', 'p', 'q', 'y'}) EXPECT_GT(f.InkBox(c).y1, base) << char(c);
  // An accented capital keeps the letter whole, with its accent above.
  Box a = f.InkBox('A');
  for (int c : {0xC0, 0xC1, 0xC2, 0xC3, 0xC4}) {
    Box ac = f.InkBox(c);
    EXPECT_LT(ac.y0, a.y0) << c;
    for (int y = a.y0; y <= a.y1; ++y)
      for (int x = 0; x < m_kind.w; ++x) ASSERT_EQ(f.bInk(c, x, y), f.bInk('A', x, y)) << c << " at " << x << "," << y;
  }
}

TEST_P(DeviceFont, CapitalIIsSymmetricAndCentred) {
  Box b = m_font->InkBox('I');
  ASSERT_FALSE(b.bEmpty);
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) EXPECT_EQ(m_font->bInk('I', x, y), m_font->bInk('I', b.x0 + b.x1 - x, y));
  int left = b.x0, right = m_kind.w - 1 - b.x1;
  EXPECT_LE(std::abs(left - right), 1);
  EXPECT_LE(left, right) << "an odd pixel of paper goes to the right";
}

TEST_P(DeviceFont, VerticalArrowsPointUpAndDown) {
  const CFontFile& f = *m_font;
  Box up = f.InkBox(24);
  ASSERT_FALSE(up.bEmpty);
  int widest = up.y0;
  for (int y = up.y0; y <= up.y1; ++y)
    if (f.RowInk(24, y) > f.RowInk(24, widest)) widest = y;
  EXPECT_LT(f.RowInk(24, up.y0), f.RowInk(24, widest)) << "the tip is narrower than the head";
  EXPECT_LT(widest - up.y0, up.y1 - widest) << "the head is at the top";
  EXPECT_LT(f.RowInk(24, up.y1), f.RowInk(24, widest)) << "a shaft below the head";
  // The down arrow is the up arrow upside down, in the same rows.
  EXPECT_EQ(f.InkBox(25).y0, up.y0);
  for (int y = up.y0; y <= up.y1; ++y)
    for (int x = 0; x < m_kind.w; ++x) ASSERT_EQ(f.bInk(25, x, up.y0 + up.y1 - y), f.bInk(24, x, y));
}

TEST_P(DeviceFont, ArrowPartsJoinIntoLeftAndRightArrows) {
  const CFontFile& f = *m_font;
  const int w = m_kind.w;
  // 143, the shaft: full rows edge to edge, nothing else.
  Box shaft = f.InkBox(143);
  ASSERT_FALSE(shaft.bEmpty);
  for (int y = 0; y < m_kind.h; ++y) {
    bool bShaft = y >= shaft.y0 && y <= shaft.y1;
    EXPECT_EQ(f.RowInk(143, y), bShaft ? w : 0) << "row " << y;
    // 142's shaft leaves it by the right edge, on the same rows, and only there.
    EXPECT_EQ(f.bInk(142, w - 1, y), bShaft) << "row " << y;
  }
  // 142's tip points left: its leftmost ink is on the shaft rows, with paper before it.
  Box head = f.InkBox(142);
  EXPECT_GT(head.x0, 0);
  EXPECT_LT(head.y0, shaft.y0);
  EXPECT_GT(head.y1, shaft.y1);
  for (int y = head.y0; y <= head.y1; ++y) {
    if (y >= shaft.y0 && y <= shaft.y1) continue;
    EXPECT_GT(f.LeftmostInk(142, y), head.x0) << "row " << y;
  }
  // 144 is 142 mirrored.
  for (int y = 0; y < m_kind.h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(f.bInk(144, x, y), f.bInk(142, w - 1 - x, y)) << x << "," << y;
}

TEST_P(DeviceFont, GuillemetsPoint129LeftAnd128Right) {
  const CFontFile& f = *m_font;
  Box l = f.InkBox(129), r = f.InkBox(128);
  ASSERT_FALSE(l.bEmpty || r.bEmpty);
  // «: the ends of the strokes lie right of the point; »: left of it.
  EXPECT_GT(f.LeftmostInk(129, l.y0), l.x0);
  EXPECT_GT(f.LeftmostInk(129, l.y1), l.x0);
  EXPECT_EQ(f.LeftmostInk(128, r.y0), r.x0);
  EXPECT_EQ(f.LeftmostInk(128, r.y1), r.x0);
  EXPECT_GT(f.LeftmostInk(128, (r.y0 + r.y1) / 2), r.x0);
}

TEST_P(DeviceFont, StandInsAndCalculatorSigns) {
  const CFontFile& f = *m_font;
  EXPECT_TRUE(f.bSameGlyph(130, 252)) << "130 stands for the PC's 252";
  // 131 stands for the degree sign: small and raised above the middle of the cell.
  Box deg = f.InkBox(131);
  EXPECT_LT(deg.y1, f.InkBox('x').y0 + (f.InkBox('x').y1 - f.InkBox('x').y0) / 2);
  // 164 is the sign change ±: a bar under a plus, the plus's upright crossing its bar.
  Box pm = f.InkBox(164);
  ASSERT_FALSE(pm.bEmpty);
  EXPECT_EQ(f.RowInk(164, pm.y1), pm.x1 - pm.x0 + 1);
  EXPECT_TRUE(f.bInk(164, (pm.x0 + pm.x1) / 2, pm.y0));
  bool bGap = false;
  for (int y = pm.y0 + 1; y < pm.y1; ++y) bGap = bGap || f.RowInk(164, y) == 0;
  EXPECT_TRUE(bGap) << "paper between the plus and the bar";
  // × is the same turned over; ÷ has a dot above and below its bar.
  Box x = f.InkBox(215);
  for (int y = x.y0; y <= x.y1; ++y)
    for (int c = x.x0; c <= x.x1; ++c) ASSERT_EQ(f.bInk(215, c, y), f.bInk(215, x.x0 + x.x1 - c, x.y0 + x.y1 - y));
  Box d = f.InkBox(247);
  int dmid = (d.x0 + d.x1) / 2;
  EXPECT_TRUE(f.bInk(247, dmid, d.y0));
  EXPECT_TRUE(f.bInk(247, dmid, d.y1));
  EXPECT_LT(f.RowInk(247, d.y0), d.x1 - d.x0 + 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeviceFont, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<FontKind>& i) {
                           std::string f = i.param.file;   // FONT_xx.TRG
                           return f.substr(5, f.find('.') - 5);
                         });

}  // namespace
