// Bitmap import: the picture encoder (read back by the key pictures' decoder),
// the palette snapping, fitting to 74 x 62, icon names, damaged bitmaps and the
// imported-icons list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "screen/keydraw.h"
#include "support/bitmaps.h"
#include "support/testenv.h"
#include "vocab/icons.h"

namespace {

using testenv::Bitmap;
using testenv::BitmapSpec;

std::vector<uint8_t> Codes(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + PICTURE_HEADER, file.end());
}

// icon_import is one global that an import call fills and later calls read, so SetUp resets it;
// otherwise a test would see the pixels or the refusal mark of the one before.
class IconImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    plat::OpenTranscript(root_.Host("t.txt"));
    icon_import = IconImport{};
  }
  void TearDown() override {
    plat::CloseTranscript();
    plat::SetHost(nullptr);
  }
  void Script(const std::string& text) {
    root_.Write("script.txt", text + "wait 10\n");
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root_.Host("script.txt"), error)) << error;
  }
  // Closes the transcript so that all of it is in the file, reads it and opens it again. Callers
  // count on the new one starting empty: the last replace case expects no completion message
  // although earlier cases produce one.
  std::string Transcript() {
    plat::CloseTranscript();
    std::string t = root_.Read("t.txt");
    plat::OpenTranscript(root_.Host("t.txt"));
    return t;
  }
  // Encodes a 74 x 62 picture whose every row is row, decodes the file again.
  std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& row, std::vector<uint8_t>* file = nullptr) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < PICTURE_H; y++) {
      // The 74 pixels and two filler bytes make one stored row of 76 bytes, the stride the encoder
      // is told; a row of another length would shift all rows after it.
      pixels.insert(pixels.end(), row.begin(), row.end());
      pixels.insert(pixels.end(), {0, 0});
    }
    std::vector<uint8_t> out(ICON_FILE_MAX);
    int n = EncodeIconPixels(pixels.data(), PICTURE_W, PICTURE_H, PictureStride(PICTURE_W), out.data(), out.size());
    EXPECT_GT(n, 0);
    out.resize(n);
    if (file) *file = out;
    root_.Write("pic.DZC", std::string(out.begin(), out.end()));
    // None of the rows used below contains 77, so a pixel the decoder leaves unwritten fails the
    // comparison. Returning the first row is enough, since all rows went in alike.
    std::vector<uint8_t> back(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H, 77);
    EXPECT_EQ(ReadIconPicture("pic.DZC", back.data(), PICTURE_W, PICTURE_H), 1);
    return std::vector<uint8_t>(back.begin(), back.begin() + PICTURE_W);
  }

  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
  plat::HeadlessHost host_;
};

std::vector<uint8_t> Row(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<uint8_t> r;
  for (auto [n, v] : runs) r.insert(r.end(), n, static_cast<uint8_t>(v));
  return r;
}

// n pixels alternating 6 and 5, then runs.
std::vector<uint8_t> Alternating(int n, std::initializer_list<std::pair<int, int>> runs) {
  // No two neighbours are equal here, so this part holds no run. For n = 71 the last pixel, at
  // index 70, is 6 and differs from the 7 that follows it.
  std::vector<uint8_t> r;
  for (int i = 0; i < n; i++) r.push_back(static_cast<uint8_t>(i % 2 ? 5 : 6));
  for (auto [count, v] : runs) r.insert(r.end(), count, static_cast<uint8_t>(v));
  return r;
}

