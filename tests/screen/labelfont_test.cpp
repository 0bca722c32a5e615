// Label fonts and text boxes: the face fallback chain, the DrawText-style
// layout, shrinking and cutting over fixed-advance fake fonts, key and button
// texts in the back buffer, and real FreeType renders into small buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "input/keys.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#include "support/testenv.h"

namespace {

// ---------------------------------------------------------------------------
// Fake fonts: a glyph is height / 2 wide; it draws a box one pixel narrower than
// its advance, from one row below the cell top to the baseline, and is logged.

struct GlyphCall {
  // The byte as it reached the face, after the label code's own mapping: a label holding 0x81 is
  // logged as 0xAB.
  uint8_t ch;
  // top is the top of the character cell, not the baseline, so it can be compared directly with
  // layout positions. The seven label fonts have seven different heights, so height tells which
  // font a glyph was drawn in.
  int x, top, height, ink;
};
// One log shared by the fake faces, in drawing order. Nothing empties it by itself, so a test with
// several cases must clear it before each case or it will see the glyphs of the previous one.
std::vector<GlyphCall> glyphs;

// Metrics follow from the height by integer division, so expected positions can be worked out by
// hand. Height 15 gives advance 7, descent 3 and ascent 12; taking the ascent as height minus
// height / 4 makes the two add up to the cell for odd heights too.
class FakeFace : public CLabelFace {
 public:
  FakeFace(std::string face, int height, int weight) : face_(std::move(face)), height_(height), weight_(weight) {}
  const char* FaceName() const override { return face_.c_str(); }
  int Advance(uint8_t) const override { return height_ / 2; }
  int Ascent() const override { return height_ - height_ / 4; }
  int Descent() const override { return height_ / 4; }
  int LineHeight() const override { return height_; }
  // The call is logged before clipping, so the log shows the complete layout even when the target
  // is tiny, while the pixels show what clipping let through.
  void DrawGlyph(uint8_t ch, int x, int baseline, int ink, const LabelTargetSTRUCT& t) const override {
    glyphs.push_back({ch, x, baseline - Ascent(), height_, ink});
    // At height 15 with the cell top at 0 the baseline is 12: rows 1 to 11 and columns x to x + 5
    // are inked. The free top row and the free last column let a test tell paper from ink inside a
    // line.
    for (int y = baseline - Ascent() + 1; y < baseline; y++)
      for (int px = x; px < x + Advance(ch) - 1; px++)
        if (px >= t.clip_left && px < t.clip_right && y >= t.clip_top && y < t.clip_bottom)
          t.pixels[y * t.stride + px] = static_cast<uint8_t>(ink);
  }
  int weight() const { return weight_; }

 private:
  std::string face_;
  int height_, weight_;
};

// One call of CreateFace as it was asked, whether or not the face was installed.
struct Request {
  std::string face;
  int height, weight;
};

class FakeSource : public CFontSource {
 public:
  explicit FakeSource(std::set<std::string> installed) : installed_(std::move(installed)) {}
  // A face that is not installed still yields a font, as a system font matcher does; only its
  // FaceName, "Substitute", differs from the name asked for. The object is allocated here and
  // handed over to the caller.
  CLabelFace* CreateFace(const char* face, int height, int weight) override {
    requests.push_back({face, height, weight});
    return new FakeFace(installed_.count(face) ? face : "Substitute", height, weight);
  }
  std::vector<Request> requests;

 private:
  std::set<std::string> installed_;
};

// A source whose faces are made only once its gate is open, so that the set
// PrepareLabelFonts makes can be wanted before it is made.
class GatedSource : public CFontSource {
 public:
  // inner is borrowed and must outlive this object. With open true CreateFace does not block; with
  // open false the first request stops until Open is called.
  GatedSource(CFontSource* inner, bool open) : inner_(inner), open_(open) {}
  CLabelFace* CreateFace(const char* face, int height, int weight) override {
    std::unique_lock<std::mutex> l(m_);
    // Counted and announced before the wait, so AwaitAsked(1) can return while the face is still
    // held back. When the gate is already open the lock stays held through the inner call, so a
    // waiter that sees the count also finds that face made.
    asked_++;
    cv_.notify_all();
    cv_.wait(l, [this] { return open_; });
    return inner_->CreateFace(face, height, weight);
  }
  // The gate is not closed again: once open, later requests pass straight through.
  void Open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Blocks without a time limit until n faces were asked for, so n must not exceed what the set
  // really requests.
  void AwaitAsked(int n) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return asked_ >= n; });
  }

 private:
  CFontSource* inner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool open_;
  int asked_ = 0;
};

// The label fonts made from source by PrepareLabelFonts and wanted on another
// thread, the set finished first or wanted while still being made.
void PrepareAndWant(GatedSource& gated, bool finished, int faces) {
  // finished must match how the gate was built. With true the gate has to be open already, or the
  // wait for the full number of faces would not end; with false it has to be closed, so that the
  // first face is still pending when the other thread asks for font 1.
  PrepareLabelFonts(&gated);
  if (finished) gated.AwaitAsked(faces);
  std::thread user([] { GetLabelFont(1); });
  if (!finished) {
    gated.AwaitAsked(1);
    // Opened before the join, because the other thread may be waiting for the set that the gate
    // holds back.
    gated.Open();
  }
  user.join();
}

// Lines as drawn: "x,top:text" for each run of glyphs on one cell top.
std::vector<std::string> DrawnLines() {
  std::vector<std::string> out;
  // A value no cell top takes, so the first glyph opens a line. After that a change of top starts
  // a new entry, and empty lines leave no trace because they draw no glyph.
  int top = -100000;
  for (const GlyphCall& g : glyphs) {
    if (g.top != top) {
      out.push_back(std::to_string(g.x) + "," + std::to_string(g.top) + ":");
      top = g.top;
    }
    out.back() += static_cast<char>(g.ch);
  }
  return out;
}

