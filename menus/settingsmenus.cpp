// The device settings menus: FEEDBACK, SELECTION TECHNIQUE (one variant per
// technique), OUTPUT (one variant per output method) and GESTURE WAKE UP.
// Each value item changes one status field per press: the right half steps up
// or switches on, the left half steps down or switches off; numbers stop at
// their ends unless told otherwise.
#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "input/keys.h"
#include "menus/devicemenus.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/gauges.h"
#include "screen/lcd.h"
#include "screen/screen.h"

namespace {

// Seconds, by the index of the touch and scan time table.
const char* const time_texts[] = {".01", ".10", ".20", ".30", ".40", ".50", ".60", ".70", ".80", ".90", "1.0",
                                  "1.1", "1.2", "1.3", "1.4", "1.5", "1.7", "2.0", "2.5", "3.0", "4.0", "5.0"};

// The T_ values are indices into prompts, used through P or placed in the item tables. The last
// two are not texts: a button type and a time in milliseconds.
enum {
  T_UP = 470, T_DOWN = 471, T_OFF = 475, T_ON = 476, T_HELP = 914, T_OK = 537, T_CANCEL = 538,
  T_FEEDBACK_MENU = 74, T_MODIFY_AS_NEEDED = 81,
  T_TECHNIQUE_MENU = 63, T_CHOOSE_TECHNIQUE = 83,
  T_OUTPUT_MENU = 80, T_CHOOSE_OUTPUT = 121,
  T_GESTURE_MENU = 1101, T_MODIFY_SETTINGS = 1102,
  T_PICT_PRED = 648, T_BEEP_VOLUME = 168, T_BACKLIGHT = 485, T_ACTIVATION_BEEP = 64, T_SCAN_BEEP = 61,
  T_EMBELLISHED = 487, T_ICON_LABELS = 488, T_SHOW_BY = 550, T_ICON = 551, T_ICON_NAME = 552,
  T_SPELL_ONE = 68, T_ICON_PRED = 65, T_TEXT_SIZE = 69, T_LARGE = 553, T_SMALL = 554, T_RASPBERRIES = 612,
  T_SCAN_TEXT = 77, T_EXT_SPEAKER = 634, T_GREY = 132, T_WHITE = 133, T_TOP = 108, T_BOTTOM = 109,
  T_TECHNIQUE = 49, T_SCAN_ACT_ROW = 129, T_FIRST = 130, T_LAST = 131, T_SCAN_SPEED = 50, T_ACCEPT = 51,
  T_RELEASE = 558, T_AUTO_REPEAT = 67, T_PREDICTIVE = 66, T_RESCANS = 60, T_SCAN_TYPE = 52, T_AUTO = 482,
  T_HOLD = 483, T_STEP = 484, T_SCAN_MODE = 58, T_MODE1 = 509, T_MODE2 = 510, T_ACT_DELAY = 54,
  T_SCAN_DIR = 59, T_AUTO_RESTART = 53, T_SCREEN_SWITCH = 610, T_SELECT_TYPE = 55, T_SEL_AUTO = 506,
  T_MANUAL = 505, T_H_ADJUST = 556, T_V_ADJUST = 557, T_AVERAGING = 555, T_POINTER_COLOR = 113,
  T_HIGHLIGHT = 626, T_TRACKER = 643, T_ACTIVATE_WHEN = 564, T_PUSHED = 565, T_RELEASED = 566,
  T_KEYBOARD = 477, T_ROW_COL = 507, T_COL_ROW = 508, T_LINEAR = 511, T_CIRCULAR = 512,
  T_OUT_METHOD = 559, T_OUTPUT = 75, T_OUT_MODE = 76, T_IMMEDIATE = 489, T_DELAYED = 490, T_AUTO_LF = 433,
  T_PACING = 78, T_BAUD = 79, T_ADVANCED = 628, T_RS232 = 491, T_INFRARED = 185, T_PARALLEL = 588,
  T_IRDA = 196,
  T_TIME_DELAY = 1096, T_ORIENTATION = 1097, T_REPETITION = 1098, T_VERT = 1099, T_HORIZ = 1100,
  T_DISTANCE = 1103, T_GESTURE_WAKE = 1104,
  WIDE_KEY = 9,          // the extra-wide button of "Advanced Settings"
  RELEASE_WAIT_MS = 2000,  // "Released" waits this long at most for the press to end
};

// The index is the value itself, so this serves both RESCANS (0 to 10) and REPETITION (1 to 5)
// with base 0.
const char* const number_texts[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
const char* const distance_texts[] = {"1000",  "2500",  "5000",  "7500",  "10000", "12500", "15000", "17500",
                                      "20000", "25000", "30000", "35000", "40000", "45000", "50000"};
// 22 entries for the stored values 0 to 21; GestureDelayItem's upper limit has to change with this
// table.
const char* const delay_texts[] = {"0.25", "0.50", "0.75", "1.00", "1.25", "1.50", "1.75", "2.00",
                                   "2.25", "2.50", "2.75", "3.00", "3.50", "4.00", "4.50", "5.00",
                                   "5.50", "6.00", "7.00", "8.00", "9.00", "10.0"};
constexpr int kMenuBaudTexts = 9;  // the menu offers 110 .. 57600
// Indexed by the pointer_color field, whose values in this menu run from 0 to 7.
const int pointer_colours[8] = {0, 250, 5, 35, 227, 204, 67, 246};

using Get = int (StatusSTRUCT::*)() const;
using Set = void (StatusSTRUCT::*)(int);

const char* P(int n) { return prompts[n]; }

void Technique() { SetupSelectionTechnique(0); }

// An OFF/ON item: MI_SELECT sets the field to 1, MI_ALTERNATE to 0; the value
// shows texts[1] when set (or when clear, with inverted).
int Toggle(int event, int key, Get get, Set set, int offText, int onText, bool inverted, bool technique) {
  // The half pressed decides the value, so pressing the same half twice changes nothing further.
  // With inverted the field holds the opposite: ON for RASPBERRIES stores 0 in no_raspberries.
  if (event == MI_SELECT || event == MI_ALTERNATE) {
    int on = event == MI_SELECT;
    (status.*set)(inverted ? !on : on);
    if (technique) Technique();
  }
  // The field is read again, so a plain MI_DRAW shows the current state without writing it.
  int shown_on = inverted ? !(status.*get)() : (status.*get)() != 0;
  DrawMenuValue(key, P(shown_on ? onText : offText));
  return 1;
}

// A number item: steps within lo..hi, shown as texts[value - base].
int Step(int event, int key, Get get, Set set, int lo, int hi, const char* const* texts, int base, bool technique) {
  int v = (status.*get)();
  // A stored value outside the range is pulled in before the step: with a range of 2 to 21, a
  // stored 0 becomes 2 and a press on the right half makes it 3.
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  if (event == MI_SELECT && v < hi) v++;
  if (event == MI_ALTERNATE && v > lo) v--;
  // Drawing writes the field only when the value had to be pulled into range, and even then does
  // not set the technique up again. A press writes it even at the end of the range.
  if (event != MI_DRAW || v != (status.*get)()) {
    (status.*set)(v);
    if (technique && event != MI_DRAW) Technique();
  }
  // base is the value shown by the first text: for H ADJUST, stored 2 to 10, value 2 takes
  // texts[0] and reads "1".
  DrawMenuValue(key, texts[v - base]);
  return 1;
}

void MenuTitle(int line0, int line1) {
  SetLcdCursor(0);
  SetLcdLine(0, 0, P(line0), 0, 1, 0);
  SetLcdLine(1, 0, P(line1), 0, 0, 0);
}

// The window's editor is resumed with the mode that fits the present text size, the same choice
// CreateMessageWindow makes, so this must run after the status field has changed.
void ReattachMessageWindow() {
  if (main_edit) ResumeEditor(main_edit, status.small_text() ? 0 : 1, status.small_text());
}

// ---------------------------------------------------------------------------
// FEEDBACK MENU.

int PictPredItem(int e, int k) {
  if (e == MI_SELECT) status.set_pict_pred(1);
  if (e == MI_ALTERNATE) status.set_pict_pred(0);
  DrawMenuValue(k, P(status.pict_pred() ? T_ON : T_OFF));
  return 1;
}
int BeepVolumeItem(int e, int k) {
  int v = status.beep_volume();
  if (v < 1) v = 1;
  if (v > 5) v = 5;
  if (e == MI_SELECT && v < 5) v++;
  if (e == MI_ALTERNATE && v > 1) v--;
  // The value is stored on drawing too, so a volume outside 1 to 5 is corrected as soon as the
  // menu appears.
  status.set_beep_volume(v);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", v);
  DrawMenuValue(k, buf);
  return 1;
}
// The brightness at the start of the menu, for Cancel (it is an INI setting).
int feedback_brightness = 0;
int BacklightItem(int e, int k) {
  CGlobalSetting* b = global_settings[GS_BRIGHTNESS];
  if (e == MI_SELECT || e == MI_ALTERNATE) {
    // No limit is applied here. The value drawn below is read back from the setting after the
    // change, so the menu shows what the setting really holds.
    b->SetValue(b->value + (e == MI_SELECT ? 1 : -1), 1);
    HardwareHook();
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", b->value);
  DrawMenuValue(k, buf);
  return 1;
}
int ActivationBeepItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::activation_beep, &StatusSTRUCT::set_activation_beep, T_OFF, T_ON, false, false);
}
int ScanBeepItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::scan_beep, &StatusSTRUCT::set_scan_beep, T_OFF, T_ON, false, false);
}
int EmbellishedItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::embellished_icons, &StatusSTRUCT::set_embellished_icons, T_OFF, T_ON, false,
                false);
}
int IconLabelsItem(int e, int k) {
  // Two bits form the sequence OFF, BOTTOM, TOP. Going up from BOTTOM sets the top bit and keeps
  // the bottom one, so stepping down from TOP needs to clear just one bit to be at BOTTOM again.
  if (e == MI_SELECT) {
    if (!status.label_bottom())
      status.set_label_bottom(1);
    else
      status.set_label_top(1);
  } else if (e == MI_ALTERNATE) {
    if (status.label_top())
      status.set_label_top(0);
    else
      status.set_label_bottom(0);
  }
  // The top bit is tested first because in the TOP state reached from BOTTOM both bits are set.
  DrawMenuValue(k, P(status.label_top() ? T_TOP : status.label_bottom() ? T_BOTTOM : T_OFF));
  return 1;
}
int ShowByItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::show_icon_names, &StatusSTRUCT::set_show_icon_names, T_ICON, T_ICON_NAME, false,
                false);
}
int SpellOneItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::spell_one_word, &StatusSTRUCT::set_spell_one_word, T_OFF, T_ON, false, false);
}
int IconPredItem(int e, int k) {
  // A stored 3 is turned into 1, shown as GREY, before the step, so the text choice below sees 0
  // to 2.
  if (status.icon_pred() == 3) status.set_icon_pred(1);
  static const char* const names[] = {"OFF", "GREY", "WHITE"};
  static_assert(sizeof names / sizeof *names == 3);
  int v = status.icon_pred();
  if (e == MI_SELECT && v < 2) v++;
  if (e == MI_ALTERNATE && v > 0) v--;
  status.set_icon_pred(v);
  DrawMenuValue(k, v == 0 ? P(T_OFF) : P(v == 1 ? T_GREY : T_WHITE));
  return 1;
}
int TextSizeItem(int e, int k) {
  if (e == MI_SELECT || e == MI_ALTERNATE) {
    // Here the right half means small text. The open message window has to be reattached at once
    // to take on the new size.
    status.set_small_text(e == MI_SELECT);
    ReattachMessageWindow();
  }
  DrawMenuValue(k, P(status.small_text() ? T_SMALL : T_LARGE));
  return 1;
}
int RaspberriesItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::no_raspberries, &StatusSTRUCT::set_no_raspberries, T_OFF, T_ON, true, false);
}
int ScanTextItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::no_scan_text, &StatusSTRUCT::set_no_scan_text, T_OFF, T_ON, true, true);
}
int ExternalSpeakerItem(int e, int k) {
  Toggle(e, k, &StatusSTRUCT::external_speaker, &StatusSTRUCT::set_external_speaker, T_OFF, T_ON, false, false);
  // Drawing must leave the audio path alone, so the hardware and the routing are updated after a
  // press only.
  if (e != MI_DRAW) {
    HardwareHook();
    UpdateAudioRouting();
  }
  return 1;
}
int FeedbackCancelItem(int e, int k) {
  // The Cancel item also draws the menu's two title lines when it receives its draw event, so a
  // table without it would have no title.
  if (e == MI_DRAW) {
    MenuTitle(T_FEEDBACK_MENU, T_MODIFY_AS_NEEDED);
    return 1;
  }
  if (e != MI_SELECT) return 1;
  // The size in use must be noted before the backup overwrites status, or the comparison below
  // would find no difference.
  int small = status.small_text();
  status = status_backup;
  // The menu has to count as ended before the message window is brought back, since
  // RefreshMessageLines draws nothing while menu_running is set.
  menu_running = 0;
  // The message window follows the restored text size; the backlight, an INI
  // setting, goes back to where the menu found it.
  if (small != status.small_text()) ReattachMessageWindow();
  if (global_settings[GS_BRIGHTNESS]->value != feedback_brightness) {
    global_settings[GS_BRIGHTNESS]->SetValue(feedback_brightness, 1);
    HardwareHook();
  }
  // Restoring the fields does not undo what the presses already did to the hardware, so volume,
  // audio routing and gauges are brought in line with the restored status.
  ApplyVolumeSettings();
  UpdateAudioRouting();
  RedrawGauges();
  return 1;
}

