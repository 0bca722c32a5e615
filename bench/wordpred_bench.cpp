// Word prediction per keystroke over the full starter dictionary: the typed
// character into the message window's editor, then the current word, its
// ranking and the strip's words drawn. Beside it, the bare keystroke (the same
// editor insertion with prediction off, where the strip returns at once), and
// the worst single key: a one-letter word of the largest letter, whose ranking
// walks every word of that letter with a full recency list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "menus/editor.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "wordpred/wordpred.h"

namespace {

void Quiet(const char*, const char*, int) {}

const char kTyped[] = "hello how are you doing today i think we should go to the store and get something ";

struct Device {
  plat::HeadlessHost host;
  std::vector<char> buffer = std::vector<char>(1024, 0);
  EditSTRUCT* w = nullptr;
  Device(int prediction) {
    plat::SetHost(&host);
    plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
    program_error_sink = Quiet;
    InitDisplay();
    InitBufferPools();
    status = StatusSTRUCT{};
    SetWordPredictionDefaults(status);
    status.set_wp_on(prediction);
    status.set_sp_com(PAGE_MODE);
    status.set_page(10);
    InitLangDefs();
    InitWpDictionary(1);
    LoadWpDictionary("DEFAULT");
    w = EditorOpen(buffer.data(), static_cast<int>(buffer.size()), 0, 3, 1);
    crnt_edit = main_edit = w;
    wp_shown = 0;
    SetWordPredictionDisplay(0, prediction);
  }
  ~Device() {
    EditorClose(w);
    crnt_edit = main_edit = nullptr;
    program_error_sink = nullptr;
    plat::SetHost(nullptr);
  }
  void Key(char c) {
    PrepareForKey();
    EditorInsertChar(w, static_cast<uint8_t>(c));
    DrawPredictions();
  }
};

void Typing(benchmark::State& state, int prediction) {
  Device d(prediction);
  size_t i = 0;
  long words_shown = 0;
  for (auto _ : state) {
    if (i % (sizeof kTyped - 1) == 0) {
      state.PauseTiming();
      EditorClear(d.w);
      ClearPredictions(1);
      state.ResumeTiming();
    }
    d.Key(kTyped[i++ % (sizeof kTyped - 1)]);
    words_shown += wp_words_drawn;
  }
  state.counters["words"] = WpWordCount();
  state.counters["dict_bytes"] = wp_mem_used;
  state.counters["strip_with_words"] =
      benchmark::Counter(static_cast<double>(words_shown), benchmark::Counter::kAvgIterations);
}

void BM_KeystrokeWithPrediction(benchmark::State& state) { Typing(state, 1); }
BENCHMARK(BM_KeystrokeWithPrediction)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeBare(benchmark::State& state) { Typing(state, 0); }
BENCHMARK(BM_KeystrokeBare)->Unit(benchmark::kMicrosecond);

void BM_WorstKeyOneLetterOfTheLargestGroup(benchmark::State& state) {
  Device d(1);
  // The letter with the most words, and a full recency list for it.
  int best = 0, most = 0;
  for (int c = 'a'; c <= 'z'; c++) {
    char p[2] = {static_cast<char>(c), 0};
    int first = WpFindPrefix(p), n = 0;
    for (WpPlaceSTRUCT place = wp_place; first && WpNextWithPrefix(place, p);) n++;
    if (n > most) {
      most = n;
      best = c;
    }
  }
  char p[2] = {static_cast<char>(best), 0};
  int first = WpFindPrefix(p);
  for (int n = first; n < first + 2000; n += 2) WpTouchWord(n);
  status.set_wp_recent(5);
  for (auto _ : state) {
    EditorClear(d.w);
    ClearPredictions(1);
    d.Key(static_cast<char>(best));
    if (!wp_words_drawn) state.SkipWithError("no words on the strip");
  }
  state.counters["letter_words"] = most + 1;
}
BENCHMARK(BM_WorstKeyOneLetterOfTheLargestGroup)->Unit(benchmark::kMicrosecond);

}  // namespace