std::string DrawnText() {
  std::string s;
  for (const GlyphCall& g : glyphs) s += static_cast<char>(g.ch);
  return s;
}

// A small pixel buffer with a clip rectangle.
struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  uint32_t palette[256];
  // The default palette is a plain grey ramp: index 1 is 0x010101 and index 255 is 0xFFFFFF.
  Canvas(int width, int height, uint8_t fill) : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {
    for (int i = 0; i < 256; i++) palette[i] = static_cast<uint32_t>(i * 0x010101);
  }
  // A negative right or bottom stands for the buffer's full width or height; both ends are
  // exclusive. The target points into this Canvas, which therefore has to outlive it.
  LabelTargetSTRUCT Target(int l = 0, int t = 0, int r = -1, int b = -1) {
    return {px.data(), w, l, t, r < 0 ? w : r, b < 0 ? h : b, palette};
  }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

class LabelFontTest : public ::testing::Test {
 protected:
  // The log is cleared on both sides of the font set-up, so a test starts empty even if creating
  // fonts were to draw something.
  void SetUp() override {
    glyphs.clear();
    InitLabelFonts(&source_);
    glyphs.clear();
  }
  // Runs before the members are destroyed, so the fonts are gone while source_ still exists.
  void TearDown() override { FreeLabelFonts(); }
  // Both first choices are installed, so no fallback takes place: font 2 is Dovet and the others
  // are Tavrin.
  FakeSource source_{{"Tavrin", "Dovet"}};
  testenv::ErrorSpy spy_;
};

// ---------------------------------------------------------------------------
// The font set.

TEST(LabelFontSet, FaceFallbackChain) {
  struct Case {
    std::set<std::string> installed;
    const char* main;   // the face of fonts 1 and 3..7
    const char* small;  // the face of font 2
    std::vector<std::string> asked;  // the faces asked for, in order
  } cases[] = {
      {{"Tavrin", "Dovet"}, "Tavrin", "Dovet", {"Tavrin", "Dovet"}},
      {{"Quillstone", "Tahoma"}, "Quillstone", "Tahoma", {"Tavrin", "Quillstone", "Dovet", "Tahoma"}},
      {{"Verdana", "DejaVu Sans"}, "Verdana", "DejaVu Sans",
       {"Tavrin", "Quillstone", "Verdana", "Dovet", "Tahoma", "DejaVu Sans"}},
      {{"Tahoma", "DejaVu Sans"}, "DejaVu Sans", "Tahoma",
       {"Tavrin", "Quillstone", "Verdana", "DejaVu Sans", "Dovet", "Tahoma"}},
      // Nothing at all: DejaVu Sans is asked for and its stand-in taken.
      {{}, "Substitute", "Substitute", {"Tavrin", "Quillstone", "Verdana", "DejaVu Sans", "Dovet", "Tahoma", "DejaVu Sans"}},
  };
  for (const Case& c : cases) {
    // The source is local to the round, which is why the fonts are freed at the end of it.
    FakeSource src(c.installed);
    InitLabelFonts(&src);
    std::vector<std::string> asked;
    // Only the leading requests belong to the face search; the five after them are fonts 3 to 7.
    // With Tavrin and Dovet installed that is 2 + 5 = 7 requests, with nothing installed 7 + 5 =
    // 12.
    for (const Request& r : src.requests)
      if (asked.size() < c.asked.size()) asked.push_back(r.face);
    EXPECT_EQ(asked, c.asked) << c.main;
    for (int i = 1; i <= LABEL_FONTS; i++)
      EXPECT_STREQ(GetLabelFont(i)->FaceName(), i == 2 ? c.small : c.main) << c.main << " font " << i;
    // Fonts 3..7 are asked for by the settled main face.
    for (size_t i = src.requests.size() - 5; i < src.requests.size(); i++)
      EXPECT_EQ(src.requests[i].face, std::string(label_fonts.MainFace())) << c.main;
    FreeLabelFonts();
  }
}

TEST(LabelFontSet, HeightsWeightsAndOtherIndexes) {
  FakeSource src({"Tavrin", "Dovet"});
  InitLabelFonts(&src);
  // Entries 0 and 8 repeat entry 4, since an index outside 1 to 7 gives font 4, the 21 pixel bold
  // one.
  const int height[] = {21, 15, 13, 17, 21, 23, 26, 30, 21};
  const int weight[] = {FW_BOLD, FW_NORMAL, FW_SEMIBOLD, FW_BOLD, FW_BOLD, FW_NORMAL, FW_NORMAL, FW_NORMAL, FW_BOLD};
  for (int i = 0; i <= 8; i++) {
    // The cast holds because this source makes nothing but FakeFace objects; it is needed to reach
    // weight(), which the fake adds.
    const auto* f = static_cast<const FakeFace*>(GetLabelFont(i));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->LineHeight(), height[i]) << i;
    EXPECT_EQ(f->weight(), weight[i]) << i;
    EXPECT_EQ(LabelFontHeight(i), height[i]) << i;
  }
  // Compares pointers: a bad index gives the very same object as font 4, not a second font of the
  // same size.
  EXPECT_EQ(GetLabelFont(-3), GetLabelFont(4));
  FreeLabelFonts();
}

