// The head pointer: the serial decoders and the tracker's scaling, the
// filters, the hit test's bands, the pointer button, dwell selection on a
// hand-driven tick (timing, key repeat, the idle erase), the gesture monitor,
// and a serial mouse on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "access/pointer.h"
#include "comm/comm.h"
#include "platform/serial.h"
#include "support/keyqueue.h"
#include "support/pty.h"
#include "tests/access/scan_fixture.h"

namespace {

using scantest::ScanTest;

using testenv::TakeKeys;

TEST(MouseDecoder, PacketsCorruptPacketsAndResync) {
  struct Case {
    const char* what;
    std::vector<int> bytes;
    std::vector<std::vector<int>> samples;  // dx, dy, button
  };
  const Case cases[] = {
      {"right and down", {0x40, 0x05, 0x03}, {{5, 3, 0}}},
      {"left button, negative moves", {0x60 | 0x0F, 0x3F, 0x3E}, {{-1, -2, 1}}},
      {"a start byte in place of byte 2 starts again", {0x40, 0x41, 0x02, 0x03}, {{66, 3, 0}}},
      {"a start byte in place of byte 3 drops it too", {0x40, 0x01, 0x40, 0x07, 0x08}, {{7, 8, 0}}},
      {"bytes before a start byte are passed over", {0x05, 0x06, 0x40, 0x01, 0x01}, {{1, 1, 0}}},
      {"the eighth bit is not data", {0xC0, 0x81, 0x82}, {{1, 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMouseDecoder d;
    std::vector<std::vector<int>> got;
    for (int b : c.bytes) {
      int dx, dy, button;
      if (d.Feed(static_cast<uint8_t>(b), &dx, &dy, &button)) got.push_back({dx, dy, button});
    }
    EXPECT_EQ(got, c.samples);
  }
}

TEST(TrackerDecoder, FiveBytePacketsAndBytesAfterTheFifthIgnored) {
  CTrackerDecoder d;
  // X = 0x1ABCD (17 bits), Y = 0xB123.
  int X = 0x1ABCD, Y = 0xB123;
  std::vector<int> bytes = {0x80 | ((Y >> 13) & 7) << 4 | ((X >> 13) & 0xF),
                            (X >> 6) & 0x7F,
                            X & 0x3F,
                            (Y >> 6) & 0x7F,
                            Y & 0x3F,
                            0x11,
                            0x22};
  std::vector<std::pair<int, int>> got;
  for (int b : bytes) {
    int x, y;
    if (d.Feed(static_cast<uint8_t>(b), &x, &y)) got.emplace_back(x, y);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{X, Y}}));
  // A new start byte in the middle restarts.
  got.clear();
  for (int b : {0x80, 0x01, 0x80, 0, 1, 0, 2}) {
    int x, y;
    if (d.Feed(static_cast<uint8_t>(b), &x, &y)) got.emplace_back(x, y);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST(TrackerScale, ClampsMoveTheDriftOffsets) {
  status = StatusSTRUCT{};
  status.set_h_adjust(2);  // divisor 15
  status.set_v_adjust(2);
  CTrackerScale s;
  int x, y;
  s.Map(32768, 27136, &x, &y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 300);
  // y would be 720: 700, and the offset takes 20 off.
  s.Map(32768, 27136 + 420 * 15, &x, &y);
  EXPECT_EQ(y, 700);
  EXPECT_EQ(s.offset_y, -20);
  s.Map(32768, 27136, &x, &y);
  EXPECT_EQ(y, 280);
  // Out-of-range adjust settings are held at 2..10.
  status.set_h_adjust(31);
  s = CTrackerScale{};
  s.Map(32768 - 250, 27136, &x, &y);
  EXPECT_EQ(x, 500);  // divisor 2.5
}

class Pointer : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    status.set_highlight_keys(1);
    status.set_hp_accept_time(5);  // 50 hundredths
    status.set_auto_repeat(0);
    scantest::Settings s;
    s.technique = TECH_HEADPNTG;
    StartPointer();
    Use(s);
    choice_strip_shown = 0;
  }
  void TearDown() override {
    StopDwellTimer();
    ScanTest::TearDown();
  }
  // The mouse at a screen point.
  void At(int x, int y) { OnMouseMovePointer(x - 1, y - 1); }
  void Ticks(int n) {
    for (int i = 0; i < n; i++) TimerInterrupt();
  }
  // Ticks until a key arrives; -1 none within limit.
  int TicksToSelect(int limit) {
    for (int t = 1; t <= limit; t++) {
      TimerInterrupt();
      if (KeysWaiting()) return t;
    }
    return -1;
  }
};

TEST_F(Pointer, TheHitTestBands) {
  struct Case {
    int x, y, key;
  };
  const Case cases[] = {
      {100, 30, KEY_DISPLAY}, {100, 60, KEY_DISPLAY}, {100, 61, -1},   {4, 30, -1},
      {100, 580, -1},         {780, 300, -1},         {10, 150, 0x00}, {10, 579, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    KeyCellSTRUCT cell;
    int key = PointerKeyAt(c.x, c.y, &cell);
    if (c.key == 0x00)
      EXPECT_GE(key, 0);
    else
      EXPECT_EQ(key, c.key);
  }
  choice_strip_shown = 1;
  KeyCellSTRUCT cell;
  EXPECT_EQ(PointerKeyAt(534, 70, &cell), KEY_STRIP_FIRST);
  EXPECT_EQ(PointerKeyAt(533 + 88 * 2, 138, &cell), KEY_STRIP_FIRST + 2);
  EXPECT_EQ(PointerKeyAt(534, 139, &cell), -1);
  choice_strip_shown = 0;
}

TEST_F(Pointer, TheFrameFollowsTheHoveredKeyAndLeavingErasesIt) {
  KeyCellSTRUCT cell;
  int key = PointerKeyAt(200, 300, &cell);
  ASSERT_GE(key, 0);
  At(200, 300);
  EXPECT_EQ(PointerHoveredKey(nullptr), key);
  ScanFrameSTRUCT f = CurrentScanFrame();
  EXPECT_TRUE(f.pixel_mode);
  EXPECT_LE(f.col_start, 200);
  EXPECT_GE(f.col_start + f.to_col, 200);
  At(100, 30);
  EXPECT_EQ(PointerHoveredKey(nullptr), KEY_DISPLAY);
  OnMouseLeavePointer();
  EXPECT_EQ(PointerHoveredKey(nullptr), -1);
  f = CurrentScanFrame();
  EXPECT_EQ(f.to_row, 0);
  EXPECT_EQ(f.to_col, 0);
}

TEST_F(Pointer, DwellSelectsAfterTheAcceptanceTimeAndARestTooShortDoesNot) {
  At(200, 300);
  int key = PointerHoveredKey(nullptr);
  // The counter climbs 8 on the first tick and 7 on each after: above 50 on the 8th.
  EXPECT_EQ(TicksToSelect(20), 8);
  EXPECT_EQ(TakeKeys(), (std::vector<int>{key, key | KEY_RELEASE}));
  // Resting on it further selects nothing more.
  EXPECT_EQ(TicksToSelect(20), -1);
  // Leave before the time: nothing; the counter falls away.
  At(500, 300);
  Ticks(5);
  At(200, 300);
  At(500, 300);
  EXPECT_LT(DwellCounter(key), 8);
  EXPECT_TRUE(TakeKeys().empty());
  // A stored acceptance index past the table takes its last entry (500).
  status.set_hp_accept_time(31);
  At(200, 300);
  EXPECT_EQ(TicksToSelect(100), 72);
}

TEST_F(Pointer, WithKeyRepeatTheKeyStaysPressedUntilThePointerLeaves) {
  status.set_auto_repeat(1);
  At(200, 300);
  int key = PointerHoveredKey(nullptr);
  ASSERT_EQ(TicksToSelect(20), 8);
  EXPECT_EQ(TakeKeys(), std::vector<int>{key});
  Ticks(3);
  std::vector<int> held = TakeKeys();
  for (int k : held) EXPECT_EQ(k & KEY_RELEASE, 0);
  At(500, 300);
  Ticks(1);
  std::vector<int> after = TakeKeys();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), key | KEY_RELEASE);
}

TEST_F(Pointer, ManualSelectionLeavesDwellToTheSwitch) {
  scantest::Settings s;
  s.technique = TECH_HEADPNTG;
  s.manual = 1;
  Use(s);
  At(200, 300);
  EXPECT_EQ(TicksToSelect(30), -1);
}

TEST_F(Pointer, TheButtonPressesOnItsFirstSampleAndReleasesOnTheNext) {
  DrainSwitchQueue();
  PointerSampleFromMouse(0, 0, 1);
  EXPECT_EQ(GetSwitchEvent(), 4);
  PointerSampleFromMouse(0, 0, 1);
  EXPECT_EQ(GetSwitchEvent(), 4 | SWITCH_RELEASE);
  PointerSampleFromMouse(0, 0, 1);
  EXPECT_EQ(GetSwitchEvent(), -1);  // still held: no new press
  PointerSampleFromMouse(0, 0, 0);
  PointerSampleFromMouse(0, 0, 1);
  EXPECT_EQ(GetSwitchEvent(), 4);
}

TEST_F(Pointer, UnderAnotherTechniqueAPointerPortGivesOnlyItsButton) {
  scantest::Settings s;  // one-switch scanning
  Use(s);
  DrainSwitchQueue();
  PointerSampleFromMouse(-250, -250, 0);  // to the message window
  EXPECT_EQ(PointerHoveredKey(nullptr), -1);
  EXPECT_EQ(CurrentScanFrame().to_col, 0);
  PointerSampleFromMouse(0, 0, 1);
  EXPECT_EQ(GetSwitchEvent(), 4);
}

TEST_F(Pointer, ASerialPointerThatStopsHasItsFrameErasedAfter30TicksTheMouseNever) {
  At(200, 300);
  Ticks(40);
  TakeKeys();
  EXPECT_NE(CurrentScanFrame().to_col, 0);  // the mouse never goes idle
  StartDwellTimer();
  status.set_hp_accept_time(21);      // long: no selection meanwhile
  PointerSampleFromMouse(-30, 0, 0);  // the relative pointer moves off the key
  PointerSampleFromMouse(0, 0, 0);
  ASSERT_GE(PointerHoveredKey(nullptr), 0);
  Ticks(29);
  EXPECT_NE(CurrentScanFrame().to_col, 0);
  Ticks(1);
  EXPECT_EQ(CurrentScanFrame().to_col, 0);
}

TEST_F(Pointer, RelativeMovesAccelerateAndStopAtTheirClamps) {
  status.set_h_adjust(10);  // 5.0
  status.set_v_adjust(2);   // 1.0
  StartPointer();
  PointerSampleFromMouse(100, -100, 0);
  PointerSampleFromMouse(100, -100, 0);
  PointerSampleFromMouse(0, 10, 0);
  // x: 400 + 500 -> 900, then 950; y: 300 - 100 -> 200 -> 100 -> 110.
  KeyCellSTRUCT cell;
  EXPECT_EQ(PointerHoveredKey(&cell), -1);  // beyond x 780
  PointerSampleFromMouse(-120, 0, 0);       // 950 - 600 = 350, y 110: the top band
  EXPECT_EQ(PointerHoveredKey(nullptr), -1);
  PointerSampleFromMouse(0, -70, 0);  // y 40: the message window
  EXPECT_EQ(PointerHoveredKey(nullptr), KEY_DISPLAY);
}

TEST_F(Pointer, TheAveragingFilterHoldsSmallJitterStill) {
  status.set_h_adjust(2);
  status.set_v_adjust(2);
  status.set_averaging(4);  // windows 8 wide
  StartPointer();
  CTrackerScale scale;
  std::vector<int> seen;
  // Raw values around one point, within 4 * h of their mean.
  for (int dx : {0, 3, -2, 4, -3, 2, 0}) {
    TrackerSample(scale, 32768 - dx * 15, 27136 + 150 * 15);
    seen.push_back(PointerHoveredKey(nullptr));
  }
  for (int k : seen) EXPECT_EQ(k, seen.front());
}

TEST_F(Pointer, TheBoardPointerMapsItsPacket) {
  status.set_h_adjust(2);
  status.set_v_adjust(2);
  StartPointer();
  // X/32 = 512 and Y/32 = 512: (512 * 8 / 10, 3072 / 10) = (409, 307).
  const uint8_t packet[4] = {0x40, 0x00, 0x40, 0x00};
  OnIoBoardPointer(packet);
  KeyCellSTRUCT cell;
  EXPECT_EQ(PointerHoveredKey(nullptr), PointerKeyAt(409, 307, &cell));
}

TEST_F(Pointer, AReentrantSampleIsDroppedNotRun) {
  // Two threads feeding samples at once: nothing crashes and the last
  // position wins.
  std::thread other([] {
    for (int i = 0; i < 2000; i++) OnMouseMovePointer(100, 30);
  });
  for (int i = 0; i < 2000; i++) OnMouseMovePointer(100, 29);
  other.join();
  OnMouseMovePointer(100, 30);
  EXPECT_EQ(PointerHoveredKey(nullptr), KEY_DISPLAY);
}

// ---------------------------------------------------------------------------
// The gesture monitor.

class Gesture : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    status = StatusSTRUCT{};
    status.set_gesture_delay(21);  // 10 s
    status.set_gesture_reps(2);
    status.set_gesture_distance(4);  // 10000
    ApplyGestureWakeUpSettings();
  }
};

