// The load of a full predefined vocabulary into the user area (LoadOverlay,
// quiet) and the copies of all pages and of all activities of a full area to
// another user area. Beside each, in the same iterations, the bare limit: the
// same files read and the same bytes written and renamed into place.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "menus/menu.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/vocab.h"

namespace {

void Quiet(const char*, const char*, int) {}

const char* const kAreaFiles[] = {"STATUS.", "PICTOLEX.", "SPELL.", "PAGE.", "ACT.", "ICONTAB.", "KEYTAB.", "AREA."};

struct Root {
  std::string dir;
  plat::HeadlessHost host;
  Root() {
    program_error_sink = Quiet;
    dir = (std::filesystem::temp_directory_path() / "tessary-editbench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) dir.clear();
    plat::SetDataRoot(dir);
    plat::SeedDataRoot(TESSARY_SOURCE_DIR "/data");
    plat::SetHost(&host);
    plat::SetWindowTimer(1, 10);
    InitDisplay();
    InitDatabase(1);
    global_settings[GS_AREA]->SetValue(1, 0);
    SetFactoryDefaults(0);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    InitBlankOverlay();
  }
  ~Root() {
    plat::SetWindowTimer(1, 0);
    plat::SetHost(nullptr);
    FreeDatabase();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  void Script(const std::string& text) {
    std::string path = dir + "/script.txt";
    plat::WriteFileAtomic("script.txt", text.data(), text.size());
    std::string error;
    plat::LoadScript(path, error);
  }
};

std::string Text(int n, int salt) {
  std::string s = "word " + std::to_string(salt) + " ";
  while (static_cast<int>(s.size()) < n) s += static_cast<char>('a' + (s.size() + salt) % 26);
  return s;
}

// Pages of 45 keys until the area holds about `bytes`.
void FillPages(int bytes) {
  for (int page = FIRST_USER_PAGE; AreaSize(PAGE_AREA) < bytes; page++) {
    if (!CreatePageHeader(page, 1, ("Page " + std::to_string(page)).c_str())) break;
    for (int r = 0; r < 5; r++)
      for (int c = 0; c < 9; c++)
        if (WritePageKey(page, r << 4 | c, Text(40, page + r + c).c_str(), "pic", "label", 0, 3) < 0) return;
  }
}

// Activities of 4 rows of 9 keys until the area holds about `bytes`.
void FillActivities(int bytes) {
  for (int id = 0; AreaSize(ACT_AREA) < bytes && id < MAX_NEW_ACTIVITIES; id++) {
    if (CreateActivity("pic", ("Act " + std::to_string(id)).c_str(), "prompt", 1, 0, id, 0, -1) <= 0) break;
    for (int r = 1; r < 4; r++) AddActivityFrame(id, r, 0);
    for (int r = 0; r < 4; r++)
      for (int k = 0; k < 9; k++) {
        const uint8_t extra[2] = {0, 0};
        if (WriteActivityKey(id, r, k, Text(40, id + r + k).c_str(), "pic", "label", 0, 0, extra) < 0) return;
      }
  }
}

// The bare limit: the files read, and as many bytes written as they hold.
double BareIo(const std::vector<std::string>& read, size_t written) {
  auto t0 = std::chrono::steady_clock::now();
  size_t total = 0;
  for (const std::string& f : read) {
    std::vector<uint8_t> b;
    if (plat::FileExists(f) && plat::ReadWholeFile(f, b)) total += b.size();
    benchmark::DoNotOptimize(b.data());
  }
  std::vector<uint8_t> bytes(written, 'x');
  plat::WriteFileAtomic("VOC\\LIMIT.X", bytes.data(), bytes.size());
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t FileBytes(const std::vector<std::string>& files) {
  size_t n = 0;
  for (const std::string& f : files) {
    std::vector<uint8_t> b;
    if (plat::FileExists(f) && plat::ReadWholeFile(f, b)) n += b.size();
  }
  return n;
}

void BM_LoadOverlayFullVocabulary(benchmark::State& state) {
  Root root;
  if (root.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // A vocabulary folder with full page and activity areas and many sequences.
  FillPages(DB_MAX_MEM / 4);
  FillActivities(DB_MAX_MEM / 4);
  for (int i = 0; AreaSize(PCT_AREA) < DB_MAX_MEM / 4; i++) {
    uint8_t k[3] = {static_cast<uint8_t>(i % 36 / 9 * 16 + i % 9), static_cast<uint8_t>(i / 36 % 64),
                    static_cast<uint8_t>(i / 2304 % 64)};
    std::string t = Text(60, i);
    if (StoreMessage(PCT_AREA, k, 3, t.data(), static_cast<int>(t.size()), nullptr, nullptr, 0, 0, nullptr, 0) ==
        DB_FULL)
      break;
  }
  SetDbSubdir("Full");
  SaveArea(PCT_AREA);
  SaveArea(SPELL_AREA);
  SaveArea(PAGE_AREA);
  SaveArea(ACT_AREA);
  SaveIconTab();
  SaveKeyTab();
  SaveAreaName(1, "Full");
  SaveStatus();
  db_subdir[0] = 0;
  std::vector<std::string> read;
  for (const char* f : kAreaFiles) read.push_back(std::string("VOC\\Full\\") + f + "1");
  size_t bytes = FileBytes(read);
  double load = 0, limit = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int ok = LoadOverlay("Full", 1, 1);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      state.SkipWithError("not loaded");
      break;
    }
    state.SetIterationTime(s);
    load += s;
    // The load reads the folder; the next load's save writes the area's files.
    limit += BareIo(read, bytes);
  }
  state.counters["limit_ms"] = state.iterations() ? limit * 1000 / static_cast<double>(state.iterations()) : 0;
  state.counters["ratio"] = limit > 0 ? load / limit : 0;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LoadOverlayFullVocabulary)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void CopyBench(benchmark::State& state, bool pages) {
  Root root;
  if (root.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  if (pages)
    FillPages(DB_MAX_MEM / 3);
  else
    FillActivities(DB_MAX_MEM / 3);
  MarkAllDirty();
  SaveChanges(1, 0);
  std::vector<std::string> read;
  for (const char* f : kAreaFiles) read.push_back(std::string("VOC\\") + f + "1");
  std::string target = std::string("VOC\\") + (pages ? "PAGE.2" : "ACT.2");
  std::vector<int> list;
  if (pages) {
    for (int p = FIRST_USER_PAGE; p < MAX_PAGES; p++)
      if (page_names[p][0]) list.push_back(p);
  } else {
    for (int p = 0; p < NumberOfActivities(); p++) list.push_back(GetActivityAt(p));
  }
  double copy = 0, limit = 0;
  int copied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : kAreaFiles) plat::DeleteDeviceFile(std::string("VOC\\") + f + "2");
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    copied = pages ? CopyPagesToArea(2, list, 0) : CopyActivitiesToArea(2, list, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (copied <= 0 || user_area != 1) {
      state.SkipWithError("nothing copied");
      break;
    }
    state.SetIterationTime(s);
    copy += s;
    // The copy reads area 1's files back and writes area 2's.
    limit += BareIo(read, FileBytes({target}));
  }
  state.counters["limit_ms"] = state.iterations() ? limit * 1000 / static_cast<double>(state.iterations()) : 0;
  state.counters["ratio"] = limit > 0 ? copy / limit : 0;
  state.counters["copied"] = copied;
}

void BM_CopyAllPagesOfAFullArea(benchmark::State& state) { CopyBench(state, true); }
void BM_CopyAllActivitiesOfAFullArea(benchmark::State& state) { CopyBench(state, false); }
BENCHMARK(BM_CopyAllPagesOfAFullArea)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CopyAllActivitiesOfAFullArea)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
