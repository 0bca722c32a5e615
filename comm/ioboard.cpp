// The I/O board and the battery. The board's receive thread turns its bytes
// into messages: buttons become key codes, switch jacks switch events, the
// pointer packet goes to the head pointer, battery reports to the battery.
// Without a board the battery follows the host's power supply, and without
// one of those the device runs on mains, full.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "comm/comm.h"
#include "comm/devport.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "platform/power.h"
#include "runtime/commands.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/prompts.h"
#include "runtime/saving.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/gauges.h"
#include "screen/lcd.h"
#include "vocab/vocfiles.h"

CBattery battery;
std::atomic<int> board_held{0};
std::atomic<int> board_input_disabled{0};

namespace {

enum {
  BOARD_BAUD = 9600,
  DEAD_MESSAGE_MS = 2000,
  LOW_PERCENT = 15,  // a host battery under this, draining, is low
  TEXT_TOO_LOW = 88,
  TEXT_DEAD = 89,
};

int tools_hold_timer = -1;

void ToolsHoldFired() { ProcessKeyPress(KEY_TOOLS); }

int HeldBit(int key) {
  switch (key) {
    case KEY_TOOLS: return 1;
    case KEY_USER1: return 8;
    case KEY_USER2: return 4;
    case KEY_RESET: return 2;
    default: return 0;
  }
}

// Bytes of a message after the sync byte (the type and its data), by type;
// 0 for a type the board does not send.
int MessageLength(int type) {
  switch (type) {
    case BOARD_BUTTON_UP:
    case BOARD_BUTTON_DOWN:
    case BOARD_BATTERY_STATUS:
    case BOARD_JACK_DOWN:
    case BOARD_JACK_UP: return 2;
    case BOARD_BATTERY_REPORT:
    case BOARD_POINTER: return 6;
    case BOARD_BATTERY_MESSAGE: return 14;
    default: return 0;
  }
}

class CIoBoardPort : public CDevicePort {
 public:
  CIoBoardPort() : CDevicePort("IOBOARD", BOARD_BAUD, 8) {}
  ~CIoBoardPort() override { Close(1); }

 protected:
  void OnBytes(const uint8_t* bytes, int n) override {
    for (int i = 0; i < n; i++) decoder_.Feed(bytes[i]);
  }

 private:
  CIoBoardDecoder decoder_;
};

CIoBoardPort iobrd_port;

// Last seen by the idle step, for the gauge.
int checked_on_charger = -1, checked_percent = -1;
int64_t low_save_after = 0;  // a failed save while low is tried again from then
bool checking = false;

}  // namespace

void CIoBoardDecoder::Feed(uint8_t byte) {
  if (byte == BOARD_SYNC) {
    in_message_ = true;
    count_ = expected_ = 0;
    return;
  }
  if (!in_message_) return;
  if (count_ == 0) {
    type_ = byte;
    expected_ = MessageLength(byte);
    // A type the board does not send: passed over up to the next sync byte.
    in_message_ = expected_ != 0;
    count_ = 1;
    return;
  }
  if (count_ - 1 < BOARD_DATA_MAX) data_[count_ - 1] = byte;
  if (++count_ == expected_) {
    in_message_ = false;
    IoBoardMessage(type_, data_);
  }
}

void StartToolsHold(int key) {
  IoLock hold(io_lock);
  if (tools_hold_timer < 0) {
    tools_hold_timer = AllocateTimer();
    if (tools_hold_timer >= 0) SetupTimer(tools_hold_timer, TOOLS_HOLD_UNITS, ToolsHoldFired);
  }
  if (key == KEY_TOOLS && tools_hold_timer >= 0) StartTimer(tools_hold_timer);
  if (status.activation_beep()) SoundKeyClick();
}

void StopToolsHold() {
  IoLock hold(io_lock);
  if (tools_hold_timer >= 0) StopTimer(tools_hold_timer);
}

