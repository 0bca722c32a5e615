// The scan highlight: where its bars fall on every layout, that erasing and
// nested hides give back the very bytes under it, that bad arguments are
// reported without writing past the buffer, and that the tick thread's drawing
// and the GUI thread's redraws do not spoil each other.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "scan_fixture.h"
#include "screen/keydraw.h"

namespace {

using scantest::ScanTest;

std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer); }

// Every pixel a colour of its own place, never the highlight's red.
void FillPattern() {
  for (int y = 0; y < SCREEN_HEIGHT; y++)
    for (int x = 0; x < SCREEN_WIDTH; x++) {
      int v = (x * 7 + y * 13) & 0xFF;
      back_buffer[y][x] = static_cast<uint8_t>(v == COLOR_RED ? v + 1 : v);
    }
}

void UseLayout(int layout) {
  scan_layout = layout;
  GetOverlayRowsCols(layout, &num_rows, &num_cols);
}

bool Red(int x, int y) { return back_buffer[y][x] == COLOR_RED; }

class HighlightTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    UseLayout(1);
    FillPattern();
    pattern_ = Snapshot();
  }
  std::vector<uint8_t> pattern_;
};

TEST_F(HighlightTest, BarsLieOnTheFrameOfTheCellsOnEveryLayout) {
  struct Case {
    int layout, row, col, rows, cols;
    int left, top, right, bottom;  // the frame; the bottom bar reaches bottom + 1
  } cases[] = {
      {1, 1, 2, 1, 1, 176, 232, 266, 323},  // width + 2 on layout 1
      {1, 3, 0, 1, 9, 0, 414, 794, 505},    // a whole row
      {2, 1, 3, 1, 1, 594, 369, 792, 597},
      {3, 2, 4, 1, 1, 636, 439, 795, 588},
      {4, 0, 0, 2, 1, 0, 141, 396, 597},    // a whole column
      {5, 6, 11, 1, 1, 726, 531, 795, 599}, // width and height + 3 on layout 5
  };
  for (const Case& c : cases) {
    UseLayout(c.layout);
    DrawScanHighlight(c.row, c.col, c.rows, c.cols, 0);
    const int bottom_bar_end = std::min(c.bottom + 1, SCREEN_HEIGHT - 1);
    EXPECT_TRUE(Red(c.left, c.top) && Red(c.right, c.top)) << c.layout;
    EXPECT_TRUE(Red(c.left, bottom_bar_end) && Red(c.right, bottom_bar_end)) << c.layout;
    EXPECT_TRUE(Red(c.left + 7, c.top + 20) && !Red(c.left + 8, c.top + 20)) << c.layout;
    EXPECT_TRUE(Red(c.right - 8, c.top + 20) && !Red(c.right - 9, c.top + 20)) << c.layout;
    EXPECT_TRUE(Red(c.left + 20, c.top + 7) && !Red(c.left + 20, c.top + 8)) << c.layout;
    EXPECT_TRUE(Red(c.left + 20, c.bottom - 7) && !Red(c.left + 20, c.bottom - 8)) << c.layout;
    if (c.right + 1 < SCREEN_WIDTH) {
      EXPECT_FALSE(Red(c.right + 1, c.top)) << c.layout;
    }
    if (c.bottom + 2 < SCREEN_HEIGHT) {
      EXPECT_FALSE(Red(c.left, c.bottom + 2)) << c.layout;
    }
    EraseScanHighlight();
    EXPECT_EQ(Snapshot(), pattern_) << "erasing layout " << c.layout << " restores every byte";
  }
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(HighlightTest, TheMessageWindowFrameIgnoresTheOtherNumbers) {
  for (ScanFrameSTRUCT f : {ScanFrameSTRUCT{5, 3, 1, 1, 0}, ScanFrameSTRUCT{0, 9, 1, 1, 0}, ScanFrameSTRUCT{5, 7, 2, 4, 0}}) {
    DrawScanHighlight(f.row_start, f.col_start, f.to_row, f.to_col, 0);
    EXPECT_TRUE(Red(0, 0) && Red(794, 0) && Red(0, 66) && Red(794, 66));
    EXPECT_FALSE(Red(795, 0));
    EXPECT_FALSE(Red(10, 67));
    EXPECT_FALSE(Red(400, 30));
    EraseScanHighlight();
    EXPECT_EQ(Snapshot(), pattern_);
  }
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(HighlightTest, NestedHidesGiveBackTheSameBytesAndDrawTheLastFrameOnce) {
  DrawScanHighlight(1, 0, 1, 9, 0);
  std::vector<uint8_t> with_row1 = Snapshot();
  // Hidden twice and shown again: nothing else changed, not a byte differs.
  HideScanHighlight();
  EXPECT_EQ(Snapshot(), pattern_);
  HideScanHighlight();
  RestoreScanHighlight();
  EXPECT_EQ(Snapshot(), pattern_) << "the inner restore draws nothing";
  RestoreScanHighlight();
  EXPECT_EQ(Snapshot(), with_row1);
  // A frame drawn while hidden replaces the one to put back.
  HideScanHighlight();
  HideScanHighlight();
  DrawScanHighlight(3, 2, 1, 1, 0);
  EXPECT_EQ(Snapshot(), pattern_);
  ScanFrameSTRUCT f = CurrentScanFrame();
  EXPECT_EQ(f.row_start * 100 + f.col_start, 302);
  RestoreScanHighlight();
  RestoreScanHighlight();
  EraseScanHighlight();
  EXPECT_EQ(Snapshot(), pattern_);
  DrawScanHighlight(3, 2, 1, 1, 0);
  std::vector<uint8_t> with_key = Snapshot();
  EraseScanHighlight();
  HideScanHighlight();
  HideScanHighlight();
  DrawScanHighlight(3, 2, 1, 1, 0);
  RestoreScanHighlight();
  RestoreScanHighlight();
  EXPECT_EQ(Snapshot(), with_key);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(HighlightTest, ARestoreWithoutAHideIsReportedAndChangesNothing) {
  DrawScanHighlight(2, 0, 1, 9, 0);
  std::vector<uint8_t> shown = Snapshot();
  RestoreScanHighlight();
  EXPECT_TRUE(spy_.Saw("led_state_saved > 0"));
  EXPECT_EQ(led_state_saved, 0);
  EXPECT_EQ(Snapshot(), shown) << "the frame is not drawn over itself";
  // The pairing still works afterwards.
  HideScanHighlight();
  EXPECT_EQ(Snapshot(), pattern_);
  RestoreScanHighlight();
  EXPECT_EQ(Snapshot(), shown);
}

TEST_F(HighlightTest, ArgumentsOutsideTheScreenAreReportedAndClipped) {
  struct Case {
    ScanFrameSTRUCT frame;
    const char* report;
  } cases[] = {
      {{560, 760, 60, 60, 1}, "(top_left_x + xwidth) < SCREEN_WIDTH"},
      {{560, 760, 60, 60, 1}, "(top_left_y + yheight) < SCREEN_HEIGHT"},
      {{-20, -30, 50, 60, 1}, "row_start >= 0"},
      {{-20, -30, 50, 60, 1}, "top_left_x >= 0"},
      {{4, 8, 2, 2, 0}, "to_row + row_start <= num_rows"},
      {{4, 8, 2, 2, 0}, "to_col + col_start <= num_cols"},
      {{1 << 30, 1 << 30, 1 << 30, 1 << 30, 0}, "(top_left_x + xwidth) < SCREEN_WIDTH"},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1}, "col_start >= 0"},
      {{-700, 0, 800, 300, 1}, "top_left_y >= 0"},
  };
  for (const Case& c : cases) {
    spy_.Clear();
    DrawScanHighlight(c.frame.row_start, c.frame.col_start, c.frame.to_row, c.frame.to_col, c.frame.pixel_mode);
    EXPECT_TRUE(spy_.Saw(c.report)) << c.report;
    EraseScanHighlight();
    EXPECT_EQ(Snapshot(), pattern_) << c.report;
  }
  // What is on the screen is still drawn.
  DrawScanHighlight(560, 760, 60, 60, 1);
  EXPECT_TRUE(Red(760, 560) && Red(799, 560) && Red(760, 599));
}

TEST_F(HighlightTest, WordAndQwertyFrames) {
  scantest::FakeStrip::words = 3;
  scantest::FakeStrip::more = 2;
  UseFakeStrip();
  struct Case {
    int slot;
    ScanFrameSTRUCT want;
  } cases[] = {
      {0, {84, 10, 40, 75, 1}},   // a word: 8 pixels either side
      {2, {84, 175, 40, 30, 1}},  // the more-words marker
      {5, {0, 0, 0, 0, 0}},       // an empty slot: no frame
  };
  for (const Case& c : cases) {
    DrawScanHighlight(1, 1, 1, 1, 0);
    DrawWordSlotHighlight(c.slot);
    ScanFrameSTRUCT f = CurrentScanFrame();
    EXPECT_EQ(std::memcmp(&f, &c.want, sizeof f), 0) << "slot " << c.slot << ": " << f.row_start << " "
                                                     << f.col_start << " " << f.to_row << " " << f.to_col;
  }
  EraseScanHighlight();
  EXPECT_EQ(Snapshot(), pattern_);
  DrawQwertyKeyHighlight(10);
  ScanFrameSTRUCT f = CurrentScanFrame();
  EXPECT_EQ(f.row_start, qwerty[10].y - 5);
  EXPECT_EQ(f.col_start, qwerty[10].x - 5);
  EXPECT_EQ(f.to_row * 1000 + f.to_col, 65074);
  EXPECT_TRUE(Red(qwerty[10].x - 5, qwerty[10].y - 5));
  EraseScanHighlight();
  DrawQwertyKeyHighlight(N_QWRTY_KEYS);
  EXPECT_TRUE(spy_.Saw("index >= 0 && index < N_QWRTY_KEYS"));
  EXPECT_EQ(Snapshot(), pattern_);
}

TEST_F(HighlightTest, TheTicksFramesAndTheGuisRedrawsDoNotSpoilEachOther) {
  // The tick thread moves the frame between two rows while the GUI thread
  // redraws keys under both, hiding the frame around each redraw. Afterwards,
  // with the frame erased, the screen is exactly the redraws over the pattern.
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    for (int i = 0; !stop.load(); i++) {
      {
        IoLock hold(io_lock);  // as the tick holds it around its callbacks
        DrawScanHighlight(1 + (i & 1), 0, 1, 9, 0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  std::vector<uint8_t> expected = pattern_;
  for (int i = 0; i < 400; i++) {
    int left = (i * 37) % 700, top = 200 + (i * 53) % 180, colour = 40 + i % 100;
    HideScanHighlight();
    FillScreenRect(left, top, left + 60, top + 40, colour);
    RestoreScanHighlight();
    for (int y = top; y <= top + 40; y++)
      std::memset(&expected[static_cast<size_t>(y) * SCREEN_WIDTH + left], colour, 61);
  }
  stop = true;
  tick.join();
  EraseScanHighlight();
  EXPECT_EQ(Snapshot(), expected);
}

}  // namespace
