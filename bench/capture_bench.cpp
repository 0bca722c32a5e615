// Screen Capture from the command to the graphics program's start: the screen
// through the palette into a 24-bit bitmap, the 1.44 MB file written whole
// (temporary file, flushed, renamed), the association read and the program
// spawned. Its limit beside it: the same bytes written the same way.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/programs.h"
#include "platform/settings.h"
#include "screen/screen.h"

namespace {

// Starts the programs for real, as the window does.
class SpawningHost : public plat::HeadlessHost {
 public:
  int StartProgram(const std::vector<std::string>& argv, std::function<void(int)> failed) override {
    return plat::SpawnProgram(argv, std::move(failed)) >= 0 ? 0 : errno;
  }
};

std::string TempFolder() {
  char dir[] = "/tmp/tessary-bench-XXXXXX";
  return mkdtemp(dir) ? dir : "/tmp";
}

}  // namespace

static void BM_ScreenCaptureToProgramStart(benchmark::State& state) {
  SpawningHost host;
  plat::SetHost(&host);
  std::string dir = TempFolder();
  plat::SetDataRoot(dir);
  plat::SetSettingsFile(dir + "/settings.ini");
  plat::SetSetting(std::string(kProgramKey) + "\\Extensions\\.BMP", "/bin/true ^.BMP");
  InitDisplay();
  FillScreenRect(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, 37);
  for (auto _ : state) ViewScreenPrint();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1440054);
  plat::SetSettingsFile("");
  plat::SetHost(nullptr);
}
BENCHMARK(BM_ScreenCaptureToProgramStart)->Unit(benchmark::kMillisecond);

// The limit: the same 1,440,054 bytes written whole to the same place.
static void BM_ScreenCaptureLimitSameBytesWritten(benchmark::State& state) {
  std::string dir = TempFolder();
  plat::SetDataRoot(dir);
  std::vector<uint8_t> bytes(1440054, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(plat::WriteFileAtomic("BMP\\SCREENDUMP.BMP", bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1440054);
}
BENCHMARK(BM_ScreenCaptureLimitSameBytesWritten)->Unit(benchmark::kMillisecond);
