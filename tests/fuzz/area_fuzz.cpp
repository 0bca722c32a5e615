// Fuzzes the area-file loader: the first byte picks the area, the rest is the
// file. A refused file must leave the area empty; a loaded one must be an exact
// copy of the file that every walk, look-up, store and delete handles.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "vocab/database.h"
#include "vocab/vocfiles.h"

namespace {

void IgnoreReport(const char*, const char*, int) {}

// A broken promise: name the line and stop.
#define Require(ok)                                                   \
  do {                                                                \
    if (!(ok)) {                                                      \
      std::fprintf(stderr, "area_fuzz: line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                   \
    }                                                                 \
  } while (0)

const int kAreas[] = {PCT_AREA, SPELL_AREA, DICT_AREA, IR_AREA, PAGE_AREA, ACT_AREA};

// A page-3 key that a file put into the page area: the operations address it
// in the toolbox area, so look-ups do not find it there.
bool bRedirected(int area, const std::vector<uint8_t>& k) {
  if (area != PAGE_AREA || k.size() < 2) return false;
  int page = k[0] >= 64 ? (k[1] | (k.size() > 2 ? k[2] : 0) << 6) : (k[0] | k[1] << 6);
  return page == 3;
}

// Every key of the area through the prefix iterator, one first byte at a time.
std::vector<std::vector<uint8_t>> AllKeys(int area) {
  std::vector<std::vector<uint8_t>> keys;
  for (int first = 0; first < 256; first++) {
    uint8_t prefix[1] = {static_cast<uint8_t>(first)};
    if (PredictNextIcons(prefix, 1, nullptr, area) <= 0) continue;
    uint8_t key[DB_MAX_KEY];
    int len = 0;
    while (NextPrefixMatch(prefix, 1, key, &len) == 1) {
      Require(len >= 1 && len <= DB_MAX_KEY && keys.size() < 1000000);
      keys.emplace_back(key, key + len);
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    program_error_sink = IgnoreReport;
    InitDatabase(1);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4 * 1024 * 1024) return 0;
  int area = kAreas[data[0] % 6];
  const uint8_t* file = data + 1;
  int n = static_cast<int>(size - 1);
  InitDatabase(0);

  int loaded = LoadAreaImage(area, file, n);
  Require(CheckDatabase() == 1);
  if (!loaded || n < 4) {
    Require(AreaSize(area) == MAIN_LINK_SIZE);
    return 0;
  }
  Require(AreaSize(area) == n - 3 + MAIN_LINK_SIZE);
  Require(std::memcmp(AreaStart(area), file + 3, n - 3) == 0);

  std::vector<std::vector<uint8_t>> all = AllKeys(area), keys;
  for (auto& k : all)
    if (!bRedirected(area, k)) keys.push_back(k);
  for (const auto& k : keys) {
    char* msg = nullptr;
    char pic[9], label[33];
    uint8_t extra[2];
    int recorded, colour, elen;
    int len = LookupMessage(area, k.data(), static_cast<int>(k.size()), &msg, pic, label, &recorded, &colour, extra,
                            &elen);
    Require(len >= 0 && len <= 32767 && msg);
    BufFree(&msg);
  }
  if (area == PCT_AREA || area == PAGE_AREA || area == ACT_AREA) {
    uint8_t key[DB_MAX_KEY];
    int len = -1, found = 0;
    while (FindByIconName(area, key, &len, "A") == 1) Require(++found <= static_cast<int>(all.size()));
  }
  // A store and a delete on the loaded area keep it sound.
  if (!keys.empty()) {
    const auto& k = keys[keys.size() / 2];
    Require(DeleteMessage(area, k.data(), static_cast<int>(k.size())) == DB_OK);
    int stored = StoreMessage(area, k.data(), static_cast<int>(k.size()), "x ", 2, "P", "L", 1, 5, nullptr, 0);
    Require(stored == DB_OK || stored == DB_FULL);
  }
  uint8_t fresh[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(size)};
  StoreMessage(area, fresh, 2, "y", 1, nullptr, nullptr, 0, 0, nullptr, 0);
  Require(CheckDatabase() == 1);
  return 0;
}
