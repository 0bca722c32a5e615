// Key drawing: picture paths, the picture decoder with its bounds, the key
// shapes, the frame colours, the choice of text, the hatch, the picture cache,
// the bezel bitmaps and the QWERTY page as the user sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/keys.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#include "support/pictures.h"
#include "support/testenv.h"
#include "vocab/keyfaces.h"

namespace {

// ---------------------------------------------------------------------------
// Picture files.

using testenv::PictureFile;
using testenv::RowRuns;
using testenv::Uniform;

// Turns a device path into the form TempDataRoot::Write is given here, with forward slashes, so a
// test can store a file just where the code under test looks for it.
std::string HostRel(const char* device_path) {
  std::string s = device_path;
  for (char& ch : s)
    if (ch == '\\') ch = '/';
  return s;
}

TEST(IconPictureFile, FollowsTheFolderRule) {
  struct Case {
    const char* name;
    int small;
    const char* path;
  };
  // A final '!' adds the PCS folder, and a small picture adds 84 and the .P84 ending. Next come
  // the first character and a range folder chosen by the second, in either case: "ae" goes to EH,
  // "ct" to TZ, and a digit or no second character to AD. The first byte 241 in the whole path
  // becomes '~'. In "\xF1o\xF1" that is the folder letter, so the file name keeps both of its own;
  // in "ni\xF1" it is in the file name itself.
  const Case cases[] = {
      {"Abc!", 0, "ICONS\\PCS\\A\\AD\\Abc!.DZC"},
      {"Dog", 1, "ICONS\\84\\D\\OS\\Dog.P84"},
      {"Dog", 0, "ICONS\\D\\OS\\Dog.DZC"},
      {"Pic!", 1, "ICONS\\PCS\\84\\P\\IN\\Pic!.P84"},
      {"X", 0, "ICONS\\X\\AD\\X.DZC"},  // no second character
      {"ad", 0, "ICONS\\a\\AD\\ad.DZC"},
      {"ae", 0, "ICONS\\a\\EH\\ae.DZC"},
      {"bH", 0, "ICONS\\b\\EH\\bH.DZC"},
      {"bi", 0, "ICONS\\b\\IN\\bi.DZC"},
      {"cs", 0, "ICONS\\c\\OS\\cs.DZC"},
      {"ct", 0, "ICONS\\c\\TZ\\ct.DZC"},
      {"d9", 0, "ICONS\\d\\AD\\d9.DZC"},
      {"\xF1o\xF1", 0, "ICONS\\~\\OS\\\xF1o\xF1.DZC"},  // only the first 241
      {"ni\xF1", 0, "ICONS\\n\\IN\\ni~.DZC"},
  };
  for (const Case& c : cases) EXPECT_STREQ(IconPictureFile(c.name, c.small), c.path) << c.name;
}

TEST(IconPictureFile, NameThatIsNoFileNameMeansNoPicture) {
  // Parent steps, both kinds of separator and a drive colon would lead out of the icon folders, so
  // the answer is an empty path, which ReadIconPicture in turn refuses.
  for (const char* name : {"..", "a..b", "a\\b", "a/b", "c:x", "..\\..\\x"}) {
    EXPECT_STREQ(IconPictureFile(name, 0), "") << name;
    EXPECT_STREQ(IconPictureFile(name, 1), "") << name;
  }
  EXPECT_STREQ(IconPictureFile(nullptr, 0), "");
}

class ReadPicture : public ::testing::Test {
 protected:
  // Writes the file and reads it into a width x height target prefilled with 77.
  int Read(const std::string& bytes, int width = PICTURE_W, int height = PICTURE_H) {
    root_.Write("ICONS/P.DZC", bytes);
    // 77 marks bytes the decoder did not write. The buffer is sized by the stride, not the width,
    // because rows carry padding.
    pixels_.assign(PictureStride(width) * height, 77);
    return ReadIconPicture("ICONS\\P.DZC", pixels_.data(), width, height);
  }
  // Row 0 is the top of the picture, while the file stores the bottom row first.
  int At(int x, int y, int width = PICTURE_W) const { return pixels_[y * PictureStride(width) + x]; }
  testenv::TempDataRoot root_;
  std::vector<uint8_t> pixels_;
};

TEST_F(ReadPicture, DecodesRowsBottomFirstIntoAlignedRows) {
  // RowRuns gives each file row its own number as colour, so file row 0 must land at y = 61 and
  // file row 61 at y = 0.
  ASSERT_EQ(Read(PictureFile(PICTURE_W, PICTURE_H, RowRuns(PICTURE_W, PICTURE_H))), 1);
  for (int y : {0, 1, 30, 61}) {
    EXPECT_EQ(At(0, y), 61 - y) << y;
    EXPECT_EQ(At(73, y), 61 - y) << y;
    EXPECT_EQ(At(74, y), 77) << "the row padding is not written, row " << y;
  }
  ASSERT_EQ(Read(PictureFile(SMALL_PICTURE_W, SMALL_PICTURE_H, RowRuns(SMALL_PICTURE_W, SMALL_PICTURE_H)),
                 SMALL_PICTURE_W, SMALL_PICTURE_H),
            1);
  // The small picture is 53 x 44, so its top right pixel holds 43, the last file row, and its
  // bottom left pixel holds 0.
  EXPECT_EQ(At(52, 0, SMALL_PICTURE_W), 43);
  EXPECT_EQ(At(0, 43, SMALL_PICTURE_W), 0);
}

TEST_F(ReadPicture, LiteralsRunsAndEndCodes) {
  // Bottom row: a run of 2, an odd literal of 3 with its pad byte, an even
  // literal of 4, then a run to the end of the row; the row above: 5s; then
  // the picture ends with (0, 2), leaving the rows above unwritten.
  std::vector<uint8_t> c = {2, 9, 0, 3, 10, 11, 12, 0xEE, 0, 4, 20, 21, 22, 23, 65, 30, 0, 0, 74, 5, 0, 0, 0, 2};
  // The counts fill the row exactly: 2 + 3 + 4 + 65 = 74. The pad byte 0xEE has to be skipped
  // without being drawn, or the codes after it would be read one byte out of step.
  ASSERT_EQ(Read(PictureFile(PICTURE_W, PICTURE_H, c)), 1);
  const int bottom[] = {9, 9, 10, 11, 12, 20, 21, 22, 23, 30};
  for (int x = 0; x < 10; x++) EXPECT_EQ(At(x, 61), bottom[x]) << x;
  EXPECT_EQ(At(73, 61), 30);
  EXPECT_EQ(At(0, 60), 5);
  // The early end code still counts as success, and the rows it leaves out keep what the caller
  // had in the buffer.
  EXPECT_EQ(At(0, 59), 77);
}

TEST_F(ReadPicture, RefusesBrokenAndHostilePictures) {
  const int W = PICTURE_W, H = PICTURE_H;
  std::vector<uint8_t> valid = RowRuns(W, H);
  // A valid encoding of single-pixel runs: longer than the pool block.
  std::vector<uint8_t> long_codes;
  // Each pixel costs two bytes, so a row takes 74 * 2 + 2 = 150 and the picture 62 * 150 + 2 =
  // 9302. The codes themselves are correct, so size is the only ground for refusal.
  for (int r = 0; r < H; r++) {
    for (int x = 0; x < W; x++) long_codes.insert(long_codes.end(), {1, 3});
    long_codes.insert(long_codes.end(), {0, 0});
  }
  long_codes.insert(long_codes.end(), {0, 1});
  // Guards the case itself: if the pool block grew past this length, the picture would no longer
  // test the limit.
  ASSERT_GT(long_codes.size(), static_cast<size_t>(PICTURE_DATA_MAX));
  // Decoding starts at the last row of the buffer, so two runs of 255 pixels go far beyond its
  // end.
  std::vector<uint8_t> past_end = {255, 1, 255, 1, 0, 1};  // the bottom row's runs leave the buffer
  std::vector<uint8_t> before_start;
  // Each (0, 0) moves one row up. After 62 of them the position is above the top row, in front of
  // the buffer, and the run of 3 would be written there.
  for (int r = 0; r < H; r++) before_start.insert(before_start.end(), {0, 0});
  before_start.insert(before_start.end(), {3, 1, 0, 1});
  std::vector<uint8_t> literal_past_data = {0, 200, 1, 2, 3};  // counts more bytes than there are
  // The data stops in its second row with neither (0, 1) nor (0, 2), so a decoder that just ran
  // out of bytes must not report success.
  std::vector<uint8_t> no_end = {74, 1, 0, 0, 74, 2};
  // The bottom row is the last in the buffer: 70 + 8 bytes leave it.
  std::vector<uint8_t> literal_past_buffer = {70, 1, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1};

  struct Case {
    const char* what;
    std::string file;
  };
  // The header announces ten bytes more than the file holds, while the codes that are there are
  // valid.
  std::string truncated = PictureFile(W, H, valid, static_cast<long>(valid.size()) + 10);
  const Case cases[] = {
      {"data shorter than the header says", truncated},
      {"header cut short", PictureFile(W, H, valid).substr(0, 12)},
      {"data over the pool block", PictureFile(W, H, long_codes)},
      {"a small picture read as a large one", PictureFile(SMALL_PICTURE_W, SMALL_PICTURE_H, valid)},
      {"another width", PictureFile(W + 1, H, valid)},
      {"another height", PictureFile(W, H - 1, valid)},
      {"a run past the end", PictureFile(W, H, past_end)},
      {"a run before the start", PictureFile(W, H, before_start)},
      {"a literal past the data", PictureFile(W, H, literal_past_data)},
      {"a literal past the end", PictureFile(W, H, literal_past_buffer)},
      {"no end code", PictureFile(W, H, no_end)},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.file), 0) << c.what;
  // A missing file and an empty path give the same 0 as a broken picture, so a caller has one
  // failure to handle.
  EXPECT_EQ(ReadIconPicture("ICONS\\NONE.DZC", pixels_.data(), W, H), 0);
  EXPECT_EQ(ReadIconPicture("", pixels_.data(), W, H), 0);
}