// ---------------------------------------------------------------------------
// SELECTION TECHNIQUE MENU.

bool bTwoLocationLayout() { return status.locations() == 2 || status.locations() == 4; }

// Declared early because TechniqueItem calls it, while its body needs the menu tables, which in
// turn name TechniqueItem.
void SwapTechniqueMenu();

int TechniqueItem(int e, int k) {
  static const int names[] = {T_KEYBOARD, 478, 479, 480, 481};
  int t = status.technique();
  // A technique beyond the five known here is treated as the keyboard, which keeps names[t] in
  // range.
  if (t > TECH_JOYSTICK) t = TECH_KEYBOARD;
  if (e == MI_DRAW) {
    // The joystick is not offered on the layouts with 2 or 4 locations; a stored joystick is shown
    // there as 1 SWITCH, and the write below stores that as well.
    if (t == TECH_JOYSTICK && bTwoLocationLayout()) t = TECH_1SWITCH;
  } else {
    bool up = e == MI_SELECT;
    // The choice runs round in both directions. Adding 4 steps back without a negative value: 0
    // gives 4, and 3 gives 7 % 5 = 2.
    t = up ? (t + 1) % 5 : (t + 4) % 5;
    // Where the joystick is not offered it is passed over in the direction of travel: up goes on
    // to the keyboard, down to the headpointer.
    if (t == TECH_JOYSTICK && bTwoLocationLayout()) t = up ? TECH_KEYBOARD : TECH_HEADPNTG;
  }
  if (t != status.technique()) status.set_technique(t);
  DrawMenuValue(k, P(names[t]));
  if (e != MI_DRAW) {
    // The repeat timer is stopped before the technique changes, so it does not run on into the new
    // one.
    if (repeat_timer >= 0) StopTimer(repeat_timer);
    Technique();
    // This comes last because it replaces the item table in use. The technique item sits on key
    // 0x03 in all five tables, so the next press can land on the same spot.
    SwapTechniqueMenu();
  }
  return 1;
}
int ScanActRowItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::scan_act_row, &StatusSTRUCT::set_scan_act_row, T_FIRST, T_LAST, false, true);
}
int ScanSpeedItem(int e, int k) {
  // The range begins at 1, so the first text, .01, is not offered as a scan speed.
  return Step(e, k, &StatusSTRUCT::scan_speed, &StatusSTRUCT::set_scan_speed, 1, 21, time_texts, 0, true);
}
int AcceptItem(int e, int k) {
  return Step(e, k, &StatusSTRUCT::accept_time, &StatusSTRUCT::set_accept_time, 0, 21, time_texts, 0, true);
}
int HpAcceptItem(int e, int k) {
  // The headpointer's accept time has a higher floor than the other techniques: index 2, which
  // reads .20.
  return Step(e, k, &StatusSTRUCT::hp_accept_time, &StatusSTRUCT::set_hp_accept_time, 2, 21, time_texts, 0, true);
}
int ReleaseItem(int e, int k) {
  return Step(e, k, &StatusSTRUCT::release_time, &StatusSTRUCT::set_release_time, 0, 21, time_texts, 0, true);
}
int AutoRepeatItem(int e, int k) {
  // The limit of 17 ends the choice at 2.0 seconds. Value 0 means off, so the .01 that Step draws
  // for it is drawn over with OFF.
  Step(e, k, &StatusSTRUCT::auto_repeat, &StatusSTRUCT::set_auto_repeat, 0, 17, time_texts, 0, true);
  if (status.auto_repeat() == 0) DrawMenuValue(k, P(T_OFF));
  return 1;
}
int PredictiveItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::predictive_select, &StatusSTRUCT::set_predictive_select, T_OFF, T_ON, false,
                true);
}
int RescansItem(int e, int k) {
  return Step(e, k, &StatusSTRUCT::rescans, &StatusSTRUCT::set_rescans, 0, 10, number_texts, 0, true);
}
// The highest scan type that can be chosen now: 1 leaves out STEP for two switches scanning by
// rows or columns on layouts 1, 3 and 5; otherwise 2 allows all three.
int ScanTypeCap() {
  bool small_layout = status.locations() == 1 || status.locations() == 3 || status.locations() == 5;
  return status.technique() == TECH_2SWITCH && status.scan_direction() <= 1 && small_layout ? 1 : 2;
}
int ScanTypeItem(int e, int k) {
  static const int names[] = {T_AUTO, T_HOLD, T_STEP};
  int cap = ScanTypeCap();
  int v = status.scan_type();
  if (e == MI_SELECT) v = v < cap ? v + 1 : cap;
  // Stepping down starts from what the user sees. With STEP stored and a cap of 1 the item shows
  // HOLD, so the press goes to 0, AUTO, instead of to a HOLD already shown.
  if (e == MI_ALTERNATE) v = v > cap ? cap - 1 : v > 0 ? v - 1 : 0;
  if (e != MI_DRAW) {
    status.set_scan_type(v);
    Technique();
  }
  // A stored value above the cap is shown as the cap but is not rewritten by drawing, so STEP
  // reappears when the layout or direction allows it again.
  DrawMenuValue(k, P(names[v > cap ? cap : v]));
  return 1;
}
int JoystickScanTypeItem(int e, int k) {
  if (e == MI_SELECT || e == MI_ALTERNATE) {
    status.set_scan_type(e == MI_SELECT ? 1 : 0);
    Technique();
  }
  // The joystick offers two types, and any value other than 0 shows as HOLD, a STEP stored under
  // another technique included.
  DrawMenuValue(k, P(status.scan_type() ? T_HOLD : T_AUTO));
  return 1;
}
int ScanModeItem(int e, int k) {
  // The left half "MODE 1" sets the bit.
  if (e == MI_ALTERNATE || e == MI_SELECT) {
    status.set_scan_mode1(e == MI_ALTERNATE);
    Technique();
  }
  DrawMenuValue(k, P(status.scan_mode1() ? T_MODE1 : T_MODE2));
  return 1;
}
int ActDelayItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::activation_delay, &StatusSTRUCT::set_activation_delay, T_OFF, T_ON, false,
                true);
}
int ScanDirectionItem(int e, int k) {
  // The item serves two fields. Layouts with 2 or 4 locations choose an overlay pattern, the
  // others the scan direction itself.
  if (!bTwoLocationLayout()) {
    int v = status.scan_direction();
    if (e == MI_SELECT && v < 3) v++;
    if (e == MI_ALTERNATE && v > 0) v--;
    if (e != MI_DRAW) {
      status.set_scan_direction(v);
      Technique();
    }
    static const char* const texts[] = {"ROW/COL", "COL/ROW", "LINEAR\nLeft->Rt", "LINEAR\nTop->Bot"};
    DrawMenuValue(k, texts[v]);
    // The direction decides through ScanTypeCap whether STEP can be shown, so a stored STEP may
    // now need another text. Types 0 and 1 read the same under either cap.
    if (e != MI_DRAW && status.scan_type() == 2) {
      int i = FindMenuItemByKey(0x23);
      // The handler is compared to make sure that key 0x23 of the current menu really is the scan
      // type item before it is redrawn there.
      if (crnt_menu && crnt_menu->items[i].handler == ScanTypeItem) ScanTypeItem(MI_DRAW, 0x23);
    }
    return 1;
  }
  int v = status.overlay_scan_pattern();
  if (e == MI_SELECT && v < 3) v++;
  if (e == MI_ALTERNATE && v > 0) v--;
  if (e != MI_DRAW) {
    status.set_overlay_scan_pattern(v);
    // The direction follows the pattern: COL/ROW, pattern 3, gives 1 and the other three give 0.
    status.set_scan_direction(v == 3 ? 1 : 0);
    Technique();
  }
  static const int texts[] = {T_LINEAR, T_CIRCULAR, T_ROW_COL, T_COL_ROW};
  DrawMenuValue(k, P(texts[v]));
  return 1;
}
int AutoRestartItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::auto_restart, &StatusSTRUCT::set_auto_restart, T_OFF, T_ON, false, true);
}
int ScreenSwitchItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::screen_switch, &StatusSTRUCT::set_screen_switch, T_OFF, T_ON, false, true);
}
int SelectTypeItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::manual_select, &StatusSTRUCT::set_manual_select, T_SEL_AUTO, T_MANUAL, false,
                true);
}
// Shared by three items through Step's base: averaging 1 to 5 uses base 1, the two adjustments use
// base 2.
const char* const adjust_texts[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
int HAdjustItem(int e, int k) {
  return Step(e, k, &StatusSTRUCT::h_adjust, &StatusSTRUCT::set_h_adjust, 2, 10, adjust_texts, 2, true);
}
int VAdjustItem(int e, int k) {
  return Step(e, k, &StatusSTRUCT::v_adjust, &StatusSTRUCT::set_v_adjust, 2, 10, adjust_texts, 2, true);
}
int AveragingItem(int e, int k) {
  return Step(e, k, &StatusSTRUCT::averaging, &StatusSTRUCT::set_averaging, 1, 5, adjust_texts, 1, true);
}
int PointerColorItem(int e, int k) {
  int v = status.pointer_color();
  if (e == MI_SELECT && v < 7) v++;
  if (e == MI_ALTERNATE && v > 0) v--;
  status.set_pointer_color(v);
  // The value has no text. The empty string clears its place first; the black rectangle, one pixel
  // larger on each side, then becomes the frame of the colour sample. The coordinates are fixed,
  // so moving the item from key 0x43 means changing them too.
  DrawMenuValue(k, "");
  FillScreenRect(379, 549, 421, 567, COLOR_BLACK);
  FillScreenRect(380, 550, 420, 566, pointer_colours[v]);
  if (e != MI_DRAW) HardwareHook();
  return 1;
}
int HighlightItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::highlight_keys, &StatusSTRUCT::set_highlight_keys, T_OFF, T_ON, false, true);
}
int TrackerItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::internal_tracker, &StatusSTRUCT::set_internal_tracker, T_OFF, T_ON, false, true);
}
// The press that chose "Released" must not come back as a key: wait for its
// release first (bounded, so a lost release cannot hang the menu).
void WaitForKeyRelease() {
  // The random test mode does not wait here and keeps the queued keys.
  if (test_mode == TEST_MODE_RANDOM) return;
  int64_t until = plat::Milliseconds() + RELEASE_WAIT_MS;
  while (touch_down && plat::Milliseconds() < until) {
    // Idle has to run inside the loop so that the program goes on working while the press lasts;
    // the sleep keeps the loop from using the processor fully.
    Idle();
    plat::SleepMs(10);
  }
  // Keys that were queued during the wait are dropped, so they do not act on the menu afterwards.
  FlushKeys();
}
int ActivateWhenItem(int e, int k) {
  if (e == MI_ALTERNATE) {
    status.set_on_release(0);
    Technique();
  } else if (e == MI_SELECT) {
    // The wait must end before the field is set: with the new setting in force, the release of
    // this same press could count as a selection. "Pushed" needs no such wait.
    WaitForKeyRelease();
    status.set_on_release(1);
    Technique();
  }
  DrawMenuValue(k, P(status.on_release() ? T_RELEASED : T_PUSHED));
  return 1;
}
int TechniqueCancelItem(int e, int k) {
  if (e == MI_DRAW) {
    MenuTitle(T_TECHNIQUE_MENU, T_CHOOSE_TECHNIQUE);
    return 1;
  }
  if (e != MI_SELECT) return 1;
  status = status_backup;
  menu_running = 0;
  // The presses in this menu set the technique up as they were made, so the restored fields must
  // be applied again.
  Technique();
  return 1;
}


