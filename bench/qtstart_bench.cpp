// A whole start and quit with the Qt window on Qt's offscreen platform, on a
// data folder seeded before. Beside it, measured alternately with it, its
// limit: a minimal Qt program (qtwindow_minimal) that reads the same files the
// device reads to start, shows an 800 x 600 window, paints it once and quits.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "bench/scratch.h"
#include "bench/startruns.h"

#ifdef TESSARY_QTWINDOW_MINIMAL

namespace fs = std::filesystem;

namespace {

// Runs argv on the offscreen platform with the device's environment.
int RunOffscreen(const std::vector<std::string>& args, const fs::path& config) {
  return RunQuietly(args, {{"TESSARY_SHIPPED_DATA", TESSARY_SOURCE_DIR "/data"},
                           {"XDG_CONFIG_HOME", config.string()},
                           {"QT_QPA_PLATFORM", "offscreen"}});
}

// The device as a user starts it again: the welcome dialog turned off.
void BM_QtOffscreenStartAndQuit(benchmark::State& state) {
  ScratchFolder scratch("qtstart");
  const fs::path base = scratch.path, config = base / "config", root = base / "root";
  fs::create_directories(config / "tessary");
  std::ofstream(config / "tessary" / "settings.ini")
      << "Software\\\\Dorwick Zelmar Company\\\\Tessary Benchkit\\\\ShowTips=0\n";
  std::ofstream(base / "quit.txt") << "quit\n";
  const std::vector<std::string> device = {TESSARY_BIN, "--data", root.string(), "--script", (base / "quit.txt").string(),
                                           "--transcript", (base / "t.txt").string()};
  if (RunOffscreen(device, config) != 0) {  // the first start seeds the folder
    state.SkipWithError("the program did not end with 0");
    return;
  }
  std::vector<std::string> minimal = {TESSARY_QTWINDOW_MINIMAL};
  for (const std::string& f : StartReads(root, config)) minimal.push_back(f);
  Pairs pairs;
  int device_status = 0, minimal_status = 0;
  for (auto _ : state)
    pairs.Run(state, 1, [&] { device_status |= RunOffscreen(device, config); },
              [&] { minimal_status |= RunOffscreen(minimal, config); });
  if (device_status != 0) state.SkipWithError("the program did not end with 0");
  if (minimal_status != 0) state.SkipWithError("the minimal Qt program did not end with 0");
  pairs.Report(state, 1e3, "ms");
  state.counters["files_read"] = static_cast<double>(minimal.size() - 1);
}
BENCHMARK(BM_QtOffscreenStartAndQuit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

#endif
