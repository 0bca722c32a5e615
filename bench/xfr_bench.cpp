// Memory transfer of a full device: six user areas, each holding a vocabulary
// that fills the database heap (icon sequences, spelling records, pages and
// activities). Export writes every record of every area through the transfer
// writer as its record letter gives; import is the transfer menu's erase-first
// load of the entire device from that file (checked whole, then applied, every
// area saved as the load moves on). Both report the file's megabytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "comm/xfr.h"
#include "comm/xfrload.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"

namespace {

using Key = std::vector<uint8_t>;

void Quiet(const char*, const char*, int) {}

struct TempRoot {
  std::string path;
  TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-xfrbench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
    plat::SetDataRoot(path);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::string Letters(std::mt19937& g, int n) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>(letter(g));
  return s;
}

// One user area's vocabulary, filling the heap to within a few kilobytes:
// pages of 45 keys, activities of 16 rows of 9 keys, spelling records, and
// icon sequences for the rest.
void FillUserArea(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> icon(0, 127), len(1, 5), mlen(10, 80), short_len(5, 30);
  for (int page = FIRST_USER_PAGE; mem_used < 300000; page++) {
    CreatePageHeader(page, 1, ("Page " + std::to_string(page)).c_str());
    for (int r = 0; r < 5; r++)
      for (int c = 0; c < 9; c++) WritePageKey(page, r << 4 | c, Letters(g, short_len(g)).c_str(), "", "Key", 0, 3);
  }
  static const uint8_t kUses[2] = {1, 0};
  for (int id = 0; mem_used < 600000; id++) {
    CreateActivity("", ("Activity " + std::to_string(id)).c_str(), "", 1, 0, id, 0, -1);
    for (int row = 0; row < MAX_FRAMES; row++) {
      if (row) AddActivityFrame(id, row, 0);
      for (int k = 0; k < 9; k++) WriteActivityKey(id, row, k, Letters(g, short_len(g)).c_str(), "", "", 0, 2, kUses);
    }
  }
  for (int i = 0; i < 2000; i++) {
    Key k = {0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    std::string m = Letters(g, short_len(g));
    StoreMessage(SPELL_AREA, k.data(), 3, m.data(), static_cast<int>(m.size()), nullptr, nullptr, 0, 0, nullptr, 0);
  }
  std::set<Key> keys;
  while (mem_used < DB_MAX_MEM - 4096) {
    Key k(len(g));
    for (uint8_t& b : k) b = static_cast<uint8_t>(icon(g));
    if (!keys.insert(k).second) continue;
    std::string m = Letters(g, mlen(g));
    if (StoreMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), m.data(), static_cast<int>(m.size()), "PICTURE",
                     "Label", 0, 3, nullptr, 0) == DB_FULL)
      break;
  }
}

// Writes every record of area under the letter (and the first key byte) that
// carries it; structured data for the records that have it.
int ExportArea(int area, int letter, int prefix_byte) {
  int records = 0;
  for (int first = 0; first < 256; first++) {
    const uint8_t prefix[1] = {static_cast<uint8_t>(first)};
    if (PredictNextIcons(prefix, 1, nullptr, area) <= 0) continue;
    uint8_t key[DB_MAX_KEY + 1];
    int klen = 0;
    while (NextPrefixMatch(prefix, 1, key + 1, &klen) == 1) {
      char* msg = nullptr;
      char picture[DB_MAX_PICTURE + 1], label[LABELLEN + 1];
      uint8_t extra[2];
      int recorded = 0, colour = 0, elen = 0;
      int n = LookupMessage(area, key + 1, klen, &msg, picture, label, &recorded, &colour, extra, &elen);
      if (n < 0) continue;
      bool structured = area == PCT_AREA || (area == PAGE_AREA && key[1] <= 64) ||
                        (area == ACT_AREA && (key[1] < 64 || key[1] == 'H' || key[1] == 'L'));
      uint8_t data[XFR_DATA_SIZE];
      int dlen = n;
      if (structured) {
        XfrItem item;
        item.recorded = recorded;
        item.colour = colour;
        item.label = label;
        item.label_len = static_cast<int>(std::strlen(label));
        item.picture = picture;
        item.picture_len = static_cast<int>(std::strlen(picture));
        item.extra = extra;
        item.extra_len = elen;
        item.message = msg;
        item.message_len = n;
        dlen = PackXfrItem(item, area == ACT_AREA, data, sizeof data);
      } else {
        std::memcpy(data, msg, n);
      }
      BufFree(&msg);
      const uint8_t* k = prefix_byte >= 0 ? key : key + 1;
      if (prefix_byte >= 0) key[0] = static_cast<uint8_t>(prefix_byte);
      if (dlen < 0 || SendXfrDbRecord(letter, k, klen + (prefix_byte >= 0), data, dlen) != XFR_GOOD) return -1;
      records++;
    }
  }
  return records;
}