// The low digit of a value item's key is 0, 3 or 6, three groups across; the high digit counts the
// rows from 0 to 4. Keys 0x46 to 0x48 belong to Help, Cancel and OK, so no value item can be
// placed at 0x46.
const MenuItemSTRUCT feedback_items[] = {
    MENU_ONOFF(PictPredItem, T_PICT_PRED, 0x00),
    MENU_ARROWS(BeepVolumeItem, T_BEEP_VOLUME, 0x10),
    MENU_ARROWS(BacklightItem, T_BACKLIGHT, 0x20),
    MENU_ONOFF(ActivationBeepItem, T_ACTIVATION_BEEP, 0x30),
    MENU_ONOFF(ScanBeepItem, T_SCAN_BEEP, 0x40),
    MENU_ONOFF(EmbellishedItem, T_EMBELLISHED, 0x03),
    MENU_ARROWS(IconLabelsItem, T_ICON_LABELS, 0x13),
    MENU_VALUE(ShowByItem, T_SHOW_BY, 0x23, T_ICON, T_ICON_NAME),
    MENU_ONOFF(SpellOneItem, T_SPELL_ONE, 0x33),
    MENU_ARROWS(IconPredItem, T_ICON_PRED, 0x43),
    MENU_VALUE(TextSizeItem, T_TEXT_SIZE, 0x06, T_LARGE, T_SMALL),
    MENU_ONOFF(RaspberriesItem, T_RASPBERRIES, 0x16),
    MENU_ONOFF(ScanTextItem, T_SCAN_TEXT, 0x26),
    MENU_ONOFF(ExternalSpeakerItem, T_EXT_SPEAKER, 0x36),
    MENU_HELP_OK_CANCEL(FeedbackCancelItem),
};

