// The device spine: a whole headless start and quit on a data folder seeded
// before, and one trip of a window message through the queue, the pump and the
// window procedure. Beside the start and quit, its limit, measured alternately
// with it: a minimal program (cat) reading the same files the device reads to
// start: the data folder's files, the settings and the speech engine's data.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/winmain.h"

namespace fs = std::filesystem;

namespace {

// Runs argv with the device's environment; its exit status.
int Run(const std::vector<std::string>& args, const fs::path& base, bool quiet) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TESSARY_SHIPPED_DATA", TESSARY_SOURCE_DIR "/data", 1);
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    if (quiet) {
      FILE* null = std::freopen("/dev/null", "w", stdout);
      (void)null;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files a start reads: every regular file of the seeded folder but the
// lock, the settings, and the speech data a voice needs.
std::vector<std::string> StartReads(const fs::path& root, const fs::path& base) {
  std::vector<std::string> files;
  for (const fs::path& dir : {root / "VOC", root / "SYSTEM"})
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path().string());
  for (const fs::path& f : {root / "VOC" / "Default" / "Toolbox.xfr", root / "Maps.def", base / "tessary" / "settings.ini"})
    if (fs::is_regular_file(f)) files.push_back(f.string());
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/espeak-ng-data", "/usr/lib/aarch64-linux-gnu/espeak-ng-data",
                          "/usr/share/espeak-ng-data"}) {
    if (!fs::is_directory(dir)) continue;
    for (const char* f : {"phontab", "phonindex", "phondata", "intonations", "en_dict", "lang/gmw/en"})
      if (fs::is_regular_file(fs::path(dir) / f)) files.push_back((fs::path(dir) / f).string());
    break;
  }
  return files;
}

void BM_HeadlessStartAndQuit(benchmark::State& state) {
  fs::path base = fs::temp_directory_path() / ("tessary-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  fs::path script = base / "quit.txt";
  std::ofstream(script) << "quit\n";
  fs::path root = base / "root";
  std::vector<std::string> device = {TESSARY_BIN, "--headless", "--data", root.string(), "--script", script.string(),
                                     "--transcript", (base / "t.txt").string()};
  if (Run(device, base, false) != 0) {  // the first start seeds the folder
    state.SkipWithError("the program did not end with 0");
    return;
  }
  std::vector<std::string> cat = {"/bin/cat"};
  for (const std::string& f : StartReads(root, base)) cat.push_back(f);
  Pairs pairs;
  for (auto _ : state) {
    int device_status = 0;
    double a = Pairs::Time([&] { device_status = Run(device, base, false); });
    double b = Pairs::Time([&] { Run(cat, base, true); });
    if (device_status != 0) state.SkipWithError("the program did not end with 0");
    pairs.Add(a, b);
    state.SetIterationTime(a);
  }
  pairs.Report(state, 1e3, "ms");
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
