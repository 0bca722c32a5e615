// The device screen: palette and key colours, rectangle ends, painting of what
// changed, the display lock, saved areas, the pressed-key effect, the cleared
// key area and the icon-selection strip.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "screen/screen.h"
#include "support/pictures.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/sequence.h"

namespace {

// A host that keeps the rectangles it was asked to show.
class RecordingHost : public plat::HeadlessHost {
 public:
  // Keeps the rectangle and ignores the pixels; x1 and y1 are one past the last column and row.
  void Present(const uint8_t*, const uint32_t*, int x0, int y0, int x1, int y1) override {
    shown.push_back({x0, y0, x1, y1});
  }
  std::vector<RECT> shown;
};

// Copies the screen row after row, so pixel x, y is found at y * SCREEN_WIDTH + x.
std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer); }

// Counts the pixels that differ now from a copy made by Snapshot. The copy must be of the full
// screen, as its size sets how far the loop reads.
int CountDiffering(const std::vector<uint8_t>& before) {
  int n = 0;
  for (size_t i = 0; i < before.size(); i++) n += (&back_buffer[0][0])[i] != before[i];
  return n;
}

// Gives nearly every pixel a neighbour of another colour, so a copy that is off by one is noticed.
// The same seed gives the same picture on every run.
void FillNoise(unsigned seed) {
  std::mt19937 rng(seed);
  for (auto& row : back_buffer)
    for (uint8_t& p : row) p = static_cast<uint8_t>(rng());
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHost(&host_);
    // Messages left by an earlier test are dropped, so a paint request found later belongs to the
    // test itself.
    plat::ClearMessages();
    InitDisplay();
    PaintScreen();  // forget what earlier drawing left to show
    host_.shown.clear();
    // Writes the buffer directly and not through a drawing call, so no change is left waiting to
    // be shown.
    std::memset(back_buffer, 7, sizeof back_buffer);
  }
  void TearDown() override {
    plat::ClearMessages();
    // The host is destroyed together with the fixture, so the platform must not keep its address.
    plat::SetHost(nullptr);
  }
  testenv::TempDataRoot root_;
  RecordingHost host_;
};

TEST(Palette, SpotValuesAndKeyColours) {
  struct Case {
    int index;
    uint32_t rgb;
  } cases[] = {
      {0, 0x000000},   {1, 0xFFFFCC},   {5, 0xFFFF00},   {29, 0xFF3300},  {36, 0xCCFFFF},  {214, 0x000033},
      {215, 0xEE0000}, {216, 0xDD0000}, {224, 0x110000}, {225, 0x00EE00}, {234, 0x001100}, {235, 0x0000EE},
      {244, 0x000011}, {245, 0xFFFFF0}, {246, 0xDDDDDD}, {250, 0x777777}, {254, 0x111111}, {255, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_palette[c.index], c.rgb) << "index " << c.index;
    // The colour reference has red in the low byte.
    uint32_t ref = (c.rgb >> 16) | (c.rgb & 0xFF00) | (c.rgb & 0xFF) << 16;
    // Index 29 is 0xFF3300, which turns into 0x0033FF: red and blue change places and green stays.
    EXPECT_EQ(PaletteColor(c.index), ref) << "index " << c.index;
  }
  struct Key {
    int colour, index;
  } keys[] = {{0, 255}, {1, 48}, {5, 215}, {25, 212}, {26, 48}, {31, 3}};
  // A key colour is a number from the key record, not a palette index. Two of them may share an
  // index, as 1 and 26 do with 48.
  for (const Key& k : keys) EXPECT_EQ(key_colors[k.colour], k.index) << "key colour " << k.colour;
}

