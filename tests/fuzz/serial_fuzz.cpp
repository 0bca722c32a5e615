// Fuzzes the serial readers of the pointing devices and the I/O board. The
// first byte picks the reader and the screen that is running (a layout of
// one to five locations, the QWERTY page, a menu of 1..12 items); the rest is
// what the line brings. The head pointer's mouse packets give movements of a
// byte and a button bit; the tracker's give a position that the scaling keeps
// within the pointer's range. The board's messages go through the device as
// they would (keys, switch jacks, the battery, its pointer), raise no program
// error, and every press they queue is one the running screen's reader takes
// (a key of the QWERTY page, a location of the key table; in a menu an item,
// or a code GetNextKey passes over).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness.h"
#include "access/access.h"
#include "access/pointer.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

MenuItemSTRUCT items[12] = {};
const MenuSTRUCT menu = {0, items};

// The screen byte: bits 0-1 the layout (locations 1..4; 3 is the fifth),
// the QWERTY page or a menu; bits 2-5 the menu's item count - 1.
void SetScreen(uint8_t b) {
  menu_running = 0;
  qwerty_mode = 0;
  crnt_menu = nullptr;
  menuitems = 0;
  status = StatusSTRUCT{};
  for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1 + (b >> 2) % 5);
  switch (b & 3) {
    case 1: qwerty_mode = 1; break;
    case 2:
    case 3:
      crnt_menu = &menu;
      menuitems = 1 + (b >> 2) % 12;
      for (int i = 0; i < menuitems; i++) items[i] = {nullptr, -1, 1 + (i & 1), static_cast<uint8_t>(i), 0, 0, 0, 0, 0};
      menu_running = 1;
      break;
    default: break;
  }
}

// Every press queued is one the reader of the running screen takes, past the
// keys that GetNextKey itself answers (the message window, TOOLS, the user
// keys, OFF).
void DrainKeys() {
  for (int c; (c = PollKey(1)) != -1;) {
    if (c & KEY_RELEASE) continue;
    if (c == KEY_DISPLAY || (c >= KEY_TOOLS && c <= KEY_RESET)) continue;
    if (menu_running) {
      // A menu's reader takes its items; GetNextKey passes over the rest.
      Require((c & 0x7F) < menuitems || !bScreenHasKey(c));
    } else if (qwerty_mode) {
      Require(c < N_QWRTY_KEYS || (c >= KEY_PRED_FIRST && c <= KEY_PRED_LAST));
    } else {
      Require(c < N_KEYTAB || (c >= KEY_STRIP_FIRST && c <= KEY_PRED_LAST));
    }
  }
}

void Board(const uint8_t* data, size_t size) {
  CIoBoardDecoder board;
  for (size_t i = 0; i < size; i++) {
    board.Feed(data[i]);
    DrainKeys();
  }
}

void Mouse(const uint8_t* data, size_t size) {
  CMouseDecoder mouse;
  for (size_t i = 0; i < size; i++) {
    int dx = 1000, dy = 1000, button = -1;
    if (!mouse.Feed(data[i], &dx, &dy, &button)) continue;
    Require(dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127);
    Require(button == 0 || button == 1);
  }
}

void Tracker(const uint8_t* data, size_t size) {
  CTrackerDecoder tracker;
  CTrackerScale scale;
  for (size_t i = 0; i < size; i++) {
    int X = -1, Y = -1;
    if (!tracker.Feed(data[i], &X, &Y)) continue;
    Require(X >= 0 && X < (1 << 17) && Y >= 0 && Y < (1 << 16));
    int x = 0, y = 0;
    scale.Map(X, Y, &x, &y);
    Require(x >= POINTER_X_MIN && x <= POINTER_X_MAX && y >= POINTER_Y_MIN && y <= POINTER_Y_MAX);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string r = fuzz::OwnDataRoot("serial_fuzz", {});
    InitDatabase(1);
    return r;
  }();
  if (size < 2) return 0;
  switch (data[0] & 3) {
    case 0: Mouse(data + 2, size - 2); break;
    case 1: Tracker(data + 2, size - 2); break;
    default:
      SetScreen(data[1]);
      Board(data + 2, size - 2);
      FlushKeys();
      break;
  }
  return 0;
}
