// The word index: the tutor index built from a vocabulary whose areas are
// near full, with pages linked three deep, and the search index of the same
// vocabulary. Alternating with each build, the limit: the same messages read
// from the database and their words put into a std::map with the same paths,
// which is what any index of them must at least do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "vocab/vocab.h"

namespace {

void Quiet(const char*, const char*, int) {}

enum { CHAIN_PAGES = 4, FIRST_PAGE = 4, PAGES = 1600, PAGE_KEYS = 30, ACTIVITIES = 600, ACT_ROWS = 3, ACT_KEYS = 9 };

std::string Word(std::mt19937& g) {
  std::uniform_int_distribution<int> len(3, 9), letter('a', 'z');
  std::string w(len(g), ' ');
  for (char& c : w) c = static_cast<char>(letter(g));
  return w;
}
std::string PageLink(int page) {
  return {'\xFE', '\x8C', static_cast<char>((page & 0x3F) + 1), static_cast<char>((page >> 6) + 1)};
}
std::string ActLink(int id) {
  return {'\xFE', '\x8B', static_cast<char>((id & 0x3F) + 1), static_cast<char>((id >> 6) + 1)};
}

// Sequences fill most of the heap; pages come in chains of four (each page's
// first key goes one page on, so the last is three links deep) that sequences
// and activity keys lead into; activities link on to the next one.
int sequences = 0;

void BuildVocabulary() {
  sequences = 0;
  program_error_sink = Quiet;
  InitDatabase(1);
  SetFactoryDefaults(0);
  status.set_locations(2);
  std::mt19937 g(11);
  std::uniform_int_distribution<int> icon(0, 126), len(1, 4), pick(0, 99);
  int chains = PAGES / CHAIN_PAGES;
  for (int p = 0; p < PAGES; p++) {
    int page = FIRST_PAGE + p;
    CreatePageHeader(page, 2, "P");
    for (int k = 0; k < PAGE_KEYS; k++) {
      std::string msg = Word(g) + " " + Word(g);
      if (k == 0 && p % CHAIN_PAGES != CHAIN_PAGES - 1) msg += PageLink(page + 1);
      WritePageKey(page, (k / 9) << 4 | k % 9, msg.c_str(), nullptr, nullptr, 0, 0);
    }
  }
  for (int a = 0; a < ACTIVITIES; a++) {
    CreateActivity("", "A", "", 1, 0, a, 0, -1);
    WriteActivityHeader(a, 1, 0, ACT_ROWS, "", "A", "", 0);
    for (int r = 0; r < ACT_ROWS; r++)
      for (int k = 0; k < ACT_KEYS; k++) {
        std::string msg = Word(g);
        if (r == 0 && k == 0) msg += ActLink((a + 1) % ACTIVITIES);
        if (r == 1 && k == 0) msg += PageLink(FIRST_PAGE + (a % chains) * CHAIN_PAGES);
        WriteActivityKey(a, r, k, msg.c_str(), nullptr, nullptr, 0, 0, nullptr);
      }
  }
  for (;;) {
    std::vector<uint8_t> seq(len(g));
    for (uint8_t& b : seq) b = static_cast<uint8_t>(icon(g));
    std::string msg = Word(g);
    int r = pick(g);
    if (r < 2)
      msg += PageLink(FIRST_PAGE + (r + pick(g)) % chains * CHAIN_PAGES);
    else if (r < 3)
      msg += ActLink(pick(g) % ACTIVITIES);
    if (mem_used > DB_MAX_MEM - 4000) break;
    sequences += StoreMessage(PCT_AREA, seq.data(), static_cast<int>(seq.size()), msg.data(),
                              static_cast<int>(msg.size()), nullptr, nullptr, 0, 0, nullptr, 0) == DB_OK;
  }
}

void Counters(benchmark::State& state) {
  state.counters["db_used"] = mem_used;
  state.counters["index_used"] = it_mem_used;
  state.counters["sequences"] = sequences;
}

double LimitSeconds();

void BM_BuildIconTutor(benchmark::State& state) {
  BuildVocabulary();
  Pairs pairs;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    BuildIconTutor();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (it_abort) state.SkipWithError("the build stopped");
    pairs.Add(s, LimitSeconds());
  }
  pairs.Report(state, 1e3, "ms");
  Counters(state);
}
BENCHMARK(BM_BuildIconTutor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildSearchIndex(benchmark::State& state) {
  BuildVocabulary();
  Pairs pairs;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!BuildSearchIndexStore()) state.SkipWithError("the build stopped");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pairs.Add(s, LimitSeconds());
  }
  pairs.Report(state, 1e3, "ms");
  Counters(state);
}
BENCHMARK(BM_BuildSearchIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

// The limit: every key of the three areas walked with the prefix iterator,
// each message read and its word put into a std::map with a path.
void WalkArea(int area, std::map<std::string, std::string>& index) {
  for (int first = 0; first < 128; first++) {
    uint8_t prefix[1] = {static_cast<uint8_t>(first)};
    if (PredictNextIcons(prefix, 1, nullptr, area) <= 0) continue;
    uint8_t key[DB_MAX_KEY];
    int klen = 0;
    while (NextPrefixMatch(prefix, 1, key, &klen) == 1) {
      char* msg = nullptr;
      if (LookupMessage(area, key, klen, &msg) > 0) {
        char word[IT_MAX_WORD + 1];
        int act = -1, page = -1;
        int n = MessageWordText(msg, word, &act, &page);
        if (n > 0) index[std::string(word, static_cast<size_t>(n))].append(reinterpret_cast<char*>(key), klen);
      }
      if (msg) BufFree(&msg);
    }
  }
}

// One run of the limit, alternated with each build above.
double LimitSeconds() {
  auto t0 = std::chrono::steady_clock::now();
  std::map<std::string, std::string> index;
  for (int area : {PCT_AREA, PAGE_AREA, ACT_AREA}) WalkArea(area, index);
  benchmark::DoNotOptimize(index);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LimitReadMessagesIntoMap(benchmark::State& state) {
  BuildVocabulary();
  size_t words = 0;
  for (auto _ : state) {
    std::map<std::string, std::string> index;
    for (int area : {PCT_AREA, PAGE_AREA, ACT_AREA}) WalkArea(area, index);
    words = index.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_LimitReadMessagesIntoMap)->Unit(benchmark::kMillisecond);

}  // namespace