TEST(LabelFontSet, PreparedSetIsTheSetFirstUseMakes) {
  for (bool finished : {false, true}) {
    // Tavrin and Dovet are missing here, so both searches go one step down. The set makes 4 + 5 =
    // 9 requests, and the prepared one must repeat them in the same order.
    FakeSource first_use({"Quillstone", "Tahoma"});
    InitLabelFonts(&first_use);
    // Names are copied into strings because the pointers from FaceName belong to faces that are
    // about to be freed.
    std::vector<std::string> faces;
    for (int i = 0; i <= 8; i++) faces.push_back(GetLabelFont(i)->FaceName());
    FreeLabelFonts();
    FakeSource inner({"Quillstone", "Tahoma"});
    GatedSource gated(&inner, finished);
    PrepareAndWant(gated, finished, static_cast<int>(first_use.requests.size()));
    // Stops the test on a difference in size, since the loop below indexes both lists by the same
    // counter.
    ASSERT_EQ(inner.requests.size(), first_use.requests.size()) << finished;
    for (size_t i = 0; i < inner.requests.size(); i++) {
      EXPECT_EQ(inner.requests[i].face, first_use.requests[i].face) << i;
      EXPECT_EQ(inner.requests[i].height, first_use.requests[i].height) << i;
      EXPECT_EQ(inner.requests[i].weight, first_use.requests[i].weight) << i;
    }
    for (int i = 0; i <= 8; i++) {
      EXPECT_EQ(GetLabelFont(i)->FaceName(), faces[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(LabelFontHeight(i), GetLabelFont(i)->LineHeight()) << i;
    }
    EXPECT_STREQ(label_fonts.MainFace(), "Quillstone");
    // The fonts exist: nothing more is prepared.
    FakeSource later({"Tavrin"});
    // The later source would give Tavrin if it were used; that it gets no request at all shows the
    // call did nothing.
    PrepareLabelFonts(&later);
    EXPECT_STREQ(GetLabelFont(1)->FaceName(), "Quillstone");
    EXPECT_TRUE(later.requests.empty());
    FreeLabelFonts();
  }
  // Fonts made or freed while a set is being made replace it.
  for (bool init : {true, false}) {
    FakeSource inner({"Tavrin", "Dovet"}), other({"Verdana"});
    GatedSource gated(&inner, false);
    PrepareLabelFonts(&gated);
    // Init or Free may have to wait for the half-made set, so it runs on its own thread while this
    // one opens the gate. Called directly before Open, such a wait could not end.
    std::thread user([&] {
      if (init) InitLabelFonts(&other);
      else FreeLabelFonts();
    });
    gated.AwaitAsked(1);
    gated.Open();
    user.join();
    // After Init the fonts of the other source stand; after Free there are none, so a set finished
    // late must not install itself.
    EXPECT_EQ(label_fonts.bCreated(), init ? 1 : 0);
    if (init) {
      // Only the other source has Verdana. Tavrin here would mean that the prepared set had won.
      EXPECT_STREQ(GetLabelFont(1)->FaceName(), "Verdana");
    }
    FreeLabelFonts();
  }
}

TEST(LabelChars, DeviceAndWindowsCharacters) {
  // Pairs of device code and Windows code. The codes 128 to 131 are translated; 132, the letter
  // and 252 come back unchanged, so a text already holding Windows codes above 131 keeps them.
  const uint8_t mapped[][2] = {{129, 171}, {128, 187}, {130, 252}, {131, 176}, {132, 132}, {'A', 'A'}, {252, 252}};
  for (const auto& m : mapped) EXPECT_EQ(MapLabelChar(m[0]), m[1]) << int(m[0]);
  // The code page's typographic characters; the device's own Euro sign, arrows
  // and sign change as the bitmap fonts draw them; a code with no character.
  const uint32_t uni[][2] = {{0x91, 0x2018}, {0x85, 0x2026}, {0x9F, 0x0178}, {0xAB, 0xAB}, {0xFC, 0xFC}, {'a', 'a'},
                             {0xF0, 0x20AC}, {0x8E, 0x2190}, {0x90, 0x2192}, {0xA4, 0xB1}, {0x8D, 0x8D}};
  for (const auto& u : uni) EXPECT_EQ(LabelCharToUnicode(static_cast<uint8_t>(u[0])), u[1]) << u[0];
}

// ---------------------------------------------------------------------------
// Layout with font 1 of the fakes: 7 px a character, 15 px a line.

TEST_F(LabelFontTest, LinesAsDrawTextBreaksThem) {
  // Worked example for the first two cases: "ONE TWO" is 49 wide and fits in 56, with " THREE" it
  // would be 91, so the line breaks there. Centred, the lines start at 10 + (56 - 49) / 2 = 13 and
  // 10 + (56 - 35) / 2 = 20.
  struct Case {
    const char* text;
    int width, height, flags;
    // A carriage return with a line feed counts as one break, and either alone counts too. An
    // empty line takes its 15 pixels, so "A\n\nB" puts B at 20 + 30 = 50. Under DT_SINGLELINE
    // breaks are dropped without leaving a blank, and DT_VCENTER gives 20 + (100 - 15) / 2 = 62.
    std::vector<std::string> lines;
  } cases[] = {
      {"ONE TWO THREE", 56, 60, DT_WORDBREAK, {"10,20:ONE TWO", "10,35:THREE"}},
      {"ONE TWO THREE", 56, 60, DT_WORDBREAK | DT_CENTER, {"13,20:ONE TWO", "20,35:THREE"}},
      // Blanks at a wrap neither start the next line nor count for centring.
      {"ONE    TWO", 35, 60, DT_WORDBREAK | DT_CENTER, {"17,20:ONE", "17,35:TWO"}},
      {"AB CD", 35, 60, DT_WORDBREAK, {"10,20:AB CD"}},
      {"AB   ", 100, 60, DT_WORDBREAK | DT_CENTER, {"53,20:AB"}},
      // A word too wide stays whole.
      {"ABCDEFGHIJ K", 35, 60, DT_WORDBREAK, {"10,20:ABCDEFGHIJ", "10,35:K"}},
      {"ONE TWO THREE", 56, 60, 0, {"10,20:ONE TWO THREE"}},
      {"AB\nCD\r\nEF\rGH", 100, 80, 0, {"10,20:AB", "10,35:CD", "10,50:EF", "10,65:GH"}},
      {"A\n\nB", 100, 80, DT_WORDBREAK, {"10,20:A", "10,50:B"}},
      {"  AB", 100, 60, DT_WORDBREAK, {"10,20:  AB"}},
      {"AB\nCD", 100, 60, DT_SINGLELINE, {"10,20:ABCD"}},
      // Vertical centring applies to a single line only.
      {"AB", 100, 100, DT_SINGLELINE | DT_VCENTER | DT_CENTER, {"53,62:AB"}},
      {"A\nB", 100, 100, DT_VCENTER, {"10,20:A", "10,35:B"}},
  };
  Canvas c(400, 200, 0);
  LabelTargetSTRUCT t = c.Target();
  for (const Case& k : cases) {
    glyphs.clear();
    LabelRECT r = {10, 20, 10 + k.width, 20 + k.height};
    // The three numbers after the target are paper, ink and the transparent switch.
    LabelDrawText(GetLabelFont(1), k.text, &r, k.flags, &t, 1, 2, 0);
    EXPECT_EQ(DrawnLines(), k.lines) << k.text << " flags " << k.flags;
    // Drawing leaves the rectangle alone; it is written back only when DT_CALCRECT is given, as
    // the next test shows.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 20 + k.height);
  }
}

TEST_F(LabelFontTest, MeasuringDrawsNothing) {
  // Measured in a rectangle 56 wide. The wrapped text reports its widest line, 7 * 7 = 49, and two
  // lines of 15. DT_SINGLELINE overrides DT_WORDBREAK, giving 13 * 7 = 91. A ten-letter word
  // reports 70, more than the width offered, and an empty text has no line at all.
  struct Case {
    const char* text;
    int flags, width, height;
  } cases[] = {
      {"ONE TWO THREE", DT_WORDBREAK, 49, 30},
      {"ONE TWO THREE", DT_SINGLELINE | DT_WORDBREAK, 91, 15},
      {"ABCDEFGHIJ K", DT_WORDBREAK, 70, 30},
      {"", DT_WORDBREAK, 0, 0},
  };
  for (const Case& k : cases) {
    // The height of 1 is deliberately too small: with DT_CALCRECT the bottom edge is a result and
    // does not limit the text.
    LabelRECT r = {5, 5, 61, 6};
    // A null target is allowed here because measuring does not draw.
    EXPECT_EQ(LabelDrawText(GetLabelFont(1), k.text, &r, k.flags | DT_CALCRECT, nullptr, 0, 0, 0), k.height);
    EXPECT_EQ(r.right - r.left, k.width) << k.text;
    EXPECT_EQ(r.bottom - r.top, k.height) << k.text;
  }
  EXPECT_TRUE(glyphs.empty());
}

TEST_F(LabelFontTest, OpaquePaintsOnlyWhereTheLineStands) {
  for (int transparent = 0; transparent <= 1; transparent++) {
    Canvas c(60, 30, 9);
    LabelTargetSTRUCT t = c.Target();
    // Much larger than the 14 by 15 box of "AB", so paper spread over the whole rectangle would
    // show up at the last two probes.
    LabelRECT r = {0, 0, 60, 30};
    LabelDrawText(GetLabelFont(1), "AB", &r, 0, &t, 3, 1, transparent);
    EXPECT_EQ(c.at(2, 5), 1);                         // ink
    EXPECT_EQ(c.at(6, 5), transparent ? 9 : 3);      // between the glyphs
    EXPECT_EQ(c.at(13, 14), transparent ? 9 : 3);    // last pixel of the line box
    EXPECT_EQ(c.at(14, 5), 9);                       // past the line
    EXPECT_EQ(c.at(2, 15), 9);                       // below the line
  }
}

TEST_F(LabelFontTest, DrawingStaysInsideRectangleAndClip) {
  Canvas c(80, 40, 9);
  // The clip covers x 5 to 69 and y 5 to 29.
  LabelTargetSTRUCT t = c.Target(5, 5, 70, 30);
  // A rectangle partly outside the buffer, a word wider than everything.
  LabelRECT r = {-20, 10, 40, 100};
  // Eighteen glyphs of 15 pixels reach from -20 to 250 and the line is 30 high from y 10, so the
  // text covers the whole visible part. Painting is opaque, hence no pixel there may keep the fill
  // of 9.
  LabelDrawText(GetLabelFont(7), "WWWWWWWWWWWWWWWWWW", &r, DT_WORDBREAK, &t, 3, 1, 0);
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      // The rectangle cut by the clip: the clip sets the left and bottom edges, the rectangle sets
      // the right and top.
      bool inside = x >= 5 && x < 40 && y >= 10 && y < 30;
      if (inside) {
        ASSERT_NE(c.at(x, y), 9) << x << "," << y;
      } else {
        ASSERT_EQ(c.at(x, y), 9) << x << "," << y;
      }
    }
}

// ---------------------------------------------------------------------------
// The device's rules.

TEST_F(LabelFontTest, CutLabelKeepsTheLongestPrefixThatFitsWithoutEllipsis) {
  // An uncut text may fill the width exactly: five letters are 35 and fit in 35. A cut prefix must
  // stay narrower than the width, so 28 leaves "ABC" and not the 28 wide "ABCD", and 7 leaves
  // nothing. What remains is centred, as in (34 - 28) / 2 = 3.
  struct Case {
    int width;
    const char* shown;
    int x;
  } cases[] = {
      {100, "ABCDE", 32}, {35, "ABCDE", 0}, {34, "ABCD", 3}, {28, "ABC", 3}, {7, "", 0}, {8, "A", 0},
  };
  Canvas c(200, 40, 0);
  LabelTargetSTRUCT t = c.Target();
  for (const Case& k : cases) {
    glyphs.clear();
    LabelRECT r = {0, 0, k.width, 20};
    // The result is 1 even in the case where nothing of the text is left to draw.
    EXPECT_EQ(DrawLabelOn(&t, 5, 0, 1, "ABCDE", &r, LABEL_KEY_LABEL, -1), 1);
    EXPECT_EQ(DrawnText(), k.shown) << k.width;
    // At width 7 no glyph is logged, so there is no position to compare.
    if (!glyphs.empty()) {
      EXPECT_EQ(glyphs[0].x, k.x) << k.width;
    }
  }
  // Cutting for width is normal behaviour and raises no report, unlike the overlong texts tested
  // further down.
  EXPECT_TRUE(spy_.reports().empty());
  // An array and not a literal, because FitText shortens the text in place and returns the length
  // kept: 3 * 7 = 21 is below 22, 28 is not.
  char text[] = "ABCDE";
  EXPECT_EQ(FitText(GetLabelFont(1), text, 22), 3);
  EXPECT_STREQ(text, "ABC");
}

TEST_F(LabelFontTest, ShrinkTakesTheFirstFontDownwardsThatFits) {
  // Fonts 7..2 of the fakes: 30/15, 26/13, 23/11, 21/10, 17/8, 13/6 (line/advance).
  struct Case {
    int width, height, minFont, font;
  } cases[] = {
      {200, 40, 2, 7}, {100, 59, 2, 6}, {60, 50, 2, 5}, {60, 45, 2, 4},
      {60, 40, 2, 3},  {30, 30, 2, 2},  {20, 10, 2, 2}, {60, 40, 4, 4},
  };
  for (const Case& k : cases) {
    // Read as the starting font and overwritten with the result, so it is set again for each case.
    int font = 7;
    LabelRECT r = {0, 0, k.width, k.height};
    ShrinkFontToFit(&font, "HELLO WORLD", &r, k.minFont, LABEL_KEY_TEXT);
    EXPECT_EQ(font, k.font) << k.width << "x" << k.height;
  }
}

TEST_F(LabelFontTest, DrawLabelShrinksOnlyWhenAskedAndForMoreThanOneCharacter) {
  // The minimum of 2 allows shrinking and gives font 5, 23 high, as in the shrink test for the
  // same rectangle; -1 switches it off. A single character keeps font 7 although 15 x 30 does not
  // fit in 10 x 10.
  struct Case {
    const char* text;
    int width, height, minFont, drawn;
  } cases[] = {{"HELLO WORLD", 60, 50, 2, 23}, {"HELLO WORLD", 60, 50, -1, 30}, {"W", 10, 10, 2, 30}};
  Canvas c(100, 80, 0);
  LabelTargetSTRUCT t = c.Target();
  for (const Case& k : cases) {
    glyphs.clear();
    LabelRECT r = {0, 0, k.width, k.height};
    DrawLabelOn(&t, 0, 1, 7, k.text, &r, LABEL_KEY_TEXT, k.minFont);
    ASSERT_FALSE(glyphs.empty());
    for (const GlyphCall& g : glyphs) EXPECT_EQ(g.height, k.drawn) << k.text << " " << k.minFont;
  }
}

TEST_F(LabelFontTest, SeveralLinesAreCentredByDrawLabel) {
  Canvas c(100, 200, 0);
  LabelTargetSTRUCT t = c.Target();
  LabelRECT r = {0, 0, 56, 100};
  // Two lines take 30 of the 100 rows, so the block starts at (100 - 30) / 2 = 35. Each line is
  // centred by its own width: (56 - 49) / 2 = 3 and (56 - 35) / 2 = 10.
  DrawLabelOn(&t, 0, 1, 1, "ONE TWO THREE", &r, LABEL_BOX_TEXT, -1);
  EXPECT_EQ(DrawnLines(), (std::vector<std::string>{"3,35:ONE TWO", "10,50:THREE"}));
  // Taller than the rectangle: it starts at the top, never above.
  glyphs.clear();
  // Three lines of 15 need 45 rows where 30 are available; plain centring would give a negative
  // offset.
  LabelRECT s = {0, 10, 7, 40};
  DrawLabelOn(&t, 0, 1, 1, "A B C", &s, LABEL_BOX_TEXT, -1);
  ASSERT_FALSE(glyphs.empty());
  EXPECT_EQ(glyphs[0].top, 10);
  // The offset for centring is not written into the caller's rectangle.
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 100);
}

