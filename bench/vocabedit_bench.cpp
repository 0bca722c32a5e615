// The load of a full predefined vocabulary into the user area (LoadOverlay,
// quiet) and the copies of all pages and of all activities of a full area to
// another user area. Beside each, alternating with it, the bare limit: the same
// files read and the same files written whole (sizes as the program wrote them).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/pairs.h"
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

// The bare limit: the files read, and each file of written (its size) written
// whole under a name of its own, as any save that keeps whole files must.
double BareIo(const std::vector<std::string>& read, const std::vector<size_t>& written) {
  auto t0 = std::chrono::steady_clock::now();
  size_t total = 0;
  for (const std::string& f : read) {
    std::vector<uint8_t> b;
    if (plat::FileExists(f) && plat::ReadWholeFile(f, b)) total += b.size();
    benchmark::DoNotOptimize(b.data());
  }
  for (size_t i = 0; i < written.size(); i++) {
    std::vector<uint8_t> bytes(written[i], 'x');
    plat::WriteFileAtomic("VOC\\LIMIT." + std::to_string(i), bytes.data(), bytes.size());
  }
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The files under dir with their last write times.
std::map<std::string, std::filesystem::file_time_type> Stamps(const std::string& dir) {
  std::map<std::string, std::filesystem::file_time_type> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) out[e.path().string()] = e.last_write_time(ec);
  return out;
}

// The sizes of the files written since before was taken.
std::vector<size_t> WrittenSince(const std::string& dir,
                                 const std::map<std::string, std::filesystem::file_time_type>& before) {
  std::vector<size_t> out;
  std::error_code ec;
  for (const auto& [path, stamp] : Stamps(dir)) {
    auto it = before.find(path);
    if (it == before.end() || it->second != stamp) out.push_back(std::filesystem::file_size(path, ec));
  }
  return out;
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
  Pairs pairs;
  std::vector<size_t> written;
  for (auto _ : state) {
    auto stamps = Stamps(root.dir);
    auto t0 = std::chrono::steady_clock::now();
    int ok = LoadOverlay("Full", 1, 1);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      state.SkipWithError("not loaded");
      break;
    }
    state.SetIterationTime(s);
    // The load reads the folder and writes the area's files.
    if (written.empty()) written = WrittenSince(root.dir, stamps);
    pairs.Add(s, BareIo(read, written));
  }
  pairs.Report(state, 1e3, "ms");
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["files_written"] = static_cast<double>(written.size());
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
  std::vector<int> list;
  if (pages) {
    for (int p = FIRST_USER_PAGE; p < MAX_PAGES; p++)
      if (page_names[p][0]) list.push_back(p);
  } else {
    for (int p = 0; p < NumberOfActivities(); p++) list.push_back(GetActivityAt(p));
  }
  Pairs pairs;
  std::vector<size_t> written;
  int copied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : kAreaFiles) plat::DeleteDeviceFile(std::string("VOC\\") + f + "2");
    auto stamps = Stamps(root.dir);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    copied = pages ? CopyPagesToArea(2, list, 0) : CopyActivitiesToArea(2, list, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (copied <= 0 || user_area != 1) {
      state.SkipWithError("nothing copied");
      break;
    }
    state.SetIterationTime(s);
    // The copy reads area 1's files and writes what the two area switches write.
    if (written.empty()) written = WrittenSince(root.dir, stamps);
    pairs.Add(s, BareIo(read, written));
  }
  pairs.Report(state, 1e3, "ms");
  state.counters["copied"] = copied;
  state.counters["files_written"] = static_cast<double>(written.size());
}

void BM_CopyAllPagesOfAFullArea(benchmark::State& state) { CopyBench(state, true); }
void BM_CopyAllActivitiesOfAFullArea(benchmark::State& state) { CopyBench(state, false); }
BENCHMARK(BM_CopyAllPagesOfAFullArea)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CopyAllActivitiesOfAFullArea)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
