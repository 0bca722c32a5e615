// mkappicon: writes the program's icon as a hicolor icon theme tree:
//   OUT/scalable/apps/tessary.svg and OUT/NxN/apps/tessary.png for the sizes
// desktops look for. The drawing is platform/appicon.cpp's.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/appicon.h"

namespace {

// Draws the icon once as SVG and once for each size here as pixels, which are packed into a PNG by
// hand with zlib's deflate and CRC. Every file goes through Write, which makes its folders first.
// The first failure ends the run with status 1, and files written before it stay.
const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Most significant byte first, the order PNG uses for its numbers.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  // Taken after the length, because the checksum covers the type and the data but not the length.
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// An 8-bit RGBA PNG of the pixels.
bool Png(int size, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < size; y++) {
    raw.push_back(0);  // no filter
    // Each row is size * 4 bytes: at size 16, row 1 is bytes 64 to 127. The pixels must therefore
    // hold size * size * 4 bytes.
    raw.insert(raw.end(), rgba.begin() + static_cast<long>(y) * size * 4, rgba.begin() + static_cast<long>(y + 1) * size * 4);
  }
  // Room for the worst case; compress2 then sets packed_size to the bytes really used, and the
  // buffer is cut to that.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(packed_size);
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(size));
  Put32(ihdr, static_cast<uint32_t>(size));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return true;
}

bool Write(const std::filesystem::path& path, const void* data, size_t size) {
  std::error_code ec;
  // An error here is not reported by itself; if the folder is missing, opening the file fails.
  std::filesystem::create_directories(path.parent_path(), ec);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // Closing comes first in the test, so the file is closed even after a short write, and a failure
  // to flush the last bytes counts too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkappicon OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::string svg = plat::AppIconSvg();
  if (!Write(out / "scalable/apps/tessary.svg", svg.data(), svg.size())) {
    std::perror("mkappicon: scalable/apps/tessary.svg");
    return 1;
  }
  for (int size : kSizes) {
    std::vector<uint8_t> png;
    std::string name = std::to_string(size) + "x" + std::to_string(size) + "/apps/tessary.png";
    // A failed encoding skips the write, so no empty PNG is left behind.
    if (!Png(size, plat::AppIconPixels(size), png) || !Write(out / name, png.data(), png.size())) {
      std::fprintf(stderr, "mkappicon: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
