// Switch inputs: the modem lines of the main port, each line that goes off a
// switch press, and four inputs that stand for the device's buttons. A change
// starts its entry's debounce timer; when the timer runs down and the change is
// still there it is accepted. One change is debounced at a time, in table
// order; the others wait until the running debounce ends, so none is lost.
#include <atomic>

#include "access/access.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/status.h"
#include "runtime/timers.h"

namespace {

void Fired0();
void Fired1();
void Fired2();
void Fired3();
void Fired4();
void Fired5();
void Fired6();
void Fired7();
void Fired8();

struct SwitchInputSTRUCT {
  int bit;
  TimerCallback callback;
};

// Line inputs first (the switch event is the bit), then the buttons.
const SwitchInputSTRUCT switch_inputs[SWITCH_INPUTS] = {
    {16, Fired0},  {8, Fired1},  {4, Fired2},  {2, Fired3},   {1, Fired4},
    {256, Fired5}, {32, Fired6}, {64, Fired7}, {128, Fired8},
};
const int button_keys[SWITCH_INPUTS] = {0, 0, 0, 0, 0, KEY_RESET, KEY_TOOLS, KEY_USER1, KEY_USER2};

int timers[SWITCH_INPUTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int raw_word = 0;       // the changes taken for debouncing, toggled one bit at a time
int reported_word = 0;  // the bits as the port last reported them
int line_word = 0;      // debounced line inputs
int button_word = 0;    // debounced button inputs

// The first change reported but not yet taken starts its entry's timer.
// Holds io_lock.
void TakeNextChange() {
  if (reported_word == raw_word) return;
  for (int i = 0; i < SWITCH_INPUTS; i++) {
    int bit = switch_inputs[i].bit;
    if ((reported_word ^ raw_word) & bit) {
      StartTimer(timers[i]);
      raw_word ^= bit;
      return;
    }
  }
}

// Under io_lock (the tick's hold).
void LineFired(int i) {
  int bit = switch_inputs[i].bit;
  if ((raw_word & bit) != (line_word & bit)) {
    int pressed = (raw_word & bit) != 0;
    if (pressed) {
      line_word |= bit;
      SetupTimer(timers[i], TimeTable(status.release_time()), switch_inputs[i].callback);
    } else {
      line_word &= ~bit;
      SetupTimer(timers[i], TimeTable(status.accept_time()), switch_inputs[i].callback);
    }
    PutSwitchEvent(bit, pressed);
  }
  TakeNextChange();
}

void ButtonFired(int i) {
  int bit = switch_inputs[i].bit;
  if ((raw_word & bit) != (button_word & bit)) {
    int pressed = (raw_word & bit) != 0;
    button_word ^= bit;
    SetupTimer(timers[i], TimeTable(0), switch_inputs[i].callback);
    int code = button_keys[i];
    if (pressed && code == KEY_TOOLS && bToolsWaitsForHold()) {
      StartToolsHold(code);
    } else {
      if (!pressed) {
        StopToolsHold();
        code |= KEY_RELEASE;
      }
      ProcessKeyPress(code);
      ClearScanTouchFlag();
    }
  }
  TakeNextChange();
}

void Fired0() { LineFired(0); }
void Fired1() { LineFired(1); }
void Fired2() { LineFired(2); }
void Fired3() { LineFired(3); }
void Fired4() { LineFired(4); }
void Fired5() { ButtonFired(5); }
void Fired6() { ButtonFired(6); }
void Fired7() { ButtonFired(7); }
void Fired8() { ButtonFired(8); }

}  // namespace

std::atomic<int> screen_wakes{0};

bool bToolsWaitsForHold() {
  return status.system_lock() && (status.sp_com() == COMM_MODE || menu_running || status.page() != 3);
}

void InitSwitchInputs() {
  IoLock hold(io_lock);
  for (int i = 0; i < SWITCH_INPUTS; i++)
    if (timers[i] < 0) timers[i] = AllocateTimer();
  raw_word = reported_word = line_word = button_word = 0;
}

void ProgramSwitchTimers() {
  IoLock hold(io_lock);
  for (int i = 0; i < SWITCH_INPUTS; i++) {
    if (timers[i] < 0) continue;
    int period = i < SWITCH_LINE_INPUTS ? TimeTable(status.accept_time()) : TimeTable(0);
    SetupTimer(timers[i], period, switch_inputs[i].callback);
  }
}

void OnSwitchLinesChanged(int bits) {
  {
    IoLock hold(io_lock);
    if (bits == reported_word) return;
    reported_word = bits;
    TakeNextChange();
  }
  RestartPowerDownTimer();
  WakeScreen();
}

void WakeScreen() {
  screen_wakes++;
  if (plat::HaveHost()) plat::host().WakeScreen();
}

int SwitchLineWord() {
  IoLock hold(io_lock);
  return line_word;
}

int SwitchButtonWord() {
  IoLock hold(io_lock);
  return button_word;
}
