// Program entry, the main window, its window procedure and the one pump that
// every device wait goes through.
#include "runtime/winmain.h"

#include <cstdio>
#include <string>

#include "access/access.h"
#include "comm/comm.h"
#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "desktop/menustate.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "platform/paint.h"
#include "runtime/buffers.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/vocab.h"
#include "vocab/maps.h"

using namespace plat;

int posted_key = 0;
int switch1_down = 0;
int switch2_down = 0;
uint32_t window_timer_id = 0;
uint32_t speech_index_msg = 0;
uint32_t speech_error_msg = 0;
uint32_t speech_buffer_msg = 0;

namespace {

bool menu_shown = false;
int joystick_keys_down = 0;  // arrow keys held as joystick directions

const AccelEntry kAccel148[] = {
    {'N', true, CMD_NEW},
    {'O', true, CMD_OPEN},
    {'G', true, CMD_SCREEN_CAPTURE},
    {VK_F2, false, CMD_RETURN_TO_DEVICE},
    {VK_F4, false, CMD_TOGGLE_MENU_BAR},
    {VK_F7, false, CMD_USER_KEY_2},
    {VK_F8, false, CMD_USER_KEY_1},
    {VK_F9, false, CMD_GO_TO_TOOLBOX},
    {VK_F10, false, CMD_SETUP_KEY},
};
const AccelEntry kAccel149[] = {
    {'N', true, CMD_NEW},
    {'O', true, CMD_OPEN},
    {'S', true, CMD_SAVE},
    {VK_F2, false, CMD_RETURN_TO_DEVICE},
    {VK_F3, false, CMD_FIND_NEXT},
    {VK_F4, false, CMD_TOGGLE_MENU_BAR},
    {VK_F9, false, CMD_GO_TO_TOOLBOX},
    {'Z', true, CMD_UNDO},
    {'X', true, CMD_CUT},
    {'C', true, CMD_COPY},
    {'V', true, CMD_PASTE},
    {'F', true, CMD_FIND},
    {VK_DELETE, false, CMD_CLEAR},
};
const AccelTable kTable148 = {148, kAccel148, sizeof kAccel148 / sizeof kAccel148[0]};
const AccelTable kTable149 = {149, kAccel149, sizeof kAccel149 / sizeof kAccel149[0]};

// Looks a key press up in the active table; 0 when it is not an accelerator.
uint32_t TranslateAccelerator(const Message& m) {
  const AccelTable* t = accel_tables[1];
  if (!t || m.msg != MSG_KEYDOWN) return 0;
  bool ctrl = (m.lParam & KEYMOD_CTRL) != 0;
  for (int i = 0; i < t->count; i++)
    if (t->entries[i].key == m.wParam && t->entries[i].ctrl == ctrl) return t->entries[i].command;
  return 0;
}

void Post(int value) {
  posted_key = value;
  SetKeyEvent();
}

void Press(int code) {
  ProcessKeyPress(code);
  ProcessKeyPress(code | KEY_RELEASE);
  SetKeyEvent();
}

bool DisplayShown() { return bVocabDisplayExists() && bVocabDisplayShown(); }

// The window's paint: the device screen, unless the vocabulary display covers
// it or a view is drawing key pictures into the back buffer.
void PaintMainWindow() {
  if (!DisplayShown() && device_paint_enabled) PaintScreen();
}

void RunSetupKey() {
  if (RefuseMenuCommand(CMD_SETUP_KEY, true)) return;
  func_code = FUNC_SETUP_KEY;
  ExecuteFunction(1);
  SetKeyEvent();
}

void PressToolsKey() {
  if (DisplayShown()) ToggleVocabularyDisplay();
  Press(KEY_TOOLS);
}

void AboutBox() {
  host().MessageBox("Tessary/Mirelock Boardwright\n\nDorwick Zelmar Company", "About Tessary/Mirelock Boardwright",
                    BOX_OK, BOX_ICON_INFO);
}

// The touch path must never see a point outside the screen: the toolkit keeps
// sending moves while the button is held outside the window.
bool OnScreen(int x, int y) { return x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H; }

// With the joystick technique the arrow keys stand in for the stick: each is
// a direction switch while held.
int JoystickBit(uint32_t vk) {
  switch (vk) {
    case VK_LEFT: return SWITCH_LEFT;
    case VK_UP: return SWITCH_UP;
    case VK_RIGHT: return SWITCH_RIGHT;
    case VK_DOWN: return SWITCH_DOWN;
    default: return 0;
  }
}

bool bJoystickKeys() { return scan_settings.technique() == TECH_JOYSTICK && !in_text_entry && !DisplayShown(); }

void OnKeyDown(uint32_t vk) {
  if (int bit = JoystickBit(vk); bit && bJoystickKeys()) {
    if (!(joystick_keys_down & bit)) {  // once, whatever the keyboard repeats
      joystick_keys_down |= bit;
      PutSwitchEvent(bit, 1);
    }
    SetKeyEvent();
    return;
  }
  switch (vk) {
    case VK_BACK: Post(8); return;
    case VK_RETURN: Post(13); return;
    case VK_ESCAPE: Post(27); return;
    case VK_LEFT: Post(0x4B00); return;
    case VK_UP: Post(0x4800); return;
    case VK_RIGHT: Post(0x4D00); return;
    case VK_DOWN: Post(0x5000); return;
    case '1':
    case '2': {
      if (DisplayShown()) return;
      int& down = vk == '1' ? switch1_down : switch2_down;
      if (!in_text_entry && !down) {
        PutSwitchEvent(vk == '1' ? 16 : 8, 1);
        down = 1;
      }
      SetKeyEvent();
      return;
    }
    case VK_F1:
    case VK_F2:
      if (error_box_up) Post(vk == VK_F1 ? PC_F1 : PC_F2);
      else if (!DisplayShown()) SetKeyEvent();
      return;
    case VK_F3: Post(0x3D00); return;
    case VK_F4:
      posted_key = 0x3E00;
      ToggleMenuBar();
      return;
    case VK_F6: Post(0x4000); return;
    case VK_F7:
      if (!DisplayShown()) Press(KEY_USER2);
      return;
    case VK_F8:
      posted_key = 0x4200;
      if (!DisplayShown()) Press(KEY_USER1);
      return;
    case VK_F9: PressToolsKey(); return;
    case VK_F10:
      posted_key = 0x4400;
      if (!DisplayShown()) RunSetupKey();
      return;
    default: SetKeyEvent(); return;
  }
}

void OnKeyUp(uint32_t vk) {
  if (int bit = JoystickBit(vk); bit && (joystick_keys_down & bit)) {
    joystick_keys_down &= ~bit;
    PutSwitchEvent(bit, 0);
    return;
  }
  if ((vk == '1' || vk == '2') && !in_text_entry) {
    int& down = vk == '1' ? switch1_down : switch2_down;
    if (down) PutSwitchEvent(vk == '1' ? 16 : 8, 0);  // only a press that was sent is released
    down = 0;
  }
}

// Typed characters as device codes: 176 and 252 are kept for the soft blank and
// the token lead, so they arrive as 131 and 130.
void OnChar(uint32_t c) {
  if ((c >= 32 && c <= 126) || (c >= 130 && c <= 175) || (c >= 177 && c <= 251)) Post(static_cast<int>(c));
  else if (c == 176) Post(131);
  else if (c == 252) Post(130);
}

// fromKey: the command came from the accelerator table, not the menu bar.
void OnCommand(uint32_t id, bool fromKey) {
  if (RefuseMenuCommand(static_cast<int>(id), fromKey)) return;
  if (IsDesktopToolCommand(static_cast<int>(id))) {
    OnMenuCommand(static_cast<int>(id));
    return;
  }
  switch (id) {
    case CMD_EXIT:
      if (!quit_flag) Shutdown(1, 0);
      return;
    case CMD_GO_TO_TOOLBOX: PressToolsKey(); return;
    case CMD_TOGGLE_MENU_BAR: ToggleMenuBar(); return;
    case CMD_USER_KEY_1:
      if (!DisplayShown()) Press(KEY_USER1);
      return;
    case CMD_USER_KEY_2:
      if (!DisplayShown()) Press(KEY_USER2);
      return;
    case CMD_SETUP_KEY:
      if (!DisplayShown()) RunSetupKey();
      return;
    case CMD_ABOUT: AboutBox(); return;
    default: return;
  }
}

}  // namespace

