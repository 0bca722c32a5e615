// One touch, from the point to the pressed face and the queued key: directly
// through the touch path, and as window messages through the pump.
#include <benchmark/benchmark.h>

#include "access/access.h"
#include "input/keys.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/winmain.h"
#include "screen/screen.h"

namespace {

// Icon communication mode on the 45-key layout, every key shown, direct touch
// acting at once.
void SetUpTouch() {
  startup_flag = 0;
  status = StatusSTRUCT{};
  for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  scan_settings = StatusSTRUCT{};
  FlushKeys();
}

void BM_TouchToPressedFace(benchmark::State& state) {
  SetUpTouch();
  int x = 50;
  for (auto _ : state) {
    x = x < 700 ? x + 88 : 50;  // a different key of the row each time
    TouchInput(x, 250, 1);
    if (!pkey3d.active) state.SkipWithError("the face was not pressed");
    TouchInput(x, 250, 0);
    FlushKeys();
  }
}
BENCHMARK(BM_TouchToPressedFace);

void BM_WindowTouchThroughThePump(benchmark::State& state) {
  SetUpTouch();
  plat::ClearMessages();
  // Each message is pumped until the queue is empty again, so that what the
  // touch itself posts is handled in the same iteration instead of piling up
  // ahead of the next touch.
  auto pump_all = [] {
    while (plat::MessageWaiting()) PumpMessage(0, 0);
  };
  for (auto _ : state) {
    plat::PostMessage(plat::MSG_LBUTTONDOWN, 1, plat::MakePoint(300, 250));
    pump_all();
    if (!pkey3d.active) state.SkipWithError("the face was not pressed");
    plat::PostMessage(plat::MSG_LBUTTONUP, 0, plat::MakePoint(300, 250));
    pump_all();
    FlushKeys();
  }
}
BENCHMARK(BM_WindowTouchThroughThePump);

}  // namespace
