// The device spine: a whole headless start and quit on a data folder seeded
// before, and one trip of a window message through the queue, the pump and the
// window procedure. Beside the start and quit, its limit, measured alternately
// with it: a minimal program (cat) reading the same files the device reads to
// start: the data folder's files, the settings, the speech engine's data and
// voice, and what finding and drawing the label faces takes: fontconfig's
// configuration and caches and the two face files.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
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

// What fontconfig reads to match a face by name (its configuration files and
// the caches of the font folders) and the files of the regular and bold faces
// the label fonts are drawn with.
void AddFontReads(std::vector<std::string>& files) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcStrList* list = FcConfigGetConfigFiles(config);
  while (FcChar8* f = FcStrListNext(list))
    if (fs::is_regular_file(reinterpret_cast<const char*>(f))) files.push_back(reinterpret_cast<const char*>(f));
  FcStrListDone(list);
  list = FcConfigGetFontDirs(config);
  while (FcChar8* dir = FcStrListNext(list)) {
    FcChar8* cache_file = nullptr;
    if (FcCache* cache = FcDirCacheLoad(dir, config, &cache_file)) FcDirCacheUnload(cache);
    if (cache_file) {
      files.push_back(reinterpret_cast<const char*>(cache_file));
      FcStrFree(cache_file);
    }
  }
  FcStrListDone(list);
  for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD}) {
    FcPattern* want = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, "DejaVu Sans", FC_WEIGHT, FcTypeInteger, weight,
                                     nullptr);
    FcConfigSubstitute(config, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern* got = FcFontMatch(config, want, &result);
    FcChar8* file = nullptr;
    if (got && FcPatternGetString(got, FC_FILE, 0, &file) == FcResultMatch) files.push_back(reinterpret_cast<const char*>(file));
    if (got) FcPatternDestroy(got);
    FcPatternDestroy(want);
  }
  FcConfigDestroy(config);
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
    for (const char* f : {"phontab", "phonindex", "phondata", "intonations", "en_dict", "lang/gmw/en-US"})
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
  // The limit reads the font files too; x_data_only is the ratio to the same
  // reads without them (the data folder, the settings and the speech data).
  std::vector<std::string> data_only = {"/bin/cat"};
  for (const std::string& f : StartReads(root, base)) data_only.push_back(f);
  std::vector<std::string> cat = data_only;
  AddFontReads(cat);
  Pairs pairs;
  std::vector<double> data_only_ratios;
  for (auto _ : state) {
    int device_status = 0;
    double a = Pairs::Time([&] { device_status = Run(device, base, false); });
    double b = Pairs::Time([&] { Run(cat, base, true); });
    double c = Pairs::Time([&] { Run(data_only, base, true); });
    if (device_status != 0) state.SkipWithError("the program did not end with 0");
    pairs.Add(a, b);
    data_only_ratios.push_back(c > 0 ? a / c : 0);
    state.SetIterationTime(a);
  }
  pairs.Report(state, 1e3, "ms");
  state.counters["x_data_only"] = Pairs::Median(data_only_ratios);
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
