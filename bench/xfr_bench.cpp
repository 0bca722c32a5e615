// Memory transfer of a full device: six user areas, each holding a vocabulary
// that fills the database heap (icon sequences, spelling records, pages and
// activities). Export is the transfer menu's "Save Entire Device Contents"
// (every area switched to and written by the exporters); import its "Load
// Entire Device Contents" (the file checked whole, then applied, every area
// saved as the load moves on). Each alternates with its limit, run after it in
// every iteration, and reports the median of the per-pair ratios: for export,
// hex-encoding the bytes the file carries and writing them to a file, and
// with them the export's own area switches; for import, decoding the file's
// hex plus the device's own file writes of a whole-device load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/pairs.h"
#include "bench/scratch.h"
#include "comm/comm.h"
#include "comm/serial.h"
#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "comm/xfrsave.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;
using Key = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

void Quiet(const char*, const char*, int) {}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct TempRoot : ScratchFolder {
  TempRoot() : ScratchFolder("xfrbench") {
    plat::SetDataRoot(path);
    plat::SetSettingsFile(path + "/settings.ini");
  }
};

std::string Letters(std::mt19937& g, int n) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>(letter(g));
  return s;
}

// One user area's vocabulary, filling size quarters of the heap (4: to within
// a few kilobytes): pages of 45 keys up to 300,000 bytes, activities of 16 rows
// of 9 keys up to 600,000, 2,000 spelling records, and icon sequences for the
// rest; each bound scaled by size / 4.
void FillUserArea(unsigned seed, int size) {
  auto scaled = [size](long n) { return n * size / 4; };
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> icon(0, 127), len(1, 5), mlen(10, 80), short_len(5, 30);
  for (int page = FIRST_USER_PAGE; mem_used < scaled(300000); page++) {
    CreatePageHeader(page, 1, ("Page " + std::to_string(page)).c_str());
    for (int r = 0; r < 5; r++)
      for (int c = 0; c < 9; c++) WritePageKey(page, r << 4 | c, Letters(g, short_len(g)).c_str(), "", "Key", 0, 3);
  }
  static const uint8_t kUses[2] = {1, 0};
  for (int id = 0; mem_used < scaled(600000); id++) {
    CreateActivity("", ("Activity " + std::to_string(id)).c_str(), "", 1, 0, id, 0, -1);
    for (int row = 0; row < MAX_FRAMES; row++) {
      if (row) AddActivityFrame(id, row, 0);
      for (int k = 0; k < 9; k++) WriteActivityKey(id, row, k, Letters(g, short_len(g)).c_str(), "", "", 0, 2, kUses);
    }
  }
  for (int i = 0; i < scaled(2000); i++) {
    Key k = {static_cast<uint8_t>(i % 251), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::string m = Letters(g, short_len(g));
    StoreMessage(SPELL_AREA, k.data(), 3, m.data(), static_cast<int>(m.size()), nullptr, nullptr, 0, 0, nullptr, 0);
  }
  std::set<Key> keys;
  while (mem_used < scaled(DB_MAX_MEM - 4096)) {
    Key k(len(g));
    for (uint8_t& b : k) b = static_cast<uint8_t>(icon(g));
    if (!keys.insert(k).second) continue;
    std::string m = Letters(g, mlen(g));
    if (StoreMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), m.data(), static_cast<int>(m.size()), "PICTURE",
                     "Label", 0, 3, nullptr, 0) == DB_FULL)
      break;
  }
}

