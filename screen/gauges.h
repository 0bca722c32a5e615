// The gauges and the status panel beside the message window, and the debugging
// menu.
#pragma once

#include <string>

// The panel at (385,69): frame, lamp captions, clock field and clock, the
// logging mark. Nothing while the prediction strip or the icon choice holds
// the top strip.
void DrawStatusPanel();
// One gauge each, 3 x 6 px bars 4 px apart. Nothing while the prediction strip
// is shown (one left drawn is taken away first). A volume outside 0..20 is
// reported and drawn as at most 20 bars. The battery gauge shows
// BatteryGaugeBars(), red, amber and then green from the left.
void DrawVolumeGauge();
void DrawEarVolumeGauge();
void DrawBatteryGauge();
void RedrawGauges();
// SPEAKER-VOLUME-UP/DOWN, EAR-VOLUME-UP/DOWN: one step within 0..20, the gauge
// redrawn; speech takes the level when it next plays.
void EarVolumeDown(int interactive);
void EarVolumeUp(int interactive);
void SpeakerVolumeDown(int interactive);
void SpeakerVolumeUp(int interactive);
// "SYSTEM LOCK IS TURNED ON!" on the message lines and the error beep; returns
// the beep's result.
int ShowSystemLocked();

// The hidden DEBUGGING MENU: the random-keys test with its seed and limit, and
// the password exit that saves and ends the program.
void RunDebugMenu();
struct MenuSTRUCT;
extern const MenuSTRUCT debug_menu;
extern const int debug_menu_items;
// The setting that holds the debugging menu's password; empty turns the
// password exit off.
constexpr const char kDebugPasswordKey[] = "Debug\\Password";
std::string DebugPassword();
// A seed or limit typed as text: 1 with *value when the text is a decimal
// number no larger than max, else 0.
int ParseDebugNumber(const char* text, long max, long* value);
