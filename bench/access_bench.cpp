// Scanning: one scan step, from the tick that runs the step timer down to the
// moved highlight presented; one switch event to the key code it selects.
// Each has its bare limit beside it, measured in the same run: the same pixels
// saved, filled, put back and presented directly, and the same code put into
// the key queue and read back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "access/access.h"
#include "access/scan.h"
#include "bench/converting_host.h"
#include "input/keys.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"

namespace {

// Layout 1 in icon communication mode, every key shown, a scan step on every
// 50 ms tick (time_table[0] = 3 units).
void SetUpScanning(int technique, int mode1) {
  startup_flag = 0;
  status = StatusSTRUCT{};
  for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_technique(technique);
  status.set_scan_mode1(mode1);
  status.set_rescans(15);
  status.set_scan_speed(0);
  for (int i = 0; i < TIMERS; i++) {
    int t = i;
    FreeTimer(&t);
  }
  InitScanTimers();
  SetupSelectionTechnique(0);
  FlushKeys();
}

void Switch(int bits, int pressed) {
  PutSwitchEvent(bits, pressed);
  DispatchSwitchEvent();
}

void EndScanning(ConvertingHost&) {
  StopScanning();
  PaintScreen();
  FlushKeys();
  plat::ClearMessages();
  plat::SetHost(nullptr);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

static void BM_ScanStep(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  SetUpScanning(TECH_1SWITCH, 1);
  for (auto _ : state) {
    if (!bScanning()) {  // the rescans ran out (once in 96 steps): one press and release start again
      Switch(SWITCH_RIGHT, 1);
      Switch(SWITCH_RIGHT, 0);
    }
    TimerInterrupt();  // the step timer runs down: the frame moves to the next row
    PaintScreen();
    benchmark::DoNotOptimize(host.image.data());
  }
  EndScanning(host);
}
BENCHMARK(BM_ScanStep)->Unit(benchmark::kMicrosecond);

// The least a step can do: the old frame's four bars put back, the new frame's
// saved and filled, and the eight bars presented.
static void BM_ScanStepBareLimit(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  struct Bar {
    int x, dy, w, h;  // dy from the frame's top
  };
  const int width = 794, height = 91;
  const Bar bars[4] = {{0, 0, width + 1, 8}, {0, height - 7, width + 1, 9}, {0, 8, 9, height - 9},
                       {width - 8, 8, 9, height - 9}};
  std::vector<uint8_t> saved[4];
  for (int i = 0; i < 4; i++) saved[i].resize(static_cast<size_t>(bars[i].w) * bars[i].h);
  int row = 0, old_top = -1;
  for (auto _ : state) {
    int top = row * 91 + 141;
    row = (row + 1) % 5;
    if (old_top >= 0) {
      for (int i = 0; i < 4; i++) {
        const Bar& b = bars[i];
        for (int y = 0; y < b.h; y++)
          std::memcpy(&back_buffer[old_top + b.dy + y][b.x], &saved[i][static_cast<size_t>(y) * b.w], b.w);
        host.Present(&back_buffer[0][0], device_palette, b.x, old_top + b.dy, b.x + b.w, old_top + b.dy + b.h);
      }
    }
    for (int i = 0; i < 4; i++) {
      const Bar& b = bars[i];
      for (int y = 0; y < b.h; y++) {
        std::memcpy(&saved[i][static_cast<size_t>(y) * b.w], &back_buffer[top + b.dy + y][b.x], b.w);
        std::memset(&back_buffer[top + b.dy + y][b.x], COLOR_RED, b.w);
      }
      host.Present(&back_buffer[0][0], device_palette, b.x, top + b.dy, b.x + b.w, top + b.dy + b.h);
    }
    old_top = top;
    benchmark::DoNotOptimize(host.image.data());
  }
  plat::ClearMessages();
  plat::SetHost(nullptr);
}
BENCHMARK(BM_ScanStepBareLimit)->Unit(benchmark::kMicrosecond);

// Two switches: switch 1 steps to row 1 and switch 2 takes it, outside the
// measured time; then switch 2's press selects key (1, 0).
static void BM_SwitchEventToKeyCode(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  SetUpScanning(TECH_2SWITCH, 0);
  for (auto _ : state) {
    Switch(SWITCH_RIGHT, 1);
    Switch(SWITCH_RIGHT, 0);
    Switch(SWITCH_RIGHT, 1);
    Switch(SWITCH_RIGHT, 0);
    Switch(SWITCH_LEFT, 1);
    Switch(SWITCH_LEFT, 0);
    auto t0 = std::chrono::steady_clock::now();
    PutSwitchEvent(SWITCH_LEFT, 1);
    DispatchSwitchEvent();
    int code = PollKeyRaw();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    if (code != 0x10) state.SkipWithError("the switch did not select key (1, 0)");
    Switch(SWITCH_LEFT, 0);
    FlushKeys();
    PaintScreen();
  }
  EndScanning(host);
}
BENCHMARK(BM_SwitchEventToKeyCode)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The least a selection can do: the code into the key queue and read back.
static void BM_SwitchEventToKeyCodeBareLimit(benchmark::State& state) {
  startup_flag = 0;
  FlushKeys();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    PostKey(0x10, 1);
    int code = PollKeyRaw();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    if (code != 0x10) state.SkipWithError("the key was not queued");
    FlushKeys();
  }
}
BENCHMARK(BM_SwitchEventToKeyCodeBareLimit)->UseManualTime()->Unit(benchmark::kMicrosecond);