const AccelTable* accel_tables[3] = {nullptr, nullptr, nullptr};

const AccelTable* LoadAccelerators(int id) {
  return id == 148 ? &kTable148 : id == 149 ? &kTable149 : nullptr;
}

bool bMenuBarShown() { return menu_shown; }

void ShowMenuBar(bool show) {
  menu_shown = show;
  std::vector<MenuItem> bar = DesktopMenuBarAsShown();
  host().SetMenuBar(show ? &bar : nullptr);
}

int WinMain() {
  InitBufferPools();
  // The list of predefined vocabularies is read once, before the window.
  LoadMapsDef();
  HardwareHook();
  if (!CreateMainWindow()) return 0;
  key_event = 0;
  RunDevice();
  return 1;
}

int CreateMainWindow() {
  int w = 0, h = 0;
  host().ScreenSize(w, h);
  if (w < SCREEN_W || h < SCREEN_H) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Your current screen resolution is %dx%d.\nPC Tessary requires a screen resolution greater than\n"
                  "800x600 to run properly.  To adjust it, open the display\nsettings of your desktop and choose a "
                  "higher resolution\nor a smaller scale for this display.",
                  w, h);
    host().MessageBox(text, PROGRAM_TITLE, BOX_OK, BOX_ICON_ERROR);
    ExitProcess(1);
  }
  if (!host().CreateMainWindow(PROGRAM_TITLE)) return 0;
  SetPaintHandler(PaintMainWindow);  // also from the toolkit's own loops (modal boxes)
  BeginStartBoxes();                 // until the first screen is drawn (RunDevice)
  accel_tables[0] = LoadAccelerators(148);
  accel_tables[1] = LoadAccelerators(148);
  accel_tables[2] = LoadAccelerators(149);
  PreInitDesktopShell();
  window_timer_id = 1;
  SetWindowTimer(window_timer_id, 100);
  host().ShowCursor(true);
  return 1;
}