TEST_F(Gesture, SettingsAreAppliedDisabledAndThenNothingChanges) {
  EXPECT_EQ(gesture_monitor.enabled, 0);
  EXPECT_EQ(gesture_monitor.distance, 10000);
  EXPECT_EQ(gesture_monitor.time, 1000);
  EXPECT_EQ(gesture_monitor.reps, 2);
  FeedLevelMonitor(1000, 1000);
  FeedLevelMonitor(50000, 50000);
  EXPECT_FALSE(gesture_monitor.armed);
  EXPECT_EQ(gesture_monitor.low_mark, GESTURE_LOW_START);
  // Out-of-range stored fields are held in their tables.
  status.set_gesture_delay(31);
  status.set_gesture_distance(31);
  status.set_gesture_reps(7);
  ApplyGestureWakeUpSettings();
  EXPECT_EQ(gesture_monitor.time, 1000);
  EXPECT_EQ(gesture_monitor.distance, 50000);
  EXPECT_EQ(gesture_monitor.reps, 5);
  status.set_gesture_reps(0);
  ApplyGestureWakeUpSettings();
  EXPECT_EQ(gesture_monitor.reps, 1);
}

TEST_F(Gesture, TwoSwingsInsideTheWindowAreOneGestureAndReset) {
  CGestureMonitor& m = gesture_monitor;
  std::vector<int> values = {20000, 19000, 19500, 30000, 19000, 30000};
  int gestures = 0;
  for (int v : values) gestures += m.Feed(v);
  EXPECT_EQ(gestures, 1);
  EXPECT_EQ(m.count, 0);
  EXPECT_FALSE(m.armed);
}