// ---------------------------------------------------------------------------
// Drawing.

class KeyDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    plat::ClearMessages();
    plat::SeedDataRoot(TESSARY_BLANK_DATA);  // the bitmap fonts
    InitDisplay();
    // Grey is the background the tests compare against: a pixel still grey after a draw was left
    // alone.
    std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
    // The status outlives a test, so each one starts from the same mode, layout and label settings
    // and changes what it needs.
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    status.set_label_top(0);
    status.set_label_bottom(0);
    status.set_icon_pred(0);
  }
  void TearDown() override {
    plat::ClearMessages();
    plat::SetHost(nullptr);
  }
  static KeyFaceSTRUCT Face(int row, int col, int type, int colour, const char* label, const char* picture = "",
                            int state = FACE_COMPLETE) {
    // Zeroed first, so fields without a parameter, such as custom_label, are 0 unless a test sets
    // them. Labels and pictures too long for their arrays are cut by snprintf.
    KeyFaceSTRUCT f{};
    f.state = state;
    f.row = row;
    f.col = col;
    f.keytype = type;
    f.colour = colour;
    std::snprintf(f.label, sizeof f.label, "%s", label);
    std::snprintf(f.picture, sizeof f.picture, "%s", picture);
    return f;
  }
  // Pixels of colour in a rectangle (right and bottom exclusive).
  static int Count(int left, int top, int right, int bottom, int colour) {
    int n = 0;
    for (int y = top; y < bottom; y++)
      for (int x = left; x < right; x++) n += back_buffer[y][x] == colour;
    return n;
  }
  void WritePicture(const char* name, int small, uint8_t colour) {
    int w = small ? SMALL_PICTURE_W : PICTURE_W, h = small ? SMALL_PICTURE_H : PICTURE_H;
    // A single colour lets a test count its pixels and tell a complete picture from a partial or
    // missing one. The path comes from IconPictureFile, so the file lies where DrawKey will look.
    root_.Write(HostRel(IconPictureFile(name, small)), PictureFile(w, h, Uniform(w, h, colour)));
  }
  testenv::TempDataRoot root_;
  plat::HeadlessHost host_;
};