TEST_F(LabelFontTest, DeviceCharactersAreMappedAndPrefixesShown) {
  Canvas c(200, 40, 0);
  LabelTargetSTRUCT t = c.Target();
  LabelRECT r = {0, 0, 200, 40};
  // The literal is split after \x81 because a hex escape would otherwise swallow the A that
  // follows. The ampersand is drawn as a character and not taken as a shortcut prefix.
  DrawLabelOn(&t, 0, 1, 1, "\x81" "A&B\x80\x82\x83", &r, 0, -1);
  EXPECT_EQ(DrawnText(), "\xab" "A&B\xbb\xfc\xb0");
}

TEST_F(LabelFontTest, LongTextsAreCutAndReported) {
  // At most 254 characters are drawn, and 255 or more give the first report. The second check,
  // made for LABEL_KEY_LABEL, wants room for three more: 251 + 3 = 254 passes, 252 + 3 = 255 is
  // reported although the text is still drawn whole.
  struct Case {
    int length, flags, drawn;
    bool tooLong, noRoom;
  } cases[] = {
      {300, DT_SINGLELINE, 254, true, false}, {255, LABEL_KEY_LABEL, 254, true, true},
      {254, DT_SINGLELINE, 254, false, false}, {252, LABEL_KEY_LABEL, 252, false, true},
      {251, LABEL_KEY_LABEL, 251, false, false},
  };
  // The tiny canvas does not matter for the count, since glyphs are logged before clipping.
  Canvas c(20, 20, 0);
  LabelTargetSTRUCT t = c.Target();
  for (const Case& k : cases) {
    glyphs.clear();
    spy_.Clear();
    std::string text(static_cast<size_t>(k.length), 'A');
    // Wide enough for 254 * 7 = 1778 pixels, so no character is lost to the width and only the
    // length limit acts.
    LabelRECT r = {0, 0, 100000, 20};
    DrawLabelOn(&t, 0, 1, 1, text.c_str(), &r, k.flags, -1);
    EXPECT_EQ(static_cast<int>(glyphs.size()), k.drawn) << k.length;
    EXPECT_EQ(spy_.Saw("strlen(text_string) < sizeof(buf)-1"), k.tooLong) << k.length;
    EXPECT_EQ(spy_.Saw("(strlen(text_string)+3) < sizeof(buf)-1"), k.noRoom) << k.length;
  }
}

