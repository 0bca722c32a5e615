// The status panel at the right of the top strip: its frame and captions, the
// battery and the two volume gauges, the four volume commands, and the message
// a locked system answers with.
#include "screen/gauges.h"

#include <algorithm>

#include "comm/comm.h"
#include "menus/msglines.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "vocab/sequence.h"
#include "wordpred/strip.h"

namespace {

enum {
  PANEL_X = 385,
  PANEL_Y = 69,
  PANEL_WIDTH = 410,
  PANEL_HEIGHT = 70,
  CAPTION_X = 670,  // 11 characters of 8 px ending at x 758
  CAPTION_WIDTH = 11,
  MAX_VOLUME = 20,
  GAUGE_BARS = 20,
  GAUGE_LEFT = 426,
  GAUGE_RIGHT = 506,
  BAR_LEFT = 427,
  BAR_PITCH = 4,
  BAR_WIDTH = 3,
  AMBER_FROM = 439,  // bars left of this are red
  GREEN_FROM = 455,  // bars from this on are green
  COLOR_AMBER = 11,
  COLOR_TEAL = 194,
  COLOR_GREEN = 227,
  T_CAPS_LOCK = 834,  // then Shift, Ctrl, Speech
  T_LOCK_ON = 99,
  T_LOCK_OFF_TO_USE = 100,
};
constexpr int kCaptionY[4] = {76, 91, 106, 121};
constexpr int kBatteryTop = 81, kVolumeTop = 101, kEarVolumeTop = 121;

// A gauge can be drawn: the prediction strip does not cover the panel (one
// still drawn after the strip was turned off is taken away first).
bool bPanelFree() {
  if (bPredictionStripShown()) return false;
  if (wp_strip_drawn) ClearPredictionStrip();
  return true;
}

int BarColour(int x, bool battery) {
  if (!battery) return COLOR_TEAL;
  if (x < AMBER_FROM) return COLOR_RED;
  return x < GREEN_FROM ? COLOR_AMBER : COLOR_GREEN;
}

// bars bars (at most the gauge's 20) on a cleared gauge background.
void DrawGauge(int top, int bars, bool battery) {
  FillScreenRect(GAUGE_LEFT, top, GAUGE_RIGHT, top + 5, COLOR_GREY);
  bars = std::clamp(bars, 0, static_cast<int>(GAUGE_BARS));
  for (int k = 0; k < bars; k++) {
    int x = BAR_LEFT + BAR_PITCH * k;
    FillScreenRect(x, top, x + BAR_WIDTH - 1, top + 5, BarColour(x, battery));
  }
}

void StepVolume(int (StatusSTRUCT::*get)() const, void (StatusSTRUCT::*set)(int), int step, void (*draw)()) {
  // A value beyond the ends (from a file) steps from the nearer end.
  const int top = MAX_VOLUME;
  int v = std::clamp(std::clamp((status.*get)(), 0, top) + step, 0, top);
  (status.*set)(v);
  draw();
  HardwareHook();  // the audio hardware; the level is applied when speech next plays
}

}  // namespace

void DrawStatusPanel() {
  if (bPredictionStripShown() || choice_strip_shown) return;
  DrawResourceBitmap(PANEL_X, PANEL_Y, PANEL_WIDTH, PANEL_HEIGHT, RESOURCE_STATUS_PANEL, 0, 0);
  for (int i = 0; i < 4; i++) DrawRightText(CAPTION_X, kCaptionY[i], prompts[T_CAPS_LOCK + i], CAPTION_WIDTH);
  FillScreenRect(535, 95, 670, 133, COLOR_GREY);
  DrawClock();
  DrawLoggingLamp();
  DrawStatusLampTest();
}

void DrawVolumeGauge() {
  if (!bPanelFree()) return;
  int volume = status.volume();
  DEV_ASSERT((volume >= 0) && (volume < 21));
  DrawGauge(kVolumeTop, volume, false);
}

void DrawEarVolumeGauge() {
  if (!bPanelFree()) return;
  int ear_volume = status.ear_volume();
  DEV_ASSERT((ear_volume >= 0) && (ear_volume < 21));
  DrawGauge(kEarVolumeTop, ear_volume, false);
}

void DrawBatteryGauge() {
  if (choice_strip_shown || !bPanelFree()) return;
  DrawGauge(kBatteryTop, BatteryGaugeBars(), true);
}

void RedrawGauges() {
  DrawVolumeGauge();
  DrawEarVolumeGauge();
  DrawBatteryGauge();
}

void SpeakerVolumeUp(int) { StepVolume(&StatusSTRUCT::volume, &StatusSTRUCT::set_volume, 1, DrawVolumeGauge); }
void SpeakerVolumeDown(int) { StepVolume(&StatusSTRUCT::volume, &StatusSTRUCT::set_volume, -1, DrawVolumeGauge); }
void EarVolumeUp(int) {
  StepVolume(&StatusSTRUCT::ear_volume, &StatusSTRUCT::set_ear_volume, 1, DrawEarVolumeGauge);
}
void EarVolumeDown(int) {
  StepVolume(&StatusSTRUCT::ear_volume, &StatusSTRUCT::set_ear_volume, -1, DrawEarVolumeGauge);
}

int ShowSystemLocked() {
  ShowMessage(0, -1, prompts[T_LOCK_ON]);
  ShowMessage(1, -1, prompts[T_LOCK_OFF_TO_USE]);
  RefreshMessageLines();
  return ErrorBeep(0);
}
