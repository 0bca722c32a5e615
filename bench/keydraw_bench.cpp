// Key drawing: a full redraw of every key of the default layout.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "runtime/device.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/keyfaces.h"

namespace {

// Times DrawKey over a 5 by 9 grid of faces filled in once before the loop, after the data root is
// set and seeded and the display initialised; the scratch folder is removed at the end.
void BM_RedrawDefaultLayout(benchmark::State& state) {
  std::string root = (std::filesystem::temp_directory_path() / "tessary_keydraw_bench").string();
  std::filesystem::create_directories(root);
  plat::SetDataRoot(root);
  plat::SeedDataRoot(TESSARY_SOURCE_DIR "/data");
  InitDisplay();
  status.set_locations(1);
  status.set_sp_com(COMM_MODE);
  KeyFaceSTRUCT faces[5][9] = {};
  for (int row = 0; row < 5; row++)
    for (int col = 0; col < 9; col++) {
      KeyFaceSTRUCT& f = faces[row][col];
      f.state = FACE_COMPLETE;
      f.row = row;
      f.col = col;
      f.keytype = 1;
      // Colours run 0 to 31 and start again: row 3, column 5 is key 32 and gets colour 0.
      f.colour = (row * 9 + col) % 32;
      std::snprintf(f.label, sizeof f.label, "key %d", row * 9 + col);
      std::snprintf(f.picture, sizeof f.picture, "%s", col % 2 ? "" : "Pic");  // a missing picture: off-white
    }
  for (auto _ : state) {
    for (auto& row : faces)
      for (KeyFaceSTRUCT& f : row) DrawKey(&f, 0);
    benchmark::DoNotOptimize(back_buffer[300][300]);
  }
  // 45 is the 5 by 9 faces drawn per iteration, so the rate reads as keys per second; change it
  // with the grid.
  state.SetItemsProcessed(state.iterations() * 45);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_RedrawDefaultLayout)->Unit(benchmark::kMillisecond);

}  // namespace