// ---------------------------------------------------------------------------
// Key and button texts in the back buffer.

class ButtonTextTest : public LabelFontTest {
 protected:
  void SetUp() override {
    LabelFontTest::SetUp();
    // 246 is neither a paper nor an ink colour in these tests, so it marks pixels that were not
    // touched.
    std::memset(back_buffer, 246, sizeof back_buffer);
    menu_running = 0;
    crnt_menu = nullptr;
    menuitems = 0;
  }
  void TearDown() override {
    // The menu state is global and would otherwise reach later tests, with crnt_menu still
    // pointing at this test's menu.
    menu_running = 0;
    crnt_menu = nullptr;
    menuitems = 0;
    LabelFontTest::TearDown();
  }
  // The rows of column x that hold colour.
  static std::vector<int> Rows(int x, int colour) {
    // Collected from top to bottom, so front and back are the first and last row of a band.
    std::vector<int> rows;
    for (int y = 0; y < SCREEN_H; y++)
      if (back_buffer[y][x] == colour) rows.push_back(y);
    return rows;
  }
};

TEST_F(ButtonTextTest, BarBreaksTheLineInTheKeysFont) {
  DrawButtonText(5, 146, 0, "YES|NO", 1, 7, 0);
  // The face is painted with inclusive ends and the text centred in it.
  EXPECT_EQ(back_buffer[165][13], 7);
  EXPECT_EQ(back_buffer[214][79], 7);
  EXPECT_EQ(back_buffer[164][13], 246);
  EXPECT_EQ(back_buffer[215][79], 246);
  EXPECT_EQ(back_buffer[214][80], 246);
  // Key font 2 is 13 high and 6 wide per character. Centred between 165 and 214 two lines start at
  // 165 + (49 - 26) / 2 = 176; between 13 and 79 "YES" starts at 13 + (66 - 18) / 2 = 37 and "NO"
  // at 13 + (66 - 12) / 2 = 40.
  EXPECT_EQ(DrawnLines(), (std::vector<std::string>{"37,176:YES", "40,189:NO"}));
  for (const GlyphCall& g : glyphs) EXPECT_EQ(g.ink, 0);

  struct Case {
    // The key type chooses the font height and the blue switch chooses the ink, 204 or 0,
    // independently of each other.
    int keyType, blue, height, ink;
  } cases[] = {{0, 1, 13, 204}, {7, 0, 13, 0}, {2, 0, 26, 0}, {4, 1, 26, 204}, {5, 0, 13, 0}};
  for (const Case& k : cases) {
    glyphs.clear();
    DrawButtonText(5, 146, k.keyType, "GO", 0, 7, k.blue);
    ASSERT_FALSE(glyphs.empty()) << k.keyType;
    EXPECT_EQ(glyphs[0].height, k.height) << k.keyType;
    EXPECT_EQ(glyphs[0].ink, k.ink) << k.keyType;
  }
}

