// Fuzzes the selection techniques: the first bytes are a stored status record's
// selection settings (bytes 33-41) and layout, the rest a user's switch events,
// ticks and screen changes. Whatever the record holds, the engine must stay
// inside its layout, keep the highlight inside the screen and never post a key
// code outside what a touch could give.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/access.h"
#include "access/scan.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"

namespace {

// Swallows program errors, so a bad record that makes the engine report one doesn't end the run;
// only a failed Require or a crash does.
void IgnoreReport(const char*, const char*, int) {}

#define Require(ok)                                                   \
  do {                                                                \
    if (!(ok)) {                                                      \
      std::fprintf(stderr, "scan_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

// Lays six slots 90 apart, each 74 wide: slot 2 spans 198 to 272. Only the last, slot 5, sets
// *more; a slot outside 0..5 returns 0 with all three outputs zeroed.
int Span(int slot, int* x0, int* x1, int* more) {
  *x0 = *x1 = *more = 0;
  if (slot < 0 || slot >= 6) return 0;
  *x0 = 18 + 90 * slot;
  *x1 = *x0 + 74;
  *more = slot == 5;
  return 1;
}
int First() { return 0; }
int Hovered(KeyCellSTRUCT* cell) {
  *cell = {93, 237, 1, 0x11};
  return 0x11;
}

// Empties the key queue, checking each code with its release bit masked off. A layout key holds
// its row in the high bits and its column in the low four: 0x11 is row 1, column 1, and 0x6B is
// the last one accepted.
void CheckKeys() {
  for (int c; (c = PollKeyRaw()) != -1;) {
    int key = c & ~KEY_RELEASE;
    bool on_layout = (key >> 4) < 7 && (key & 15) < 12;
    Require(on_layout || key == KEY_DISPLAY || (key >= KEY_PRED_FIRST && key <= KEY_PRED_FIRST + 5) ||
            key == N_QWRTY_KEYS - 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nine bytes fill the raw status fields and the tenth picks the locations, so data[9] must
  // exist.
  if (size < 10) return 0;
  program_error_sink = IgnoreReport;
  // Globals outlive a call, so timers, queues, status and highlight are reset before the technique
  // is set up; otherwise a result would depend on the input before it.
  startup_flag = 0;
  for (int i = 0; i < TIMERS; i++) {
    int t = i;
    FreeTimer(&t);
  }
  key_queue_index = 0;
  status = StatusSTRUCT{};
  for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
  for (int i = 0; i < 9; i++) status.set_raw(33 + i, data[i]);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1 + data[9] % 5);
  qwerty_mode = menu_running = 0;
  // Flags every third key (0, 3, 6...), giving a mix of set and clear.
  for (int i = 0; i < N_KEYTAB; i++) key_flags[i] = static_cast<uint8_t>(i * 7 % 3 == 0);
  scan_links = {Span, First, Hovered};
  switch_state = 0;
  DrainSwitchQueue();
  InitScanTimers();
  led_state_saved = 0;
  EraseScanHighlight();
  SetupSelectionTechnique(0);

  for (size_t i = 10; i < size; i++) {
    // The low two bits choose the action and the upper six are its argument: byte 0x84 is action 0
    // with argument 33, so switch 1 with a second argument of 0.
    int b = data[i], arg = b >> 2;
    switch (b & 3) {
      case 0: PutSwitchEvent(arg & 31, !(arg & 32)); break;
      case 1:
        // Runs 1 to 16 ticks, never none.
        for (int t = 0; t <= (arg & 15); t++) TimerInterrupt();
        break;
      case 2:
        if (arg & 32) {
          RequestWordListScan();
          SetupSelectionTechnique(1);
          RequestScanStart();
        } else {
          status.set_locations(1 + arg % 5);
          ResetSelection();
        }
        break;
      default:
        if (arg & 1) HideScanHighlight();
        // Restores only while a saved state is counted, so restores can't outnumber the hides.
        if (led_state_saved > 0 && (arg & 2)) RestoreScanHighlight();
        break;
    }
    DispatchSwitchEvent();
    if (TakeTechniqueStartRequest()) StartCurrentTechnique();
    CheckKeys();
    // The upper bounds are inclusive: a position equal to the row or column count passes.
    Require(scan_row >= 0 && scan_row <= num_rows && scan_col >= 0 && scan_col <= num_cols);
    ScanFrameSTRUCT f = CurrentScanFrame();
    Require(f.row_start >= 0 && f.col_start >= 0 && f.to_row >= 0 && f.to_col >= 0);
  }
  while (led_state_saved > 0) RestoreScanHighlight();
  // Keys still queued once scanning stops are checked too.
  StopScanning();
  CheckKeys();
  program_error_sink = nullptr;
  return 0;
}