TEST_F(IconImportTest, EncoderWritesRunsAndLiteralsTheDecoderReadsBack) {
  std::vector<uint8_t> ramp74;
  for (int i = 0; i < 74; i++) ramp74.push_back(static_cast<uint8_t>(i + 1));
  // The codes follow RLE8: a count and a value for a run; 0, a count and the pixels for a literal,
  // filled to an even length; 0, 0 for the end of a row. A literal needs at least three pixels,
  // because 0, 1 and 0, 2 have other meanings, so two single pixels are written as runs of one: 1,
  // 4, 1, 5.
  struct Case {
    const char* what;
    std::vector<uint8_t> row, codes;  // codes of one row, its end included
  } cases[] = {
      {"one colour", Row({{74, 9}}), {74, 9, 0, 0}},
      {"four literals then a run", Row({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {70, 8}}), {0, 4, 1, 2, 3, 4, 70, 8, 0, 0}},
      {"a run from pixel 71", Alternating(71, {{3, 7}}),
       [] {
         std::vector<uint8_t> c = {0, 71};
         std::vector<uint8_t> a = Alternating(71, {});
         c.insert(c.end(), a.begin(), a.end());
         c.insert(c.end(), {0, 3, 7, 0, 0});
         return c;
       }()},
      {"two pixels left after a run", Row({{72, 3}, {1, 4}, {1, 5}}), {72, 3, 1, 4, 1, 5, 0, 0}},
      {"an odd literal is padded", Row({{1, 1}, {1, 2}, {1, 3}, {71, 4}}), {0, 3, 1, 2, 3, 0, 71, 4, 0, 0}},
      {"no run at all", ramp74, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.row.size(), 74u) << c.what;
    std::vector<uint8_t> file;
    EXPECT_EQ(RoundTrip(c.row, &file), c.row) << c.what;
    std::vector<uint8_t> codes = Codes(file);
    if (!c.codes.empty()) {
      std::vector<uint8_t> first(codes.begin(), codes.begin() + static_cast<long>(c.codes.size()));
      EXPECT_EQ(first, c.codes) << c.what;
    }
    // The last row keeps its own end mark, so the codes close with 0, 0 and then 0, 1. One colour
    // thus takes 62 rows of 4 bytes and 2 more, 250 bytes, which header bytes 14 and 15 must give,
    // low byte first.
    EXPECT_EQ(std::vector<uint8_t>(codes.end() - 4, codes.end()), (std::vector<uint8_t>{0, 0, 0, 1})) << c.what;
    EXPECT_EQ(file[0], 'D');
    EXPECT_EQ(file[1], 'Z');
    EXPECT_EQ(file[14] | file[15] << 8, static_cast<int>(codes.size())) << c.what;
  }
}

TEST_F(IconImportTest, EncoderRefusesABufferTooSmall) {
  std::vector<uint8_t> pixels(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H, 1);
  // Even one colour throughout needs 250 bytes of codes, so 40 cannot do; the encoder must answer
  // 0 rather than the length of a cut file.
  uint8_t out[40];
  EXPECT_EQ(EncodeIconPixels(pixels.data(), PICTURE_W, PICTURE_H, PictureStride(PICTURE_W), out, sizeof out), 0);
}

TEST(DevicePaletteIndex, SnapsOntoRampsGreysAndTheCube) {
  struct Case {
    int r, g, b, er, eg, eb;
  } cases[] = {
      {40, 0, 0, 42, 0, 0},      // a red of the red ramp
      {30, 30, 31, 29, 29, 29},  // a grey
      {0, 0, 3, 0, 0, 4},        // the darkest blue
      {20, 30, 40, 25, 25, 38},  // a cube colour
      {63, 63, 63, 63, 63, 63},  // white
      {0, 0, 0, 0, 0, 0},        // black
  };
  // The index is turned back into its colour before comparing, so the order of the palette does
  // not matter. In the cube case 20 and 30 both go to 25, and 40 goes to 38.
  for (const Case& c : cases) {
    int i = DevicePaletteIndex(c.r, c.g, c.b);
    ASSERT_GE(i, 0);
    int r, g, b;
    DevicePaletteColour(i, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.er, c.eg, c.eb})) << c.r << "," << c.g << "," << c.b;
  }
  EXPECT_EQ(DevicePaletteIndex(63, 63, 63), ICON_PADDING);  // never 255, the see-through colour
  EXPECT_EQ(DevicePaletteIndex(0, 0, 0), 0);
}

