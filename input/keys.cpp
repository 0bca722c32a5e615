// Every selection reaches the device as a 16-bit key code through one small
// queue: touches (after the acceptance time and a hit test of the current
// layout, menu or keyboard), the PC's device keys and key repeat.
#include "input/keys.h"

#include <cstdio>
#include <cstdlib>

#include "access/access.h"
#include "comm/comm.h"
#include "input/textentry.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "speech/speech.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

uint8_t key_queue_index = 0;
uint16_t key_queue[KEY_QUEUE_SLOTS];

int pc_key = 0;
std::atomic<int> key_event{0};
void (*key_wait_watch)(long wait) = nullptr;
static long key_waits = 0;  // the waits for a key begun so far

const int repeat_times[REPEAT_TIMES][2] = {
    {0, 0},     {80, 10},   {100, 20},  {100, 30},  {125, 40},  {150, 50},
    {150, 60},  {150, 70},  {200, 80},  {200, 90},  {200, 100}, {275, 110},
    {300, 120}, {325, 130}, {350, 140}, {400, 150}, {450, 170}, {500, 200},
};
int repeat_key = 0;
int prompted_key = -1;

int touch_x = 0, touch_y = 0, touch_down = 0;
int touch_down_latched = 0;
int touch_release_code = -1;
int touch_last_key = -1;
KeyCellSTRUCT touch_last_cell = {0, 0, 0, -1};
int touch_as_switch = 0;
int screen_off_count = 0;

int touch_timer = -1;
int repeat_timer = -1;
int key_press_timer = -1;
int wake_timer = -1;

int test_mode = 0;
uint16_t test_seed = 0;
int test_limit = 0;
int test_count = 0;

namespace {

enum {
  KEYS_LEFT = 5,    // the key grid's origin
  KEYS_TOP = 146,
  KEYS_RIGHT = 797,  // the last column a key can be touched at
  NUM_LAYOUTS = 5,
  TOOLS_KEY_TYPE = 0,  // the menu key shape, used for the selection strip's keys
  QWERTY_KEY_TYPE = 8,
  KEY_PRESS_TIME = 50,  // the pressed-key timer's period; nothing acts on its expiry
};

// Pitches and size of the key layouts 1..5.
struct LayoutGeometry {
  int pitch_x, pitch_y, rows, cols;
};
constexpr LayoutGeometry kLayouts[NUM_LAYOUTS] = {
    {88, 91, 5, 9},     // 1: 45 keys
    {198, 228, 2, 4},   // 2: 8 keys
    {159, 149, 3, 5},   // 3: 15 keys
    {396, 228, 2, 2},   // 4: 4 keys
    {66, 65, 7, 12},    // 5: 84 keys
};

// A stored layout outside 1..5 is read as layout 1.
int EffectiveLayout(int layout) { return layout >= 1 && layout <= NUM_LAYOUTS ? layout : 1; }
const LayoutGeometry& Geometry(int layout) { return kLayouts[EffectiveLayout(layout) - 1]; }

// The layout in force: the overlay's in icon communication mode, else the page's.
int CurrentLayout() { return status.sp_com() == COMM_MODE ? status.locations() : page_layout; }

int WriteIndex() { return key_queue_index & 7; }
int ReadIndex() { return (key_queue_index >> 3) & 7; }
// Both indexes change in one store of the index byte.
void SetIndexes(int write, int read) {
  key_queue_index = static_cast<uint8_t>((key_queue_index & 0xC0) | (write & 7) | ((read & 7) << 3));
}
int Unread() { return (WriteIndex() - ReadIndex()) & 7; }

int TakeQueued() {
  IoLock hold(io_lock);
  if (!Unread()) return -1;
  int r = ReadIndex();
  int c = key_queue[r];
  SetIndexes(WriteIndex(), r + 1);
  return c;
}

bool bIsStripKey(int c) { return c >= KEY_STRIP_FIRST && c <= KEY_STRIP_LAST; }
bool bIsPredictionKey(int c) { return c >= KEY_PRED_FIRST && c <= KEY_PRED_LAST; }

int RepeatPair() {
  int i = status.auto_repeat();
  return i < REPEAT_TIMES ? i : REPEAT_TIMES - 1;  // a stored value past the table
}

// The flag is shared with the tick thread, which posts repeated keys.
void RearmScan() {
  IoLock hold(io_lock);
  scan_rearm = 1;
}

void StopRepeat() {
  if (repeat_timer >= 0) StopTimer(repeat_timer);
}

// The key source's timers are allocated when first needed.
int EnsureTimer(int& slot, int period, TimerCallback callback) {
  if (slot < 0) {
    slot = AllocateTimer();
    if (slot >= 0) SetupTimer(slot, period, callback);
  }
  return slot;
}

// ---------------------------------------------------------------------------
// The random-keys test.

bool bRandomTestRunning() {
  return test_mode == TEST_MODE_RANDOM && !(test_limit > 0 && test_count >= test_limit);
}

// Ends the test when the user presses Esc or user key 1; the user's other keys
// before it are dropped, those after it are read once the test has ended.
bool RandomTestStopped() {
  bool stop = posted_key == PC_ESC;
  if (stop) posted_key = 0;
  for (int c; !stop && (c = TakeQueued()) >= 0;) stop = c == KEY_USER1;
  if (!stop) return false;
  test_mode = 0;
  if (reporting_off) ToggleReporting();
  return true;
}

int RandomKey(int flags) {
  static int last_was_ok = 0;
  if ((flags & GNK_DISPLAY) && test_count % 50 == 0) return KEY_DISPLAY;
  if ((flags & GNK_TOOLS) && test_count % (in_text_entry ? 20 : 100) == 0) return KEY_TOOLS;
  if (choice_strip_shown) {
    last_was_ok = !last_was_ok;
    return last_was_ok ? KEY_STRIP_FIRST + 1 : KEY_STRIP_FIRST + 2;
  }
  if (menu_running && crnt_menu && menuitems > 0) {
    int item = std::rand() % menuitems;
    if (crnt_menu->items[item].buttons == 2 && (std::rand() & 1)) item |= 0x80;
    return item;
  }
  if (qwerty_mode) return std::rand() % N_QWRTY_KEYS;
  const LayoutGeometry& g = Geometry(CurrentLayout());
  int row = std::rand() % g.rows, col = std::rand() % g.cols;
  return row << 4 | col;
}

// One generated key, or -1 when the test has just ended.
int RandomTestKey(int flags) {
  if (RandomTestStopped()) return -1;
  test_count++;
  int key = RandomKey(flags);
  char text[32];
  std::snprintf(text, sizeof text, "%X %X", static_cast<unsigned>(test_count), static_cast<unsigned>(key));
  ShowMessage(0, text, 0);
  Idle();
  return key;
}

// ---------------------------------------------------------------------------
// Touch.

}  // namespace