TEST_F(KeyDraw, HatchCoversTheKeyFaceOfEachTypeInACheckerboard) {
  for (int type = 0; type < KEYTYPES; type++) {
    std::memset(back_buffer, COLOR_WHITE, sizeof back_buffer);
    HatchKey(1, 1, type);
    const KeyGeomSTRUCT& g = key_geom[type];
    // The hatch stays inside the outline: it starts one pixel in and covers width - 2 columns and
    // height - 1 rows.
    int left = KeyCellX(1, type) + g.x + 1, top = KeyCellY(1, type) + g.y + 1;
    int right = left + g.width - 2, bottom = top + g.height - 1;  // exclusive
    // The checkerboard may start on either colour, so when the first pixel is white its right
    // neighbour is the dark one.
    int dark = back_buffer[top][left] == COLOR_WHITE ? back_buffer[top][left + 1] : back_buffer[top][left];
    uint32_t rgb = device_palette[dark];
    EXPECT_EQ(rgb, 0x444444u) << type;  // the palette colour nearest to white AND (63, 63, 63)
    int area = (right - left) * (bottom - top);
    EXPECT_EQ(Count(left, top, right, bottom, dark), area / 2) << "type " << type;
    // Counting over the whole screen and getting the same number proves that no dark pixel fell
    // outside the face.
    EXPECT_EQ(Count(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, dark), area / 2) << "nothing outside, type " << type;
    // The counts alone would also accept a half filled with solid dark, so neighbours along each
    // row must alternate. The loop stops one column early because it reads x + 1.
    for (int y = top; y < bottom - 1; y++)
      for (int x = left; x < right - 1; x++)
        ASSERT_NE(back_buffer[y][x] == dark, back_buffer[y][x + 1] == dark) << type << " " << x << "," << y;
  }
}

TEST_F(KeyDraw, KeyCellsFollowThePitchOfEachType) {
  struct Case {
    int type, row, col, x, y;
  };
  // Layout 1 starts at (5, 146) with a pitch of 88 by 91: column 8 is 5 + 8 * 88 = 709 and row 4
  // is 146 + 4 * 91 = 510. Layout 5 shares that corner with a pitch of 66 by 65, so column 11 is
  // 731 and row 6 is 536.
  const Case cases[] = {{1, 4, 8, 709, 510}, {2, 1, 3, 599, 374}, {3, 2, 4, 641, 444},
                        {4, 1, 1, 401, 374}, {5, 6, 11, 731, 536}, {0, 1, 2, 181, 237}};
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCellX(c.col, c.type), c.x) << c.type;
    EXPECT_EQ(KeyCellY(c.row, c.type), c.y) << c.type;
  }
}

TEST_F(KeyDraw, FrameColoursBodyEdgesAndTheYellowBand) {
  // In page mode the keys sit on plain grey; the yellow band would change the corner pixel checked
  // below.
  status.set_sp_com(PAGE_MODE);
  KeyFaceSTRUCT f = Face(1, 2, 1, 40, "");  // 40 draws as 31
  DrawKey(&f, 0);
  // A layout 1 key is 80 wide and 82 high, so offsets 79 and 81 are its last column and row, and
  // the shadow lies beyond them.
  int x0 = KeyCellX(2, 1), y0 = KeyCellY(1, 1);
  EXPECT_EQ(back_buffer[y0 + 40][x0 + 40], key_colors[31]);
  EXPECT_EQ(back_buffer[y0][x0 + 40], 252);   // the top line
  EXPECT_EQ(back_buffer[y0 + 40][x0], 252);   // the left line
  EXPECT_EQ(back_buffer[y0][x0], COLOR_GREY);  // outside the rounded corner
  EXPECT_EQ(back_buffer[y0 + 40][x0 + 79], 252);  // the right outline, from the strip
  EXPECT_EQ(back_buffer[y0 + 81][x0 + 40], 252);  // the bottom outline
  EXPECT_EQ(back_buffer[y0 + 40][x0 + 82], 250);  // the shadow
  EXPECT_EQ(back_buffer[y0 + 84][x0 + 40], 250);

  // Each layout's frame for colour 7 encloses its key face.
  for (int type = 1; type <= 5; type++) {
    // Cleared for each layout, since the cells of different layouts overlap on the screen and
    // remains of a larger key could pass for part of a smaller one.
    std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
    KeyFaceSTRUCT k = Face(1, 1, type, 7, "");
    DrawKey(&k, 0);
    const KeyGeomSTRUCT& g = key_geom[type];
    int x = KeyCellX(1, type), y = KeyCellY(1, type);
    EXPECT_EQ(back_buffer[y + g.height / 2][x + g.width - 1], 252) << type;
    EXPECT_EQ(back_buffer[y + g.height - 1][x + g.width / 2], 252) << type;
    EXPECT_EQ(back_buffer[y + g.height - 3][x + g.width - 3], key_colors[7]) << type;
    // Five columns past the face the shadow has ended, so the frame does not spill into the gap
    // between keys.
    EXPECT_EQ(back_buffer[y + g.height / 2][x + g.width + 5], COLOR_GREY) << type;
  }

  // Row 0 of layouts 1 and 5 in icon-sequence mode sits on the yellow band.
  status.set_sp_com(COMM_MODE);
  for (int type : {1, 5}) {
    for (int colour : {0, 9}) {
      KeyFaceSTRUCT k = Face(0, 0, type, colour, "");
      DrawKey(&k, 0);
      // This pixel is outside the rounded corner, where the background shows: grey in the check
      // further up, yellow on the band.
      EXPECT_EQ(back_buffer[146][5], COLOR_YELLOW) << type << " " << colour;
      EXPECT_EQ(back_buffer[146 + 30][5 + 30], key_colors[colour]) << type << " " << colour;
    }
  }
}

