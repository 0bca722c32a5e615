// The device spine: a whole headless start and quit on a data folder seeded
// before, and one trip of a window message through the queue, the pump and the
// window procedure. Beside the start and quit, its limit, measured alternately
// with it: a minimal program (cat) reading the same files the device reads to
// start: the data folder's files, the settings, the speech engine's data and
// voice, and what finding and drawing the label faces takes: fontconfig's
// configuration and caches and the two face files.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "bench/startruns.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/winmain.h"

namespace fs = std::filesystem;

namespace {

// Runs argv with the device's environment; its exit status.
int Run(const std::vector<std::string>& args, const fs::path& base) {
  return RunQuietly(args, {{"TESSARY_SHIPPED_DATA", TESSARY_SOURCE_DIR "/data"}, {"XDG_CONFIG_HOME", base.string()}});
}

void BM_HeadlessStartAndQuit(benchmark::State& state) {
  fs::path base = fs::temp_directory_path() / ("tessary-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  fs::path script = base / "quit.txt";
  std::ofstream(script) << "quit\n";
  fs::path root = base / "root";
  std::vector<std::string> device = {TESSARY_BIN, "--headless", "--data", root.string(), "--script", script.string(),
                                     "--transcript", (base / "t.txt").string()};
  if (Run(device, base) != 0) {  // the first start seeds the folder
    state.SkipWithError("the program did not end with 0");
    return;
  }
  // The limit reads the font files too; x_data_only is the ratio to the same
  // reads without them (the data folder, the settings and the speech data).
  std::vector<std::string> data_only = {"/bin/cat"};
  for (const std::string& f : StartReads(root, base)) data_only.push_back(f);
  std::vector<std::string> cat = data_only;
  AddFontReads(cat);
  // x_linked: the ratio to the same reads by a program linked to the speech
  // and font libraries (what loading them and their own libraries costs).
  std::vector<std::string> linked = cat;
  linked[0] = TESSARY_STARTREADS_MINIMAL;
  Pairs pairs;
  std::vector<double> data_only_ratios, linked_ratios, linked_times;
  for (auto _ : state) {
    int device_status = 0, linked_status = 0;
    double a = Pairs::Time([&] { device_status = Run(device, base); });
    double b = Pairs::Time([&] { Run(cat, base); });
    double c = Pairs::Time([&] { Run(data_only, base); });
    double d = Pairs::Time([&] { linked_status = Run(linked, base); });
    if (device_status != 0) state.SkipWithError("the program did not end with 0");
    if (linked_status != 0) state.SkipWithError("the linked minimal program did not end with 0");
    pairs.Add(a, b);
    data_only_ratios.push_back(c > 0 ? a / c : 0);
    linked_ratios.push_back(d > 0 ? a / d : 0);
    linked_times.push_back(d);
    state.SetIterationTime(a);
  }
  pairs.Report(state, 1e3, "ms");
  state.counters["x_data_only"] = Pairs::Median(data_only_ratios);
  state.counters["linked_ms"] = Pairs::Median(linked_times) * 1e3;
  state.counters["x_linked"] = Pairs::Median(linked_ratios);
  state.counters["files_read"] = static_cast<double>(cat.size() - 1);
  fs::remove_all(base);
}
BENCHMARK(BM_HeadlessStartAndQuit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

static void BM_PostPumpDispatch(benchmark::State& state) {
  plat::HeadlessHost host;
  plat::SetHost(&host);
  for (auto _ : state) {
    plat::PostMessage(plat::MSG_HARDWARE_HOOK);
    benchmark::DoNotOptimize(PumpMessage(50, 1));
  }
  plat::SetHost(nullptr);
}
BENCHMARK(BM_PostPumpDispatch);