// The one table with the activity row and screen switch items. ScanDirectionItem looks for the
// scan type at key 0x23, so that item must keep its place here and in the two-switch table.
const MenuItemSTRUCT one_switch_items[] = {
    MENU_ARROWS(TechniqueItem, T_TECHNIQUE, 0x03),
    MENU_VALUE(ScanActRowItem, T_SCAN_ACT_ROW, 0x00, T_FIRST, T_LAST),
    MENU_ARROWS(ScanSpeedItem, T_SCAN_SPEED, 0x10),
    MENU_ARROWS(AcceptItem, T_ACCEPT, 0x20),
    MENU_ARROWS(ReleaseItem, T_RELEASE, 0x30),
    MENU_ARROWS(AutoRepeatItem, T_AUTO_REPEAT, 0x40),
    MENU_ONOFF(PredictiveItem, T_PREDICTIVE, 0x13),
    MENU_ARROWS(RescansItem, T_RESCANS, 0x16),
    MENU_ARROWS(ScanTypeItem, T_SCAN_TYPE, 0x23),
    MENU_VALUE(ScanModeItem, T_SCAN_MODE, 0x26, T_MODE1, T_MODE2),
    MENU_ONOFF(ActDelayItem, T_ACT_DELAY, 0x33),
    MENU_ARROWS(ScanDirectionItem, T_SCAN_DIR, 0x36),
    MENU_ONOFF(AutoRestartItem, T_AUTO_RESTART, 0x43),
    MENU_ONOFF(ScreenSwitchItem, T_SCREEN_SWITCH, 0x06),
    MENU_HELP_OK_CANCEL(TechniqueCancelItem),
};
// Auto restart sits at 0x06 here, not at 0x43 as with one switch, because 0x43 holds the choice
// between automatic and manual selection.
const MenuItemSTRUCT two_switch_items[] = {
    MENU_ARROWS(TechniqueItem, T_TECHNIQUE, 0x03),
    MENU_ARROWS(ScanSpeedItem, T_SCAN_SPEED, 0x10),
    MENU_ARROWS(AcceptItem, T_ACCEPT, 0x20),
    MENU_ARROWS(ReleaseItem, T_RELEASE, 0x30),
    MENU_ARROWS(AutoRepeatItem, T_AUTO_REPEAT, 0x40),
    MENU_ONOFF(PredictiveItem, T_PREDICTIVE, 0x13),
    MENU_ARROWS(RescansItem, T_RESCANS, 0x16),
    MENU_ARROWS(ScanTypeItem, T_SCAN_TYPE, 0x23),
    MENU_VALUE(ScanModeItem, T_SCAN_MODE, 0x26, T_MODE1, T_MODE2),
    MENU_ONOFF(ActDelayItem, T_ACT_DELAY, 0x33),
    MENU_ARROWS(ScanDirectionItem, T_SCAN_DIR, 0x36),
    MENU_ONOFF(AutoRestartItem, T_AUTO_RESTART, 0x06),
    MENU_VALUE(SelectTypeItem, T_SELECT_TYPE, 0x43, T_SEL_AUTO, T_MANUAL),
    MENU_HELP_OK_CANCEL(TechniqueCancelItem),
};
// Nothing scans here, so the scan items are absent. The accept time uses HpAcceptItem, which has
// its own field and a floor of .20.
const MenuItemSTRUCT headpointer_items[] = {
    MENU_ARROWS(TechniqueItem, T_TECHNIQUE, 0x03),
    MENU_ARROWS(HpAcceptItem, T_ACCEPT, 0x10),
    MENU_ARROWS(AutoRepeatItem, T_AUTO_REPEAT, 0x40),
    MENU_ONOFF(PredictiveItem, T_PREDICTIVE, 0x13),
    MENU_VALUE(SelectTypeItem, T_SELECT_TYPE, 0x16, T_SEL_AUTO, T_MANUAL),
    MENU_ARROWS(HAdjustItem, T_H_ADJUST, 0x20),
    MENU_ARROWS(VAdjustItem, T_V_ADJUST, 0x30),
    MENU_ARROWS(AveragingItem, T_AVERAGING, 0x23),
    MENU_ARROWS(PointerColorItem, T_POINTER_COLOR, 0x43),
    MENU_ONOFF(HighlightItem, T_HIGHLIGHT, 0x33),
    MENU_ONOFF(TrackerItem, T_TRACKER, 0x26),
    MENU_HELP_OK_CANCEL(TechniqueCancelItem),
};
// Scan type has its own handler here, with named halves for the two types instead of arrows
// through three.
const MenuItemSTRUCT joystick_items[] = {
    MENU_ARROWS(TechniqueItem, T_TECHNIQUE, 0x03),
    MENU_ARROWS(ScanSpeedItem, T_SCAN_SPEED, 0x10),
    MENU_ARROWS(AcceptItem, T_ACCEPT, 0x20),
    MENU_ARROWS(ReleaseItem, T_RELEASE, 0x30),
    MENU_ARROWS(AutoRepeatItem, T_AUTO_REPEAT, 0x40),
    MENU_ONOFF(PredictiveItem, T_PREDICTIVE, 0x13),
    MENU_ARROWS(RescansItem, T_RESCANS, 0x16),
    MENU_VALUE(JoystickScanTypeItem, T_SCAN_TYPE, 0x23, T_AUTO, T_HOLD),
    MENU_ONOFF(ActDelayItem, T_ACT_DELAY, 0x33),
    MENU_VALUE(SelectTypeItem, T_SELECT_TYPE, 0x43, T_SEL_AUTO, T_MANUAL),
    MENU_HELP_OK_CANCEL(TechniqueCancelItem),
};
// The shortest of the technique tables, and the one that offers the choice between acting on the
// press and acting on the release.
const MenuItemSTRUCT keyboard_items[] = {
    MENU_ARROWS(TechniqueItem, T_TECHNIQUE, 0x03),
    MENU_ARROWS(AcceptItem, T_ACCEPT, 0x10),
    MENU_ARROWS(ReleaseItem, T_RELEASE, 0x20),
    MENU_ARROWS(AutoRepeatItem, T_AUTO_REPEAT, 0x30),
    MENU_ONOFF(PredictiveItem, T_PREDICTIVE, 0x13),
    MENU_VALUE(ActivateWhenItem, T_ACTIVATE_WHEN, 0x40, T_PUSHED, T_RELEASED),
    MENU_HELP_OK_CANCEL(TechniqueCancelItem),
};