TEST_F(ButtonTextTest, ArrowTextsTakeABitmapFontBand) {
  struct Case {
    const char* text;
    int keyType, first, rows;
  } cases[] = {
      {"\x18", 0, 178, 25},       // a lone up arrow: the 15 x 25 font
      {"\x19", 7, 178, 25},
      {"\x8e\x8f", 0, 178, 25},   // a two-glyph arrow alone
      {"\x18UP", 0, 185, 12},     // an arrow and text: the 8 x 12 font
      {"\x8e\x8f\x90", 0, 185, 12},
      {"\x18UP", 3, 203, 25},     // the big layouts always take 15 x 25
  };
  for (const Case& k : cases) {
    std::memset(back_buffer, 246, sizeof back_buffer);
    glyphs.clear();
    DrawButtonText(5, 146, k.keyType, k.text, 1, 7, 0);
    // Column 12 is one pixel left of where the ordinary text face begins, and the arrow band
    // reaches into it.
    std::vector<int> rows = Rows(12, 7);  // left of the glyph cells
    // The number of rows together with the first and last one proves a band without gaps.
    ASSERT_EQ(static_cast<int>(rows.size()), k.rows) << k.keyType << " " << k.text;
    EXPECT_EQ(rows.front(), k.first);
    EXPECT_EQ(rows.back(), k.first + k.rows - 1);
    // Texts with an arrow bypass the label fonts completely, so the fakes see no glyph.
    EXPECT_TRUE(glyphs.empty());
  }
}

TEST_F(ButtonTextTest, KeyTextAtTheGridOrTheMenuItemsPosition) {
  // The last two numbers are the item's position. Zero for both means none is given, and two items
  // share location 0x12 to show that the first match wins.
  static const MenuItemSTRUCT items[] = {
      {nullptr, -1, 1, 0x11, 0, 0, 0, 0, 0},
      {nullptr, -1, 1, 0x12, 0, 0, 0, 300, 400},
      {nullptr, -1, 1, 0x12, 0, 0, 0, 500, 100},
  };
  static const MenuSTRUCT menu = {1001, items};
  // The grid positions fit x = 5 + 88 * low digit and y = 146 + 91 * high digit of the location:
  // 0x23 gives 5 + 264 = 269 and 146 + 182 = 328. The grid is used when no menu runs, when the
  // item has no position, or when the menu has no item at that location.
  struct Case {
    int running, location, x, y;  // the cell the text is drawn for
  } cases[] = {
      {0, 0x12, 181, 237}, {1, 0x12, 300, 400}, {1, 0x11, 93, 237}, {1, 0x23, 269, 328},
  };
  for (const Case& k : cases) {
    std::memset(back_buffer, 246, sizeof back_buffer);
    menu_running = k.running;
    crnt_menu = &menu;
    menuitems = 3;
    DrawKeyText(k.location, 0, "GO", 0, 7, 0);
    // The face starts 8 right of and 19 below the cell's corner, the same offsets as 13 and 165
    // for the key at 5, 146. Probing the pixel itself and its neighbours above and to the left
    // pins down that corner.
    int left = k.x + 4 + 1 + 3, top = k.y + 16 + 3;
    EXPECT_EQ(back_buffer[top][left], 7) << k.location;
    EXPECT_EQ(back_buffer[top - 1][left], 246) << k.location;
    EXPECT_EQ(back_buffer[top][left - 1], 246) << k.location;
  }
}

