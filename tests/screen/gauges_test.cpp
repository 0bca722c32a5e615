// The status panel's gauges and the volume commands: bars by value and colour,
// the ends of the volumes, a volume from a file beyond 20, the battery on mains
// and draining, nothing drawn under the prediction strip; the numbers the
// debugging menu takes for its seed and limit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "runtime/status.h"
#include "screen/gauges.h"
#include "screen/screen.h"
#include "support/testenv.h"
#include "vocab/device_fixture.h"
#include "wordpred/strip.h"

namespace {

// The first three are the pixel rows at which the gauges are sampled, 20 apart; the rest are
// palette indices as they stand in back_buffer.
enum { BATTERY_Y = 83, VOLUME_Y = 103, EAR_Y = 123, TEAL = 194, RED = 29, AMBER = 11, GREEN = 227 };

// The colour of each of the 20 bar places of the gauge whose row is y: a
// letter per bar, '.' for an empty place.
std::string Bars(int y) {
  std::string s;
  for (int k = 0; k < 20; k++) {
    // Bar k starts at x = 427 + 4k and is three pixels wide with a grey fourth column. The last
    // bar starts at 503 and its gap is 506, so 507 is the first column outside the gauge.
    int x = 427 + 4 * k, c = back_buffer[y][x];
    EXPECT_EQ(back_buffer[y][x + 3], COLOR_GREY) << "the gap after bar " << k;
    // Any other colour becomes '?', which no expected string contains, so a wrongly coloured bar
    // fails the comparison.
    s += c == TEAL ? 't' : c == RED ? 'r' : c == AMBER ? 'a' : c == GREEN ? 'g' : c == COLOR_GREY ? '.' : '?';
  }
  return s;
}

class GaugesTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    battery.Reset();
    wp_shown = 0;
    wp_strip_drawn = 0;
    // White marks untouched pixels: the gauges draw on grey, so a white pixel was not drawn over.
    FillScreenRect(385, 69, 794, 138, COLOR_WHITE);
  }
  void TearDown() override {
    // The battery is shared state, so the charge set by a test is put back for whichever test runs
    // next.
    battery.Reset();
    DeviceTest::TearDown();
  }
};

