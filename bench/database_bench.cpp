// The vocabulary database: look-up of a sequence in a full vocabulary, and the
// load plus save of every file of one user area.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/vocab.h"

namespace {

using Key = std::vector<uint8_t>;

void Quiet(const char*, const char*, int) {}

// Icon sequences of 1 to 5 icons with messages of 10 to 80 characters, a third
// of them with a picture and a label, stored in key order until area has grown
// by bytes or the heap is full. Returns the keys.
std::vector<Key> FillArea(int area, int bytes, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> icon(0, 127), len(1, 5), mlen(10, 80), letter('a', 'z'), third(0, 2);
  std::set<Key> keys;
  while (static_cast<int>(keys.size()) < bytes / 40) {
    Key k(len(g));
    for (uint8_t& b : k) b = static_cast<uint8_t>(icon(g));
    // Page-3 keys belong to the toolbox, which has no file of its own.
    if (area == PAGE_AREA && k.size() > 1 &&
        (k[0] >= 64 ? (k[1] | (k.size() > 2 ? k[2] : 0) << 6) : (k[0] | k[1] << 6)) == 3)
      continue;
    keys.insert(k);
  }
  std::vector<Key> stored;
  int start = AreaSize(area);
  for (const Key& k : keys) {
    if (AreaSize(area) - start >= bytes) break;
    std::string msg(mlen(g), ' ');
    for (char& c : msg) c = static_cast<char>(letter(g));
    bool dressed = third(g) == 0;
    int r = StoreMessage(area, k.data(), static_cast<int>(k.size()), msg.data(), static_cast<int>(msg.size()),
                         dressed ? "PICTURE" : nullptr, dressed ? "Label" : nullptr, 0, 3, nullptr, 0);
    if (r == DB_FULL) break;
    if (r == DB_OK) stored.push_back(k);
  }
  return stored;
}

struct TempRoot : ScratchFolder {
  TempRoot() : ScratchFolder("dbbench") { plat::SetDataRoot(path); }
};

void BM_LookupInFullVocabulary(benchmark::State& state) {
  program_error_sink = Quiet;
  InitDatabase(1);
  std::vector<Key> keys = FillArea(PCT_AREA, DB_MAX_MEM, 7);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  char* msg = nullptr;
  size_t i = 0;
  for (auto _ : state) {
    const Key& k = keys[i++ % keys.size()];
    benchmark::DoNotOptimize(LookupMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), &msg));
  }
  BufFree(&msg);
  state.counters["records"] = static_cast<double>(keys.size());
  state.counters["mem_used"] = mem_used;
  FreeDatabase();
}
BENCHMARK(BM_LookupInFullVocabulary)->Unit(benchmark::kMicrosecond);

void BM_FindSequenceMiss(benchmark::State& state) {
  program_error_sink = Quiet;
  InitDatabase(1);
  FillArea(PCT_AREA, DB_MAX_MEM, 7);
  Key k{127, 127, 127, 127, 127};
  for (auto _ : state) benchmark::DoNotOptimize(FindSequence(PCT_AREA, k.data(), 5));
  FreeDatabase();
}
BENCHMARK(BM_FindSequenceMiss)->Unit(benchmark::kMicrosecond);

// Areas 1, 2, 6 and 7 together fill the heap; each round empties the
// database, loads the user area with the shared files, and writes every file.
void BM_LoadAndSaveUserArea(benchmark::State& state) {
  program_error_sink = Quiet;
  TempRoot root;
  InitDatabase(1);
  SetFactoryDefaults(0);
  FillArea(PCT_AREA, 1300000, 1);
  FillArea(SPELL_AREA, 200000, 2);
  FillArea(PAGE_AREA, 250000, 3);
  FillArea(ACT_AREA, DB_MAX_MEM, 4);
  int used = mem_used;
  MarkAllDirty();
  if (!SaveChanges(1, 0)) state.SkipWithError("the first save failed");
  for (auto _ : state) {
    InitDatabase(0);
    if (!LoadVocabulary(nullptr, 1) || mem_used != used) state.SkipWithError("the load failed");
    MarkAllDirty();
    if (!SaveChanges(0, 0)) state.SkipWithError("the save failed");
  }
  state.counters["mem_used"] = used;
  FreeDatabase();
}
BENCHMARK(BM_LoadAndSaveUserArea)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
