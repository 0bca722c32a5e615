// Bitmap import: any bytes read as a bitmap file, then the remap, fit and
// encode an import runs. Nothing may be read or written outside the buffers.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "vocab/icons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char name[] = "/tmp/bitmap_fuzz_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (LoadBitmapForIcon(path.c_str(), size & 1)) {
    uint8_t out[ICON_FILE_MAX];
    EncodeIconFile(out, sizeof out);
  }
  return 0;
}