// ---------------------------------------------------------------------------
// OUTPUT MENU.

int OutMethodItem(int e, int k) {
  // This item draws the title for the OUTPUT menus, because their Cancel button is the shared
  // CancelItem. A press does not change the method; the item only shows it.
  if (e == MI_DRAW) MenuTitle(T_OUTPUT_MENU, T_CHOOSE_OUTPUT);
  static const int names[] = {T_RS232, T_INFRARED, T_PARALLEL, T_IRDA};
  // The mask keeps the index within the four names.
  DrawMenuValue(k, P(names[status.out_method() & 3]));
  return 1;
}
int OutputItem(int e, int k) {
  Toggle(e, k, &StatusSTRUCT::output_on, &StatusSTRUCT::set_output_on, T_OFF, T_ON, false, false);
  // The switch takes effect at once in the flag that Plural's serial echo tests, which also starts
  // an echo again after a failed send had ended it.
  if (e != MI_DRAW) serial_out_active = static_cast<uint8_t>(status.output_on());
  return 1;
}
int OutModeItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::output_delayed, &StatusSTRUCT::set_output_delayed, T_IMMEDIATE, T_DELAYED, false,
                false);
}
int AutoLfItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::auto_lf, &StatusSTRUCT::set_auto_lf, T_OFF, T_ON, false, false);
}
int PacingItem(int e, int k) {
  return Toggle(e, k, &StatusSTRUCT::char_pacing, &StatusSTRUCT::set_char_pacing, T_OFF, T_ON, false, false);
}
// The main port for text output, opened when it is not; a port that cannot be
// opened is left closed without a word (the output itself tells).
void OpenOutputPort() {
  if (main_port.bIsOpen()) return;
  // An open infrared link is closed before the main port is opened.
  if (bIrLinkPortOpen()) CloseIrLinkPort();
  main_port.OpenConfigured();
}
int BaudItem(int e, int k) {
  switch (status.out_method()) {
    case OUT_INFRARED:
      if (e != MI_DRAW) {
        // Infrared has two speeds, so either half simply changes to the other one.
        status.set_ir_baud_1200(!status.ir_baud_1200());
        // A main port still open for ordinary output is closed before the link's speed is set.
        if (!bIrLinkPortOpen() && main_port.bIsOpen()) main_port.Close(1);
        SetIrLinkBaud(status.ir_baud_1200() ? 2 : 1);
      }
      DrawMenuValue(k, status.ir_baud_1200() ? "1200" : "300");
      return 1;
    case OUT_IRDA:
      // IrDA has no speed to choose here: a press beeps and the method's name is shown.
      if (e != MI_DRAW) ErrorBeep(0);
      DrawMenuValue(k, P(T_IRDA));
      return 1;
    default: {
      int v = status.baud();
      // Index 8 is the last speed offered. Right at 8 goes to 7 and then back up to 8; a stored 10
      // also ends at 8 on the right half, and at 7 on the left.
      if (v >= kMenuBaudTexts - 1 && e == MI_SELECT) v = kMenuBaudTexts - 2;
      if (v >= kMenuBaudTexts) v = kMenuBaudTexts - 1;
      if (e == MI_SELECT) v++;
      if (e == MI_ALTERNATE && v > 0) v--;
      OpenOutputPort();
      // Drawing may show a faster stored speed as the last one offered, but leaves both the field
      // and the port's speed unchanged. A press stores the value and sets the port, which was
      // opened just above.
      if (e != MI_DRAW) {
        status.set_baud(v);
        SetBaud(v, SETBAUD_OUTPUT);
      }
      DrawMenuValue(k, baud_texts[v]);
      return 1;
    }
  }
}
int AdvancedItem(int e, int) {
  // The button has no value to draw, so it reacts to nothing but the press, which runs a further
  // menu from within this one.
  if (e == MI_SELECT) RunAdvancedIrSetupMenu();
  return 1;
}

