// Word prediction per keystroke over the full starter dictionary: the typed
// character into the message window's editor, then the current word, its
// ranking and the strip's words drawn; and the worst single key: a one-letter
// word of the largest letter, with a full recency list. Each is measured
// alternately with its limit: the same keystroke with the strip off, a prefix
// search of the same words in a sorted vector, and the words the strip showed
// for that key drawn once in the same glyphs into a buffer of their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "menus/editor.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "runtime/status.h"
#include "screen/lcd.h"
#include "screen/screen.h"
#include "wordpred/predict.h"
#include "wordpred/strip.h"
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

// The limit of a keystroke with prediction: the same keystroke with the strip
// off, and a search of the same dictionary's words held as a sorted vector:
// the first of the typed prefix found by bisection, and the words that follow
// with it, as many as the strip ranks.
struct SortedWords {
  std::vector<std::string> words;
  SortedWords() {
    char word[WP_MAX_WORD + 1];
    for (int n = 1; n <= WpWordCount(); n++)
      if (WpGetWord(n, nullptr, word)) words.push_back(word);
    std::sort(words.begin(), words.end());
  }
  int Search(const std::string& prefix) const {
    if (prefix.empty()) return 0;
    int found = 0;
    for (auto it = std::lower_bound(words.begin(), words.end(), prefix);
         it != words.end() && found < MAX_WP_WORDS && it->compare(0, prefix.size(), prefix) == 0; ++it)
      found += static_cast<int>(it->size() > 0);
    return found;
  }
};

// The words a key left on the strip: where each stands and its slot's text,
// taken from the slots as they are ("->" for a slot that pages on).
struct StripShown {
  int n = 0;
  int x[TOTAL_WP_WORDS];
  char text[TOTAL_WP_WORDS][WP_TEXT_SIZE];
  void Take() {
    n = 0;
    if (!wp_words_drawn) return;
    for (int i = wp_first_slot_drawn; i < TOTAL_WP_WORDS && wp_slots[i].text[0] && wp_slots[i].x_start; i++) {
      x[n] = wp_slots[i].more ? wp_slots[i].x_start + WP_CHAR_W : wp_slots[i].x_start;
      std::memcpy(text[n++], wp_slots[i].more ? "->" : wp_slots[i].text, WP_TEXT_SIZE);
      if (wp_slots[i].more) break;
    }
  }
};

// The limit's drawing of the words a key showed: each in capitals, in the
// strip's font and colours, into rows of its own.
struct StripPixels {
  uint8_t pixels[25][SCREEN_WIDTH];
  void Draw(const StripShown& shown) {
    for (int i = 0; i < shown.n; i++) {
      char upper[WP_TEXT_SIZE];
      int k = 0;
      for (; shown.text[i][k]; k++) upper[k] = static_cast<char>(UpperChar(static_cast<uint8_t>(shown.text[i][k])));
      upper[k] = 0;
      DrawLcdTextInto(&pixels[0][0], SCREEN_WIDTH, SCREEN_WIDTH, 25, shown.x[i], 0, status.wp_highlight(),
                      status.wp_text(), FONT_LARGE, upper);
    }
    benchmark::DoNotOptimize(pixels);
  }
};

// One pass over the typed text, from an empty message window: with prediction
// the strip's words of each key are taken into shown, else drawn from it.
void TypeAll(Device& d, bool prediction, const SortedWords* limit, StripShown* shown, StripPixels* pixels,
             long* words_shown) {
  EditorClear(d.w);
  ClearPredictions(1);
  wp_shown = prediction ? 1 : 0;
  std::string word;
  for (size_t i = 0; i + 1 < sizeof kTyped; i++) {
    char c = kTyped[i];
    d.Key(c);
    if (prediction) shown[i].Take();
    if (limit) {
      word = c == ' ' ? std::string() : word + c;
      benchmark::DoNotOptimize(limit->Search(word));
      pixels->Draw(shown[i]);
    }
    if (words_shown) *words_shown += wp_words_drawn;
  }
  wp_shown = 1;
}

void BM_KeystrokeWithPrediction(benchmark::State& state) {
  Device d(1);
  SortedWords sorted;
  Pairs pairs;
  long words_shown = 0;
  const double keys = sizeof kTyped - 1;
  std::vector<StripShown> shown(sizeof kTyped);
  auto pixels = std::make_unique<StripPixels>();
  for (auto _ : state) {
    double a = Pairs::Time([&] { TypeAll(d, true, nullptr, shown.data(), nullptr, &words_shown); }) / keys;
    double b = Pairs::Time([&] { TypeAll(d, false, &sorted, shown.data(), pixels.get(), nullptr); }) / keys;
    pairs.Add(a, b);
    state.SetIterationTime(a);
  }
  pairs.Report(state, 1e6, "us");
  state.counters["words"] = WpWordCount();
  state.counters["dict_bytes"] = wp_mem_used;
  state.counters["strip_with_words"] = static_cast<double>(words_shown) / (keys * state.iterations());
}
BENCHMARK(BM_KeystrokeWithPrediction)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_WorstKeyOneLetterOfTheLargestGroup(benchmark::State& state) {
  Device d(1);
  SortedWords sorted;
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
  Pairs pairs;
  const int batch = 20;
  StripShown shown;
  auto pixels = std::make_unique<StripPixels>();
  auto key = [&](bool prediction) {
    EditorClear(d.w);
    ClearPredictions(1);
    wp_shown = prediction ? 1 : 0;
    d.Key(static_cast<char>(best));
    if (prediction) {
      shown.Take();
    } else {
      benchmark::DoNotOptimize(sorted.Search(p));
      pixels->Draw(shown);
    }
    wp_shown = 1;
  };
  for (auto _ : state) {
    pairs.Run(state, batch, [&] { key(true); }, [&] { key(false); });
    key(true);
    if (!wp_words_drawn) state.SkipWithError("no words on the strip");
  }
  pairs.Report(state, 1e6, "us");
  state.counters["letter_words"] = most + 1;
}
BENCHMARK(BM_WorstKeyOneLetterOfTheLargestGroup)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
