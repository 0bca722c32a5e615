// Bitmap import: bytes read as a bitmap file, then the remap, fit and encode
// an import runs. Nothing may be read or written outside the buffers. Inputs
// with the low bit of their first byte clear are used whole; the others get
// a well-formed header built from their next bytes (sizes, compression,
// colours and offset, sometimes taken raw), so the fuzzer reaches the pixels.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "vocab/icons.h"

namespace {

void Put(std::string& b, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b += static_cast<char>(v >> (8 * i));
}

std::string WithHeader(const uint8_t* d, size_t size) {
  uint8_t f[12] = {};
  for (size_t i = 0; i < sizeof f && i + 1 < size; i++) f[i] = d[i + 1];
  size_t rest = size > 13 ? 13 : size;
  bool raw = f[0] & 2;
  uint32_t width =
      raw ? (f[1] | f[2] << 8 | f[3] << 16 | static_cast<uint32_t>(f[4]) << 24) : 1 + (f[1] | f[2] << 8) % 300;
  uint32_t height =
      raw ? (f[5] | f[6] << 8 | f[7] << 16 | static_cast<uint32_t>(f[8]) << 24) : 1 + (f[5] | f[6] << 8) % 300;
  uint32_t compression = f[9] & (raw ? 0xFF : 1);
  uint32_t colours = raw ? f[10] * 3u : f[10];
  uint32_t offset = f[11] & 1 ? 0 : 54 + 4 * (colours ? colours : 256);
  std::string b = "BM";
  Put(b, static_cast<uint32_t>(size + 54), 4);
  Put(b, 0, 4);
  Put(b, offset, 4);
  Put(b, 40, 4);
  Put(b, width, 4);
  Put(b, height, 4);
  Put(b, 1, 2);
  Put(b, 8, 2);
  Put(b, compression, 4);
  Put(b, 0, 4);
  Put(b, 0, 4);
  Put(b, 0, 4);
  Put(b, colours, 4);
  Put(b, 0, 4);
  b.append(reinterpret_cast<const char*>(d + rest), size - rest);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char name[] = "/tmp/bitmap_fuzz_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  std::string bytes =
      size && (data[0] & 1) ? WithHeader(data, size) : std::string(reinterpret_cast<const char*>(data), size);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (LoadBitmapForIcon(path.c_str(), size > 1 && (data[1] & 1))) {
    uint8_t out[ICON_FILE_MAX];
    EncodeIconFile(out, sizeof out);
  }
  return 0;
}