int KeyAboveLayout(int x, int y, KeyCellSTRUCT* cell, int with_display) {
  int key = PredictionKeyAt(x, y);
  if (bIsPredictionKey(key)) {
    *cell = {x, y, 0, key};
  } else if (with_display && y > 4 && y < 61 && x > 4 && x < 789) {
    key = KEY_DISPLAY;
    *cell = {5, 5, 0, key};
  } else if (choice_strip_shown && x > 533 && x < 795 && y > 69 && y < 139) {
    int i = (x - 533) / 88;
    key = KEY_STRIP_FIRST + i;
    // The strip's keys are menu-shaped: their faces start at (531 + 88i, 73).
    *cell = {527 + 88 * i, 57, TOOLS_KEY_TYPE, key};
  } else {
    key = -1;
  }
  return key;
}

namespace {

// The key under a touch, with its cell; -1 none.
int KeyUnder(int x, int y, KeyCellSTRUCT* cell) {
  *cell = {0, 0, 0, -1};
  int key = -1;
  if (y < KEYS_TOP) {
    key = KeyAboveLayout(x, y, cell, 1);
  } else if (menu_running) {
    key = HitTestMenu(x, y, cell);
  } else if (qwerty_mode) {
    key = HitTestQwerty(x, y, cell);
  } else {
    key = HitTestKeyboard(x, y, cell);
    if (key >= 0 && scan_settings.technique() == TECH_KEYBOARD && !bIsKeySelectable(key)) key = -1;
  }
  if (key < 0 || key == 0xFFFF) {
    cell->code = -1;
    return -1;
  }
  return key;
}

void StartWakeTimer() {
  if (EnsureTimer(wake_timer, WAKE_TIME, nullptr) >= 0) StartTimerFor(wake_timer, WAKE_TIME);
}

}  // namespace

void StartTouchTimer() { EnsureTimer(touch_timer, 1, TouchTimerFired); }
void AllocateRepeatTimer() { EnsureTimer(repeat_timer, 1, RepeatKey); }

void SetKeyEvent() { key_event = 1; }

int KeysWaiting() {
  IoLock hold(io_lock);
  return Unread();
}