const MenuItemSTRUCT rs232_items[] = {
    MENU_ARROWS(OutMethodItem, T_OUT_METHOD, 0x03),
    MENU_ONOFF(OutputItem, T_OUTPUT, 0x10),
    MENU_VALUE(OutModeItem, T_OUT_MODE, 0x20, T_IMMEDIATE, T_DELAYED),
    MENU_ONOFF(AutoLfItem, T_AUTO_LF, 0x13),
    MENU_ONOFF(PacingItem, T_PACING, 0x30),
    MENU_ARROWS(BaudItem, T_BAUD, 0x40),
    MENU_HELP_OK_CANCEL(CancelItem),
};
// The serial items plus the wide button. It is written out in full because its type is WIDE_KEY,
// with -1 for the label and the second text as in MENU_BUTTON.
const MenuItemSTRUCT infrared_items[] = {
    MENU_ARROWS(OutMethodItem, T_OUT_METHOD, 0x03),
    MENU_ONOFF(OutputItem, T_OUTPUT, 0x10),
    MENU_VALUE(OutModeItem, T_OUT_MODE, 0x20, T_IMMEDIATE, T_DELAYED),
    MENU_ONOFF(AutoLfItem, T_AUTO_LF, 0x13),
    MENU_ONOFF(PacingItem, T_PACING, 0x30),
    MENU_ARROWS(BaudItem, T_BAUD, 0x40),
    {AdvancedItem, -1, 1, 0x23, WIDE_KEY, T_ADVANCED, -1, 0, 0},
    MENU_HELP_OK_CANCEL(CancelItem),
};
// Pacing and baud rate are left out. RunOutputMenu uses this table for the methods other than
// RS232 and infrared.
const MenuItemSTRUCT parallel_items[] = {
    MENU_ARROWS(OutMethodItem, T_OUT_METHOD, 0x03),
    MENU_ONOFF(OutputItem, T_OUTPUT, 0x10),
    MENU_VALUE(OutModeItem, T_OUT_MODE, 0x20, T_IMMEDIATE, T_DELAYED),
    MENU_ONOFF(AutoLfItem, T_AUTO_LF, 0x13),
    MENU_HELP_OK_CANCEL(CancelItem),
};