TEST_F(KeyDraw, KeyOutsideItsLayoutIsNotDrawnAndUnknownTypeIsReported) {
  std::vector<uint8_t> before(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
  // Layout 1 has rows 0 to 4 and columns 0 to 8, so row 5 here and column 9 below are each the
  // first value outside.
  KeyFaceSTRUCT f = Face(5, 0, 1, 3, "A");
  DrawKey(&f, 0);
  f = Face(0, 9, 1, 3, "A");
  DrawKey(&f, 0);
  EXPECT_EQ(std::memcmp(before.data(), back_buffer, sizeof back_buffer), 0);
  testenv::ErrorSpy spy;
  f = Face(0, 0, 12, 3, "A");
  DrawKey(&f, 0);
  EXPECT_TRUE(spy.Saw("FALSE"));
  // The marker of the key in progress must be back at -1 even when the draw was refused.
  EXPECT_EQ(key_being_drawn, -1);
}

TEST_F(KeyDraw, TextChoiceShowsInTheFace) {
  int x0 = KeyCellX(1, 1), y0 = KeyCellY(1, 1);
  const KeyPlaceSTRUCT& p = key_place[1];
  auto picture_area = [&](int colour) {
    return Count(x0 + p.picture_x, y0 + p.picture_y, x0 + p.picture_x + PICTURE_W, y0 + p.picture_y + PICTURE_H,
                 colour);
  };
  // The rectangle leaves out the outline, so dark pixels counted here belong to text.
  auto ink = [&](int colour) { return Count(x0 + 4, y0 + 3, x0 + 76, y0 + 78, colour); };
  struct Case {
    const char* what;
    KeyFaceSTRUCT face;
    int blue;
    bool picture;   // the off-white face of a missing picture
    bool black, in_blue;
  };
  // A function token is the byte 0xFE followed by a function number, held in the label like
  // ordinary text.
  char token[3] = {static_cast<char>(0xFE), 10, 0};
  KeyFaceSTRUCT custom_blank = Face(1, 1, 1, 0, " ");
  custom_blank.custom_label = 1;
  const Case cases[] = {
      {"TEXTICON with a label shows the text", Face(1, 1, 1, 0, "Hi", "TEXTICON"), 0, false, true, false},
      {"TEXTICON without a label is a picture", Face(1, 1, 1, 0, "", "textIcon"), 0, true, false, false},
      {"a blank shows <SPACE>", Face(1, 1, 1, 0, " "), 0, false, true, false},
      {"a blank with the custom flag is a big blank", custom_blank, 0, false, false, false},
      {"a carriage return shows <RETURN>", Face(1, 1, 1, 0, "\r"), 0, false, true, false},
      {"a function token in blue", Face(1, 1, 1, 0, token), 1, false, false, true},
      {"a function token in black", Face(1, 1, 1, 0, token), 0, false, true, false},
      {"state 0 shows no text", Face(1, 1, 1, 0, "Hi", "", FACE_NONE), 0, false, false, false},
  };
  for (const Case& c : cases) {
    std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
    // The cases share cell (1, 1), so a picture kept from the case before could be drawn in place
    // of this one's.
    FlushKeyPictureCache();
    DrawKey(&c.face, c.blue);
    // No such picture files exist, so a key that chooses a picture shows the off-white area
    // complete; a single pixel of text in it makes the comparison false.
    EXPECT_EQ(picture_area(COLOR_OFF_WHITE) == PICTURE_W * PICTURE_H, c.picture) << c.what;
    EXPECT_EQ(ink(COLOR_BLACK) > 0, c.black) << c.what;
    EXPECT_EQ(ink(204) > 0, c.in_blue) << c.what;
  }
}

// The answer to "does the key show the whole text" is what the drawing shows:
// a label in the band is drawn as the whole text drawn uncut exactly when the
// answer is yes, for texts that grow past the band of each layout.
TEST_F(KeyDraw, TheFitAnswerIsWhetherTheBandShowsTheWholeLabel) {
  status.set_label_bottom(1);
  for (int type = 1; type <= 5; type++) {
    SCOPED_TRACE(type);
    const KeyPlaceSTRUCT& p = key_place[type];
    int x0 = KeyCellX(1, type), y0 = KeyCellY(1, type);
    // The same rectangle the label band takes, shifted down by one pixel; the reference text must
    // be laid out in exactly this place for the pixels to agree.
    LabelRECT band = {x0 + p.label_x, y0 + p.label_y_bottom + 1, x0 + p.label_x + p.label_width,
                      y0 + p.label_y_bottom + 1 + p.label_height};
    // Takes one extra pixel at the left, right and top, so text that runs over those edges shows
    // up as a difference.
    auto band_pixels = [&] {
      std::vector<uint8_t> v;
      for (int y = band.top - 1; y < band.bottom; y++) v.insert(v.end(), &back_buffer[y][band.left - 1], &back_buffer[y][band.right + 1]);
      return v;
    };
    int whole = 0, cut = 0;
    std::string text;
    // The text grows by one character at a time and so passes through the exact length at which it
    // stops fitting.
    for (char ch : std::string("Time for school, then home to the garden")) {
      text += ch;
      if (ch == ' ') continue;  // a trailing blank is not drawn
      KeyFaceSTRUCT f = Face(1, 1, type, 0, text.c_str(), "pic");
      int fits = KeyFaceTextFits(&f);
      std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
      FlushKeyPictureCache();
      DrawKey(&f, 0);
      std::vector<uint8_t> drawn = band_pixels();
      // The reference picture: the same key without a label, then the text drawn over it with
      // LABEL_CUT switched off, so nothing is shortened to fit.
      KeyFaceSTRUCT bare = Face(1, 1, type, 0, "", "pic");
      std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
      FlushKeyPictureCache();
      DrawKey(&bare, 0);
      // The font argument has to match the one DrawKey uses for this layout, or every comparison
      // would differ: 1 for layouts 1 and 5, 4 for the others.
      DrawLabel(COLOR_OFF_WHITE, COLOR_BLACK, type == 1 || type == 5 ? 1 : 4, text.c_str(), &band,
                LABEL_KEY_LABEL & ~LABEL_CUT, -1);
      // Holds in both directions: an answer of 1 needs equal pixels, and any other answer needs a
      // visible difference.
      EXPECT_EQ(fits == 1, drawn == band_pixels()) << text;
      (fits == 1 ? whole : cut)++;
    }
    // Both outcomes must occur in each layout; with just one of them the comparison above would
    // prove little.
    EXPECT_GT(whole, 0);
    EXPECT_GT(cut, 0);
  }
}

TEST_F(KeyDraw, TheFitAnswerForTextsFillingAKey) {
  char token[3] = {static_cast<char>(0xFE), 10, 0};
  struct Case {
    const char* what;
    KeyFaceSTRUCT face;
    int fits;
  } cases[] = {
      {"a short word", Face(1, 1, 1, 0, "say", "TEXTICON", FACE_LONGER), 1},
      {"two words shrink and wrap", Face(1, 1, 1, 0, "Come here"), 1},
      {"a word wider than the key in the smallest font", Face(1, 1, 1, 0, "WWWWWWWWWWWW"), 0},
      {"more lines than the key holds", Face(1, 1, 1, 0, "WWWW WWWW WWWW WWWW WWWW WWWW"), 0},
      {"a long word on the large keys, which do not shrink", Face(1, 1, 2, 0, "Supercalifragilistic"), 0},
      {"a word on the large keys", Face(1, 1, 2, 0, "bathroom"), 1},
      {"one character", Face(1, 1, 1, 0, "W"), 1},
      {"no text", Face(1, 1, 1, 0, ""), 1},
      {"a key that leads nowhere shows no text", Face(1, 1, 1, 0, "WWWWWWWWWWWW", "", FACE_NONE), 1},
      {"a function name is not measured here", Face(1, 1, 1, 0, token), -1},
  };
  // Three answers are possible: 1 for text shown whole, 0 for text that is cut, and -1 where no
  // measurement is made. A key that shows no text counts as fitting, since nothing is lost.
  for (const Case& c : cases) EXPECT_EQ(KeyFaceTextFits(&c.face), c.fits) << c.what;
}

TEST_F(KeyDraw, FunctionNameBreaksAtItsHyphen) {
  char token[3] = {static_cast<char>(0xFE), 10, 0};  // SPEECH-MENU
  KeyFaceSTRUCT f = Face(1, 1, 1, 0, token);
  DrawKey(&f, 1);
  int x0 = KeyCellX(1, 1), y0 = KeyCellY(1, 1);
  // Rows holding blue ink form two bands with a gap between them.
  int bands = 0;
  bool in_band = false;
  for (int y = y0; y < y0 + 82; y++) {
    bool inked = Count(x0, y, x0 + 80, y + 1, 204) > 0;
    // A band starts where an inked row follows one without ink, so a name on a single line would
    // give 1 and the broken name gives 2.
    if (inked && !in_band) bands++;
    in_band = inked;
  }
  EXPECT_EQ(bands, 2);
}

TEST_F(KeyDraw, PicturesAreCachedAndTheSmallOneFallsBackToTheLarge) {
  // Layout 1: the picture is decoded once and drawn from the cache after.
  // (Names the shipped icon set does not have, so only these files count.)
  WritePicture("Caracal", 0, 3);
  KeyFaceSTRUCT f = Face(1, 1, 1, 0, "", "Caracal");
  DrawKey(&f, 0);
  int x0 = KeyCellX(1, 1) + key_place[1].picture_x, y0 = KeyCellY(1, 1) + key_place[1].picture_y;
  EXPECT_EQ(Count(x0, y0, x0 + PICTURE_W, y0 + PICTURE_H, 3), PICTURE_W * PICTURE_H);
  EXPECT_TRUE(IsPictureCached(1, 1));
  // The file is emptied behind the cache, so the second draw can be right only if the decoded
  // picture was kept.
  root_.Write(HostRel(IconPictureFile("Caracal", 0)), "");
  std::memset(back_buffer, COLOR_GREY, sizeof back_buffer);
  DrawKey(&f, 0);
  EXPECT_EQ(Count(x0, y0, x0 + PICTURE_W, y0 + PICTURE_H, 3), PICTURE_W * PICTURE_H);
  // Once flushed, the key has to go back to the file, finds no valid picture there and falls back
  // to off-white.
  FlushKeyPictureCache();
  DrawKey(&f, 0);
  EXPECT_EQ(Count(x0, y0, x0 + PICTURE_W, y0 + PICTURE_H, COLOR_OFF_WHITE), PICTURE_W * PICTURE_H);

  // Layout 5: a missing small picture is the large one at 53 x 44, read again next time.
  status.set_locations(5);
  WritePicture("Dingo", 0, 9);
  KeyFaceSTRUCT d = Face(2, 3, 5, 0, "", "Dingo");
  DrawKey(&d, 0);
  int sx = KeyCellX(3, 5) + key_place[5].picture_x, sy = KeyCellY(2, 5) + key_place[5].picture_y;
  EXPECT_EQ(Count(sx, sy, sx + SMALL_PICTURE_W, sy + SMALL_PICTURE_H, 9), SMALL_PICTURE_W * SMALL_PICTURE_H);
  // The column just right of the small area must stay free, which shows that the large picture was
  // scaled down and not merely cut off at the key.
  EXPECT_EQ(Count(sx + SMALL_PICTURE_W, sy, sx + SMALL_PICTURE_W + 1, sy + SMALL_PICTURE_H, 9), 0);
  EXPECT_FALSE(IsPictureCached(2, 3));
  WritePicture("Dingo", 1, 12);
  DrawKey(&d, 0);
  EXPECT_EQ(Count(sx, sy, sx + SMALL_PICTURE_W, sy + SMALL_PICTURE_H, 12), SMALL_PICTURE_W * SMALL_PICTURE_H);
  EXPECT_TRUE(IsPictureCached(2, 3));

  // A name that is no file name draws the off-white face.
  KeyFaceSTRUCT bad = Face(0, 0, 5, 0, "", "..\\Dog");
  DrawKey(&bad, 0);
  int bx = KeyCellX(0, 5) + key_place[5].picture_x, by = KeyCellY(0, 5) + key_place[5].picture_y;
  EXPECT_EQ(Count(bx, by, bx + SMALL_PICTURE_W, by + SMALL_PICTURE_H, COLOR_OFF_WHITE),
            SMALL_PICTURE_W * SMALL_PICTURE_H);
}

TEST_F(KeyDraw, SeeThroughPicturesOnColouredKeysOnly) {
  // A white picture: on colour 3 the key colour shows through, on colour 27 not.
  WritePicture("Wht", 0, COLOR_WHITE);
  int x0 = KeyCellX(1, 1) + key_place[1].picture_x, y0 = KeyCellY(1, 1) + key_place[1].picture_y;
  struct Case {
    int colour, expect;
  };
  for (Case c : {Case{3, key_colors[3]}, Case{27, COLOR_WHITE}}) {
    // Both rounds use the same cell and name, so the flush makes each colour start from a fresh
    // decode.
    FlushKeyPictureCache();
    KeyFaceSTRUCT f = Face(1, 1, 1, c.colour, "", "Wht");
    DrawKey(&f, 0);
    EXPECT_EQ(back_buffer[y0 + 30][x0 + 30], c.expect) << c.colour;
  }
}

TEST_F(KeyDraw, BezelVariantsRecolourOnlyTheGreyBackground) {
  struct Case {
    int plain, coloured, colour;
  };
  const Case cases[] = {{BEZEL_WHITE_KEY, BEZEL_WHITE_KEY_YELLOW, COLOR_YELLOW},
                        {BEZEL_CORNERS, BEZEL_CORNERS_YELLOW, COLOR_YELLOW},
                        {BEZEL_RIGHT, BEZEL_RIGHT_YELLOW, COLOR_YELLOW},
                        {BEZEL_BOTTOM_1, BEZEL_BOTTOM_1_YELLOW, COLOR_YELLOW},
                        {BEZEL_SMALL_KEY, BEZEL_SMALL_KEY_YELLOW, COLOR_YELLOW},
                        {BEZEL_BOTTOM_5, BEZEL_BOTTOM_5_YELLOW, COLOR_YELLOW}};
  for (const Case& c : cases) {
    int grey = 0;
    // BezelPixel gives a negative value outside the bitmap, so the loops end at its edges without
    // needing its size.
    for (int y = 0; BezelPixel(c.plain, 0, y) >= 0; y++)
      for (int x = 0; BezelPixel(c.plain, x, y) >= 0; x++) {
        int p = BezelPixel(c.plain, x, y), q = BezelPixel(c.coloured, x, y);
        grey += p == COLOR_GREY;
        // Grey becomes the band colour and every other pixel stays the same, outline and shadow
        // included.
        ASSERT_EQ(q, p == COLOR_GREY ? c.colour : p) << c.plain << " at " << x << "," << y;
      }
    // Without a grey pixel in the plain bitmap the comparison would pass and show nothing about
    // recolouring.
    EXPECT_GT(grey, 0) << c.plain;
  }
  // The edge strips hold every key colour at its pitch.
  for (int c = 0; c < NUM_KEY_COLORS; c++) {
    EXPECT_EQ(BezelPixel(BEZEL_CORNERS, 4, CORNER_ROWS * c + 4), key_colors[c]) << c;
    EXPECT_EQ(BezelPixel(BEZEL_RIGHT, 0, RIGHT_EDGE_ROWS * c + 100), key_colors[c]) << c;
    EXPECT_EQ(BezelPixel(BEZEL_BOTTOM_WIDE, 100, BOTTOM_EDGE_ROWS * c), key_colors[c]) << c;
  }
  // A highlight colour of 0 is not kept: applying it turns it into 2 and paints the lit message
  // window, while the plain window stays white.
  status.set_highlight_color(0);
  ApplyHighlightColor();
  EXPECT_EQ(status.highlight_color(), 2);
  EXPECT_EQ(BezelPixel(BEZEL_MSG_WINDOW_LIT, 100, 30), 2);
  EXPECT_EQ(BezelPixel(BEZEL_MSG_WINDOW, 100, 30), COLOR_WHITE);
  int w = 0, h = 0;
  ASSERT_NE(LoadBitmapResource(RESOURCE_STATUS_PANEL, &w, &h), nullptr);
  EXPECT_EQ(w, 410);
  EXPECT_EQ(h, 70);
}

// FNV-1a over bytes.
uint32_t Fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  // The multiplication wraps modulo 2 to the 32nd, which is defined for unsigned numbers and part
  // of the hash. The order of the bytes counts, so two swapped pixels change the result.
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

TEST_F(KeyDraw, BezelBitmapsAndResourcesKeepTheirPixels) {
  // Pinned from the bitmaps as first built, every slot a whole copy of its
  // resource recoloured pixel by pixel.
  struct Slot {
    int slot, width, height;
    uint32_t hash;
  };
  // Equal hashes mean equal pixels in the same order: slots 2 and 3 are alike, and slot 15 is the
  // same as resource 150 below.
  const Slot slots[] = {
      {0, 86, 88, 0xE5504851u}, {1, 86, 88, 0x9EFBA967u}, {2, 86, 88, 0x5CED0CA1u},
      {3, 86, 88, 0x5CED0CA1u}, {4, 175, 88, 0xACE219BDu}, {5, 262, 88, 0xA3EF7881u},
      {6, 262, 88, 0x26B1BC2Du}, {7, 5, 160, 0x659AC014u}, {8, 379, 352, 0x184F7AF4u},
      {9, 11, 7104, 0xA8A30D97u}, {10, 154, 352, 0xCF820F0Bu}, {11, 86, 352, 0x688BD7CBu},
      {12, 86, 352, 0x7FC252E3u}, {13, 11, 7104, 0x5973A6CFu}, {14, 5, 160, 0x79B58FC4u},
      {15, 70, 62, 0xA0B9D2E9u}, {16, 790, 62, 0x68EB1259u}, {17, 790, 62, 0xFB9BA3D9u},
      {18, 65, 64, 0x3275AB35u}, {19, 65, 64, 0x9670AAA1u}, {20, 65, 352, 0x578DA54Du},
      {21, 65, 352, 0x5D702D29u},
  };
  for (const Slot& s : slots) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    while (BezelPixel(s.slot, w, 0) >= 0) w++;
    while (BezelPixel(s.slot, 0, h) >= 0) h++;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) px.push_back(static_cast<uint8_t>(BezelPixel(s.slot, x, y)));
    // The hash sees one long row of bytes, so another width with the same pixels would go
    // unnoticed; hence the size is checked on its own.
    EXPECT_EQ(w, s.width) << s.slot;
    EXPECT_EQ(h, s.height) << s.slot;
    EXPECT_EQ(Fnv(px.data(), px.size()), s.hash) << "slot " << s.slot;
  }
  struct Resource {
    int id;
    uint32_t hash;
  };
  const Resource resources[] = {
      {150, 0xA0B9D2E9u}, {151, 0xE5504851u}, {152, 0xDB98CAD9u}, {154, 0x184F7AF4u},
      {155, 0xA8A30D97u}, {157, 0x26B1BC2Du}, {158, 0xA3EF7881u}, {159, 0x5CED0CA1u},
      {160, 0xACE219BDu}, {161, 0x784C3405u}, {162, 0xCF820F0Bu}, {163, 0x5CED0CA1u},
      {164, 0x688BD7CBu}, {165, 0x659AC014u}, {215, 0x578DA54Du}, {216, 0x3275AB35u},
  };
  for (const Resource& r : resources) {
    int w = 0, h = 0;
    const uint8_t* px = LoadBitmapResource(r.id, &w, &h);
    ASSERT_NE(px, nullptr) << r.id;
    EXPECT_EQ(Fnv(px, static_cast<size_t>(w) * h), r.hash) << "resource " << r.id;
  }
  // Drawn anywhere, clipped at every edge, a slot shows its pixels.
  struct Place {
    int slot, x, y, width, height, src_y;
  };
  // The first place hangs over the left and top edges, the second over the right and bottom. The
  // third asks for more than the bitmap has: from row 60 of 88 there are 28 rows left of the 50,
  // and 86 columns of the 120. The last starts left of the screen and takes the block of colour
  // 31.
  const Place places[] = {{BEZEL_RIGHT_YELLOW, -5, -100, 11, 300, RIGHT_EDGE_ROWS * 3},
                          {BEZEL_WHITE_KEY, SCREEN_WIDTH - 40, SCREEN_HEIGHT - 30, 86, 88, 0},
                          {BEZEL_WHITE_KEY_YELLOW, 100, 100, 120, 50, 60},
                          {BEZEL_BOTTOM_WIDE, -200, 300, 379, BOTTOM_EDGE_ROWS, BOTTOM_EDGE_ROWS * 31}};
  for (const Place& p : places) {
    std::memset(back_buffer, 7, sizeof back_buffer);
    DrawBezelBitmap(p.x, p.y, p.width, p.height, p.slot, p.src_y);
    for (int y = 0; y < SCREEN_HEIGHT; y++)
      for (int x = 0; x < SCREEN_WIDTH; x++) {
        int bx = x - p.x, by = y - p.y;
        // -1 stands for no source pixel, either outside the target or past the end of the bitmap;
        // such places must keep the fill value 7.
        int want = bx >= 0 && bx < p.width && by >= 0 && by < p.height ? BezelPixel(p.slot, bx, p.src_y + by) : -1;
        ASSERT_EQ(back_buffer[y][x], want < 0 ? 7 : want) << p.slot << " at " << x << "," << y;
      }
  }
}

