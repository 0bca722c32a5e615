// A user-area switch with both areas full: the save of the area left (one
// stored change makes its icon-sequence file due), the emptying of its areas,
// the load of the other area and the redraw of its keys. Beside it, in the same
// iterations, the bare limit: the same bytes written, flushed to the disk and
// renamed into place as the save does, and the same files read back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "vocab/vocab.h"

namespace {

void Quiet(const char*, const char*, int) {}

// Icon sequences of the 5 x 9 layout's icons with messages of 10 to 80
// characters, stored until the heap is full but for a little room to change.
void FillUserArea(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> row(0, 3), col(0, 8), len(1, 5), mlen(10, 80), letter('a', 'z');
  for (long tries = 0; tries < 10000000; tries++) {
    uint8_t k[5];
    int n = len(g);
    for (int i = 0; i < n; i++) k[i] = static_cast<uint8_t>(row(g) * 16 + col(g));
    std::string msg(mlen(g), ' ');
    for (char& c : msg) c = static_cast<char>(letter(g));
    if (mem_used + 200 > DB_MAX_MEM) break;
    // A sequence drawn twice is refused as stored already; only a full heap ends it.
    if (StoreMessage(PCT_AREA, k, n, msg.data(), static_cast<int>(msg.size()), nullptr, nullptr, 0, 3, nullptr, 0) ==
        DB_FULL)
      break;
  }
}

// The files a switch writes (the changed area file, the status file, the INI
// file) and reads (the other area's files).
struct Io {
  std::vector<size_t> written;
  std::vector<std::string> read;
};

Io SwitchIo(int to) {
  auto size = [](const std::string& device) {
    std::vector<uint8_t> b;
    return plat::ReadWholeFile(device, b) ? b.size() : 0;
  };
  std::string d = std::to_string(user_area), t = std::to_string(to);
  Io io;
  io.written = {size("VOC\\PICTOLEX." + d), size("VOC\\STATUS." + d), size("Voc\\TY.INI")};
  for (const char* f : {"STATUS.", "PICTOLEX.", "SPELL.", "PAGE.", "ACT.", "ICONTAB.", "KEYTAB.", "AREA."})
    io.read.push_back(std::string("VOC\\") + f + t);
  return io;
}

// The bare limit of one switch's file work.
void BareIo(const Io& io, const std::vector<uint8_t>& bytes) {
  int i = 0;
  for (size_t n : io.written)
    plat::WriteFileAtomic("VOC\\LIMIT." + std::to_string(i++), bytes.data(), n);
  for (const std::string& f : io.read) {
    std::vector<uint8_t> b;
    plat::ReadWholeFile(f, b);
    benchmark::DoNotOptimize(b.data());
  }
}

void BM_UserAreaSwitchBothFull(benchmark::State& state) {
  program_error_sink = Quiet;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-areabench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  plat::SetDataRoot(tmpl);
  plat::SeedDataRoot(TESSARY_SOURCE_DIR "/data");
  InitDisplay();
  InitDatabase(1);
  global_settings[GS_AREA]->SetValue(1, 0);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  InitBlankOverlay();
  FillUserArea(1);
  MarkAllDirty();
  SaveChanges(1, 0);
  SwitchUserArea(2, 0, 0);
  status.set_sp_com(COMM_MODE);
  FillUserArea(2);
  MarkAllDirty();
  SaveChanges(1, 0);
  SwitchUserArea(1, 0, 0);
  const int area_bytes = AreaSize(PCT_AREA);

  std::vector<uint8_t> bytes(DB_MAX_MEM + 4096, 'x');
  double switch_seconds = 0, limit_seconds = 0;
  uint8_t change[2] = {0x10, 0x11};
  int round = 0;
  for (auto _ : state) {
    int to = user_area == 1 ? 2 : 1;
    // A change of the area being left, so its file is written.
    std::string text = "changed " + std::to_string(round++);
    ReplaceMessage(PCT_AREA, change, 2, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr,
                   0);
    Io io = SwitchIo(to);
    auto t0 = std::chrono::steady_clock::now();
    SwitchUserAreaAndRedraw(to);
    auto t1 = std::chrono::steady_clock::now();
    if (user_area != to) {
      state.SkipWithError("the switch did not happen");
      break;
    }
    BareIo(io, bytes);
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    switch_seconds += std::chrono::duration<double>(t1 - t0).count();
    limit_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  double per_switch = state.iterations() ? limit_seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["limit_ms"] = per_switch * 1000;
  state.counters["ratio"] = limit_seconds > 0 ? switch_seconds / limit_seconds : 0;
  state.counters["area_bytes"] = area_bytes;
  std::filesystem::remove_all(tmpl);
  FreeDatabase();
}
BENCHMARK(BM_UserAreaSwitchBothFull)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
