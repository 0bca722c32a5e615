// The help viewer on the shipped texts: opening the last topic of
// HELP\TESSARY.HLP (read, index, first page drawn), indexing the manual in the
// large font, and a Find Next that finds nothing in the manual (every row
// searched, wrapping once). Each is measured alternately with its limit: the
// same file read and cut into lines, and the work any viewer must do on them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "applets/help.h"
#include "bench/pairs.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
#include "screen/lcd.h"
#include "screen/screen.h"

namespace {

void Quiet(const char*, const char*, int) {}

struct Viewer {
  plat::HeadlessHost host;
  Viewer() {
    plat::SetHost(&host);
    plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
    program_error_sink = Quiet;
    InitDisplay();
    InitBufferPools();
    InitHelpBuffers(1);
  }
  ~Viewer() {
    CloseHelpForTest();
    program_error_sink = nullptr;
    plat::SetHost(nullptr);
  }
};

// The key of the file's last tool or menu topic.
std::string LastTopicKey() {
  std::vector<uint8_t> bytes;
  plat::ReadWholeFile("HELP\\TESSARY.HLP", bytes);
  std::string text(bytes.begin(), bytes.end());
  size_t at = text.rfind(" B}");
  size_t open = text.rfind('{', at);
  return at == std::string::npos || open == std::string::npos ? "" : text.substr(open, at - open);
}

// The file's bytes read and cut into lines, as any viewer must before it shows
// or searches them.
std::vector<std::string_view> ReadLines(const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  plat::ReadWholeFile(path, bytes);
  std::vector<std::string_view> lines;
  const char* p = reinterpret_cast<const char*>(bytes.data());
  const char* end = p + bytes.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = nl ? nl : end;
    lines.emplace_back(p, static_cast<size_t>(stop - p - (stop > p && stop[-1] == '\r')));
    p = nl ? nl + 1 : end;
  }
  return lines;
}

// The limit: the file read and cut into lines, the topic's marker line found,
// and the rows the viewer showed drawn in its font.
void BM_OpenLastTopic(benchmark::State& state) {
  Viewer v;
  std::string key = LastTopicKey();
  auto open = [&] {
    if (OpenHelpForTest("HELP\\TESSARY.HLP", key[1], key.c_str(), nullptr, 0) != 0) state.SkipWithError("no topic");
    ShowHelpPage(CurrentHelpView().page_starts[0]);
  };
  open();
  const std::vector<std::string> rows = CurrentHelpView().rows;
  std::vector<uint8_t> bytes;
  auto limit = [&] {
    std::vector<std::string_view> lines = ReadLines("HELP\\TESSARY.HLP", bytes);
    size_t at = 0;
    while (at < lines.size() && lines[at].find(key) == std::string_view::npos) at++;
    benchmark::DoNotOptimize(at);
    for (size_t r = 0; r < rows.size(); r++) DrawLcdText(11, 152 + static_cast<int>(r) * 12, COLOR_WHITE, COLOR_BLACK, FONT_SMALL, rows[r].c_str());
  };
  Pairs pairs;
  for (auto _ : state) pairs.Run(state, 1, open, limit);
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_OpenLastTopic)->Unit(benchmark::kMillisecond)->UseManualTime();

// The limit: the manual read and cut into lines, and each line broken into rows
// of the large font's width at its last blank.
void BM_IndexManualLargeFont(benchmark::State& state) {
  Viewer v;
  std::vector<uint8_t> bytes;
  const size_t cols = 52;
  auto limit = [&] {
    long rows = 0;
    for (std::string_view line : ReadLines("HELP\\TESSARY.MAN", bytes)) {
      while (line.size() > cols) {
        size_t cut = line.rfind(' ', cols);
        if (cut == std::string_view::npos || cut == 0) cut = cols;
        line.remove_prefix(cut);
        rows++;
      }
      rows++;
    }
    benchmark::DoNotOptimize(rows);
  };
  Pairs pairs;
  for (auto _ : state)
    pairs.Run(state, 1, [&] {
      if (OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 1) != 0) state.SkipWithError("no manual");
    }, limit);
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_IndexManualLargeFont)->Unit(benchmark::kMillisecond)->UseManualTime();

// The limit: every line of the manual searched for the words, letters folded.
void BM_FailingFindNext(benchmark::State& state) {
  Viewer v;
  if (OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 0) != 0) state.SkipWithError("no manual");
  std::vector<uint8_t> bytes;
  std::vector<std::string_view> lines = ReadLines("HELP\\TESSARY.MAN", bytes);
  const std::string_view words = "no such words here";
  auto folded = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
  auto limit = [&] {
    int found = 0;
    for (std::string_view line : lines)
      found += std::search(line.begin(), line.end(), words.begin(), words.end(), folded) != line.end();
    benchmark::DoNotOptimize(found);
  };
  Pairs pairs;
  for (auto _ : state)
    pairs.Run(state, 1, [&] {
      SetHelpFindText("no such words here", 1);
      if (FindInHelp() != 0) state.SkipWithError("found");
    }, limit);
  pairs.Report(state, 1e3, "ms");
}
BENCHMARK(BM_FailingFindNext)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