TEST_F(KeyDraw, BlitsScaleClipAndSeeThroughPixelByPixel) {
  // Each target pixel against the source pixel its scaled position picks.
  enum { SW = 74, SH = 62, STRIDE = 76 };
  std::vector<uint8_t> bits(STRIDE * SH);
  // One row down adds 76 * 7 = 532, which is 30 modulo 251, so neighbours differ in both
  // directions and a source position wrong by one pixel is caught.
  for (size_t i = 0; i < bits.size(); i++) bits[i] = static_cast<uint8_t>(i * 7 % 251);
  // Besides clipping, the cases cover doubling to 148 x 124, shrinking to 53 x 44, a part of the
  // source, and a source width of 96 that exceeds the 76 bytes of a row.
  struct Case {
    int x, y, w, h, src_x, src_y, src_w, src_h, transparent;
  } cases[] = {
      {10, 10, SW, SH, 0, 0, SW, SH, -1},        {-30, -20, SW, SH, 0, 0, SW, SH, 14},
      {SCREEN_WIDTH - 40, SCREEN_HEIGHT - 20, 148, 124, 0, 0, SW, SH, -1},
      {100, 200, 53, 44, 0, 0, SW, SH, 0},       {300, 300, 90, 30, 10, 5, 70, 60, 21},
      {-5, 50, 200, 10, 0, 0, STRIDE + 20, 4, -1},
  };
  for (const Case& c : cases) {
    std::memset(back_buffer, 3, sizeof back_buffer);
    TransparentBlit(nullptr, c.x, c.y, c.w, c.h, bits.data(), STRIDE, SH, c.src_x, c.src_y, c.src_w, c.src_h,
                    c.transparent);
    for (int py = 0; py < SCREEN_HEIGHT; py++)
      for (int px = 0; px < SCREEN_WIDTH; px++) {
        int tx = px - c.x, ty = py - c.y, want = 3;
        if (tx >= 0 && tx < c.w && ty >= 0 && ty < c.h) {
          // Scaling rounds down: at 74 to 53, target column 52 takes source column 52 * 74 / 53 =
          // 72.
          int sx = c.src_x + tx * c.src_w / c.w, sy = c.src_y + ty * c.src_h / c.h;
          // Positions beyond the source draw nothing. In the last case target column 158 still
          // takes source column 75, but 159 gives 76, so from there on the background stays.
          if (sx < STRIDE && sy < SH && bits[sy * STRIDE + sx] != c.transparent) want = bits[sy * STRIDE + sx];
        }
        ASSERT_EQ(back_buffer[py][px], want) << c.x << "," << c.y << " at " << px << "," << py;
      }
  }
}