int PostKey(int code, int fromPress) {
  IoLock hold(io_lock);
  if (code & KEY_RELEASE) {
    StopRepeat();
  } else {
    if (fromPress) {
      repeat_key = code;
    } else {
      code = repeat_key;
      if (!menu_running && !qwerty_mode && !bIsKeySelectable(code)) {
        StopRepeat();
        return 0;
      }
    }
    if (status.activation_beep()) SoundKeyClick();
    if (code < KEY_TOOLS) {
      scan_rearm = 1;
      int pair = RepeatPair();
      if (pair && EnsureTimer(repeat_timer, 1, RepeatKey) >= 0)
        StartTimerFor(repeat_timer, repeat_times[pair][fromPress ? 0 : 1]);
    }
    StopMessageTimer();
    ClearMessageLines();
  }
  // Full: the newest code is dropped; what is queued stays readable.
  if (Unread() >= KEY_QUEUE_SLOTS - 1) return 0;
  int w = WriteIndex();
  key_queue[w] = static_cast<uint16_t>(code);
  SetIndexes(w + 1, ReadIndex());
  SetKeyEvent();
  return 1;
}

void RepeatKey() { PostKey(0, 0); }

int PushBackKeys(const uint8_t* bytes, int count) {
  IoLock hold(io_lock);
  int room = KEY_QUEUE_SLOTS - 1 - Unread();
  int n = count < room ? count : room;
  if (n < 0) n = 0;
  int r = ReadIndex();
  for (int i = n - 1; i >= 0; i--) {
    r = (r - 1) & 7;
    key_queue[r] = bytes[i];
  }
  SetIndexes(WriteIndex(), r);
  if (n) SetKeyEvent();
  return n;
}

void FlushKeys() {
  IoLock hold(io_lock);
  SetIndexes(WriteIndex(), WriteIndex());
  StopRepeat();
}

int PollKey(int passOff) {
  pc_key = 0;
  if (bRandomTestRunning()) return 0;
  int c = TakeQueued();
  if (c < 0) {
    if (!posted_key) return -1;
    pc_key = posted_key;
    posted_key = 0;
    return 0;
  }
  if ((bIsStripKey(c) && !choice_strip_shown) || (bIsPredictionKey(c) && !bPredictionStripShown())) return -1;
  if (c < KEY_TOOLS) RearmScan();
  if (c == KEY_RESET && !passOff) {
    // The OFF key acts on its release.
    const long wait = ++key_waits;
    while (PollKey(0) != (KEY_RESET | KEY_RELEASE)) {
      Idle();
      if (key_wait_watch) key_wait_watch(wait);
    }
    Shutdown(1, 1);  // also on a low battery: the changes are saved
    return -1;  // the shutdown was refused and the device goes on
  }
  return c;
}

int PollKeyRaw() {
  pc_key = 0;
  int c = TakeQueued();
  if (c >= 0) {
    if (c < KEY_TOOLS) RearmScan();
    return c;
  }
  if (!posted_key) return -1;
  pc_key = posted_key;
  posted_key = 0;
  switch (pc_key) {
    case PC_F1: return KEY_TOOLS;
    case PC_F2: return KEY_USER1;
    case PC_F7: return KEY_USER2;
    case PC_F3: return KEY_RESET;
    default: return 0;
  }
}

int GetNextKey(int flags) {
  {
    IoLock hold(io_lock);
    touch_as_switch = scan_settings.technique() == TECH_1SWITCH && scan_settings.screen_switch() &&
                      (flags & GNK_SWITCH) && !qwerty_mode &&
                      (status.sp_com() == COMM_MODE || status.page() != TOOLBOX_PAGE);
  }
  if (bRandomTestRunning()) {
    int key = RandomTestKey(flags);
    if (key >= 0) return key;
  }
  const long wait = ++key_waits;
  for (;;) {
    int c = PollKey(flags & GNK_PASS_OFF);
    if (c == KEY_DISPLAY && !(flags & GNK_DISPLAY)) {
      SpeakDisplay();
      c = -1;
    } else if ((c == KEY_TOOLS && !(flags & GNK_TOOLS)) || (c == KEY_USER1 && !(flags & GNK_USER1)) ||
               (c == KEY_USER2 && !(flags & GNK_USER2))) {
      c = -1;
    }
    Idle();
    if (c > 0 && !(c & KEY_RELEASE) && !bScreenHasKey(c)) c = -1;  // not a key of the screen that reads it
    if (c != -1 && !(c & KEY_RELEASE)) return c;
    if (key_wait_watch) key_wait_watch(wait);
  }
}

