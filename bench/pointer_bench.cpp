// The head pointer and the battery: one mouse sample that moves the frame to
// another key, one dwell tick, and the battery check of an idle step. Beside
// each, its bare limit in the same run: the same hit test and frame drawn
// directly; the same 256 counters counted down; the clock read that the
// host's power supply needs to know whether to read again.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "access/access.h"
#include "access/pointer.h"
#include "bench/converting_host.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "platform/platform.h"
#include "platform/power.h"
#include "runtime/device.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/screen.h"

namespace {

void SetUpPointing() {
  startup_flag = 0;
  status = StatusSTRUCT{};
  for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_technique(TECH_HEADPNTG);
  status.set_highlight_keys(1);
  status.set_hp_accept_time(21);  // long: the ticks select nothing
  for (int i = 0; i < TIMERS; i++) {
    int t = i;
    FreeTimer(&t);
  }
  InitScanTimers();
  StartPointer();
  SetupSelectionTechnique(0);
  FlushKeys();
}

void End() {
  StopDwellTimer();
  EraseScanHighlight();
  FlushKeys();
  plat::ClearMessages();
  plat::SetHost(nullptr);
}

}  // namespace

static void BM_PointerSample(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  SetUpPointing();
  int i = 0;
  for (auto _ : state) OnMouseMovePointer((i++ & 1) ? 150 : 250, 300);
  End();
}
BENCHMARK(BM_PointerSample)->Unit(benchmark::kMicrosecond);

static void BM_PointerSampleLimit(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  SetUpPointing();
  int i = 0;
  for (auto _ : state) {
    KeyCellSTRUCT cell;
    int key = HitTestKeyboard((i++ & 1) ? 151 : 251, 301, &cell);
    IoLock hold(io_lock);
    DrawScanHighlight((key >> 4) * 86 + 141, (key & 15) * 88, 86, 90, 1);
  }
  End();
}
BENCHMARK(BM_PointerSampleLimit)->Unit(benchmark::kMicrosecond);

static void BM_DwellTick(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  SetUpPointing();
  OnMouseMovePointer(250, 300);
  for (auto _ : state) {
    DwellTick();
    ClearDwellCounters();  // never reaches the acceptance time
  }
  End();
}
BENCHMARK(BM_DwellTick)->Unit(benchmark::kMicrosecond);

static void BM_DwellTickLimit(benchmark::State& state) {
  int counters[256] = {};
  for (auto _ : state) {
    IoLock hold(io_lock);
    for (int& c : counters)
      if (c > 0) c--;
    counters[0x12] += 8;
    benchmark::DoNotOptimize(counters);
    std::fill(std::begin(counters), std::end(counters), 0);
  }
}
BENCHMARK(BM_DwellTickLimit)->Unit(benchmark::kMicrosecond);

static void BM_BatteryCheck(benchmark::State& state) {
  plat::SetPowerSupplyFolder("");
  battery.Reset();
  battery.Check();  // the first check redraws the gauge once
  for (auto _ : state) battery.Check();
}
BENCHMARK(BM_BatteryCheck)->Unit(benchmark::kMicrosecond);

static void BM_BatteryCheckLimit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plat::Milliseconds());
}
BENCHMARK(BM_BatteryCheckLimit)->Unit(benchmark::kMicrosecond);