TEST_F(ScreenTest, FillIsInclusiveAndInvertExclusive) {
  // The same corners 10, 10 and 12, 13 give 3 * 4 = 12 filled pixels but 2 * 3 = 6 inverted ones.
  // Reversed ends change nothing, and areas over an edge are clipped: -5 to 2 leaves 3 * 3 = 9.
  struct Case {
    bool fill;
    int left, top, right, bottom;
    int changed;
  } cases[] = {
      {true, 10, 10, 10, 10, 1},      {true, 10, 10, 12, 13, 12},      {true, 12, 10, 10, 10, 0},
      {true, -5, -5, 2, 2, 9},        {true, 798, 598, 900, 900, 4},   {false, 10, 10, 10, 10, 0},
      {false, 10, 10, 12, 13, 6},     {false, 12, 10, 10, 10, 0},      {false, 790, 590, 900, 900, 100},
  };
  for (const Case& c : cases) {
    std::memset(back_buffer, 7, sizeof back_buffer);
    auto before = Snapshot();
    // Colour 29 and the inverse of 7 both differ from the 7 underneath, so the count of changed
    // pixels is the area drawn.
    if (c.fill) FillScreenRect(c.left, c.top, c.right, c.bottom, 29);
    else InvertScreenRect(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(CountDiffering(before), c.changed)
        << (c.fill ? "fill " : "invert ") << c.left << "," << c.top << "-" << c.right << "," << c.bottom;
  }
  EXPECT_EQ(back_buffer[10][10], 7);
  FillScreenRect(10, 10, 10, 10, 29);
  EXPECT_EQ(back_buffer[10][10], 29);
  EXPECT_EQ(back_buffer[10][11], 7);
  EXPECT_EQ(back_buffer[11][10], 7);
  // Inverting twice gives the screen back.
  FillNoise(1);
  auto noise = Snapshot();
  InvertScreenRect(3, 4, 700, 500);
  // Inverting flips all eight bits of the palette index, which is why doing it twice gives the
  // picture back.
  EXPECT_EQ(back_buffer[4][3], noise[4 * SCREEN_WIDTH + 3] ^ 0xFF);
  InvertScreenRect(3, 4, 700, 500);
  EXPECT_EQ(CountDiffering(noise), 0);
}

TEST_F(ScreenTest, ShiftCopiesOverlappingAreasAndStaysOnTheScreen) {
  FillNoise(2);
  auto before = Snapshot();
  auto at = [&](int x, int y) { return before[y * SCREEN_WIDTH + x]; };
  // Source and target overlap, so copying in the wrong order would read pixels already
  // overwritten. The last source pixel 149, 139 must arrive at 153, 143.
  ShiftScreenRect(100, 100, 50, 40, 4, 4);
  EXPECT_EQ(back_buffer[104][104], at(100, 100));
  EXPECT_EQ(back_buffer[143][153], at(149, 139));
  EXPECT_EQ(back_buffer[100][100], at(100, 100));  // the uncovered band is left as it was
  // Moves the area back the other way, where the overlap calls for the opposite copying order.
  ShiftScreenRect(104, 104, 50, 40, -4, -4);
  EXPECT_EQ(back_buffer[100][100], at(100, 100));
  EXPECT_EQ(back_buffer[139][149], at(149, 139));
  // Parts that would leave the screen are dropped.
  ShiftScreenRect(790, 590, 20, 20, 5, 5);
  // The source starts at 790, 590 and moves by 5, so the screen's last pixel comes from 794, 594;
  // what would land further out is dropped.
  EXPECT_EQ(back_buffer[599][799], at(794, 594));
  ShiftScreenRect(0, 0, 10, 10, -5, -5);
  // Here the first five rows and columns would leave the screen, so pixel 5, 5 is the first one to
  // arrive.
  EXPECT_EQ(back_buffer[0][0], at(5, 5));
}

TEST_F(ScreenTest, PaintShowsWhatChangedAndNothingBeforeInitDisplay) {
  // Takes down the display that SetUp made, to get the state before InitDisplay.
  FreeDisplayObjects();
  FillScreenRect(10, 20, 29, 39, 5);
  PaintScreen();
  EXPECT_TRUE(host_.shown.empty());  // no display yet: the change waits
  InitDisplay();
  // The change asked for a paint through the window's queue.
  plat::Message m;
  bool asked = false;
  while (plat::TakeMessage(m, false)) asked |= m.msg == plat::MSG_PAINT;
  EXPECT_TRUE(asked);
  FillScreenRect(100, 100, 100, 100, 5);
  PaintScreen();
  // The waiting change and the new one lie far apart and are shown as two rectangles, in the order
  // they were made.
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_EQ(host_.shown[0].left, 10);
  EXPECT_EQ(host_.shown[0].top, 20);
  EXPECT_EQ(host_.shown[0].right, 30);  // exclusive ends
  EXPECT_EQ(host_.shown[0].bottom, 40);
  EXPECT_EQ(host_.shown[1].right, 101);
  host_.shown.clear();
  PaintScreen();
  EXPECT_TRUE(host_.shown.empty());  // shown once
  // Many small changes are shown as fewer rectangles that still cover them all.
  for (int i = 0; i < 40; i++) FillScreenRect(i * 19, i * 14, i * 19 + 3, i * 14 + 3, 5);
  PaintScreen();
  EXPECT_LE(host_.shown.size(), 16u);
  for (int i = 0; i < 40; i++) {
    bool covered = false;
    // A change counts as covered when a single rectangle holds its whole square; the ends are
    // exclusive, hence the + 4.
    for (const RECT& r : host_.shown)
      covered |= r.left <= i * 19 && r.top <= i * 14 && r.right >= i * 19 + 4 && r.bottom >= i * 14 + 4;
    EXPECT_TRUE(covered) << "change " << i;
  }
}

TEST_F(ScreenTest, BitmapBytesRoundsRowsAndReportsOversizedAreas) {
  testenv::ErrorSpy spy;
  EXPECT_EQ(BitmapBytes(340, 150), 150 * 340 + 7);
  // Rows are rounded up to a multiple of four bytes: 5 columns take 8, while 340 stay 340. Seven
  // more bytes are added once for the whole bitmap.
  EXPECT_EQ(BitmapBytes(5, 3), 3 * 8 + 7);
  EXPECT_EQ(BitmapBytes(800, 600), 600 * 800 + 7);
  EXPECT_TRUE(spy.reports().empty());
  // One column more than the screen has. The full 800 by 600 above passes without a report, so the
  // limit itself is allowed.
  BitmapBytes(801, 1);
  EXPECT_TRUE(spy.Saw("cols <= SCREEN_WIDTH"));
  BitmapBytes(1, 601);
  EXPECT_TRUE(spy.Saw("rows <= SCREEN_HEIGHT"));
}

// ---------------------------------------------------------------------------
// The display lock.

TEST_F(ScreenTest, SecondLockOnOneThreadIsReportedAndDrawingGoesOn) {
  testenv::ErrorSpy spy;
  {
    CDisplayLock outer;
    FillScreenRect(1, 1, 1, 1, 29);  // a primitive locks again inside
    EXPECT_EQ(spy.reports().size(), 1u);
    EXPECT_TRUE(spy.Saw("idThread != s_idThread"));
    // The second lock is reported but not refused, so the fill still takes place.
    EXPECT_EQ(back_buffer[1][1], 29);
    // The inner hold released nothing: the thread still owns the lock.
    { CDisplayLock inner; }
    EXPECT_EQ(spy.reports().size(), 2u);
  }
  // Free again for another thread.
  std::thread other([] { FillScreenRect(2, 2, 2, 2, 5); });
  // If the outer lock had not been given back at the end of its scope, the other thread would wait
  // for it and this join would not return.
  other.join();
  EXPECT_EQ(back_buffer[2][2], 5);
  EXPECT_EQ(spy.reports().size(), 2u);
}

std::atomic<int> drawn_during_report{0};
// Serves as the error sink and waits until another thread has drawn. If the reporting thread still
// held the display lock, that thread could not draw and the join would never end.
void DrawFromAnotherThread(const char*, const char*, int) {
  std::thread t([] {
    FillScreenRect(3, 3, 3, 3, 5);
    drawn_during_report++;
  });
  t.join();
}

TEST_F(ScreenTest, TheReportOfASecondLockIsMadeWithTheLockFree) {
  // The error box draws and waits for keys while the tick thread draws too.
  program_error_sink = DrawFromAnotherThread;
  {
    CDisplayLock outer;
    CDisplayLock inner;
    // The draw was already finished when the constructor of the inner lock returned, so the report
    // was made inside it.
    EXPECT_EQ(drawn_during_report.load(), 1);
  }
  // The sink is global, so it is taken out again before other tests report through it.
  program_error_sink = nullptr;
  EXPECT_EQ(back_buffer[3][3], 5);
}

// ---------------------------------------------------------------------------
// Saved areas.

TEST_F(ScreenTest, SavedAreaRestoresItsCopyAnyNumberOfTimes) {
  CSavedArea never;
  auto before = Snapshot();
  // An area that was never saved has no copy, and restoring it must leave the screen alone.
  never.Restore(10, 10);
  EXPECT_EQ(CountDiffering(before), 0);

  FillNoise(3);
  auto noise = Snapshot();
  CSavedArea area;
  area.Save(230, 200, 340, 150);
  EXPECT_EQ(area.m_iWidth, 340);
  EXPECT_EQ(area.m_iHeight, 150);
  for (int pass = 0; pass < 2; pass++) {
    // Overwrites exactly the saved area: the fill includes its ends, so they are 230 + 340 - 1 =
    // 569 and 200 + 150 - 1 = 349.
    FillScreenRect(230, 200, 569, 349, 29);
    area.Restore(230, 200);
    EXPECT_EQ(CountDiffering(noise), 0) << "pass " << pass;
  }
  // Elsewhere, and with the lock held by the caller.
  {
    CDisplayLock lock;
    // The caller's lock is handed over so that Restore does not take a second one on the same
    // thread, which would be reported.
    area.Restore(0, 0, &lock);
  }
  EXPECT_EQ(back_buffer[0][0], noise[200 * SCREEN_WIDTH + 230]);
  EXPECT_EQ(back_buffer[149][339], noise[349 * SCREEN_WIDTH + 569]);
  // Saving again replaces the copy.
  area.Save(0, 0, 2, 2);
  EXPECT_EQ(area.m_iWidth, 2);
  area.Free();
  EXPECT_EQ(area.m_pCopy, nullptr);
}

TEST_F(ScreenTest, SavedAreaOffTheScreenKeepsOnlyWhatIsOnIt) {
  FillNoise(4);
  auto noise = Snapshot();
  CSavedArea area;
  // Of the 40 by 30 pixels asked for, 20 columns and 10 rows are on the screen.
  area.Save(780, 590, 40, 30);
  FillScreenRect(0, 0, 799, 599, 29);
  area.Restore(780, 590);
  EXPECT_EQ(back_buffer[599][799], noise[599 * SCREEN_WIDTH + 799]);
  // Row 589 is just above the saved area and must keep the fill colour.
  EXPECT_EQ(back_buffer[589][799], 29);
  // Restored partly off the other edge: only the part on the screen is written.
  area.Restore(-10, -5);
  // With the copy placed at -10, -5, screen pixel 0, 0 shows pixel 10, 5 of the copy, which was
  // taken from 790, 595.
  EXPECT_EQ(back_buffer[0][0], noise[595 * SCREEN_WIDTH + 790]);
}

// ---------------------------------------------------------------------------
// The pressed-key effect.

class PressTest : public ScreenTest {
 protected:
  // The base set-up runs first because it creates the display; after it, mode, layout and menu
  // flags are put in a known state, and code -1 means no key.
  void SetUp() override {
    ScreenTest::SetUp();
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    menu_running = 0;
    modal_panel = 0;
    pkey3d = {0, 0, 0, -1, 0};
  }
};

// The cases cover the message window and several key types. PressKey3d moves the image by 4, 4
// over its surroundings, so the release has to bring back the key and the pixels next to it.
TEST_F(PressTest, PressThenReleaseGivesTheScreenBackByteForByte) {
  struct Case {
    int x, y, type, code;
    int band;  // colour of the uncovered band while pressed
  } cases[] = {
      {5, 5, 0, KEY_DISPLAY, 255},  // the message window
      {5, 146, 1, 0x00, 5},         // layout 1, row 0: the activity band
      {181, 328, 1, 0x22, 246},     // layout 1, row 2
      {731, 536, 5, 0x6B, 246},     // layout 5, the last key
      {401, 374, 4, 0x11, 246},     // layout 4, bottom right
      {93, 237, 0, 0x11, 246},      // a menu key
  };
  for (const Case& c : cases) {
    FillNoise(c.x + c.y);
    auto before = Snapshot();
    pkey3d = {c.x, c.y, c.type, c.code, 0};
    PressKey3d();
    EXPECT_EQ(pkey3d.active, 1);
    int kx = c.x, ky = c.y;
    // For a key, the image starts at the offset that key_geom gives for its type. The message
    // window is used at its own coordinates.
    if (c.code != KEY_DISPLAY) kx += key_geom[c.type].x, ky += key_geom[c.type].y;
    EXPECT_EQ(back_buffer[ky][kx], c.band) << "key " << c.code;
    // The uncovered band is four pixels wide, so offset 3 is its last pixel and offset 4 the first
    // of the moved image.
    EXPECT_EQ(back_buffer[ky + 3][kx + 3], c.band);
    EXPECT_EQ(back_buffer[ky + 4][kx + 4], before[ky * SCREEN_WIDTH + kx]) << "the image moved by 4, 4";
    ReleaseKey3d();
    EXPECT_EQ(pkey3d.active, 0);
    EXPECT_EQ(CountDiffering(before), 0) << "key " << c.code;
  }
}

TEST_F(PressTest, BandIsYellowOnlyOnTheActivityBandOrUnderAModalPanel) {
  // Yellow needs COMM_MODE, layout 1 or 5 and no running menu. The last row has none of these but
  // has a modal panel, which gives yellow by itself.
  struct Case {
    int mode, layout, menu, modal, band;
  } cases[] = {
      {COMM_MODE, 1, 0, 0, 5}, {COMM_MODE, 5, 0, 0, 5},   {COMM_MODE, 2, 0, 0, 246}, {PAGE_MODE, 1, 0, 0, 246},
      {COMM_MODE, 1, 1, 0, 246}, {PAGE_MODE, 3, 1, 1, 5},
  };
  for (const Case& c : cases) {
    status.set_sp_com(c.mode);
    status.set_locations(c.layout);
    menu_running = c.menu;
    modal_panel = c.modal;
    pkey3d = {5, 146, 1, 0, 0};
    PressKey3d();
    EXPECT_EQ(back_buffer[146][5], c.band) << "mode " << c.mode << " layout " << c.layout;
    // The key is released before the next case replaces pkey3d, so each press starts from an
    // inactive key.
    ReleaseKey3d();
  }
}

TEST_F(PressTest, ReleaseWithoutPressChangesNothing) {
  FillNoise(5);
  auto before = Snapshot();
  // The key is described but its active flag is 0, and that flag is what a release has to go by.
  pkey3d = {5, 146, 1, 0, 0};
  ReleaseKey3d();
  EXPECT_EQ(CountDiffering(before), 0);
}

// ---------------------------------------------------------------------------
// The key area.

TEST_F(ScreenTest, ClearDeviceScreenPaintsTheActivityBandByModeAndLayout) {
  struct Case {
    int mode, layout;
    int band;         // colour at y 200
    int at_237;       // colour at y 237, yellow only on layout 1
  } cases[] = {
      {COMM_MODE, 1, 5, 5},     {SPELL_MODE, 1, 5, 5},    {PAGE_MODE, 1, 246, 246},
      {COMM_MODE, 5, 5, 246},   {COMM_MODE, 2, 246, 246}, {PAGE_MODE, 5, 246, 246},
  };
  for (const Case& c : cases) {
    status.set_sp_com(c.mode);
    status.set_locations(c.layout);
    // Restores the marker colour, so the check of row 138 shows that this call left the top alone.
    std::memset(back_buffer, 7, sizeof back_buffer);
    ClearDeviceScreen(0);
    EXPECT_EQ(back_buffer[138][400], 7) << "without full the top stays";
    // The key area starts at row 139. On layout 1 the yellow reaches row 237; on layout 5 it
    // covers row 200 but ends before 237.
    EXPECT_EQ(back_buffer[139][0], c.band);
    EXPECT_EQ(back_buffer[200][799], c.band) << "mode " << c.mode << " layout " << c.layout;
    EXPECT_EQ(back_buffer[237][400], c.at_237);
    EXPECT_EQ(back_buffer[238][400], 246);
    EXPECT_EQ(back_buffer[599][799], 246);
  }
  // With full set, rows 0 to 138 are cleared as well, to white.
  ClearDeviceScreen(1);
  EXPECT_EQ(back_buffer[0][0], 255);
  EXPECT_EQ(back_buffer[138][799], 255);
}

// ---------------------------------------------------------------------------
// The icon-selection strip. Icons with a picture fill their cell in the key
// colour first, so the cells show which icons were drawn.

class StripTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    InitDatabase(1);
    // Embellished icons and names are switched off, so nothing but the picture and its key colour
    // appears in a cell.
    status.set_embellished_icons(0);
    status.set_show_icon_names(0);
    for (int i = 0; i < 8; i++) {
      std::snprintf(icontab[i].name, sizeof icontab[i].name, "ICON%d", i);
      std::snprintf(icontab[i].picture, sizeof icontab[i].picture, "PIC%d", i);
      // Icon i sits on key i, whose colour is i + 1. The different colours let a test tell which
      // icon is in a cell.
      icontab[i].location = static_cast<uint8_t>(i);
      keytab[i].color = static_cast<uint8_t>(i + 1);
    }
    // White pictures: the key colour shows through them.
    for (std::string name : {"PIC0", "PIC1", "PIC2", "PIC3", "PIC4", "PIC5", "PIC6", "PIC7", "SEQPIC"}) {
      // The name comes with backslashes, which are turned into slashes for the path under the
      // test's data folder.
      std::string path = IconPictureFile(name.c_str(), 0);
      for (char& ch : path)
        if (ch == '\\') ch = '/';
      root_.Write(path, testenv::PictureFile(PICTURE_W, PICTURE_H, testenv::Uniform(PICTURE_W, PICTURE_H, 255)));
    }
    uint8_t none[1] = {0};
    // Draws an empty strip with redrawAll set, so all cells are blank and nothing remembered from
    // an earlier test can suppress a drawing.
    DrawSelectionStrip(none, 0, 1);
  }
  // Reads one pixel inside cell i. Cells start at x 9 and are 74 apart, so cell 1 is read at 9 +
  // 74 + 30 = 113.
  static int Cell(int i) { return back_buffer[100][9 + 74 * i + 30]; }
};