// ---------------------------------------------------------------------------
// GESTURE WAKE UP MENU.

int Gesture(int result) {
  // The handlers below call this after a press, so a new gesture setting works while the menu is
  // still open; when drawing they return 1 without it.
  ApplyGestureWakeUpSettings();
  return result;
}
int GestureDelayItem(int e, int k) {
  Step(e, k, &StatusSTRUCT::gesture_delay, &StatusSTRUCT::set_gesture_delay, 0, 21, delay_texts, 0, false);
  return e == MI_DRAW ? 1 : Gesture(1);
}
int OrientationItem(int e, int k) {
  // The left half "Horiz." sets the bit.
  if (e == MI_ALTERNATE || e == MI_SELECT) status.set_gesture_horizontal(e == MI_ALTERNATE);
  DrawMenuValue(k, P(status.gesture_horizontal() ? T_HORIZ : T_VERT));
  return e == MI_DRAW ? 1 : Gesture(1);
}
int RepetitionItem(int e, int k) {
  // The texts start at "0" and the range at 1, so base stays 0 and value 1 reads "1".
  Step(e, k, &StatusSTRUCT::gesture_reps, &StatusSTRUCT::set_gesture_reps, 1, 5, number_texts, 0, false);
  return e == MI_DRAW ? 1 : Gesture(1);
}
int DistanceItem(int e, int k) {
  // The limit 14 is the last index of the 15 distance texts.
  Step(e, k, &StatusSTRUCT::gesture_distance, &StatusSTRUCT::set_gesture_distance, 0, 14, distance_texts, 0, false);
  return e == MI_DRAW ? 1 : Gesture(1);
}
int GestureWakeItem(int e, int k) {
  Toggle(e, k, &StatusSTRUCT::gesture_wake, &StatusSTRUCT::set_gesture_wake, T_OFF, T_ON, false, false);
  return e == MI_DRAW ? 1 : Gesture(1);
}
int GestureCancelItem(int e, int) {
  if (e == MI_DRAW) {
    MenuTitle(T_GESTURE_MENU, T_MODIFY_SETTINGS);
    return 1;
  }
  if (e != MI_SELECT) return 1;
  status = status_backup;
  menu_running = 0;
  // The settings were applied press by press, so the restored ones are applied in the same way.
  return Gesture(1);
}

