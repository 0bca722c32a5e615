// The help viewer on the shipped texts: opening the last topic of
// HELP\TESSARY.HLP (read, index, first page drawn), indexing the manual in the
// large font, and a Find Next that finds nothing in the manual (every row
// searched, wrapping once). Beside them, the limit: reading the same file and
// splitting it into lines with nothing else done.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "applets/help.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/buffers.h"
#include "runtime/progerror.h"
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

void BM_OpenLastTopic(benchmark::State& state) {
  Viewer v;
  std::string key = LastTopicKey();
  for (auto _ : state) {
    if (OpenHelpForTest("HELP\\TESSARY.HLP", key[1], key.c_str(), nullptr, 0) != 0) state.SkipWithError("no topic");
    ShowHelpPage(CurrentHelpView().page_starts[0]);
  }
}
BENCHMARK(BM_OpenLastTopic)->Unit(benchmark::kMillisecond);

void BM_IndexManualLargeFont(benchmark::State& state) {
  Viewer v;
  for (auto _ : state)
    if (OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 1) != 0) state.SkipWithError("no manual");
}
BENCHMARK(BM_IndexManualLargeFont)->Unit(benchmark::kMillisecond);

void BM_FailingFindNext(benchmark::State& state) {
  Viewer v;
  if (OpenHelpForTest("HELP\\TESSARY.MAN", 'D', "{Document", nullptr, 0) != 0) state.SkipWithError("no manual");
  for (auto _ : state) {
    SetHelpFindText("no such words here", 1);
    if (FindInHelp() != 0) state.SkipWithError("found");
  }
}
BENCHMARK(BM_FailingFindNext)->Unit(benchmark::kMillisecond);

// The limit: the bytes of the file read and cut into lines.
void ReadAndSplitLines(benchmark::State& state, const char* path) {
  plat::SetDataRoot(TESSARY_SOURCE_DIR "/data");
  long lines = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    plat::ReadWholeFile(path, bytes);
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    while (p < end) {
      const void* nl = std::memchr(p, '\n', end - p);
      p = nl ? static_cast<const uint8_t*>(nl) + 1 : end;
      lines++;
    }
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK_CAPTURE(ReadAndSplitLines, HlpLimit, "HELP\\TESSARY.HLP")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAndSplitLines, ManLimit, "HELP\\TESSARY.MAN")->Unit(benchmark::kMillisecond);

}  // namespace
