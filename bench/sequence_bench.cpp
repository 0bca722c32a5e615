// The icon-sequence engine: the cost of one icon selection (the state search,
// the message of a complete sequence, the next-icon table and the key faces of
// the refreshed keyboard) over a full vocabulary, and the look-ahead the
// auditory prompts make.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "vocab/vocab.h"

namespace {

using Key = std::vector<uint8_t>;

void Quiet(const char*, const char*, int) {}

long faces_drawn = 0;
void CountFace(const KeyFaceSTRUCT*, int) { faces_drawn++; }

// Sequences of 1 to 5 icons of the factory overlay of layout 1 (icons whose
// keys are on the screen), with messages of 10 to 80 characters, stored until
// the heap is full. Returns the stored keys.
std::vector<Key> FillVocabulary(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> row(0, 3), col(0, 8), len(1, 5), mlen(10, 80), letter('a', 'z'), third(0, 2);
  std::set<Key> keys;
  while (keys.size() < DB_MAX_MEM / 40) {
    Key k(len(g));
    for (uint8_t& b : k) b = static_cast<uint8_t>(row(g) * 16 + col(g));
    keys.insert(k);
  }
  std::vector<Key> stored;
  for (const Key& k : keys) {
    std::string msg(mlen(g), ' ');
    for (char& c : msg) c = static_cast<char>(letter(g));
    bool dressed = third(g) == 0;
    int r = StoreMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), msg.data(), static_cast<int>(msg.size()),
                         dressed ? "PICTURE" : nullptr, dressed ? "Label" : nullptr, 0, 3, nullptr, 0);
    if (r == DB_FULL) break;
    if (r == DB_OK) stored.push_back(k);
  }
  return stored;
}

void SetUpDevice() {
  program_error_sink = Quiet;
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  std::memset(keytab, 0, sizeof keytab);
  for (int c = 0; c < 9; c++) keytab[c].func = KEY_FN_ACTIVITY;
  for (int l = 16; l < N_KEYTAB; l++) keytab[l].icon = static_cast<uint8_t>(l - 16);
  ClearSequence(0, 0);
  ClearKeyFaceCache();
  key_face_drawer = CountFace;
  faces_drawn = 0;
}

// The icons a user taps: stored sequences one after another, in random order.
std::vector<int> TapStream(std::vector<Key> keys) {
  std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
  std::vector<int> taps;
  for (size_t i = 0; i < keys.size() && taps.size() < 100000; i++)
    for (uint8_t b : keys[i]) taps.push_back(b);
  return taps;
}

void BM_IconSelection(benchmark::State& state) {
  SetUpDevice();
  std::vector<int> taps = TapStream(FillVocabulary(11));
  long messages = 0;
  size_t i = 0;
  for (auto _ : state) {
    char* text = nullptr;
    AddIconToSequence(taps[i++ % taps.size()], 0, &text, 0);
    if (text) {
      messages++;
      BufFree(&text);
    }
  }
  state.counters["mem_used"] = mem_used;
  state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
  state.counters["faces"] = benchmark::Counter(static_cast<double>(faces_drawn), benchmark::Counter::kAvgIterations);
  key_face_drawer = DrawKey;
  FreeDatabase();
}
BENCHMARK(BM_IconSelection)->Unit(benchmark::kMicrosecond);

// What each key of the keyboard would say after the first icon of a sequence.
void BM_PeekEveryKey(benchmark::State& state) {
  SetUpDevice();
  std::vector<Key> keys = FillVocabulary(13);
  char* text = nullptr;
  AddIconToSequence(keys[keys.size() / 2][0], 0, &text, 0);
  if (text) BufFree(&text);
  for (auto _ : state) {
    for (int l = 16; l < 5 * 16; l++) {
      if ((l & 15) >= 9) continue;
      char* m = PeekKeyMessage(l);
      benchmark::DoNotOptimize(m);
      if (m) BufFree(&m);
    }
  }
  key_face_drawer = DrawKey;
  FreeDatabase();
}
BENCHMARK(BM_PeekEveryKey)->Unit(benchmark::kMicrosecond);

}  // namespace