// This menu has no Help button, so OK and Cancel are written out instead of coming from
// MENU_HELP_OK_CANCEL; they keep their usual keys.
const MenuItemSTRUCT gesture_items[] = {
    MENU_ARROWS(GestureDelayItem, T_TIME_DELAY, 0x10),
    MENU_VALUE(OrientationItem, T_ORIENTATION, 0x13, T_HORIZ, T_VERT),
    MENU_ARROWS(RepetitionItem, T_REPETITION, 0x16),
    MENU_ARROWS(DistanceItem, T_DISTANCE, 0x20),
    MENU_ONOFF(GestureWakeItem, T_GESTURE_WAKE, 0x03),
    {OkItem, -1, 1, 0x48, SM_MENU_KEY, T_OK, -1, 0, 0},
    {GestureCancelItem, -1, 1, 0x47, SM_MENU_KEY, T_CANCEL, -1, 0, 0},
};


}  // namespace

const MenuSTRUCT feedback_menu = {1032, feedback_items};
const int feedback_menu_items = MenuItemCount(feedback_items);
// By technique: KEYBOARD, 1 SWITCH, 2 SWITCH, HEADPNTG, JOYSTICK.
const MenuSTRUCT technique_menus[5] = {
    {1038, keyboard_items}, {1034, one_switch_items}, {1033, two_switch_items},
    {1037, headpointer_items}, {1036, joystick_items}};
// The counts must stay in the order of technique_menus, since both arrays are indexed by the same
// technique.
const int technique_menu_items[5] = {MenuItemCount(keyboard_items), MenuItemCount(one_switch_items), MenuItemCount(two_switch_items),
                                     MenuItemCount(headpointer_items), MenuItemCount(joystick_items)};
// By output method: RS232, Infrared, Parallel (also IrDA).
const MenuSTRUCT output_menus[3] = {{1039, rs232_items}, {1063, infrared_items}, {1040, parallel_items}};
// In the same order as output_menus: RunOutputMenu uses one index for both.
const int output_menu_items[3] = {MenuItemCount(rs232_items), MenuItemCount(infrared_items), MenuItemCount(parallel_items)};
const MenuSTRUCT gesture_menu = {1077, gesture_items};
const int gesture_menu_items = MenuItemCount(gesture_items);

namespace {

void SwapTechniqueMenu() {
  // The same fallback to the keyboard as in TechniqueItem keeps the index within the five menus.
  int t = status.technique() <= TECH_JOYSTICK ? status.technique() : TECH_KEYBOARD;
  crnt_menu = &technique_menus[t];
  // The table and its count must change together before the menu is drawn, or the drawing would
  // use the old length on the new items. The selection is reset last, as it belonged to the old
  // menu.
  menuitems = technique_menu_items[t];
  DrawMenu(1);
  ResetSelection();
}

}  // namespace

void RunFeedbackMenu() {
  // Noted before the menu runs, because the brightness is not part of status and
  // FeedbackCancelItem needs the starting value to go back to.
  feedback_brightness = global_settings[GS_BRIGHTNESS]->value;
  RunMenu(&feedback_menu, feedback_menu_items, 1, 1);
}

void RunTechniqueMenu() {
  int t = status.technique();
  if (t > TECH_JOYSTICK) {
    t = TECH_KEYBOARD;
    // An unknown technique is corrected in status as well, so that the handlers and the menu
    // opened here agree.
    status.set_technique(t);
  }
  RunMenu(&technique_menus[t], technique_menu_items[t], 1, 1);
}

void RunOutputMenu() {
  int m = status.out_method();
  // Parallel and IrDA share the third menu, which also catches any other value.
  int v = m == OUT_RS232 ? 0 : m == OUT_INFRARED ? 1 : 2;
  RunMenu(&output_menus[v], output_menu_items[v], 1, 1);
}
