// The hardware diagnostics. The device's own hardware (the beep, the codec,
// the touch calibration) answers through the hardware hooks, which do nothing
// on the PC; the serial test works on the real ports of the port table.
#include "applets/diagnostics.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "access/access.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "menus/menuitems.h"
#include "platform/platform.h"
#include "platform/serial.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "input/textentry.h"
#include "runtime/iolock.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/labelfont.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/keyfaces.h"

namespace {

// The T_ values index prompts[], so each one must stay in step with the place of its text in that
// table.
enum {
  T_DIAGNOSTICS = 683, T_TOUCH_TEST = 684, T_CLEAR_SCREEN = 685, T_SWITCH_TEST = 686, T_SERIAL_TEST = 687,
  T_SPEECH_TEST = 691, T_DIGITIZED = 692, T_DECTALK = 693, T_BEEP = 694, T_SHUT_UP = 695, T_COLOR_TEST = 701,
  T_DUMP_CODEC = 702, T_CALIBRATE = 703, T_BASS = 704, T_TREBLE = 705, T_EAR_BASS = 706, T_EAR_TREBLE = 707,
  T_TRACKER_TEST = 708, T_JOYSTICK = 481, T_SPEAKER_VOLUME = 82, T_RECORD = 544, T_LISTEN = 545,
  WIDE = 9,  // a one-button item three columns wide
  TEST_RECORDING = 0,
  TEST_VOLUME = 12,
  DOT_COLOUR = 29,
  PRESSED_PAPER = 29,
};

void Title(int text) {
  SetLcdCursor(0);
  SetLcdLine(0, 0, prompts[text], 0, 1, 0);
}

void Clear(int colour) {
  // FillScreenRect takes inclusive corners, hence the -1, while InvalidateScreenRect takes a width
  // and a height. The other drawing code here mixes the two conventions in the same way.
  FillScreenRect(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, colour);
  InvalidateScreenRect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

// Makes a menu the running one and draws it, for the screens that read the
// keys themselves.
void ShowOwnMenu(const MenuSTRUCT* menu, int count) {
  {
    // The menu, its item count and the running flag change under one hold of the lock, so code
    // that takes io_lock never sees the new menu with the old count. Drawing waits until the lock
    // is released.
    IoLock hold(io_lock);
    crnt_menu = menu;
    menuitems = count;
    menu_running = 1;
  }
  DrawMenu(0);
}

// The device screen again after a test drew over all of it: the message
// window, the status panel and the keys (the caller's menu redraws them).
void RestoreDeviceScreen() {
  // The fill covers the whole screen, so it has to come first; the frame, the text lines and the
  // status panel are then drawn on top of it.
  Clear(COLOR_GREY);
  DrawLcdFrame(0);
  RefreshLcd();
  RedrawStatusPanel();
}

// Lets window messages in (touches, switches, the script) for a short while.
void Pump() {
  // A nonzero result returns at once, so a queue of messages is worked off without delay. Only an
  // idle call waits on the host, which keeps the polling loops of the tests from spinning, and
  // then looks once more for what arrived meanwhile.
  if (PumpMessage(0, 0)) return;
  if (plat::HaveHost()) plat::host().WaitEvents(10);
  PumpMessage(0, 0);
}

// The menus of the screens: their items only end or change the screens.
int EndItem(int event, int) {
  // Clearing menu_running is what ends the loops of the touch and switch tests, which check it at
  // the top of each round.
  if (event == MI_SELECT) menu_running = 0;
  return 1;
}
// Clear Screen needs no action here, because TouchscreenTest polls the keys and does the clearing
// itself when it gets item 0.
int NothingItem(int, int) { return 1; }

// ---------------------------------------------------------------------------
// Switch test.

struct SwitchBox {
  const char* text;
  int x, y, w, h;
};
// TOOLS, CHOOSE, USER and the OFF key's box, then the switch boxes by event bit.
const SwitchBox kKeyBoxes[] = {
    {"TOOLS", 178, 160, 110, 40}, {"CHOOSE", 296, 160, 110, 40}, {"USER", 414, 160, 110, 40},
    {"l/O", 12, 160, 158, 40}};
// The row index is the bit number of the switch event, so the order of the rows is fixed: event
// value 8 is bit 3, the LEFT box.
const SwitchBox kSwitchBoxes[] = {
    {"SELECT", 340, 375, 120, 70},                 // 1
    {"UP\nSWITCH2 OFF/ON", 340, 250, 120, 70},      // 2
    {"DOWN\nSWITCH2 SELECT", 340, 500, 120, 70},    // 4
    {"LEFT\nSWITCH1 OFF/ON", 160, 375, 120, 70},    // 8
    {"RIGHT\nSWITCH1 SELECT", 520, 375, 120, 70}};  // 16

// The box is filled black and then again with the paper colour one pixel further in, which leaves
// a one-pixel border. A pressed box swaps black on white for white on PRESSED_PAPER.
void DrawBox(const SwitchBox& b, bool pressed) {
  int paper = pressed ? static_cast<int>(PRESSED_PAPER) : static_cast<int>(COLOR_WHITE);
  int ink = pressed ? static_cast<int>(COLOR_WHITE) : static_cast<int>(COLOR_BLACK);
  FillScreenRect(b.x, b.y, b.x + b.w - 1, b.y + b.h - 1, COLOR_BLACK);
  FillScreenRect(b.x + 1, b.y + 1, b.x + b.w - 2, b.y + b.h - 2, paper);
  LabelRECT r = {b.x + 2, b.y + 2, b.x + b.w - 2, b.y + b.h - 2};
  DrawLabel(paper, ink, 1, b.text, &r, DT_CENTER | DT_WORDBREAK | 0x100000, -1);
  InvalidateScreenRect(b.x, b.y, b.w, b.h);
}

// SwitchTest sets this from the current selection technique on entry; from then on it is the value
// shown beside the Joystick item.
int joystick_on = 0;
int JoystickItem(int event, int key) {
  if (event == MI_SELECT || event == MI_ALTERNATE) joystick_on = event == MI_SELECT;
  DrawMenuValue(key, prompts[joystick_on ? MT_ON : MT_OFF]);
  return 1;
}
const MenuItemSTRUCT switch_items[] = {
    MENU_ONOFF(JoystickItem, T_JOYSTICK, 0x40),
    MENU_BUTTON(EndItem, SM_MENU_KEY, 0x47, MT_CANCEL),
};
const MenuSTRUCT switch_menu = {1027, switch_items};

int switch_counter = 0;
void StepCounter() { switch_counter = (switch_counter + 1) & 7; }

// ---------------------------------------------------------------------------
// Touch test.

const MenuItemSTRUCT touch_items[] = {
    MENU_BUTTON(NothingItem, SM_MENU_KEY, 0x23, T_CLEAR_SCREEN),
    MENU_BUTTON(EndItem, SM_MENU_KEY, 0x24, MT_CANCEL),
};
const MenuSTRUCT touch_menu = {1028, touch_items};

// ---------------------------------------------------------------------------
// Serial test.

const MenuItemSTRUCT serial_items[] = {MENU_BUTTON(EndItem, SM_MENU_KEY, 0x47, MT_CANCEL)};
const MenuSTRUCT serial_menu = {1027, serial_items};

// A result below 0 means the line was not tested, and nothing is drawn for it; 0 gives the fail
// colour and other values the pass colour. The invalidated strip runs from the label at 330 to the
// lamp's last column 450, so it is 121 wide.
void DrawLamp(int y, const char* label, int result) {
  if (result < 0) return;
  DrawSmallText(330, y + 2, COLOR_BLACK, COLOR_GREY, label, 0, 0);
  FillScreenRect(430, y, 450, y + 14, result ? LAMP_PASS : LAMP_FAIL);
  InvalidateScreenRect(330, y, 121, 15);
}

// One byte back within the wait; -1 when none came.
int ReadEcho(plat::SerialDevice* port) {
  // The port is read at least once, even if the time is already up. A received byte comes back as
  // 0 to 255, so it can't be confused with -1, which stands for both a timeout and a read error.
  int64_t until = plat::Milliseconds() + LOOPBACK_ECHO_MS;
  do {
    uint8_t b;
    int n = port->Read(&b, 1);
    if (n == 1) return b;
    if (n < 0) return -1;
    plat::SleepMs(1);
  } while (plat::Milliseconds() < until);
  return -1;
}

int EchoPass(plat::SerialDevice* port) {
  // Bytes left over from an earlier pass would be taken for the echo, so the port is purged first.
  // Each byte must return before the next is sent, and the first wrong or absent one ends the
  // pass, so a dead line costs one timeout and not seven.
  port->Purge();
  for (const char* p = "howdy\r\n"; *p; p++) {
    uint8_t b = static_cast<uint8_t>(*p);
    if (!port->Write(&b, 1) || ReadEcho(port) != b) return 0;
  }
  return 1;
}

// The input line follows the output line: on with it on, off with it off.
int LinePass(plat::SerialDevice* port, uint32_t out, uint32_t in) {
  // Both states are tried because a line stuck on would pass the first check and one stuck off the
  // second. SetModemLines gets the lines to raise and the lines to drop; if it fails, the result
  // is 0 at once. A full run ends with the output line off.
  int pass = 1;
  for (bool on : {true, false}) {
    if (!port->SetModemLines(on ? out : 0, on ? 0 : out)) return 0;
    // The input is read only after this wait, which gives the change time to travel round the
    // loop.
    plat::SleepMs(LOOPBACK_LINE_MS);
    if (((port->ModemStatus() & in) != 0) != on) pass = 0;
  }
  return pass;
}

// ---------------------------------------------------------------------------
// Speech and amplifier test.

int test_recording_made = 0;

// The key is the button's location in speech_items, so moving a button there means changing its
// case here too.
int SpeechButton(int event, int key) {
  if (event != MI_SELECT) return 1;
  switch (key) {
    case 0x00:
      StopSpeech();
      PlayTempRecording(TEST_RECORDING);
      break;
    case 0x10:
      StopSpeech();
      // An engine command: the speech layer reads it, nothing is read out.
      SpeakString("[:np yu<15000,27>]");
      FlushSpeechBuffer(1);
      break;
    case 0x20:  // the beep is the board's
      StopSpeech();
      HardwareHook();
      break;
    case 0x30: StopSpeech(); break;
    case 0x40: {
      // The board's register list; the values come from its hook (none here).
      static const uint8_t regs[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
      // The values start at zero, so a hook that fills in nothing gives a dump of 0000 for each
      // register. The entries of regs are single bytes, so its size is also its count, 22.
      uint16_t values[sizeof regs] = {};
      HardwareHook();
      DumpCodecRegisters(regs, values, static_cast<int>(sizeof regs));
      break;
    }
    case 0x06:
      StopSpeech();
      // The flag is set only when RecordMessage reports success, and it is not reset when the test
      // is left, so Listen still works on a later visit.
      if (RecordMessage(TEST_RECORDING)) test_recording_made = 1;
      break;
    case 0x16:
      if (test_recording_made) {
        StopSpeech();
        PlayTempRecording(TEST_RECORDING);
      }
      break;
    default: break;
  }
  return 1;
}

void DrawNumber(int key, int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", v);
  DrawMenuValue(key, buf);
}

// Select steps up to 20 and alternate down to 0. Both volumes get the same value here, though they
// may have differed before; SpeechAmpTest saves them separately and puts them back. A plain draw
// changes nothing.
int SpeakerVolumeItem(int event, int key) {
  int v = status.volume();
  if (event == MI_SELECT && v < 20) v++;
  if (event == MI_ALTERNATE && v > 0) v--;
  if (event != MI_DRAW) {
    status.set_volume(v);
    status.set_ear_volume(v);
    SetVolume(v);
  }
  DrawNumber(key, v);
  return 1;
}

// Bass, Treble, EarBass, EarTreble: kept in the INI settings and sent to the
// codec (the board's hook).
int ToneItem(int event, int key) {
  // The row of the item picks the setting: 0x13 gives GS_BASS + 0 and 0x43 gives GS_BASS + 3. The
  // four settings must therefore stay consecutive and in the order of the rows.
  int which = GS_BASS + ((key >> 4) - 1);
  CGlobalSetting* s = global_settings[which];
  int v = s->value;
  // The step is held within 0 to 12 before it is stored, so 12 + 1 stays 12. The number drawn is
  // what SetValue returns, not the one asked for.
  if (event == MI_SELECT) v = s->SetValue(v + 1 > 12 ? 12 : v + 1, 1);
  if (event == MI_ALTERNATE) v = s->SetValue(v - 1 < 0 ? 0 : v - 1, 1);
  if (event != MI_DRAW) HardwareHook();
  DrawNumber(key, v);
  return 1;
}

// In a location the high hex digit is the row and the low one the column, so 0x13 is row 1, column
// 3. SpeechButton and ToneItem both decode these values.
const MenuItemSTRUCT speech_items[] = {
    MENU_BUTTON(SpeechButton, WIDE, 0x00, T_DIGITIZED),     MENU_BUTTON(SpeechButton, WIDE, 0x10, T_DECTALK),
    MENU_BUTTON(SpeechButton, WIDE, 0x20, T_BEEP),          MENU_BUTTON(SpeechButton, WIDE, 0x30, T_SHUT_UP),
    MENU_BUTTON(SpeechButton, WIDE, 0x40, T_DUMP_CODEC),    MENU_ARROWS(SpeakerVolumeItem, T_SPEAKER_VOLUME, 0x03),
    MENU_ARROWS(ToneItem, T_BASS, 0x13),                    MENU_ARROWS(ToneItem, T_TREBLE, 0x23),
    MENU_ARROWS(ToneItem, T_EAR_BASS, 0x33),                MENU_ARROWS(ToneItem, T_EAR_TREBLE, 0x43),
    MENU_BUTTON(SpeechButton, SM_MENU_KEY, 0x06, T_RECORD), MENU_BUTTON(SpeechButton, SM_MENU_KEY, 0x16, T_LISTEN),
    MENU_BUTTON(EndItem, SM_MENU_KEY, 0x48, MT_CANCEL),
};
const MenuSTRUCT speech_menu = {1026, speech_items};

// ---------------------------------------------------------------------------
// Colour and tracker screens.

int ColorCancelItem(int event, int key) {
  // The colour chart is painted as part of drawing the Cancel item, so it comes back whenever the
  // menu is drawn again.
  if (event == MI_DRAW) DrawColorMatchScreen();
  return EndItem(event, key);
}
const MenuItemSTRUCT color_items[] = {MENU_BUTTON(ColorCancelItem, SM_MENU_KEY, 0x47, MT_CANCEL)};
const MenuSTRUCT color_menu = {1030, color_items};

int TrackerCancelItem(int event, int key) {
  if (event == MI_DRAW) {
    // The tracker's own display stands in front of a black screen.
    FillScreenRect(0, 0, SCREEN_WIDTH - 1, 450, COLOR_BLACK);
    InvalidateScreenRect(0, 0, SCREEN_WIDTH, 451);
  }
  return EndItem(event, key);
}
const MenuItemSTRUCT tracker_items[] = {MENU_BUTTON(TrackerCancelItem, SM_MENU_KEY, 0x48, MT_CANCEL)};
const MenuSTRUCT tracker_menu = {1028, tracker_items};

// ---------------------------------------------------------------------------
// The menu.

int TestItem(int event, int key) {
  if (event == MI_DRAW && key == 0x46) Title(T_DIAGNOSTICS);
  // Only a selection runs a test. The tests draw over the device screen, so afterwards it is
  // rebuilt first and the menu drawn on it second; an unknown key returns without either.
  if (event != MI_SELECT) return 1;
  switch (key) {
    case 0x00: TouchscreenTest(); break;
    case 0x10: SwitchTest(); break;
    case 0x20: SerialTest(); break;
    case 0x30: SpeechAmpTest(); break;
    case 0x40: ColorMatchTest(); break;
    case 0x03: HardwareHook(); break;  // the touch calibration is the board's
    case 0x13: TrackerTest(); break;
    default: return 1;
  }
  RestoreDeviceScreen();
  RedrawMenu();
  return 1;
}
int DiagnosticsHelpItem(int event, int key) {
  // The title is written along with the Help item, so redrawing the menu after a test replaces the
  // title that the test left in the message line.
  if (event == MI_DRAW) Title(T_DIAGNOSTICS);
  return HelpItem(event, key);
}
const MenuItemSTRUCT diagnostics_items[] = {
    MENU_BUTTON(TestItem, WIDE, 0x00, T_TOUCH_TEST),     MENU_BUTTON(TestItem, WIDE, 0x10, T_SWITCH_TEST),
    MENU_BUTTON(TestItem, WIDE, 0x20, T_SERIAL_TEST),    MENU_BUTTON(TestItem, WIDE, 0x30, T_SPEECH_TEST),
    MENU_BUTTON(TestItem, WIDE, 0x40, T_COLOR_TEST),     MENU_BUTTON(TestItem, WIDE, 0x03, T_CALIBRATE),
    MENU_BUTTON(TestItem, WIDE, 0x13, T_TRACKER_TEST),   MENU_BUTTON(DiagnosticsHelpItem, SM_MENU_KEY, 0x46, MT_HELP),
    MENU_BUTTON(CancelItem, SM_MENU_KEY, 0x47, MT_CANCEL), MENU_BUTTON(OkItem, SM_MENU_KEY, 0x48, MT_OK),
};
const MenuSTRUCT diagnostics_menu = {1031, diagnostics_items};

}  // namespace

void RunDiagnosticsMenu() { RunMenu(&diagnostics_menu, MenuItemCount(diagnostics_items), 1, 1); }

void DrawTouchDot(int x, int y) {
  // The dot is 5 by 5 pixels and is cut at the screen edges: x = 0 gives columns 0 to 2. For a
  // point well outside, the clipped edges cross, as with x = -5 (left 0, right -3), and nothing is
  // drawn.
  int left = x - 2 < 0 ? 0 : x - 2, top = y - 2 < 0 ? 0 : y - 2;
  int right = x + 2 >= SCREEN_WIDTH ? SCREEN_WIDTH - 1 : x + 2, bottom = y + 2 >= SCREEN_HEIGHT ? SCREEN_HEIGHT - 1 : y + 2;
  if (left > right || top > bottom) return;
  FillScreenRect(left, top, right, bottom, DOT_COLOUR);
  InvalidateScreenRect(left, top, right - left + 1, bottom - top + 1);
}

void TouchscreenTest() {
  Clear(COLOR_GREY);
  ShowOwnMenu(&touch_menu, MenuItemCount(touch_items));
  int was_down = 0;
  while (menu_running) {
    Pump();
    int x, y, down;
    {
      // Position and state are copied under one hold of the lock, so they belong to the same touch
      // report.
      IoLock hold(io_lock);
      x = touch_x;
      y = touch_y;
      down = touch_down;
    }
    // A dot is drawn only when the touch goes from up to down, so holding or dragging adds no more
    // dots.
    if (down && !was_down) DrawTouchDot(x, y);
    was_down = down;
    int key = PollKey(1);
    // A negative key means none was waiting. Releases are skipped so that one press acts once.
    if (key < 0 || (key & KEY_RELEASE)) continue;
    if (key == 0) {
      // A PC key, or Clear Screen: a clean screen with the keys again.
      Clear(COLOR_GREY);
      DrawMenu(0);
    }
    if (key == 1) menu_running = 0;
  }
}

void SwitchTest() {
  Title(T_SWITCH_TEST);
  Clear(COLOR_GREY);
  // The item starts out showing whether the joystick is the technique in use.
  joystick_on = status.technique() == TECH_JOYSTICK;
  for (const SwitchBox& b : kKeyBoxes) DrawBox(b, false);
  for (const SwitchBox& b : kSwitchBoxes) DrawBox(b, false);
  ShowOwnMenu(&switch_menu, MenuItemCount(switch_items));
  int counter_timer = AllocateTimer();
  // A negative number means no timer was free; the test then runs without one, and the release at
  // the end is skipped as well.
  if (counter_timer >= 0) {
    SetupTimer(counter_timer, 40, StepCounter);
    StartTimer(counter_timer);
  }
  while (menu_running) {
    Pump();
    // Waiting switch events are drained before a key is polled. One event may carry several bits,
    // and each set bit redraws its own box, as pressed or released according to KEY_RELEASE.
    for (int ev; (ev = GetSwitchEvent()) >= 0;) {
      bool pressed = !(ev & KEY_RELEASE);
      for (int bit = 0; bit < 5; bit++)
        if (ev & (1 << bit)) DrawBox(kSwitchBoxes[bit], pressed);
    }
    int key = PollKey(1);
    // Code 0 comes both from a PC key and from the first half of the Joystick item; pc_key tells
    // them apart, so typing on the PC does not turn the value off.
    if (key < 0 || (key == 0 && pc_key)) continue;
    bool released = key & KEY_RELEASE;
    int code = key & ~KEY_RELEASE;
    // The code less KEY_TOOLS indexes kKeyBoxes, so the codes from KEY_TOOLS to KEY_RESET must be
    // four consecutive values in the order of that table.
    if (code >= KEY_TOOLS && code <= KEY_RESET) {
      DrawBox(kKeyBoxes[code - KEY_TOOLS], !released);
    } else if (!released && (code == MENU_ITEM_RIGHT || code == 0)) {
      joystick_on = code == MENU_ITEM_RIGHT;
      DrawMenuValue(switch_items[0].key, prompts[joystick_on ? MT_ON : MT_OFF]);
    } else if (!released && code == 1) {
      menu_running = 0;
    }
  }
  // The timer goes whichever way the test ends.
  if (counter_timer >= 0) FreeTimer(&counter_timer);
}

LoopbackLamps RunLoopbackPass(plat::SerialDevice* a, plat::SerialDevice* b) {
  LoopbackLamps lamps;
  // Without port A its three lamps are set to 0 and show as failed. Without port B its lamp keeps
  // the initial value from LoopbackLamps.
  if (a) {
    lamps.txrx_a = EchoPass(a);
    lamps.dtr_cts_a = LinePass(a, plat::SERIAL_LINE_DTR, plat::SERIAL_MS_CTS);
    lamps.rts_dsr_a = LinePass(a, plat::SERIAL_LINE_RTS, plat::SERIAL_MS_DSR);
  } else {
    lamps.txrx_a = lamps.dtr_cts_a = lamps.rts_dsr_a = 0;
  }
  if (b) lamps.txrx_b = EchoPass(b);
  DrawLamp(260, "Tx/Rx A", lamps.txrx_a);
  DrawLamp(300, "Dtr/Cts A", lamps.dtr_cts_a);
  DrawLamp(340, "Rts/Dsr A", lamps.rts_dsr_a);
  DrawLamp(380, "Tx/Rx B", lamps.txrx_b);
  return lamps;
}

void SerialTest() {
  Title(T_SERIAL_TEST);
  Clear(COLOR_GREY);
  ShowOwnMenu(&serial_menu, MenuItemCount(serial_items));
  std::unique_ptr<plat::SerialDevice> a;
  std::string node = plat::SerialNodeFor("COM3"), error;
  if (!node.empty()) a = plat::OpenSerialDevice(node, &error);
  // A port that can't be set to 57600 baud and 8 bits is dropped, and the test goes on as if none
  // had been opened, with the lamps of A showing failure.
  if (a && !a->Configure(57600, 8)) a.reset();
  // Until a key of the keyboard (or the Cancel key) ends it.
  for (;;) {
    // A pass runs through its echo and line waits before messages are pumped, so a key is noticed
    // only between passes.
    RunLoopbackPass(a.get(), nullptr);
    Pump();
    int key = PollKey(1);
    if (key == 0 || key == 0x00) break;
  }
  // The loop ends by its break and not through menu_running, so the flag that ShowOwnMenu set is
  // cleared here.
  menu_running = 0;
  a.reset();
}

void SpeechAmpTest() {
  // Volume, ear volume and main voice are saved, replaced by fixed values for the test and put
  // back afterwards. The tone settings are not among them, so changes made with ToneItem stay.
  int volume = status.volume(), ear = status.ear_volume(), voice = status.main_voice();
  status.set_volume(TEST_VOLUME);
  status.set_ear_volume(TEST_VOLUME);
  SetVolume(TEST_VOLUME);
  status.set_main_voice(0);
  BuildVoicePrefix(0);
  Title(T_SPEECH_TEST);
  RunMenu(&speech_menu, MenuItemCount(speech_items), 0, 1);
  // Speech still running is stopped before the saved volume and voice return, so it does not carry
  // on with them.
  StopSpeech();
  status.set_volume(volume);
  status.set_ear_volume(ear);
  SetVolume(volume);
  status.set_main_voice(voice);
  BuildVoicePrefix(0);
}

void DrawColorMatchScreen() {
  Title(T_COLOR_TEST);
  for (int i = 0; i < PALETTE_SIZE; i++) {
    // The palette fills columns of six swatches, each 14 by 35 pixels with no gap: colour 13 is in
    // column 2, row 1, at x = 33, y = 185.
    int x = 5 + (i / 6) * 14, y = 150 + (i % 6) * 35;
    FillScreenRect(x, y, x + 13, y + 34, i);
  }
  const int squares[] = {65, 113, 236};
  // Three 100-pixel squares in fixed palette colours stand 10 pixels apart below the swatches,
  // whose last row ends at y = 359.
  for (int i = 0; i < 3; i++) FillScreenRect(5 + i * 110, 370, 5 + i * 110 + 99, 469, squares[i]);
  InvalidateScreenRect(0, 146, SCREEN_WIDTH, SCREEN_HEIGHT - 146);
}

void ColorMatchTest() {
  Clear(COLOR_GREY);
  RunMenu(&color_menu, MenuItemCount(color_items), 0, 0);
}

void TrackerTest() {
  int technique = status.technique();
  // Dwell pointing would select the keys under a pointer the test moves.
  if (technique == TECH_HEADPNTG) {
    status.set_technique(TECH_KEYBOARD);
    SetupSelectionTechnique(1);
  }
  RunMenu(&tracker_menu, MenuItemCount(tracker_items), 0, 0);
  // The saved technique is written back and set up again even when it was not changed on entry, so
  // both ways through the test end alike.
  status.set_technique(technique);
  SetupSelectionTechnique(0);
  RedrawStatusPanel();
}

int DumpCodecRegisters(const uint8_t* registers, const uint16_t* values, int count) {
  int x = 533, y = 328, shown = 0;
  for (int i = 0; i < count; i++) {
    // A column holds 15 lines, at y = 328 to 510 in steps of 13. The 22 registers of the speech
    // test thus need two columns, at x = 533 and x = 621. The return value counts the lines drawn,
    // which is less than count if the screen is too narrow.
    if (y > 510) {
      x += 88;
      y = 328;
    }
    // A column that would run off the screen is not started.
    if (x + 88 > SCREEN_WIDTH) break;
    char line[24];
    std::snprintf(line, sizeof line, "%02Xh = %04X", registers[i], values[i]);
    DrawSmallText(x, y, COLOR_BLACK, COLOR_GREY, line, 1, 0);
    y += 13;
    shown++;
  }
  return shown;
}