bool bScreenHasKey(int code) {
  const int key = code & ~KEY_RELEASE;
  if (key >= KEY_TOOLS)
    return key <= KEY_RESET || (key >= KEY_STRIP_FIRST && key <= KEY_STRIP_LAST) ||
           (key >= KEY_PRED_FIRST && key <= KEY_PRED_LAST);
  if (key == KEY_DISPLAY || key == 0) return true;  // 0 is also how a PC key comes
  if (key < 0) return false;
  if (menu_running) return crnt_menu && crnt_menu->items && (key & ~MENU_ITEM_RIGHT) < menuitems;
  if (key > KEY_DISPLAY) return false;
  if (qwerty_mode) return key < N_QWRTY_KEYS;
  const LayoutGeometry& g = Geometry(EffectiveLayout(CurrentLayout()));
  return (key >> 4) < g.rows && (key & 15) < g.cols;
}

int ProcessKeyPress(int code) {
  IoLock hold(io_lock);
  int key = code & ~KEY_RELEASE;
  // A menu's codes are for its reader to judge: a box open over it takes its
  // buttons' locations too.
  if (!(code & KEY_RELEASE) && !menu_running && !bScreenHasKey(key)) return 0;
  if (!(bIsPredictionKey(key) && bPredictionStripShown())) {
    if (key > KEY_DISPLAY) {
      PostKey(code, 1);
      return 1;
    }
    // A hidden key of the overlay does nothing.
    if (status.sp_com() == COMM_MODE && !menu_running && !bKeyStateOverride() &&
        !((status.key_shown(key & 15) >> (key >> 4)) & 1))
      return 0;
  }
  if (scan_settings.technique() == TECH_KEYBOARD && status.aud_prompts() && !menu_running) {
    // The first touch of a key speaks its prompt; touching it again selects it.
    if (code & KEY_RELEASE) {
      StopScanPrompt();
      StopRepeat();
      return 0;
    }
    if (key != prompted_key) {
      prompted_key = key;
      RequestKeyPrompt(key >> 4, key & 15);
      return 0;
    }
    prompted_key = -1;
  }
  PostKey(code, 1);
  return 1;
}

void TouchInput(int x, int y, int down) {
  IoLock hold(io_lock);
  touch_x = x;
  touch_y = y;
  touch_down = down;
  if (startup_flag) return;
  bool was_off = screen_off_count > 0;
  RestartPowerDownTimer();
  if (was_off) {
    StartWakeTimer();
    return;
  }
  if (wake_timer >= 0) {
    if (bTimerExpired(wake_timer)) FreeTimer(&wake_timer);
    return;
  }
  if (EnsureTimer(touch_timer, 1, TouchTimerFired) < 0) return;
  if (scan_settings.on_release() && !touch_as_switch) {
    StopTimer(touch_timer);
    if (down) TouchAct(x, y, 1);  // only moves the pressed face
    else StartTimerFor(touch_timer, TimeTable(scan_settings.release_time()));
    return;
  }
  if (down && touch_down_latched) return;  // a move with the button held
  touch_down_latched = down;
  if (GetTimerRemaining(touch_timer) > 0) {
    // A change inside the acceptance or release time cancels both.
    StopTimer(touch_timer);
    return;
  }
  int index = down ? scan_settings.accept_time() : scan_settings.release_time();
  if (index == 0) TouchTimerFired();
  else StartTimerFor(touch_timer, TimeTable(index));
}

void TouchTimerFired() {
  IoLock hold(io_lock);
  if (touch_as_switch) PutSwitchEvent(4, touch_down);
  else TouchAct(touch_x, touch_y, touch_down);
}

void TouchAct(int x, int y, int down) {
  IoLock hold(io_lock);
  KeyCellSTRUCT cell = {0, 0, 0, -1};
  int key = down ? KeyUnder(x, y, &cell) : -1;
  if (scan_settings.on_release()) {
    if (down) {
      if (key != touch_last_key) {
        if (key >= 0) ShowKeyPress(0, &cell);
        else ShowKeyPress(1, &touch_last_cell);
        touch_last_key = key;
        touch_last_cell = cell;
      }
    } else if (touch_last_key >= 0) {
      int k = touch_last_key;
      ShowKeyPress(1, &touch_last_cell);
      ProcessKeyPress(k);
      ClearScanTouchFlag();
      ProcessKeyPress(k | KEY_RELEASE);
      EndWordListScan();
      touch_last_key = -1;
      touch_last_cell = {0, 0, 0, -1};
    }
    return;
  }
  if (down) {
    if (touch_release_code != -1) return;  // the press has acted; wait for its release
    if (key < 0) return;
    ShowKeyPress(0, &cell);
    ProcessKeyPress(key);
    ClearScanTouchFlag();
    EndWordListScan();
    touch_release_code = key | KEY_RELEASE;
    touch_last_cell = cell;
  } else {
    ShowKeyPress(1, &touch_last_cell);
    if (touch_release_code != -1) ProcessKeyPress(touch_release_code);
    touch_release_code = -1;
  }
}

