// The device screen: a full-screen change shown through the palette, and a
// message-window refresh of both lines.
#include <benchmark/benchmark.h>

#include "bench/converting_host.h"
#include "platform/files.h"
#include "screen/lcd.h"
#include "screen/screen.h"

static void BM_FullScreenFillAndPresent(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  int colour = 0;
  for (auto _ : state) {
    FillScreenRect(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, colour++ & 0xFF);
    PaintScreen();
    benchmark::DoNotOptimize(host.image.data());
  }
  plat::ClearMessages();
  plat::SetHost(nullptr);
}
BENCHMARK(BM_FullScreenFillAndPresent)->Unit(benchmark::kMicrosecond);

static void BM_MessageWindowRefresh(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
  InitDisplay();
  SetLcdCursor(1);
  const char* texts[2][2] = {
      {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456", "Pack my box with five dozen liquor jugs, then stop"},
      {"pack my box with five dozen liquor jugs, then stop.", "the quick brown fox jumps over the lazy dog 6543210"},
  };
  int n = 0;
  for (auto _ : state) {
    const char* const* t = texts[n++ & 1];
    SetLcdLine(0, 0, t[0], 0, 1, 0);
    SetLcdLine(1, 0, t[1], 0, 0, 0);
    RefreshLcd();
    PaintScreen();
  }
  HideLcdCursor();
  FreeBitmapFonts();
  plat::ClearMessages();
  plat::SetHost(nullptr);
}
BENCHMARK(BM_MessageWindowRefresh)->Unit(benchmark::kMicrosecond);
