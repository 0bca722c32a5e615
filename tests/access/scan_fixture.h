// A device with the selection-technique engine and a hand-driven tick: a
// scenario is a script of switch events and ticks; after each token the test
// notes where the scan highlight is and which key codes reached the key queue.
//
// Tokens: +N / -N press / release switch bits N (dispatched as the idle step
// does); uN / UN only put the release / press into the ring; tN N ticks of
// 50 ms; kN a touch's press and release of key N; LN layout N and a screen
// change; "." nothing. After each token the idle step's scan work runs (start
// requests, auto restart) and the queued keys are read.
//
// The trace has one entry per token: "-" no frame, "rowR", "colC", "keyR.C",
// "msg", "slotS" / "moreS" (a prediction word / the more-words marker),
// "blkR.C.H.W", "pxT.L.H.W", followed by "=" and the codes read (hex).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/scan.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/screen.h"
#include "support/testenv.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"

namespace scantest {

// time_table[2] = 20 units: a scan step every 4 ticks; the acceptance time
// without delay is 2 ticks, the third timer 24.
constexpr int kSpeed = 2;

struct Settings {
  int technique = TECH_1SWITCH;
  int type = SCAN_AUTO;
  int mode1 = 1;
  int rescans = 0;
  int direction = DIR_ROW_COL;
  int no_text = 0;
  int manual = 0;
  int layout = 1;
  int pattern = PATTERN_LINEAR;
  int act_last = 0;
  int auto_restart = 0;
};

struct Scenario {
  const char* what;
  Settings settings;
  const char* script;
  const char* trace;
};

// A prediction strip of `words` slots, 75 pixels apart; slot `more` (if any)
// is the more-words marker.
struct FakeStrip {
  static inline int words = 0, more = -1, first = 0;
  static int Span(int slot, int* x0, int* x1, int* m) {
    *x0 = *x1 = *m = 0;
    if (slot < 0 || slot >= words) return 0;
    *x0 = 18 + 75 * slot;
    *x1 = *x0 + 59;
    *m = slot == more;
    return 1;
  }
  static int First() { return first; }
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    key_queue_index = 0;
    status = StatusSTRUCT{};
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    status.set_sp_com(COMM_MODE);
    menu_running = qwerty_mode = 0;
    page_layout = 1;
    startup_flag = 0;
    std::memset(key_flags, 0, sizeof key_flags);
    seq_choosing = 0;
    func_code = 0;
    posted_key = 0;
    scan_links = scan_links_default;
    FakeStrip::words = 0;
    FakeStrip::more = -1;
    FakeStrip::first = 0;
    switch_state = 0;
    DrainSwitchQueue();
    InitScanTimers();
    led_state_saved = 0;
    EraseScanHighlight();
    scan_rearm = 0;
  }
  void TearDown() override {
    scan_links = scan_links_default;
    InitScanTimers();
    EraseScanHighlight();
    scan_settings = StatusSTRUCT{};
    switch_state = 0;
    DrainSwitchQueue();
    plat::ClearMessages();
  }

  // The status record as a settings file would hold it, then the set-up.
  void Use(const Settings& s) {
    status.set_technique(s.technique);
    status.set_scan_type(s.type);
    status.set_scan_mode1(s.mode1);
    status.set_rescans(s.rescans);
    status.set_scan_direction(s.direction);
    status.set_no_scan_text(s.no_text);
    status.set_manual_select(s.manual);
    status.set_locations(s.layout);
    status.set_overlay_scan_pattern(s.pattern);
    status.set_scan_act_row(s.act_last);
    status.set_auto_restart(s.auto_restart);
    status.set_scan_speed(kSpeed);
    SetupSelectionTechnique(0);
  }

  void UseFakeStrip() {
    scan_links.slot_span = FakeStrip::Span;
    scan_links.first_slot = FakeStrip::First;
  }

  // The idle step's part in scanning, then the main loop reading keys.
  void Idle(std::string& codes) {
    char hex[16];
    for (int c; (c = PollKeyRaw()) != -1;) {
      std::snprintf(hex, sizeof hex, "%s%x", codes.empty() ? "=" : ",", c);
      codes += hex;
    }
    int technique = scan_settings.technique();
    if (scan_rearm && scan_settings.auto_restart() && (technique == TECH_1SWITCH || technique == TECH_2SWITCH)) {
      scan_rearm = 0;
      if (bScanArmedAndIdle()) RequestScanStart();
    }
    if (KeysWaiting() == 0 && TakeTechniqueStartRequest()) StartCurrentTechnique();
  }

  static std::string Frame() {
    ScanFrameSTRUCT f = CurrentScanFrame();
    char out[48];
    if (!f.row_start && !f.col_start && !f.to_row && !f.to_col) return "-";
    if (f.pixel_mode) {
      for (int s = 0; s < FakeStrip::words; s++) {
        int x0, x1, m;
        FakeStrip::Span(s, &x0, &x1, &m);
        if (f.row_start != 84 || f.to_row != 40) continue;
        if (!m && f.col_start == x0 - 8 && f.to_col == x1 - x0 + 16) return "slot" + std::to_string(s);
        if (m && f.col_start == x0 + 7 && f.to_col == x1 - x0 - 29) return "more" + std::to_string(s);
      }
      std::snprintf(out, sizeof out, "px%d.%d.%d.%d", f.row_start, f.col_start, f.to_row, f.to_col);
      return out;
    }
    if (f.row_start == num_rows || f.col_start == num_cols) return "msg";
    if (f.to_row == 1 && f.to_col == 1) std::snprintf(out, sizeof out, "key%d.%d", f.row_start, f.col_start);
    else if (f.to_row == 1 && f.col_start == 0 && f.to_col == num_cols) std::snprintf(out, sizeof out, "row%d", f.row_start);
    else if (f.to_col == 1 && f.row_start == 0 && f.to_row == num_rows) std::snprintf(out, sizeof out, "col%d", f.col_start);
    else std::snprintf(out, sizeof out, "blk%d.%d.%d.%d", f.row_start, f.col_start, f.to_row, f.to_col);
    return out;
  }

  std::string Run(const std::string& script) {
    std::istringstream in(script);
    std::string token, trace;
    while (in >> token) {
      int n = token.size() > 1 ? std::stoi(token.substr(1)) : 0;
      switch (token[0]) {
        case '+':
        case '-':
          PutSwitchEvent(n, token[0] == '+');
          DispatchSwitchEvent();
          break;
        case 'u': PutSwitchEvent(n, 0); break;
        case 'U': PutSwitchEvent(n, 1); break;
        case 't':
          for (int i = 0; i < n; i++) TimerInterrupt();
          break;
        case 'k':
          PostKey(n, 1);
          PostKey(n | KEY_RELEASE, 1);
          break;
        case 'L':
          status.set_locations(n);
          ResetSelection();
          break;
        default: break;
      }
      std::string codes;
      Idle(codes);
      if (!trace.empty()) trace += ' ';
      trace += Frame() + codes;
    }
    return trace;
  }

  // Each scenario on a fresh device.
  template <size_t N>
  void RunAll(const Scenario (&cases)[N]) {
    for (const Scenario& c : cases) {
      TearDown();
      SetUp();
      Use(c.settings);
      EXPECT_EQ(Run(c.script), c.trace) << c.what << "\n  script: " << c.script;
    }
  }

  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
};

}  // namespace scantest
