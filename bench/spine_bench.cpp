// The device spine: a whole headless start and quit, and one trip of a window
// message through the queue, the pump and the window procedure.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/winmain.h"

namespace fs = std::filesystem;

static void BM_HeadlessStartAndQuit(benchmark::State& state) {
  fs::path base = fs::temp_directory_path() / ("tessary-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  fs::path script = base / "quit.txt";
  std::ofstream(script) << "quit\n";
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path root = base / ("root" + std::to_string(n++));
    state.ResumeTiming();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TESSARY_SHIPPED_DATA", TESSARY_SOURCE_DIR "/data", 1);
      ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
      std::string r = root.string(), s = script.string(), t = (base / "t.txt").string();
      ::execl(TESSARY_BIN, TESSARY_BIN, "--headless", "--data", r.c_str(), "--script", s.c_str(), "--transcript",
              t.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the program did not end with 0");
  }
  fs::remove_all(base);
}
BENCHMARK(BM_HeadlessStartAndQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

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
