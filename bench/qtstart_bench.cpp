// A whole start and quit with the Qt window on Qt's offscreen platform, on a
// data folder seeded before. Beside it, measured alternately with it, its
// limit: a minimal Qt program (qtwindow_minimal) that reads the same files the
// device reads to start, shows an 800 x 600 window, paints it once and quits.
// Both without a sound server, and both with one running (the desktop's
// PulseAudio, here a server of the benchmark's own with a null sink).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/pairs.h"
#include "bench/scratch.h"
#include "bench/startruns.h"
#include "tests/support/soundserver.h"

#ifdef TESSARY_QTWINDOW_MINIMAL

namespace fs = std::filesystem;

namespace {

// Runs argv on the offscreen platform with the device's environment and the
// entries of sound (NAME=VALUE).
int RunOffscreen(const std::vector<std::string>& args, const fs::path& config, const std::vector<std::string>& sound) {
  std::vector<std::pair<std::string, std::string>> env = {{"TESSARY_SHIPPED_DATA", TESSARY_SOURCE_DIR "/data"},
                                                          {"XDG_CONFIG_HOME", config.string()},
                                                          {"QT_QPA_PLATFORM", "offscreen"}};
  for (const std::string& e : sound) env.emplace_back(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
  return RunQuietly(args, env);
}

// The device as a user starts it again: the welcome dialog turned off.
void StartAndQuit(benchmark::State& state, const fs::path& base, const std::vector<std::string>& sound) {
  const fs::path config = base / "config", root = base / "root";
  fs::create_directories(config / "tessary");
  std::ofstream(config / "tessary" / "settings.ini")
      << "Software\\\\Dorwick Zelmar Company\\\\Tessary Benchkit\\\\ShowTips=0\n";
  std::ofstream(base / "quit.txt") << "quit\n";
  const std::vector<std::string> device = {TESSARY_BIN, "--data", root.string(), "--script", (base / "quit.txt").string(),
                                           "--transcript", (base / "t.txt").string()};
  if (RunOffscreen(device, config, sound) != 0) {  // the first start seeds the folder
    state.SkipWithError("the program did not end with 0");
    return;
  }
  std::vector<std::string> minimal = {TESSARY_QTWINDOW_MINIMAL};
  for (const std::string& f : StartReads(root, config)) minimal.push_back(f);
  AddFontReads(minimal);
  Pairs pairs;
  int device_status = 0, minimal_status = 0;
  for (auto _ : state)
    pairs.Run(
        state, 1, [&] { device_status |= RunOffscreen(device, config, sound); },
        [&] { minimal_status |= RunOffscreen(minimal, config, sound); });
  if (device_status != 0) state.SkipWithError("the program did not end with 0");
  if (minimal_status != 0) state.SkipWithError("the minimal Qt program did not end with 0");
  pairs.Report(state, 1e3, "ms");
  state.counters["files_read"] = static_cast<double>(minimal.size() - 1);
}

void BM_QtOffscreenStartAndQuit(benchmark::State& state) {
  ScratchFolder scratch("qtstart");
  StartAndQuit(state, scratch.path, {});
}
BENCHMARK(BM_QtOffscreenStartAndQuit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_QtOffscreenStartAndQuitWithSoundServer(benchmark::State& state) {
  ScratchFolder scratch("qtstartsound");
  if (!testenv::SoundServer::Installed()) {
    state.SkipWithError("needs pulseaudio and libasound2-plugins (./dev installs them)");
    return;
  }
  testenv::SoundServer server(scratch.path + "/sound");
  if (!server.Ready()) {
    state.SkipWithError("the sound server did not start");
    return;
  }
  StartAndQuit(state, scratch.path, server.Env());
}
BENCHMARK(BM_QtOffscreenStartAndQuitWithSoundServer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

#endif
