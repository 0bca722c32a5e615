// The review files: the word list of the starter dictionary and of a full one
// (614,400 bytes) into WordPrediction.txt, and a full user area's vocabulary
// (activities, core sequences, pages, pronunciations, dynamic links) into its
// five files. Each run starts from empty files. Beside each figure, its limit
// measured in the same run: the same bytes appended in the same pieces, each
// opened, written and closed as the review does, with nothing built.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "menus/devicemenus.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/buffers.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/screen.h"
#include "vocab/activity.h"
#include "vocab/pages.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"
#include "wordpred/wpmenu.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Stands in for the program's error reporter while a Root exists, so an error raised during a run
// prints nothing and adds no output cost to the timings.
void Quiet(const char*, const char*, int) {}
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A whole device on a private copy of the shipped data, set up once per benchmark. The host is a
// member, so it outlives the destructor's body, which takes the global pointer to it away first.
struct Root {
  plat::HeadlessHost host;
  std::string path;
  Root() {
    // mkdtemp writes the unique name over the six X's in place, so the template has to be a string
    // that can be changed.
    std::string tmpl = (fs::temp_directory_path() / "tessary-reviewbench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
    fs::copy(TESSARY_SOURCE_DIR "/data", path, fs::copy_options::recursive);
    plat::SetHost(&host);
    plat::SetDataRoot(path);
    plat::SetSettingsFile(path + "/settings.ini");
    program_error_sink = Quiet;
    InitDisplay();
    InitBufferPools();
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    user_area = 1;
    InitLangDefs();
    InitWpDictionary(1);
  }
  ~Root() {
    FreeDatabase();
    program_error_sink = nullptr;
    plat::SetHost(nullptr);
    // With an error code the removal reports a failure instead of throwing, which would end the
    // program if it came out of a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // The 1 in the path is the user area chosen in the constructor; the two have to change together.
  std::string Review(const std::string& name) const { return path + "/VocabReview/1/" + name; }
  void Clear() const {
    std::error_code ec;
    fs::remove_all(path + "/VocabReview", ec);
  }
};

// Binary mode keeps each CR LF as two bytes, which Pieces searches for and the byte counts
// include. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's pieces: every linesPerPiece lines (with their CR LF) one append.
std::vector<std::string> Pieces(const std::string& text, int linesPerPiece) {
  // The start moves only when a piece is complete, while the search position passes every line
  // end. Five lines at two per piece give pieces of two, two and one, the last pushed after the
  // loop.
  std::vector<std::string> out;
  size_t start = 0, at = 0;
  int lines = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (++lines % linesPerPiece == 0) {
      out.push_back(text.substr(start, at - start));
      start = at;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Seconds to append the pieces, each by open, write and close; best of three.
double AppendSeconds(const std::vector<std::string>& pieces, const std::string& path) {
  double best = 1e9;
  for (int run = 0; run < 3; run++) {
    // Removed before the clock starts, so each of the three runs pays for creating the file, as a
    // review from empty files does.
    std::remove(path.c_str());
    auto t = Clock::now();
    for (const std::string& p : pieces) {
      std::FILE* f = std::fopen(path.c_str(), "ab");
      // A negative time marks a limit that could not be measured; ReportLimit turns it into a
      // ratio of 0.
      if (!f) return -1;
      std::fwrite(p.data(), 1, p.size(), f);
      std::fclose(f);
    }
    best = std::min(best, Seconds(t));
  }
  std::remove(path.c_str());
  return best;
}

// The starter dictionary, then (full) words of twelve letters in
// storage order with the rules in turn until the image has no room.
void FillDictionary(bool full) {
  LoadWpDictionary("DEFAULT");
  if (!full) return;
  int rule = 0;
  // Every loop below tests this, so all four stop as soon as fewer than 64 bytes or so remain. The
  // margin is tested before a word is added, not after.
  auto room = [] { return wp_mem_used + 64 < WP_MAX_MEM; };
  for (int i = 0; i < 26 && room(); i++)
    for (char a = 'a'; a <= 'z' && room(); a++)
      for (char b = 'a'; b <= 'z' && room(); b++)
        for (char c = 'a'; c <= 'z' && room(); c++) {
          // The first three letters run through all combinations for each i, and i sets the last
          // two. With i = 4 and a, b, c all 'a' they are 'e' and 'c' (28 % 26 = 2), giving
          // "aaaecization". The first four letters alone keep the words distinct.
          std::string w{a, b, c, static_cast<char>('a' + i), static_cast<char>('a' + (i * 7) % 26)};
          w += "ization";  // the dictionary holds 65,535 words: long ones fill its bytes
          WpAddWord(w.c_str(), MakeWpHeader(WpRuleIndexAt(rule++ % WpRuleCount()), 0, i == 0, 0));
        }
}

void ReportLimit(benchmark::State& state, double seconds, double limit, size_t bytes) {
  state.counters["seconds"] = seconds;
  state.counters["limit_s"] = limit;
  state.counters["ratio"] = limit > 0 ? seconds / limit : 0;
  state.counters["bytes"] = static_cast<double>(bytes);
}

void WordList(benchmark::State& state, bool full) {
  Root r;
  FillDictionary(full);
  state.counters["dict_bytes"] = wp_mem_used;
  // The fastest run is kept because the limit is also a best of three; a mean against a minimum
  // would inflate the ratio.
  double best = 1e9;
  std::string file;
  for (auto _ : state) {
    r.Clear();
    auto t = Clock::now();
    SetWordReviewType(REVIEW_TO_OUTPUT);
    ReviewWords();
    double took = Seconds(t);
    state.SetIterationTime(took);
    best = std::min(best, took);
    // Read after the time is taken. The last run's text is what the limit appends again, one line
    // per piece.
    file = ReadAll(r.Review("WordPrediction.txt"));
  }
  ReportLimit(state, best, AppendSeconds(Pieces(file, 1), r.path + "/limit.txt"), file.size());
}

void BM_WordListStarter(benchmark::State& state) { WordList(state, false); }
void BM_WordListFull(benchmark::State& state) { WordList(state, true); }

std::string Letters(std::mt19937& g, int n) {
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s(static_cast<size_t>(n), ' ');
  for (char& c : s) c = static_cast<char>(letter(g));
  return s;
}

// A user area filling the heap: pages of 45 keys, activities of 16 rows,
// pronunciations, dynamic links and icon sequences for the rest.
void FillArea() {
  // The fixed seed gives the same area on each run with the same library. Every draw advances this
  // one generator, so adding or reordering draws changes all the content after it.
  std::mt19937 g(5);
  std::uniform_int_distribution<int> icon(0, 127), len(1, 5), mlen(10, 80), short_len(5, 30);
  for (int page = FIRST_USER_PAGE; mem_used < 300000; page++) {
    CreatePageHeader(page, 1, ("Page " + std::to_string(page)).c_str());
    // The key number holds k / 9 in its high four bits and k % 9 in the low ones: k = 23 gives 2
    // and 5, so 0x25.
    for (int k = 0; k < 45; k++) WritePageKey(page, (k / 9) << 4 | k % 9, Letters(g, short_len(g)).c_str(), "", "", 0, 0);
  }
  for (int id = 0; mem_used < 600000; id++) {
    CreateActivity("", ("Activity " + std::to_string(id)).c_str(), "", 1, 0, id, 0, -1);
    for (int row = 0; row < MAX_FRAMES; row++) {
      // Row 0 takes its keys straight after CreateActivity; only the later rows are added first.
      if (row) AddActivityFrame(id, row, 0);
      for (int k = 0; k < 9; k++) WriteActivityKey(id, row, k, Letters(g, short_len(g)).c_str(), "", "", 0, 0, nullptr);
    }
  }
  for (int i = 0; i < 3000; i++) {
    std::string w = Letters(g, 6);
    // Lower to upper case in ASCII: 'a' is 97, 'A' is 65.
    for (char& c : w) c = static_cast<char>(c - 32);
    std::string p = Letters(g, 12);
    StoreMessage(DICT_AREA, reinterpret_cast<const uint8_t*>(w.data()), 6, p.data(), 12, nullptr, nullptr, 0, 0,
                 nullptr, 0);
  }
  for (int i = 0; i < 500; i++) {
    // The number is split into seven-bit parts, so all 500 keys differ: i = 300 gives 44 and 2.
    // The link's first byte stays within 1 to 63 and is not zero.
    uint8_t key[3] = {'0', static_cast<uint8_t>(i & 127), static_cast<uint8_t>(i >> 7)};
    char link[2] = {static_cast<char>(i % 63 + 1), 1};
    StoreMessage(SPELL_AREA, key, 3, link, 2, nullptr, nullptr, 0, 0, nullptr, 0);
  }
  std::set<std::vector<uint8_t>> keys;
  while (mem_used < DB_MAX_MEM - 4096) {
    std::vector<uint8_t> k(static_cast<size_t>(len(g)));
    for (uint8_t& b : k) b = static_cast<uint8_t>(icon(g));
    // A repeated sequence is dropped before its message is drawn, so each store here uses a new
    // key and adds to the area.
    if (!keys.insert(k).second) continue;
    std::string m = Letters(g, mlen(g));
    if (StoreMessage(PCT_AREA, k.data(), static_cast<int>(k.size()), m.data(), static_cast<int>(m.size()), nullptr,
                     nullptr, 0, 0, nullptr, 0) == DB_FULL)
      break;
  }
  LoadPageNames();
}

void BM_FullAreaReviewFiles(benchmark::State& state) {
  Root r;
  FillArea();
  state.counters["area_bytes"] = mem_used;
  const char* names[] = {"Activities.txt", "CoreVocabulary.txt", "Pages.txt", "Dictionary.txt",
                         "DynamicActivities.txt"};
  double best = 1e9;
  std::vector<std::string> files;
  for (auto _ : state) {
    r.Clear();
    auto t = Clock::now();
    // The three calls together write the five files, so they are timed as one figure.
    ReviewVocabulary(REVIEW_ALL, REVIEW_TO_OUTPUT);
    ReviewVocabulary(REVIEW_PRONUNCIATION, REVIEW_TO_OUTPUT);
    ReviewVocabulary(REVIEW_DYNAMIC, REVIEW_TO_OUTPUT);
    double took = Seconds(t);
    state.SetIterationTime(took);
    best = std::min(best, took);
    files.clear();
    for (const char* n : names) files.push_back(ReadAll(r.Review(n)));
  }
  double limit = 0;
  size_t bytes = 0;
  for (const std::string& f : files) {
    // The limits of the five files are summed, each appended two lines at a time to the same
    // scratch file, which AppendSeconds removes after use.
    limit += AppendSeconds(Pieces(f, 2), r.path + "/limit.txt");
    bytes += f.size();
  }
  ReportLimit(state, best, limit, bytes);
}

}  // namespace

// Manual time makes SetIterationTime the reported figure, leaving the clearing and reading back
// out of it.
BENCHMARK(BM_WordListStarter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WordListFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullAreaReviewFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