TEST_F(Gesture, AnExpiredWindowResetsTheSwing) {
  status.set_gesture_delay(0);  // 25 hundredths: 5 ticks
  ApplyGestureWakeUpSettings();
  CGestureMonitor& m = gesture_monitor;
  m.Feed(20000);
  m.Feed(20001);  // armed, window running
  for (int i = 0; i < 6; i++) TimerInterrupt();
  EXPECT_FALSE(m.Feed(31000));
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.low_mark, 31000);
}

// ---------------------------------------------------------------------------
// A serial mouse worn as a head pointer, on a pseudo-terminal.

TEST_F(Pointer, ASerialMouseOnAPseudoTerminalMovesThePointer) {
  testenv::PtyPeer peer;
  ASSERT_FALSE(peer.node().empty());
  plat::SetSerialNodeOverride("HEADPTR", peer.node());
  status.set_h_adjust(2);
  status.set_v_adjust(2);
  StartPointer();
  OpenPointerPorts();
  ASSERT_TRUE(bPointerPortOpen(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // 0x13 (XOFF) and 0x11 (XON) are data: right 19, right 17; then up 63
  // four times, from (400, 300) to (436, 48), the message window; a last
  // 0xFF is read as 0x7F, a start byte with nothing after it.
  std::string up("\x4C\x00\x01", 3);
  ASSERT_TRUE(peer.Send(std::string("\x40\x13\x00\x40\x11\x00", 6) + up + up + up + up + "\xFF"));
  int key = -2;
  for (int i = 0; i < 500 && key != KEY_DISPLAY; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    key = PointerHoveredKey(nullptr);
  }
  ClosePointerPorts();
  plat::SetSerialNodeOverride("HEADPTR", "");
  EXPECT_EQ(key, KEY_DISPLAY);
}

TEST_F(Pointer, AHeadTrackerOnAPseudoTerminalIsAskedToSendAndMovesThePointer) {
  testenv::PtyPeer peer;
  ASSERT_FALSE(peer.node().empty());
  plat::SetSerialNodeOverride("TRACKER", peer.node());
  tracker_start_delay_ms = 0;
  status.set_h_adjust(2);  // divisors 15
  status.set_v_adjust(2);
  StartPointer();
  OpenPointerPorts();
  ASSERT_TRUE(bPointerPortOpen(1));
  EXPECT_EQ(peer.Receive(1, 10000), "A");
  // X 32768, Y 23236: (400, 40), the message window.
  int X = 32768, Y = 23236;
  std::string packet = {static_cast<char>(0x80 | ((Y >> 13) & 7) << 4 | ((X >> 13) & 0xF)),
                        static_cast<char>((X >> 6) & 0x7F), static_cast<char>(X & 0x3F),
                        static_cast<char>((Y >> 6) & 0x7F), static_cast<char>(Y & 0x3F)};
  ASSERT_TRUE(peer.Send(packet));
  int key = -2;
  for (int i = 0; i < 500 && key != KEY_DISPLAY; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    key = PointerHoveredKey(nullptr);
  }
  ClosePointerPorts();
  tracker_start_delay_ms = TRACKER_START_DELAY_MS;
  plat::SetSerialNodeOverride("TRACKER", "");
  EXPECT_EQ(key, KEY_DISPLAY);
}

}  // namespace