TEST_F(StripTest, AtMostFiveIconsAndAnIconOf128OrMoreEndsTheStrip) {
  const uint8_t six[6] = {0, 1, 2, 3, 4, 5};
  DrawSelectionStrip(six, 6, 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(Cell(i), key_colors[i + 1]) << "cell " << i;
  // Column 9 + 74 * 5 = 379 is where a sixth cell would begin.
  EXPECT_EQ(back_buffer[100][9 + 74 * 5], 7) << "nothing past the fifth cell";

  const uint8_t cut[4] = {0, 1, 128, 3};
  DrawSelectionStrip(cut, 4, 0);
  EXPECT_EQ(Cell(0), key_colors[1]);
  EXPECT_EQ(Cell(1), key_colors[2]);
  // Icon 3 stands after the 128 and is not drawn either. Cells 2 to 4 held icons from the first
  // call, so they have to be cleared.
  for (int i = 2; i < 5; i++) EXPECT_EQ(Cell(i), 255) << "cell " << i << " emptied";
}

TEST_F(StripTest, OnlyChangedCellsAreDrawnAgainUnlessTheRecordHasAPicture) {
  const uint8_t two[2] = {0, 1};
  DrawSelectionStrip(two, 2, 0);
  // Paints over the five cells behind the strip's back. A cell that is drawn again loses the 7,
  // and one taken as unchanged keeps it.
  FillScreenRect(9, 73, 378, 134, 7);
  DrawSelectionStrip(two, 2, 0);
  EXPECT_EQ(Cell(0), 7);
  EXPECT_EQ(Cell(1), 7);
  const uint8_t other[2] = {0, 2};
  DrawSelectionStrip(other, 2, 0);
  EXPECT_EQ(Cell(0), 7);
  EXPECT_EQ(Cell(1), key_colors[3]);
  // A stored sequence with a picture is drawn every time, in its own colour.
  ASSERT_EQ(StoreMessage(PCT_AREA, other, 2, "hi", 2, "SEQPIC", "", 0, 12, nullptr, 0), DB_OK);
  FillScreenRect(9, 73, 378, 134, 7);
  DrawSelectionStrip(other, 2, 0);
  // The stored picture is drawn in the cell of the last icon; cell 0 has not changed and is left
  // alone.
  EXPECT_EQ(Cell(0), 7);
  EXPECT_EQ(Cell(1), key_colors[12]);
  // With redrawAll every cell is drawn.
  DrawSelectionStrip(other, 2, 1);
  EXPECT_EQ(Cell(0), key_colors[1]);
}

TEST_F(StripTest, ColourAboveThirtyIsThirtyOneAndTextIconsFillTheirCell) {
  keytab[0].color = 40;
  keytab[1].color = 0;
  // The three colours test three rules: 40 is above the limit and becomes 31, 0 must still fill a
  // text cell, and 28 has the picture drawn without the key colour showing through.
  keytab[2].color = 28;
  std::snprintf(icontab[0].picture, sizeof icontab[0].picture, "TEXTICON");
  std::snprintf(icontab[1].picture, sizeof icontab[1].picture, "TEXTICON");
  const uint8_t three[3] = {0, 1, 2};
  DrawSelectionStrip(three, 3, 1);
  EXPECT_EQ(Cell(0), key_colors[31]);
  EXPECT_EQ(Cell(1), key_colors[0]);  // a text cell is filled even in colour 0
  EXPECT_EQ(Cell(2), 255) << "above colour 25 a picture is drawn whole, white included";
}

TEST_F(StripTest, NothingWhileTheSequenceEngineLooksAhead) {
  // A global flag, put back before the check so that later tests draw normally.
  seq_peeking = 1;
  const uint8_t one[1] = {0};
  DrawSelectionStrip(one, 1, 1);
  seq_peeking = 0;
  // Even with redrawAll set the cell keeps the white left by the empty strip in SetUp.
  EXPECT_EQ(Cell(0), 255);
}

}  // namespace