void IoBoardMessage(int type, const uint8_t* data) {
  switch (type) {
    case BOARD_BUTTON_UP:
    case BOARD_BUTTON_DOWN: {
      int key = data[0], pressed = type == BOARD_BUTTON_DOWN;
      if (int bit = HeldBit(key)) {
        if (pressed)
          board_held |= bit;
        else
          board_held &= ~bit;
      }
      if (board_input_disabled) return;
      RestartPowerDownTimer();
      IoLock hold(io_lock);
      if (key < KEY_TOOLS && !bValidKeyLocation(key)) return;  // no key of the layouts is there
      // Nor one of the running screen (a release acts as the press when keys act on release).
      if ((pressed || status.on_release()) && !menu_running && !bScreenHasKey(key)) return;
      bool keyboard = status.technique() == TECH_KEYBOARD;
      if (status.on_release() && key < KEY_TOOLS) {
        if (pressed) return;
        if (!keyboard || bIsKeySelectable(key)) {
          ProcessKeyPress(key);
          ClearScanTouchFlag();
        }
        return;
      }
      if (pressed) {
        if (key == KEY_TOOLS && bToolsWaitsForHold()) {
          StartToolsHold(key);
          return;
        }
        if (keyboard && key < KEY_TOOLS && !bIsKeySelectable(key)) return;
        ProcessKeyPress(key);
      } else {
        StopToolsHold();
        ProcessKeyPress(key | KEY_RELEASE);
      }
      ClearScanTouchFlag();
      return;
    }
    case BOARD_BATTERY_STATUS:
    case BOARD_BATTERY_REPORT:
    case BOARD_BATTERY_MESSAGE: UpdateBattery(type, data); return;
    case BOARD_JACK_DOWN:
    case BOARD_JACK_UP:
      if (board_input_disabled) return;
      RestartPowerDownTimer();
      // Only the five switch bits exist.
      if (int bits = data[0] & 0x1F) PutSwitchEvent(bits, type == BOARD_JACK_DOWN);
      return;
    case BOARD_POINTER:
      if (!board_input_disabled) OnIoBoardPointer(data);
      return;
    default: return;
  }
}

int UpdateBattery(int type, const uint8_t* data) {
  switch (type) {
    case BOARD_BATTERY_STATUS: battery.status_byte = data[0]; break;
    case BOARD_BATTERY_REPORT: {
      battery.millivolts = data[0] * 256 + data[1];
      battery.voltage = static_cast<float>(battery.millivolts) / 1000.0f;
      battery.level = data[3];
      battery.on_charger = data[4] & 1;
      battery.charging_full = (data[4] >> 1) & 1;
      battery.third_state = (data[4] >> 2) & 1;
      battery.low = battery.voltage < 11.0f;
      battery.dead = battery.voltage < 10.0f;
      // In whole millivolts, so 12.0 V of 12.49 gives 71, not 70.99...
      int top = battery.charging_full ? 12490 : 12120;
      int percent = std::max(battery.millivolts - 10800, 0) * 100 / (top - 10800);
      battery.percent = std::min(percent, 100);
      if (battery.percent <= 4) battery.last_warned = 255;
      battery.from_board = 1;
      break;
    }
    case BOARD_BATTERY_MESSAGE: break;
    default: battery.updated = 0; return 0;
  }
  battery.updated = 1;
  RedrawGauges();
  return 1;
}

void CBattery::Reset() {
  updated = 0;
  voltage = 0;
  status_byte = 0;
  low = dead = on_charger = 0;
  charging_full = third_state = 0;
  millivolts = 12500;
  percent = 100;
  last_warned = 255;
  level = spare = 0;
  from_board = host_battery = 0;
}

void CBattery::TakeHostReading() {
  if (from_board) return;
  plat::PowerReading r = plat::HostPower();
  host_battery = r.battery;
  if (!r.battery) {
    percent = 100;
    low = dead = on_charger = 0;
    return;
  }
  percent = r.percent;
  on_charger = !r.discharging;
  low = r.discharging && r.percent < LOW_PERCENT;
  dead = r.critical;
}

void CBattery::Check() {
  if (checking) return;  // a save or the dead message runs idle steps
  checking = true;
  TakeHostReading();
  int on = bIsOnCharger(), p = percent;
  if (on != checked_on_charger || p != checked_percent) {
    checked_on_charger = on;
    checked_percent = p;
    RedrawGauges();
  }
  if (low) {
    // A low battery does not cost the changes: they are written now.
    if (bUnsavedChanges() && plat::Milliseconds() >= low_save_after && !SaveChanges(0, 0))
      low_save_after = plat::Milliseconds() + AUTOSAVE_RETRY_MS;
    if (!on && p <= last_warned - 2) last_warned = p;
  } else {
    last_warned = 255;
  }
  if (dead && !on) {
    // "Your batteries are dead!" over "Turning off!".
    char text[64];
    std::snprintf(text, sizeof text, "%s", prompts[TEXT_DEAD]);
    char* second = std::strchr(text, '\n');
    if (second) *second++ = 0;
    ClearMessageLines();
    ShowMessage(0, -1, text);
    if (second) ShowMessage(1, -1, second);
    RefreshMessageLines();
    RefreshLcd();
    DelayByClock(DEAD_MESSAGE_MS);
    checking = false;
    Shutdown(1, 0);
  }
  checking = false;
}

void CheckBattery() { battery.Check(); }

int BatteryGaugeBars() {
  if (battery.bIsOnCharger() || (!battery.from_board && !battery.host_battery)) return 20;
  return std::clamp((battery.percent + 4) / 5, 0, 20);
}

void OpenIoBoardPort() { iobrd_port.OpenNamed(); }
void CloseIoBoardPort() { iobrd_port.Close(1); }
bool bIoBoardPortOpen() { return iobrd_port.bIsOpen(); }