TEST_F(KeyDraw, PressedKeyIsPressedAgainAfterARedraw) {
  KeyFaceSTRUCT f = Face(2, 2, 1, 9, "");
  DrawKey(&f, 0);
  // Row and column share one number, the row in the upper four bits: 2 << 4 | 2 is 34. The last
  // field, active, starts at 0 and is set once the key is pressed.
  pkey3d = {KeyCellX(2, 1), KeyCellY(2, 1), 1, 2 << 4 | 2, 0};
  PressKey3d();
  std::vector<uint8_t> pressed(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
  // DrawKey paints the key as released, so it has to press it again itself, or a redraw would show
  // a held key as up.
  DrawKey(&f, 0);
  EXPECT_EQ(std::memcmp(pressed.data(), back_buffer, sizeof back_buffer), 0);
  EXPECT_TRUE(pkey3d.active);
}

// ---------------------------------------------------------------------------
// The QWERTY page as the user sees it, compared with its stored picture.
// TESSARY_UPDATE_GOLDEN=1 stores the picture anew.

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, which the caller uses to notice a missing
  // golden picture.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(KeyDraw, QwertyPageMatchesItsGoldenPicture) {
  ClearDeviceScreen(1);
  DrawQwertyKeyboard();
  std::string shot = root_.Host("qwerty.bmp");
  ASSERT_TRUE(WriteScreenBmp(shot.c_str()));
  const std::string golden = TESSARY_SOURCE_DIR "/tests/golden/qwerty.bmp";
  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  // Any value other than 1 leaves the stored picture alone. After an update the test carries on
  // and compares the new picture with itself.
  if (update && std::string(update) == "1") {
    std::vector<uint8_t> b = ReadBytes(shot);
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  std::vector<uint8_t> want = ReadBytes(golden);
  ASSERT_FALSE(want.empty()) << "no " << golden << " (TESSARY_UPDATE_GOLDEN=1 makes it)";
  // The clock field of the status panel changes by itself.
  std::vector<uint8_t> got = ReadBytes(shot);
  ASSERT_EQ(got.size(), want.size());
  // The two bitmap headers, 14 and 40 bytes, and 256 palette entries of 4 bytes make 1078; after
  // that each byte is one pixel.
  constexpr size_t kHeader = 14 + 40 + 256 * 4;
  long differ = 0;
  for (size_t i = 0; i < got.size(); i++) {
    if (i >= kHeader) {
      // Bitmap rows are stored from the bottom up, so the row is turned round to get the screen
      // position. The division by SCREEN_WIDTH relies on rows without padding.
      int x = static_cast<int>((i - kHeader) % SCREEN_WIDTH), y = SCREEN_HEIGHT - 1 - static_cast<int>((i - kHeader) / SCREEN_WIDTH);
      if (x >= 533 && x <= 668 && y >= 74 && y <= 91) continue;
    }
    // Counted instead of stopping at the first difference, so a failure tells how much changed;
    // bytes of the header and palette count too.
    differ += got[i] != want[i];
  }
  EXPECT_EQ(differ, 0) << "the QWERTY page differs from " << golden;
}

}  // namespace