// ---------------------------------------------------------------------------
// FreeType, with the system's fonts.

// A palette whose only greys are the ramp 128..255; 1..127 are reds.
void GreyAndRedPalette(uint32_t* p) {
  for (int i = 0; i < 128; i++) p[i] = static_cast<uint32_t>((i * 2) << 16);
  p[0] = 0;
  for (int i = 128; i < 256; i++) {
    // Index 128 becomes black and 255 white, with 191 in between at 63 * 255 / 127 = 126. Blending
    // ink 128 with paper from this range should therefore find its nearest colour at 128 or above.
    uint32_t v = static_cast<uint32_t>((i - 128) * 255 / 127);
    p[i] = v << 16 | v << 8 | v;
  }
}

class LabelRenderTest : public ::testing::Test {
 protected:
  // A null source selects the system's fonts, so results here depend on what is installed on the
  // machine.
  void SetUp() override { InitLabelFonts(nullptr); }
  void TearDown() override { FreeLabelFonts(); }
  testenv::ErrorSpy spy_;
};

TEST_F(LabelRenderTest, NamedFacesFallBackToDejaVuAtTheirCellHeights) {
  // Entry 0 is filler that lets the font number index the table directly.
  const int height[] = {0, 15, 13, 17, 21, 23, 26, 30};
  for (int i = 1; i <= LABEL_FONTS; i++) {
    const CLabelFace* f = GetLabelFont(i);
    ASSERT_NE(f, nullptr);
    // Holds only where DejaVu Sans is installed and none of the names tried before it are.
    EXPECT_STREQ(f->FaceName(), "DejaVu Sans") << i;
    EXPECT_EQ(f->LineHeight(), height[i]) << i;
    EXPECT_EQ(f->Ascent() + f->Descent(), height[i]) << i;
  }
  EXPECT_STREQ(label_fonts.MainFace(), "DejaVu Sans");
  // Proportional, and bold is wider.
  EXPECT_GT(LabelTextWidth(GetLabelFont(1), "WWWW"), LabelTextWidth(GetLabelFont(1), "iiii"));
  EXPECT_GT(LabelTextWidth(GetLabelFont(4), "HELLO"), LabelTextWidth(GetLabelFont(1), "HELLO"));
}

TEST_F(LabelRenderTest, GlyphLandsCentredInsideItsBox) {
  Canvas c(200, 80, 255);
  GreyAndRedPalette(c.palette);
  LabelTargetSTRUCT t = c.Target();
  // The centre is at (100, 40), which the bounds of the drawn glyph are compared with at the end.
  LabelRECT r = {60, 10, 140, 70};
  DrawLabelOn(&t, 255, 128, 7, "H", &r, LABEL_KEY_LABEL, -1);
  int x0 = 1000, x1 = -1, y0 = 1000, y1 = -1, grey = 0;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      uint8_t v = c.at(x, y);
      // Paper and canvas fill are both 255, so whatever differs is the glyph or its smoothed edge.
      if (v == 255) continue;
      ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom) << x << "," << y;
      // Anti-aliased edges mix ink and paper: always one of the greys.
      ASSERT_GE(v, 128) << x << "," << y;
      if (v != 128) grey++;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  ASSERT_LE(x0, x1);
  EXPECT_GT(grey, 0);
  EXPECT_GT(y1 - y0, 12);
  EXPECT_NEAR((x0 + x1) / 2.0, 100, 3);
  // The tolerance is needed because the line box is centred, including room for descenders that an
  // H does not use.
  EXPECT_NEAR((y0 + y1) / 2.0, 40, 4);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(LabelRenderTest, NothingIsWrittenOutsideTheClip) {
  // The rectangles overlap the clip partly, lie inside it, or, in the last case, miss it entirely,
  // where not one pixel may change.
  struct Case {
    LabelRECT rect;
    int flags;
  } cases[] = {
      {{-30, -5, 150, 60}, DT_SINGLELINE | DT_VCENTER | DT_CENTER},
      {{-30, -5, 150, 60}, DT_WORDBREAK},
      {{25, 15, 45, 35}, DT_SINGLELINE},
      {{90, 45, 300, 300}, DT_WORDBREAK | DT_CENTER},
  };
  for (const Case& k : cases) {
    Canvas c(100, 50, 9);
    GreyAndRedPalette(c.palette);
    LabelTargetSTRUCT t = c.Target(20, 10, 80, 40);
    DrawLabelOn(&t, 200, 128, 7, "WMW WMW WMWMWMWMWMWMWMW gjpq", &k.rect, k.flags, -1);
    int changed = 0;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        // The area that may change is the rectangle cut by the clip of 20 to 79 by 10 to 39; for
        // the last rectangle it is empty.
        bool inside = x >= std::max(20, k.rect.left) && x < std::min(80, k.rect.right) &&
                      y >= std::max(10, k.rect.top) && y < std::min(40, k.rect.bottom);
        if (inside) {
          changed += c.at(x, y) != 9;
        } else {
          ASSERT_EQ(c.at(x, y), 9) << x << "," << y << " flags " << k.flags;
        }
      }
    // Without this a label that drew nothing would pass; the rectangle outside the clip is exempt.
    if (k.rect.left < 80 && k.rect.top < 40) {
      EXPECT_GT(changed, 0) << k.flags;
    }
  }
}

