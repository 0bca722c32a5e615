// Fuzzes the icon files a user may bring or damage. The first byte's low bit
// picks the file; the rest is its bytes.
// 0, a picture file (the large picture, or the small one with bit 1): the
// decoder writes nothing outside the picture, and a picture it takes encodes
// to a file that decodes to the same pixels.
// 1, a category file of "ICONS\CATS": the list loaded holds at most the
// places it has, each a name that is a file name and a description that ends
// within its field.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/progerror.h"
#include "screen/keydraw.h"
#include "vocab/icons.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

void Picture(const std::string& root, bool small, const uint8_t* data, size_t size) {
  const int w = small ? SMALL_PICTURE_W : PICTURE_W, h = small ? SMALL_PICTURE_H : PICTURE_H;
  const size_t n = static_cast<size_t>(PictureStride(w)) * h;
  fuzz::WriteFile(root + "/ICONS/FUZZ", data, size);
  std::vector<uint8_t> pixels(n + kGuard, kGuardByte);
  const int taken = ReadIconPicture("ICONS\\FUZZ", pixels.data(), w, h);
  for (size_t i = n; i < pixels.size(); i++) Require(pixels[i] == kGuardByte);
  if (!taken) return;
  std::vector<uint8_t> file(PICTURE_HEADER + 2 * n + 1024);
  const int len = EncodeIconPixels(pixels.data(), w, h, PictureStride(w), file.data(), file.size());
  Require(len > PICTURE_HEADER);
  fuzz::WriteFile(root + "/ICONS/FUZZ", file.data(), static_cast<size_t>(len));
  std::vector<uint8_t> again(n + kGuard, kGuardByte);
  Require(ReadIconPicture("ICONS\\FUZZ", again.data(), w, h) == 1);
  // The padding of each row is no pixel: only the picture's own columns compare.
  for (int y = 0; y < h; y++)
    Require(std::memcmp(&again[static_cast<size_t>(y) * PictureStride(w)],
                        &pixels[static_cast<size_t>(y) * PictureStride(w)], static_cast<size_t>(w)) == 0);
}

void Category(const std::string& root, const uint8_t* data, size_t size) {
  fuzz::WriteFile(root + "/ICONS/CATS/FUZZ.001", data, size);
  std::snprintf(icon_picker.category_path, sizeof icon_picker.category_path, "FUZZ.001");
  Require(LoadCategory(0) == 1);
  Require(icon_picker.count >= 0 && static_cast<size_t>(icon_picker.count) <= icon_picker.list.size());
  for (int i = 0; i < icon_picker.count; i++) {
    const IconEntry& e = icon_picker.list[static_cast<size_t>(i)];
    Require(std::memchr(e.name, 0, sizeof e.name) && std::memchr(e.description, 0, sizeof e.description));
    Require(IsIconFileName(e.name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = fuzz::OwnDataRoot("icons_fuzz", {"ICONS", "ICONS/CATS"});
  if (size < 1) return 0;
  if (data[0] & 1)
    Category(root, data + 1, size - 1);
  else
    Picture(root, data[0] & 2, data + 1, size - 1);
  return 0;
}
