// The icon picker and the bitmap import: a 4000-icon category opened and its
// first page of 36 pictures drawn, against decoding the same 36 pictures
// alone; a 1024 x 768 bitmap imported (read, remapped, fitted, encoded),
// alternately with the least an import must do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/pairs.h"
#include "platform/files.h"
#include "screen/keydraw.h"
#include "tests/support/bitmaps.h"
#include "vocab/icons.h"

namespace {

// Builds a scratch data root on disk once, then times the icon code against it. The constructor
// empties a temporary folder, makes it the data root and writes a full category list, one encoded
// picture under 36 icon names, and a large 8-bit bitmap. Files() does this on its first call, so
// each benchmark calls it ahead of its timed loop to keep the file writing out of the figures. The
// picker benchmark goes through the shared icon_picker: its level and path are set, LoadCategory
// runs, and only then are names taken from its list.
struct IconFiles {
  std::string root = (std::filesystem::temp_directory_path() / "tessary_icons_bench").string();
  std::string Host(const std::string& rel) const { return root + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Host(rel)).parent_path());
    std::ofstream(Host(rel), std::ios::binary) << bytes;
  }
  IconFiles() {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    plat::SetDataRoot(root);
    std::string list;
    for (int i = 0; i < MAX_CAT_ICONS; i++)
      list += "IC" + std::to_string(i) + " icon number " + std::to_string(i) + "\r\n";
    Write("ICONS/CATS/BIG.000", list);
    std::vector<uint8_t> pixels(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H);
    // The value climbs by 0 or 1 per byte (0, 0, 1, 1, 2, 2 ... 5, 6, 7, 7) and wraps at 256, so
    // no run of equal bytes is longer than two.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 7 / 13);
    std::vector<uint8_t> out(ICON_FILE_MAX);
    int n = EncodeIconPixels(pixels.data(), PICTURE_W, PICTURE_H, PictureStride(PICTURE_W), out.data(), out.size());
    for (int i = 0; i < 36; i++) {
      std::string name = "IC" + std::to_string(i);
      std::string rel = IconPictureFile(name.c_str(), 0);
      // Host() joins with forward slashes, and a POSIX path does not split at a backslash, so the
      // folders would not be made.
      for (char& c : rel)
        if (c == '\\') c = '/';
      Write(rel, std::string(out.begin(), out.begin() + n));
    }
    testenv::BitmapSpec s;
    s.width = 1024;
    s.height = 768;
    s.colours.clear();
    // The XOR clears the top byte of the grey: 0x80 gives 0x808080, then 0x008080. All 256 entries
    // stay distinct.
    for (int c = 0; c < 256; c++) s.colours.push_back(static_cast<uint32_t>(c * 0x010101 ^ (c << 16)));
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < s.width; x++) s.pixels.push_back(static_cast<uint8_t>((x / 8 + y / 8) & 0xFF));
    Write("big.bmp", testenv::Bitmap(s));
  }
};

IconFiles& Files() {
  static IconFiles files;
  return files;
}

void BM_OpenCategoryAndDecodePage(benchmark::State& state) {
  Files();
  std::vector<uint8_t> pixels(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H);
  for (auto _ : state) {
    icon_picker.level = 2;
    std::snprintf(icon_picker.category_path, sizeof icon_picker.category_path, "BIG.000");
    LoadCategory(0);
    for (int i = 0; i < 36; i++)
      benchmark::DoNotOptimize(
          ReadIconPicture(IconPictureFile(icon_picker.list[i].name, 0), pixels.data(), PICTURE_W, PICTURE_H));
  }
}
BENCHMARK(BM_OpenCategoryAndDecodePage)->Unit(benchmark::kMillisecond);

// The limit: the same 36 pictures decoded, no category read.
void BM_DecodePageAlone(benchmark::State& state) {
  Files();
  std::vector<uint8_t> pixels(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H);
  for (auto _ : state)
    for (int i = 0; i < 36; i++) {
      std::string name = "IC" + std::to_string(i);
      benchmark::DoNotOptimize(ReadIconPicture(IconPictureFile(name.c_str(), 0), pixels.data(), PICTURE_W, PICTURE_H));
    }
}
BENCHMARK(BM_DecodePageAlone)->Unit(benchmark::kMillisecond);

// Beside it, alternately, its limit: the bitmap's bytes read, its colours
// mapped once each to the device's, the picture fitted by taking the nearest
// source pixel of each picture pixel (keeping the aspect, padded), and encoded.
void BM_ImportLargeBitmap(benchmark::State& state) {
  std::string path = Files().Host("big.bmp");
  std::vector<uint8_t> out(ICON_FILE_MAX);
  // EncodeIconFile is handed only the output buffer, so it depends on what the load just before it
  // left behind; keep the two in this order.
  auto import = [&] {
    LoadBitmapForIcon(path.c_str(), 1);
    benchmark::DoNotOptimize(EncodeIconFile(out.data(), out.size()));
  };
  std::vector<uint8_t> bytes, picture(static_cast<size_t>(PictureStride(PICTURE_W)) * PICTURE_H);
  auto limit = [&] {
    bytes.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    uint8_t buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    auto le32 = [&](size_t at) {
      return static_cast<long>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    // Bitmap rows are padded to a multiple of four bytes: a width of 1021 would give a row of
    // 1024, while 1024 stays as it is.
    long offset = le32(10), width = le32(18), height = le32(22), row = (width + 3) & ~3L;
    uint8_t map[256];
    for (int i = 0; i < 256; i++) {
      // The palette follows the 14-byte file header and the 40-byte info header, four bytes an
      // entry in the order blue, green, red. Each part is scaled from 0..255 to 0..63, so 128
      // becomes 31.
      const uint8_t* c = &bytes[54 + 4 * i];
      map[i] = static_cast<uint8_t>(DevicePaletteIndex(c[2] * 63 / 255, c[1] * 63 / 255, c[0] * 63 / 255));
    }
    long w = PICTURE_W, h = std::min<long>(PICTURE_H, height * PICTURE_W / width);
    std::fill(picture.begin(), picture.end(), 0);
    for (long y = 0; y < h; y++)
      for (long x = 0; x < w; x++) {
        // Rows are stored bottom up, so picture row 0 reads stored row 767 of 768. As y stays
        // below h, sy never drops under 0.
        long sy = height - 1 - y * height / h, sx = x * width / w;
        picture[static_cast<size_t>(y * PictureStride(PICTURE_W) + x)] = map[bytes[static_cast<size_t>(offset + sy * row + sx)]];
      }
    benchmark::DoNotOptimize(EncodeIconPixels(picture.data(), PICTURE_W, PICTURE_H, PictureStride(PICTURE_W), out.data(), out.size()));
  };
  Pairs pairs;
  for (auto _ : state) pairs.Run(state, 1, import, limit);
  pairs.Report(state, 1e3, "ms");
}
// The loop's wall time covers both the import and its limit, hence manual time.
BENCHMARK(BM_ImportLargeBitmap)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
