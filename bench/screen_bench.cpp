// The device screen: a full-screen change shown through the palette, and a
// message-window refresh of both lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "screen/lcd.h"
#include "screen/screen.h"

namespace {

// Shows the rectangles as a window does: through the palette into 32-bit pixels.
class ConvertingHost : public plat::HeadlessHost {
 public:
  // The right and bottom edges are exclusive. Source and image share one full-width row stride, so
  // the same index serves both and a partial rectangle lands in its own place.
  void Present(const uint8_t* pixels, const uint32_t* palette, int x0, int y0, int x1, int y1) override {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) image[y * SCREEN_WIDTH + x] = palette[pixels[y * SCREEN_WIDTH + x]];
  }
  std::vector<uint32_t> image = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
};

}  // namespace

static void BM_FullScreenFillAndPresent(benchmark::State& state) {
  ConvertingHost host;
  plat::SetHost(&host);
  InitDisplay();
  int colour = 0;
  for (auto _ : state) {
    // The corners here are inclusive, hence the - 1. The mask wraps the colour from 255 to 0, so
    // each fill differs from the one before and the whole screen really changes.
    FillScreenRect(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, colour++ & 0xFF);
    PaintScreen();
    // Makes the converted pixels count as used, so the compiler cannot drop the work.
    benchmark::DoNotOptimize(host.image.data());
  }
  plat::ClearMessages();
  // The host is local to this function, so the global pointer is cleared before it goes.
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
    // The pairs alternate, even rounds taking the first and odd ones the second, so both lines get
    // new text every time.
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