// The six areas, each filled to size quarters of the heap, in their files;
// area 1 current.
struct FullDevice {
  TempRoot root;
  std::string file;
  int used = 0;
  explicit FullDevice(int size = 4) {
    program_error_sink = Quiet;
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    for (int area = 1; area <= 6; area++) {
      if (area != user_area) SwitchUserArea(area, 0, 0);
      FillUserArea(10 + area, size);
      MarkAllDirty();
      SaveChanges(0, 0);
    }
    SwitchUserArea(1, 0, 0);
    used = mem_used;
    file = root.path + "/device.xfr";
  }
  ~FullDevice() { FreeDatabase(); }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Nibble(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The bytes the file's records carry: every hex pair decoded.
std::vector<uint8_t> Payload(const std::string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    if (text[i] != 'v' && text[i] != 'e')
      for (size_t j = i + 1; j + 1 < end && text[j] != '\r'; j += 2)
        out.push_back(static_cast<uint8_t>(Nibble(text[j]) << 4 | Nibble(text[j + 1])));
    i = end + 1;
  }
  return out;
}

// Seconds to hex-encode bytes and write them to a file, fsynced as the saved
// file is.
double HexEncodeSeconds(const std::vector<uint8_t>& bytes, const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out(bytes.size() * 2, ' ');
  auto t = Clock::now();
  char* o = out.data();
  for (uint8_t b : bytes) {
    *o++ = kHex[b >> 4];
    *o++ = kHex[b & 15];
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return -1;
  ::fsync(fd);
  ::close(fd);
  return Seconds(t);
}

// Seconds to decode the file's hex.
double DecodeSeconds(const std::string& text) {
  auto t = Clock::now();
  std::vector<uint8_t> bytes = Payload(text);
  benchmark::DoNotOptimize(bytes.data());
  return Seconds(t);
}

// Seconds of the device's own file writes in a transfer of the entire device:
// each user area switched to in turn and the one left saved, and back to the
// first. With dirty every area is written whole, as a load writes it.
double AreaSwitchSeconds(bool dirty) {
  auto t = Clock::now();
  for (int area = 2; area <= 7; area++) {
    if (dirty) MarkAllDirty();
    SwitchUserArea(area <= 6 ? area : 1, 0, 0);
  }
  return Seconds(t);
}

constexpr double kMiB = 1024.0 * 1024.0;

void BM_ExportFullDevice(benchmark::State& state) {
  FullDevice d;
  Pairs pairs;
  size_t size = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    if (SaveXfrFileTo(0, 0, d.file.c_str()) != 234) {
      state.SkipWithError("the export failed");
      return;
    }
    double took = Seconds(t);
    state.SetIterationTime(took);
    // The limit, alternating: the file's bytes hex-encoded and written, and
    // the export's own area switches.
    std::string text = ReadAll(d.file);
    size = text.size();
    double hex = HexEncodeSeconds(Payload(text), d.root.path + "/hex.txt");
    pairs.Add(took, hex + AreaSwitchSeconds(false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.counters["file_MiB"] = static_cast<double>(size) / kMiB;
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_ExportFullDevice)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The argument: each area filled to that many quarters of the heap (4: the
// whole heap, a 25.5 MiB file), so 1 / 2 / 4 carry a quarter, half and all of
// the records of the full device.
void BM_ImportFullDevice(benchmark::State& state) {
  FullDevice d(static_cast<int>(state.range(0)));
  if (SaveXfrFileTo(0, 0, d.file.c_str()) != 234) {
    state.SkipWithError("the export failed");
    return;
  }
  std::string text = ReadAll(d.file);
  Pairs pairs;
  for (auto _ : state) {
    xfr_mode = XFR_MODE_ERASE;
    auto t = Clock::now();
    if (LoadXfrFileFrom(0, d.file.c_str()) != 234) {
      state.SkipWithError("the load did not complete");
      return;
    }
    double took = Seconds(t);
    state.SetIterationTime(took);
    if (mem_used != d.used) state.SkipWithError("the loaded area differs in size");
    // The limit, alternating: decoding the file's hex, plus the device's own
    // file writes of a whole-device load.
    pairs.Add(took, DecodeSeconds(text) + AreaSwitchSeconds(true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
  state.counters["file_MiB"] = static_cast<double>(text.size()) / kMiB;
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_ImportFullDevice)
    ->ArgName("quarters")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