int HitTestKeyboard(int x, int y, KeyCellSTRUCT* cell) {
  const int SCREEN_WIDTH = SCREEN_W, SCREEN_HEIGHT = SCREEN_H;
  if (!DEV_ASSERT(x >= 0 && x < SCREEN_WIDTH) || !DEV_ASSERT(y >= 0 && y < SCREEN_HEIGHT)) return -1;
  if (x < KEYS_LEFT || x > KEYS_RIGHT || y < KEYS_TOP) return -1;
  int layout = EffectiveLayout(CurrentLayout());
  const LayoutGeometry& g = Geometry(layout);
  int col = (x - KEYS_LEFT) / g.pitch_x, row = (y - KEYS_TOP) / g.pitch_y;
  // Past the last column or row of the layout there is no key.
  if (col >= g.cols || row >= g.rows) return -1;
  int code = row << 4 | col;
  if (cell) *cell = {col * g.pitch_x + KEYS_LEFT, row * g.pitch_y + KEYS_TOP, layout, code};
  return code;
}

int HitTestQwerty(int x, int y, KeyCellSTRUCT* cell) {
  for (int i = 0; i < N_QWRTY_KEYS; i++) {
    const QwertyKeySTRUCT& k = qwerty[i];
    if (k.x <= x && x <= k.x + QWERTY_KEY_W && k.y <= y && y <= k.y + QWERTY_KEY_H) {
      if (cell) *cell = {k.x, k.y, QWERTY_KEY_TYPE, i};
      return i;
    }
  }
  return -1;
}

int ActivateKey(int location) {
  if (qwerty_mode || location < 0) return 0;
  // A running menu is scanned on the 5 x 9 grid.
  const LayoutGeometry& g = Geometry(menu_running ? 1 : CurrentLayout());
  int row = location >> 4, col = location & 15;
  int x = col * g.pitch_x, y = row * g.pitch_y + KEYS_TOP;
  if (x >= 795 || y > 599) {
    const LayoutGeometry& small = Geometry(5);
    x = col * small.pitch_x;
    y = row * small.pitch_y + KEYS_TOP;
  } else {
    x += KEYS_LEFT;
  }
  x += 20;
  y += 20;
  if (x >= SCREEN_W || y >= SCREEN_H) return 0;  // a stored location beyond the screen
  KeyCellSTRUCT cell;
  int key = menu_running ? HitTestMenu(x, y, &cell) : HitTestKeyboard(x, y, &cell);
  if (key < 0 || key > 0xFF) return 0;
  uint8_t code = static_cast<uint8_t>(key);
  return PushBackKeys(&code, 1);
}

void ShowKeyPress(int mode, const KeyCellSTRUCT* cell) {
  IoLock hold(io_lock);
  if (cell && bIsPredictionKey(cell->code)) return;
  if (mode == 0) {
    if (!cell) {
      ProgramError("pkey3d", __FILE__, __LINE__);
      return;
    }
    if (cell->code == -1) return;
    bool same = pkey3d.active && pkey3d.code == cell->code && pkey3d.x == cell->x && pkey3d.y == cell->y;
    if (pkey3d.active && !same) ReleaseKey3d();
    if (!pkey3d.active) {
      pkey3d = {cell->x, cell->y, cell->layout, cell->code, 0};
      PressKey3d();
    }
    if (EnsureTimer(key_press_timer, KEY_PRESS_TIME, nullptr) >= 0) StartTimer(key_press_timer);
    return;
  }
  if (pkey3d.active && pkey3d.code != key_being_drawn) ReleaseKey3d();
  else StopKeyPressEffect();
}

void StopKeyPressEffect() {
  IoLock hold(io_lock);
  if (key_press_timer >= 0) StopTimer(key_press_timer);
  pkey3d.active = 0;
}

void SoundKeyClick() {
  if (test_mode != TEST_MODE_RANDOM) plat::Transcript("click");
}