// The seven fonts' advances of every character and the pixels of every glyph,
// each character measured and drawn alone, fonts and characters taken in the
// given orders.
struct FontSetPrint {
  std::vector<int> advances;
  std::vector<uint8_t> pixels;
};

FontSetPrint PrintFonts(bool reversed) {
  FontSetPrint p;
  // Indexed by font * 256 + character. The row for font 0 and the codes below 32 keep -1, in both
  // prints alike.
  p.advances.assign((LABEL_FONTS + 1) * 256, -1);
  Canvas c(48, 48, 255);
  GreyAndRedPalette(c.palette);
  LabelTargetSTRUCT t = c.Target();
  // This pass exists for the order in which glyphs are first wanted. Its drawings pile up on one
  // canvas and are discarded; only the advances are kept.
  for (int k = 1; k <= LABEL_FONTS; k++) {
    int i = reversed ? LABEL_FONTS + 1 - k : k;
    const CLabelFace* f = GetLabelFont(i);
    for (int n = 0; n < 224; n++) {
      int ch = reversed ? 255 - n : 32 + n;
      // Drawn first and measured after, or the other way round.
      if (reversed) f->DrawGlyph(static_cast<uint8_t>(ch), 8, 36, 128, t);
      p.advances[i * 256 + ch] = f->Advance(static_cast<uint8_t>(ch));
      if (!reversed) f->DrawGlyph(static_cast<uint8_t>(ch), 8, 36, 128, t);
    }
  }
  // The pixels, in one order for both.
  for (int i = 1; i <= LABEL_FONTS; i++)
    for (int ch = 32; ch < 256; ch++) {
      // Wiped before each glyph so that a print of 48 * 48 bytes holds one character and nothing
      // of its predecessor.
      std::fill(c.px.begin(), c.px.end(), 255);
      GetLabelFont(i)->DrawGlyph(static_cast<uint8_t>(ch), 8, 36, 128, t);
      p.pixels.insert(p.pixels.end(), c.px.begin(), c.px.end());
    }
  return p;
}

TEST_F(LabelRenderTest, GlyphsAreTheSameWhicheverOrderTheyAreFirstWantedIn) {
  // Font by font and character by character upwards, as when every advance
  // was read at a font's creation, against the other way round with each
  // glyph drawn before it is measured.
  FontSetPrint upwards = PrintFonts(false);
  // The fonts are made afresh, otherwise the second print would reuse glyphs already loaded by the
  // first.
  FreeLabelFonts();
  InitLabelFonts(nullptr);
  FontSetPrint downwards = PrintFonts(true);
  // Compared inside EXPECT_TRUE so that a failure does not print the vectors; the pixels alone are
  // 7 * 224 * 2304 bytes.
  EXPECT_TRUE(upwards.advances == downwards.advances);
  EXPECT_TRUE(upwards.pixels == downwards.pixels);
  int inked = 0;
  // Steps from glyph to glyph and counts those with at least one pixel of full ink, so two equal
  // but blank prints cannot pass.
  for (size_t at = 0; at < upwards.pixels.size(); at += 48 * 48)
    inked += std::count(upwards.pixels.begin() + static_cast<long>(at),
                        upwards.pixels.begin() + static_cast<long>(at) + 48 * 48, 128) > 0;
  EXPECT_GT(inked, 7 * 150);  // most characters have a glyph
  EXPECT_GT(upwards.advances[1 * 256 + 'W'], upwards.advances[1 * 256 + 'i']);
}

TEST_F(LabelRenderTest, PreparedSystemFontsAreTheFacesAndGlyphsOfFirstUse) {
  // Gathers names and sizes as strings, which stay valid when the fonts they describe are freed.
  auto metrics = [] {
    std::vector<std::string> m;
    for (int i = 1; i <= LABEL_FONTS; i++) {
      const CLabelFace* f = GetLabelFont(i);
      m.push_back(std::string(f->FaceName()) + " " + std::to_string(f->Ascent()) + " " +
                  std::to_string(f->Descent()) + " " + std::to_string(f->LineHeight()) + " " +
                  std::to_string(LabelFontHeight(i)));
    }
    m.push_back(label_fonts.MainFace());
    return m;
  };
  // Taken from the fonts of SetUp, made without preparation, and used as the reference for both
  // rounds.
  std::vector<std::string> first_metrics = metrics();
  FontSetPrint first = PrintFonts(false);
  for (bool finished : {false, true}) {
    FreeLabelFonts();
    GatedSource gated(SystemFontSource(), finished);
    PrepareAndWant(gated, finished, 7);
    EXPECT_EQ(metrics(), first_metrics) << finished;
    FontSetPrint prepared = PrintFonts(false);
    EXPECT_TRUE(prepared.advances == first.advances) << finished;
    EXPECT_TRUE(prepared.pixels == first.pixels) << finished;
  }
}

TEST_F(LabelRenderTest, TransparentKeepsTheBackgroundOpaquePaintsPaper) {
  // The expectation follows the LABEL_TRANSPARENT bit in the flags, so the test need not state
  // which of the two styles is transparent.
  for (int flags : {LABEL_KEY_TEXT, LABEL_BOX_TEXT}) {
    Canvas c(120, 60, 9);
    GreyAndRedPalette(c.palette);
    LabelTargetSTRUCT t = c.Target();
    LabelRECT r = {0, 0, 120, 60};
    DrawLabelOn(&t, 200, 128, 5, "Aa\x80", &r, flags, -1);
    int paper = 0, ink = 0;
    // Paper 200, ink 128 and background 9 are distinct, so each can be counted by its value;
    // smoothed edges may fall on other indexes and are left out.
    for (uint8_t v : c.px) paper += v == 200, ink += v == 128;
    EXPECT_GT(ink, 0) << flags;
    if (flags & LABEL_TRANSPARENT) {
      EXPECT_EQ(paper, 0);
    } else {
      EXPECT_GT(paper, 50);
    }
  }
}

}  // namespace
