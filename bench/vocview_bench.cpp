// The Core Key Assignments view of a full 84-key area whose keys all have
// pictures and stored messages: building it into the display, and saving it as
// RTF. Beside them, the limit in the same run: drawing the same key faces
// straight into the screen and writing a file of the same bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "vocab/vocab.h"

namespace {

void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b += static_cast<char>(v >> (8 * i));
}

// A picture file of rows of one colour each.
std::string PictureFile(int w, int h, int colour) {
  std::string codes;
  for (int r = 0; r < h; r++) codes += {static_cast<char>(w), static_cast<char>((colour + r) & 0xFF), 0, 0};
  codes += {0, 1};
  std::string b = "DZ";
  Put32(b, 18);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put32(b, static_cast<uint32_t>(codes.size()));
  return b + codes;
}

struct Area84 : Area84Root {
  Area84() : Area84Root("tessary_vocview_bench") {
    for (int r = 0; r < 7; r++)
      for (int c = 0; c < 12; c++) {
        int icon = r * 12 + c;
        for (int small = 0; small < 2; small++) {
          std::string rel = IconPictureFile(icontab[icon].picture, small);
          for (char& ch : rel)
            if (ch == '\\') ch = '/';
          std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
          std::ofstream(root + "/" + rel, std::ios::binary)
              << PictureFile(small ? SMALL_PICTURE_W : PICTURE_W, small ? SMALL_PICTURE_H : PICTURE_H, icon);
        }
        uint8_t key[1] = {static_cast<uint8_t>(icon)};
        std::string text = "message of key " + std::to_string(icon);
        StoreMessage(PCT_AREA, key, 1, text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0, 0, nullptr, 0);
      }
  }
};

void BuildView() {
  CloseVocabularyDisplay(true);
  ShowVocView(CMD_VIEW_CORE_KEYS);
}

void BM_CoreKeyViewBuildAndSaveRtf(benchmark::State& state) {
  Area84 area;
  std::string path = area.root + "/view.rtf";
  size_t bytes = 0;
  for (auto _ : state) {
    BuildView();
    std::string rtf = WriteDocument(voc_doc, SAVE_RTF, view_body_start, -1);
    WriteWholeFile(path, rtf);
    bytes = rtf.size();
  }
  state.counters["pictures"] = static_cast<double>(voc_doc.pictures().size());
  state.counters["rtf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CoreKeyViewBuildAndSaveRtf)->Unit(benchmark::kMillisecond);

void BM_CoreKeyViewBuild(benchmark::State& state) {
  Area84 area;
  for (auto _ : state) BuildView();
}
BENCHMARK(BM_CoreKeyViewBuild)->Unit(benchmark::kMillisecond);

void BM_CoreKeyViewSaveRtf(benchmark::State& state) {
  Area84 area;
  BuildView();
  std::string path = area.root + "/view.rtf";
  for (auto _ : state) WriteWholeFile(path, WriteDocument(voc_doc, SAVE_RTF, view_body_start, -1));
}
BENCHMARK(BM_CoreKeyViewSaveRtf)->Unit(benchmark::kMillisecond);

// The limit: the same key faces drawn straight into the screen, each copied
// out as 24-bit pixels, and the same number of bytes written to a file with
// the standard library and flushed to disk.
void BM_LimitDrawKeysAndWriteSameBytes(benchmark::State& state) {
  Area84 area;
  BuildView();
  size_t size = WriteDocument(voc_doc, SAVE_RTF, view_body_start, -1).size();
  std::vector<KeyFaceSTRUCT> faces;
  for (int r = 1; r < 7; r++)
    for (int c = 0; c < 12; c++) {
      KeyFaceSTRUCT f{};
      VocKeyFace(8, &f, r, c, 0, nullptr, 0, nullptr);
      f.row = 0;
      f.col = 0;
      faces.push_back(f);
    }
  std::string path = area.root + "/limit.bin";
  std::string same(size, 'a');
  std::vector<uint8_t> rgb(static_cast<size_t>(100) * 100 * 3);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; pass++)  // each key is in the grid and in its details
      for (KeyFaceSTRUCT& f : faces) {
        ForgetCachedPicture(0, 0);
        DrawKey(&f, 0);
        uint8_t* out = rgb.data();
        for (int y = 0; y < key_geom[5].height + 3; y++)
          for (int x = 0; x < key_geom[5].width + 3; x++) {
            uint32_t c = device_palette[back_buffer[146 + y][5 + x]];
            *out++ = static_cast<uint8_t>(c >> 16);
            *out++ = static_cast<uint8_t>(c >> 8);
            *out++ = static_cast<uint8_t>(c);
          }
        benchmark::DoNotOptimize(rgb.data());
      }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(same.data(), 1, same.size(), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
  }
}
BENCHMARK(BM_LimitDrawKeysAndWriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
