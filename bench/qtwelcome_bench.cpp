// A first start in the Qt window (offscreen): the time from the welcome
// dialog's OK to the window showing the device screen. Its limit, measured in
// the same run: presenting the whole back buffer once and seeing it. Each
// iteration is one first start of the probe program (qtwelcome_probe), on a
// fresh data folder, which measures both.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "bench/pairs.h"
#include "bench/scratch.h"

#ifdef TESSARY_QTWELCOME_PROBE

namespace {

void BM_QtWelcomeOkToScreen(benchmark::State& state) {
  ScratchFolder scratch("qtwelcome");
  const std::filesystem::path config = std::filesystem::path(scratch.path) / "config";
  std::filesystem::create_directories(config);  // no settings: the welcome dialog shows
  Pairs pairs;
  int run = 0;
  for (auto _ : state) {
    const std::string root = scratch.path + "/root" + std::to_string(run++);
    const std::string command = "XDG_CONFIG_HOME='" + config.string() + "' '" TESSARY_QTWELCOME_PROBE "' '" + root +
                                "' '" TESSARY_SOURCE_DIR "/data' 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    double after_ok = -1, once = -1;
    bool read = p && std::fscanf(p, "%lf %lf", &after_ok, &once) == 2;
    int status = p ? ::pclose(p) : -1;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the probe did not measure");
      return;
    }
    pairs.Add(after_ok / 1e3, once / 1e3);
    state.SetIterationTime(after_ok / 1e3);
  }
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_QtWelcomeOkToScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

#endif