TEST_F(GaugesTest, VolumeCommandsStepWithinTheirEndsAndDrawOneBarAStep) {
  struct Case {
    int before;
    void (*command)(int);
    int y;
    int after;
    const char* bars;
  } cases[] = {
      {19, SpeakerVolumeUp, VOLUME_Y, 20, "tttttttttttttttttttt"},
      {20, SpeakerVolumeUp, VOLUME_Y, 20, "tttttttttttttttttttt"},
      {1, SpeakerVolumeDown, VOLUME_Y, 0, "...................."},
      {0, SpeakerVolumeDown, VOLUME_Y, 0, "...................."},
      {6, EarVolumeUp, EAR_Y, 7, "ttttttt............."},
      {0, EarVolumeDown, EAR_Y, 0, "...................."},
      {20, EarVolumeUp, EAR_Y, 20, "tttttttttttttttttttt"},
      // A value from a file beyond the end steps from the end.
      {25, SpeakerVolumeUp, VOLUME_Y, 20, "tttttttttttttttttttt"},
      {25, EarVolumeDown, EAR_Y, 19, "ttttttttttttttttttt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Both volumes get the start value; the row of the case then picks which one is read back.
    // From 25 a step up gives 20 and a step down 19, so the value is cut to 20 before the step.
    status.set_volume(c.before);
    status.set_ear_volume(c.before);
    c.command(0);
    int value = c.y == VOLUME_Y ? status.volume() : status.ear_volume();
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(Bars(c.y), c.bars);
  }
}

TEST_F(GaugesTest, AVolumeBeyondTwentyIsReportedAndDrawnAsTwentyBars) {
  testenv::ErrorSpy spy;
  status.set_volume(200);
  // 21 is the smallest value out of range and 200 one far out; the report must not stop the gauge
  // from being drawn full.
  status.set_ear_volume(21);
  DrawVolumeGauge();
  DrawEarVolumeGauge();
  EXPECT_TRUE(spy.Saw("(volume >= 0) && (volume < 21)"));
  EXPECT_TRUE(spy.Saw("(ear_volume >= 0) && (ear_volume < 21)"));
  EXPECT_EQ(Bars(VOLUME_Y), std::string(20, 't'));
  EXPECT_EQ(Bars(EAR_Y), std::string(20, 't'));
  EXPECT_EQ(back_buffer[VOLUME_Y][507], COLOR_WHITE) << "nothing past the gauge";
}

TEST_F(GaugesTest, TheBatteryIsRedAmberGreenFromTheLeftAndCountsItsCharge) {
  DrawBatteryGauge();
  EXPECT_EQ(Bars(BATTERY_Y), "rrraaaaggggggggggggg") << "mains: 3 red, 4 amber, 13 green";
  // With host_battery set the percentage counts: 50 percent of 20 places is 10 bars, 3 red, 4
  // amber and 3 green. The colour belongs to the place, not to the charge.
  battery.host_battery = 1;
  battery.percent = 50;
  DrawBatteryGauge();
  EXPECT_EQ(Bars(BATTERY_Y), "rrraaaaggg..........");
  battery.percent = 0;
  DrawBatteryGauge();
  EXPECT_EQ(Bars(BATTERY_Y), "....................");
}

TEST_F(GaugesTest, UnderThePredictionStripTheValueChangesButNothingIsDrawn) {
  wp_shown = 1;
  status.set_volume(5);
  // Copies rows 69 to 138 at full width; the end pointer is the start of row 139, which is not
  // included.
  std::vector<uint8_t> before(&back_buffer[69][0], &back_buffer[139][0]);
  SpeakerVolumeUp(0);
  EarVolumeUp(0);
  RedrawGauges();
  DrawStatusPanel();
  EXPECT_EQ(status.volume(), 6);
  EXPECT_TRUE(std::vector<uint8_t>(&back_buffer[69][0], &back_buffer[139][0]) == before);
  wp_shown = 0;
}

TEST_F(GaugesTest, TheLockedMessageShowsOnBothLinesWithABeep) {
  // Beeps are counted as a difference, so those sounded before this call do not matter.
  int beeps = Beeps();
  ShowSystemLocked();
  EXPECT_EQ(Line(0), std::string(13, ' ') + "SYSTEM LOCK IS TURNED ON!");
  EXPECT_EQ(Line(1), std::string(7, ' ') + "DEACTIVATE LOCK TO USE THIS FUNCTION");
  EXPECT_EQ(Beeps() - beeps, 1);
}

TEST(DebugNumbers, SeedAndLimitAreWholeDecimalNumbersInRange) {
  struct Case {
    const char* text;
    long max;
    int ok;
    long value;
  } cases[] = {
      {"0", UINT16_MAX, 1, 0},          {"65535", UINT16_MAX, 1, 65535}, {"65536", UINT16_MAX, 0, 0},
      {"99999999999", INT_MAX, 0, 0},   {"2147483647", INT_MAX, 1, INT_MAX}, {"12a", UINT16_MAX, 0, 0},
      {"-1", UINT16_MAX, 0, 0},         {" 5", UINT16_MAX, 0, 0},        {"", UINT16_MAX, 0, 0},
      {"007", UINT16_MAX, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted text gives -1, so finding it afterwards proves that a refused text left the
    // output alone.
    long v = -1;
    // The limit is inclusive: 65535 passes with a limit of 65535 and 65536 does not. The
    // eleven-digit text must be refused even where long has 32 bits and cannot hold it.
    EXPECT_EQ(ParseDebugNumber(c.text, c.max, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    } else {
      EXPECT_EQ(v, -1) << "kept";
    }
  }
}

}  // namespace