TEST_F(IconImportTest, RemapReplacesPixelsAndTable) {
  BitmapSpec s;
  s.colours = {0xFFFFFF, 0xA00000};  // white, a red (160 -> 40)
  s.pixels = {0, 1, 1, 0};
  root_.Write("in.bmp", Bitmap(s));
  ASSERT_EQ(ReadBitmapFile(root_.Host("in.bmp").c_str()), 1);
  RemapToDevicePalette();
  int red = DevicePaletteIndex(40, 0, 0);
  EXPECT_EQ(icon_import.pixels[0], ICON_PADDING);
  EXPECT_EQ(icon_import.pixels[1], red);
  // The colour table is rewritten as well, at the device index and not at the bitmap's own index
  // 1. Entries are in BMP order, blue, green, red, so [2] is the red part: 40 has snapped to 42.
  EXPECT_EQ(icon_import.colours[red][2], 42);
}

// A bitmap whose pixel at column x of stored row y is (x + y) % 200 + 1.
void LoadPattern(int w, int h) {
  icon_import.width = w;
  icon_import.height = h;
  // The pattern uses 1 to 200 only, so the 0 set here remains just in the bytes that fill a row up
  // to its stride.
  icon_import.pixels.assign(static_cast<size_t>(icon_import.Stride()) * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      icon_import.pixels[static_cast<size_t>(y) * icon_import.Stride() + x] = static_cast<uint8_t>((x + y) % 200 + 1);
}
int Px(int x, int y) { return icon_import.pixels[static_cast<size_t>(y) * icon_import.Stride() + x]; }

// With keep set, both directions shrink or grow by one factor and the rest is padding, an odd line
// of it going below or to the right: 100 x 50 becomes 74 x 37, and the 25 rows left are split 12
// and 13. A side never shrinks to nothing: 10000 x 1 keeps one row, with 30 and 31 around it.
// Without keep, 300 x 10 is stretched over the whole picture.
TEST_F(IconImportTest, FitIconReachesThePictureSize) {
  struct Case {
    int w, h, keep;
    int pad_rows_before, pad_rows_after, pad_cols_left, pad_cols_right;
  } cases[] = {
      {37, 31, 1, 0, 0, 0, 0},  // doubled, no padding
      {100, 50, 1, 12, 13, 0, 0}, {74, 62, 1, 0, 0, 0, 0},     {1, 1, 1, 0, 0, 6, 6}, {10000, 1, 1, 30, 31, 0, 0},
      {1, 8000, 1, 0, 0, 36, 37}, {8000, 8000, 1, 0, 0, 6, 6},  // below one percent the exact ratio holds
      {300, 10, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    LoadPattern(c.w, c.h);
    FitIcon(c.keep);
    ASSERT_EQ(icon_import.width, PICTURE_W) << c.w << "x" << c.h;
    ASSERT_EQ(icon_import.height, PICTURE_H) << c.w << "x" << c.h;
    auto padding_row = [](int y) {
      for (int x = 0; x < PICTURE_W; x++)
        if (Px(x, y) != ICON_PADDING) return false;
      return true;
    };
    auto padding_col = [](int x) {
      for (int y = 0; y < PICTURE_H; y++)
        if (Px(x, y) != ICON_PADDING) return false;
      return true;
    };
    // Counts padding inward from each edge. The limits end the loops on a picture that is padding
    // throughout, before Px is asked for a place outside it.
    int before = 0, after = 0, left = 0, right = 0;
    while (before < PICTURE_H && padding_row(before)) before++;
    while (after < PICTURE_H && padding_row(PICTURE_H - 1 - after)) after++;
    while (left < PICTURE_W && padding_col(left)) left++;
    while (right < PICTURE_W && padding_col(PICTURE_W - 1 - right)) right++;
    EXPECT_EQ((std::vector<int>{before, after, left, right}),
              (std::vector<int>{c.pad_rows_before, c.pad_rows_after, c.pad_cols_left, c.pad_cols_right}))
        << c.w << "x" << c.h;
  }
  // Stretching keeps the corner pixels where they were.
  LoadPattern(37, 31);
  // 37 x 31 doubles exactly, so the last pixel comes from column 36 of row 30 and has the value 36
  // + 30 + 1 = 67.
  FitIcon(1);
  EXPECT_EQ(Px(0, 0), 1);
  EXPECT_EQ(Px(73, 61), (36 + 30) % 200 + 1);
}

// IconNameFromTyped reads at most 11 characters and drops a .bmp ending in upper or lower case;
// IconNameProblem judges what is left and returns an empty string for a good name. A name of 8
// characters passes and one of 10 is refused, not shortened.
TEST(IconNames, FollowTheNameRules) {
  struct Case {
    const char* typed;
    const char* name;
    bool good;
  } cases[] = {
      {"abc#1", "abc#1", true},
      {"dog.bmp", "dog", true},
      {"C:\\pics\\cat.bmp", "C:\\pics\\cat", false},  // a folder is refused, not cut off
      {"x/Bird.BMP", "x/Bird", false},
      {"dir.x/name", "dir.x/name", false},
      {"1dog", "1dog", false},
      {"", "", false},
      {"a\\b", "a\\b", false},
      {"ab\x91x", "ab\x91x", true},
      {"ab\\", "ab\\", false},
      {"a b", "a b", false},
      {"a:b", "a:b", false},
      {"a\x01", "a\x01", false},
      {"abcdefgh", "abcdefgh", true},
      {"abcdefghij", "abcdefghij", false},
      {"abcdefghijklm", "abcdefghijk", false},  // 11 characters are read
  };
  for (const Case& c : cases) {
    std::string name = IconNameFromTyped(c.typed);
    EXPECT_EQ(name, c.name) << c.typed;
    EXPECT_EQ(IconNameProblem(name).empty(), c.good) << c.typed << ": " << IconNameProblem(name);
    if (c.good) {
      EXPECT_TRUE(IsIconFileName(name)) << c.typed;
    }
  }
  EXPECT_EQ(IconNameProblem("7up"), "Icon names must begin with an alphabetic character.");
  EXPECT_EQ(IconNameProblem("a*"),
            "* is not a valid character.\nValid characters are $\x91^&-_{}~!#(), digits, and letters of the alphabet.");
  for (const char* bad : {"..", "a/b", "a\\b", "c:", "a\tb", "toolongname"}) EXPECT_FALSE(IsIconFileName(bad)) << bad;
}

TEST_F(IconImportTest, DamagedBitmapsAreRefused) {
  BitmapSpec good;
  good.width = 5;
  good.height = 3;
  struct Case {
    const char* what;
    BitmapSpec spec;
    size_t cut = 0;  // bytes taken off the end
  };
  std::vector<Case> cases;
  // Each case changes a fresh copy of the 5 x 3 bitmap. The end of the test loads that bitmap
  // unchanged, which shows that the refusals come from the changes.
  auto add = [&](const char* what, auto change, size_t cut = 0) {
    BitmapSpec s = good;
    change(s);
    cases.push_back({what, s, cut});
  };
  add("not BM", [](BitmapSpec& s) { s.type = 0x4142; });
  add("24 bits", [](BitmapSpec& s) { s.bits = 24; });
  add("core header", [](BitmapSpec& s) { s.info_size = 12; });
  add("300 colours", [](BitmapSpec& s) { s.colours_field = 300; });
  add("huge width", [](BitmapSpec& s) { s.width_field = 0x7FFFFFFF; });
  add("negative height", [](BitmapSpec& s) { s.height_field = -3; });
  add("8193 wide", [](BitmapSpec& s) { s.width_field = 8193; });
  add("compression 2", [](BitmapSpec& s) { s.compression = 2; });
  add("offset past the end", [](BitmapSpec& s) { s.offset = 100000; });
  // The two headers take 14 + 40 bytes, so the colour table starts at 54 and an offset of 55
  // points into it.
  add("offset inside the table", [](BitmapSpec& s) { s.offset = 55; });
  add(
      "pixels cut short", [](BitmapSpec&) {}, 3);
  add("colour table cut short", [](BitmapSpec& s) { s.colours_field = 200; });
  for (const Case& c : cases) {
    std::string bytes = Bitmap(c.spec);
    bytes.resize(bytes.size() - c.cut);
    root_.Write("bad.bmp", bytes);
    EXPECT_EQ(ReadBitmapFile(root_.Host("bad.bmp").c_str()), 0) << c.what;
    // refused tells failures apart: 1 for a file that was read but is no usable bitmap, and 0, as
    // checked after the folder below, for one that could not be opened.
    EXPECT_EQ(icon_import.refused, 1) << c.what;
  }
  EXPECT_NE(Transcript().find("is not a 256 color bitmap."), std::string::npos);
  root_.Write("short.bmp", "BM");
  EXPECT_EQ(ReadBitmapFile(root_.Host("short.bmp").c_str()), 0);
  EXPECT_EQ(ReadBitmapFile(root_.Host("missing.bmp").c_str()), 0);
  EXPECT_EQ(ReadBitmapFile(root_.path().c_str()), 0);  // a folder
  EXPECT_EQ(icon_import.refused, 0);
  EXPECT_NE(Transcript().find("Error opening file"), std::string::npos);
  root_.Write("ok.bmp", Bitmap(good));
  EXPECT_EQ(ReadBitmapFile(root_.Host("ok.bmp").c_str()), 1);
}

TEST_F(IconImportTest, Rle8StaysInsideItsPixels) {
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    // Two rows of stride 4 make 8 bytes, and no code may write beyond them. A run is not held to
    // its row: 255 sevens also cover the filler bytes and the next row. A literal of 200 with two
    // bytes of data yields just those two. A run after too many row ends is dropped, and codes
    // that stop without 0, 1 keep what they have drawn.
    std::vector<uint8_t> rows;  // 3 x 2, rows bottom first (stride 4)
  } cases[] = {
      {"runs and rows", {3, 1, 0, 0, 2, 2, 0, 1}, {1, 1, 1, 0, 2, 2, 0, 0}},
      {"a literal", {0, 3, 4, 5, 6, 0, 0, 1}, {4, 5, 6, 0, 0, 0, 0, 0}},
      {"a run past the end", {255, 7, 255, 7, 0, 1}, {7, 7, 7, 7, 7, 7, 7, 7}},
      {"a literal past the data", {0, 200, 1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}},
      {"rows past the last", {0, 0, 0, 0, 0, 0, 5, 9, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"no end", {2, 3}, {3, 3, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BitmapSpec s;
    s.width = 3;
    s.height = 2;
    s.colours.assign(10, 0);
    s.compression = 1;
    s.rle = c.codes;
    root_.Write("rle.bmp", Bitmap(s));
    ASSERT_EQ(ReadBitmapFile(root_.Host("rle.bmp").c_str()), 1) << c.what;
    EXPECT_EQ(icon_import.pixels, c.rows) << c.what;
    EXPECT_EQ(icon_import.compression, 0u);
  }
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(IconImportTest, SavingListsANameOnceAndReportsFailure) {
  // These bytes are no real picture; SaveImportedIcon stores them as they are, without decoding
  // them.
  uint8_t data[] = {'D', 'Z', 1, 2, 3};
  EXPECT_EQ(SaveImportedIcon("Dog", data, sizeof data), 1);
  EXPECT_EQ(SaveImportedIcon("Dog", data, sizeof data), 1);
  EXPECT_EQ(SaveImportedIcon("Cat", data, sizeof data), 1);
  EXPECT_EQ(root_.Read("ICONS/CATS/IMPORTS"), "Dog\r\nCat\r\n");
  EXPECT_EQ(root_.Read("ICONS/D/OS/Dog.DZC"), std::string(reinterpret_cast<char*>(data), sizeof data));
  // A list without its last line end keeps its lines whole.
  root_.Write("ICONS/CATS/IMPORTS", "Dog\r\nCat");
  EXPECT_EQ(SaveImportedIcon("Emu", data, sizeof data), 1);
  EXPECT_EQ(root_.Read("ICONS/CATS/IMPORTS"), "Dog\r\nCat\r\nEmu\r\n");
  EXPECT_EQ(SaveImportedIcon("../x", data, sizeof data), 0);
  // A folder where the picture goes cannot be written: nothing is listed.
  ::mkdir(root_.Host("ICONS/F").c_str(), 0755);
  ::mkdir(root_.Host("ICONS/F/OS").c_str(), 0755);
  ::mkdir(root_.Host("ICONS/F/OS/Fox.DZC").c_str(), 0755);
  // The picture has to be written before its name is listed, or a failed write like this one would
  // leave a name in the list without a picture.
  EXPECT_EQ(SaveImportedIcon("Fox", data, sizeof data), 0);
  EXPECT_EQ(root_.Read("ICONS/CATS/IMPORTS"), "Dog\r\nCat\r\nEmu\r\n");
  EXPECT_NE(Transcript().find("could not be saved"), std::string::npos);
}

TEST_F(IconImportTest, AnExistingPictureIsReplacedOnlyWhenTheUserSaysSo) {
  BitmapSpec s;
  s.colours = {0xFF0000};
  root_.Write("in/dog.bmp", Bitmap(s));
  root_.Write("in/emu.bmp", Bitmap(s));
  const std::string old = "old picture";
  struct Case {
    const char* what;
    bool read_only;
    // As the results show, yes to the question about an existing picture leads to another name. No
    // replaces the picture, or, when it is read-only, passes on to the next file, where a name or
    // cancel is the last answer.
    std::string answers;    // after the files
    const char* dog_after;  // "old" or "new"
    const char* list;
    bool complete;
  } cases[] = {
      {"another name", false, "answer ok\nanswer yes\nanswer value cat\nanswer cancel\n", "old", "cat\r\n", true},
      {"replaced", false, "answer ok\nanswer no\nanswer cancel\n", "new", "dog\r\n", true},
      {"read-only, the next file", true, "answer ok\nanswer no\nanswer value emu\n", "old", "emu\r\n", true},
      {"read-only, nothing saved", true, "answer ok\nanswer no\nanswer cancel\n", "old", "", false},
  };
  for (const Case& c : cases) {
    ::unlink(root_.Host("ICONS/CATS/IMPORTS").c_str());
    // Each case starts with the old picture back in place and no list. The chmod to 0644 at the
    // end of the loop lets this write succeed after a read-only case.
    root_.Write("ICONS/d/OS/dog.DZC", old);
    ::chmod(root_.Host("ICONS/d/OS/dog.DZC").c_str(), c.read_only ? 0444 : 0644);
    Transcript();
    Script("answer file " + root_.Host("in/dog.bmp") + "\nanswer file " + root_.Host("in/emu.bmp") + "\n" + c.answers);
    // 1 is expected even where nothing was saved, so the result does not tell whether a picture
    // came in; the list and the completion message do.
    EXPECT_EQ(ImportBitmapIcons(), 1);
    std::string t = Transcript();
    std::string dog = root_.Read("ICONS/d/OS/dog.DZC");
    // Here "new" means only that the old text is gone; the picture written is not looked at.
    EXPECT_EQ(dog == old ? "old" : "new", std::string(c.dog_after)) << c.what << t;
    EXPECT_EQ(root_.Read("ICONS/CATS/IMPORTS"), c.list) << c.what << t;
    EXPECT_EQ(t.find("Memory Transfer Complete.") != std::string::npos, c.complete) << c.what << t;
    EXPECT_NE(
        t.find(c.read_only ? "already exists and cannot be replaced" : "An icon with the name dog already exists."),
        std::string::npos)
        << c.what << t;
    ::chmod(root_.Host("ICONS/d/OS/dog.DZC").c_str(), 0644);
  }
}

}  // namespace
