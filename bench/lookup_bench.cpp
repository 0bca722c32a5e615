// The look-up of a word that 25 icon sequences say, and one word written with
// its icons in Write with Icons, on the 84-key layout. Beside them, the limit
// in the same run: the same key faces drawn straight into the screen and
// copied out as 24-bit pixels, and the same text put into a bare document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "area84.h"
#include "desktop/commands.h"
#include "desktop/desktop.h"
#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/keyfaces.h"
#include "vocab/tutor.h"
#include "vocab/vocab.h"

namespace {

// 25 two-icon sequences say "go"; one more word on one sequence.
struct LookupArea : Area84Root {
  LookupArea() : Area84Root("tessary_lookup_bench") {
    for (int i = 0; i < 25; i++) {
      uint8_t key[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(30 + i)};
      std::string text = "go";
      StoreMessage(PCT_AREA, key, 2, text.data(), 2, nullptr, nullptr, 0, 0, nullptr, 0);
    }
    uint8_t one[1] = {60};
    StoreMessage(PCT_AREA, one, 1, "ball", 4, nullptr, nullptr, 0, 0, nullptr, 0);
    voc_changed = 1;
    EnsureSearchIndex();
  }
};

// The first key's face as the display takes it: 24-bit pixels through the palette.
void CopyKeyPixels(uint8_t* out) {
  for (int y = 0; y < key_geom[5].height + 3; y++)
    for (int x = 0; x < key_geom[5].width + 3; x++) {
      uint32_t c = device_palette[back_buffer[146 + y][5 + x]];
      *out++ = static_cast<uint8_t>(c >> 16);
      *out++ = static_cast<uint8_t>(c >> 8);
      *out++ = static_cast<uint8_t>(c);
    }
}

void BM_LookUp25Paths(benchmark::State& state) {
  LookupArea area;
  for (auto _ : state) FindVocabularyText("go", 0, 0, 0);
  state.counters["pictures"] = static_cast<double>(voc_doc.pictures().size());
}
BENCHMARK(BM_LookUp25Paths)->Unit(benchmark::kMillisecond);

void BM_WriteWithIconsOneWord(benchmark::State& state) {
  LookupArea area;
  for (auto _ : state) {
    state.PauseTiming();
    StartWriteWithIcons();
    state.ResumeTiming();
    for (char c : std::string("ball ")) VocDisplayMessage(plat::MSG_CHAR, static_cast<uint8_t>(c), 0);
  }
}
BENCHMARK(BM_WriteWithIconsOneWord)->Unit(benchmark::kMillisecond);

// The limit of the look-up: its 50 key faces drawn straight into the screen
// and copied out, and its text put into a bare document with no view around.
void BM_LimitDrawSameKeysAndText(benchmark::State& state) {
  LookupArea area;
  FindVocabularyText("go", 0, 0, 0);
  std::string text = voc_doc.Text(0, voc_doc.Length());
  std::vector<KeyFaceSTRUCT> faces;
  for (int i = 0; i < 25; i++)
    for (uint8_t icon : {static_cast<uint8_t>(i), static_cast<uint8_t>(30 + i)}) {
      KeyFaceSTRUCT f{};
      int l = icontab[icon].location;
      VocKeyFace(8, &f, l >> 4, l & 15, -1, &icon, 1, nullptr);
      f.row = 0;
      f.col = 0;
      faces.push_back(f);
    }
  std::vector<uint8_t> rgb(static_cast<size_t>(140) * 130 * 3);
  for (auto _ : state) {
    plat::RichText doc;
    for (KeyFaceSTRUCT& f : faces) {
      ForgetCachedPicture(0, 0);
      DrawKey(&f, 0);
      CopyKeyPixels(rgb.data());
      benchmark::DoNotOptimize(rgb.data());
    }
    doc.ReplaceSel(text);
    benchmark::DoNotOptimize(doc.Length());
  }
}
BENCHMARK(BM_LimitDrawSameKeysAndText)->Unit(benchmark::kMillisecond);

// The limit of the written word: its one key face drawn and copied out, and
// its five characters typed into a bare document holding the same text.
void BM_LimitOneKeyAndSameTyping(benchmark::State& state) {
  LookupArea area;
  StartWriteWithIcons();
  std::string text = voc_doc.Text(0, voc_doc.Length());
  uint8_t icon = 60;
  KeyFaceSTRUCT f{};
  int l = icontab[icon].location;
  VocKeyFace(8, &f, l >> 4, l & 15, -1, &icon, 1, nullptr);
  f.row = 0;
  f.col = 0;
  std::vector<uint8_t> rgb(static_cast<size_t>(140) * 130 * 3);
  plat::RichText doc;
  doc.keep_undo = false;
  doc.ReplaceSel(text);
  doc.keep_undo = true;
  int end = doc.Length();
  for (auto _ : state) {
    for (char c : std::string("ball ")) doc.ReplaceSel(std::string(1, c));
    ForgetCachedPicture(0, 0);
    DrawKey(&f, 0);
    CopyKeyPixels(rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    state.PauseTiming();
    doc.SetSel(end, -1);
    doc.DeleteSel();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LimitOneKeyAndSameTyping)->Unit(benchmark::kMillisecond);

}  // namespace