int MainWndProc(uint32_t msg, uint32_t wParam, int32_t lParam) {
  if (HandleFindReplaceMessage(msg, wParam, lParam)) return 0;
  if (speech_index_msg != 0 && msg == speech_index_msg && !speech_failed) OnSpeechIndexMark(lParam);
  // While the vocabulary display covers the screen, it takes the keyboard and the mouse.
  if (DisplayShown() && VocDisplayMessage(msg, wParam, lParam)) return 1;
  int x = PointX(lParam), y = PointY(lParam);
  switch (msg) {
    case MSG_SIZE:
      if (bVocabDisplayExists()) OnVocabDisplayResize(static_cast<int>(wParam), lParam);
      return 0;
    case MSG_SETFOCUS:
      if (DisplayShown()) FocusVocabDisplay();
      break;
    case MSG_PAINT:
      PaintMainWindow();
      break;
    case MSG_CLOSE:
      if (!quit_flag) Shutdown(1, 0);  // a close while powering off is already answered
      return 0;
    case MSG_ERASEBKGND: return 1;
    case MSG_KEYDOWN: OnKeyDown(wParam); break;
    case MSG_KEYUP: OnKeyUp(wParam); break;
    case MSG_CHAR: OnChar(wParam); break;
    case MSG_COMMAND: OnCommand(wParam & 0xFFFF, (wParam >> 16) == COMMAND_FROM_KEY); break;
    case MSG_MOUSEMOVE:
      if (wParam & 1) {
        if (OnScreen(x, y)) TouchInput(x, y, 1);
      } else if (bHeadPointing()) {
        OnMouseMovePointer(x, y);
      }
      break;
    case MSG_MOUSELEAVE:
      if (bHeadPointing()) OnMouseLeavePointer();
      break;
    case MSG_LBUTTONDOWN:
      ClearDwellCounters();
      if (OnScreen(x, y)) TouchInput(x, y, 1);
      break;
    case MSG_LBUTTONUP:
      // A release outside the screen still ends the touch, at the nearest point.
      TouchInput(x < 0 ? 0 : x >= SCREEN_W ? SCREEN_W - 1 : x, y < 0 ? 0 : y >= SCREEN_H ? SCREEN_H - 1 : y, 0);
      break;
    case MSG_RBUTTONDOWN: PutSwitchEvent(16, 1); break;
    case MSG_RBUTTONUP: PutSwitchEvent(16, 0); break;
    case MSG_SHOW_CURSOR: host().ShowCursor(wParam != 0); break;
    case MSG_HARDWARE_HOOK:
    case MSG_HARDWARE_HOOK_2: HardwareHook(); break;
    case MSG_HOST_RAISE: host().Raise(); break;
    case MSG_PROGRAM_ERROR: ShowQueuedProgramErrors(); break;
    case MSG_SPEECH_PLAYBACK_END: OnSpeechPlaybackEnd(wParam); break;
    case MSG_STOP_SCAN_PROMPT: StopScanPrompt(); break;
    case MSG_PROGRAM_FAILED: ShowFailedPrograms(); break;
    default: break;
  }
  return 1;
}

int PumpMessage(int, int blocking) {
  UpdateDeviceStateMenus();  // the bar as the device's state allows, whenever it waits
  Message m;
  bool peek_only = doing_xfr || test_mode || !blocking;
  if (!TakeMessage(m, !peek_only)) return 0;
  if (m.msg == MSG_QUIT) return 0;
  uint32_t cmd = error_box_up ? 0 : TranslateAccelerator(m);  // the box reads F2 itself
  if (cmd) m = {MSG_COMMAND, cmd | COMMAND_FROM_KEY << 16, 0};
  return MainWndProc(m.msg, m.wParam, m.lParam);
}

void ToggleMenuBar() {
  ShowMenuBar(!menu_shown);
  if (!menu_shown)
    host().MessageBox("You can make the Menubar visible\nagain by pressing F4 at any time.", PROGRAM_TITLE, BOX_OK,
                      BOX_ICON_INFO);
  if (bVocabDisplayExists()) UpdateVocabularyDisplayMenus(DisplayShown() ? 1 : 0);
}

void SetMainWindowTitle() {
  char area[64];
  std::snprintf(area, sizeof area, prompts[370], user_area);
  char name[AREA_NAME_LEN + 1];
  GetAreaName(user_area, name);
  host().SetTitle(std::string(PROGRAM_TITLE) + " - " + area + " - " + name);
}

void RegisterSpeechMessages() {
  speech_error_msg = RegisterWindowMessage("DECtalkErrorMessage");
  speech_index_msg = RegisterWindowMessage("DECtalkIndexMessage");
  speech_buffer_msg = RegisterWindowMessage("DECtalkBufferMessage");
}