// The entire-device file: the same full vocabulary as each of the six areas.
long ExportDevice(const std::string& path) {
  if (!OpenXfrHostFile(path, 1)) return -1;
  xfr_file_mode = 1;
  doing_xfr = XFR_RUNNING;
  xfr_mode = XFR_MODE_SAVE;
  xfr_target_area = 0;
  long records = 0;
  bool ok = SendXfrHeader(0) == XFR_GOOD;
  uint8_t keys[N_KEYTAB * KEYTAB_REC_SIZE], icons[N_ICONTAB * ICONTAB_REC_SIZE];
  PackKeyTab(keys);
  PackIconTab(icons);
  for (int area = 1; ok && area <= 6; area++) {
    ok = SendXfrAreaName(area, ("Area " + std::to_string(area)).c_str()) == XFR_GOOD;
    for (int slot = 0; ok && slot < 4; slot++)
      ok = SendXfrSettings(slot, slot ? SettingsSlot(slot)->bytes() : status.bytes()) == XFR_GOOD;
    for (int b = 0; ok && b < XFR_KEYTAB_BLOCKS; b++) ok = SendXfrKeyBlock(b, keys, sizeof keys) == XFR_GOOD;
    for (int i = 0; ok && i < N_ICONTAB; i++) ok = SendXfrIconEntry(i, icons + i * ICONTAB_REC_SIZE) == XFR_GOOD;
    for (auto [db, letter, prefix] : {std::tuple{SPELL_AREA, 'P', -1}, std::tuple{PCT_AREA, 'm', -1},
                                      std::tuple{PAGE_AREA, 'm', 253}, std::tuple{ACT_AREA, 'm', 254}}) {
      int n = ok ? ExportArea(db, letter, prefix) : -1;
      ok = n >= 0;
      records += n;
    }
  }
  ok = CloseXfrFile() == XFR_GOOD && ok;
  doing_xfr = XFR_IDLE;
  return ok ? records : -1;
}

struct FullDevice {
  TempRoot root;
  std::string file;
  int used = 0;
  FullDevice() {
    program_error_sink = Quiet;
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    FillUserArea(11);
    used = mem_used;
    file = root.path + "/device.xfr";
  }
  ~FullDevice() { FreeDatabase(); }
};

void BM_ExportFullDevice(benchmark::State& state) {
  FullDevice d;
  long records = 0;
  for (auto _ : state) {
    records = ExportDevice(d.file);
    if (records < 0) {
      state.SkipWithError("the export failed");
      return;
    }
  }
  double bytes = static_cast<double>(std::filesystem::file_size(d.file));
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["records"] = static_cast<double>(records);
  state.counters["mem_used"] = d.used;
}
BENCHMARK(BM_ExportFullDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportFullDevice(benchmark::State& state) {
  FullDevice d;
  if (ExportDevice(d.file) < 0) {
    state.SkipWithError("the export failed");
    return;
  }
  for (auto _ : state) {
    xfr_mode = XFR_MODE_ERASE;
    if (LoadXfrFileFrom(0, d.file.c_str()) != 234) state.SkipWithError("the load did not complete");
  }
  if (mem_used != d.used) state.SkipWithError("the loaded area differs in size");
  double bytes = static_cast<double>(std::filesystem::file_size(d.file));
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["mem_used"] = mem_used;
}
BENCHMARK(BM_ImportFullDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
