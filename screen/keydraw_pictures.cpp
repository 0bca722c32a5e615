// Icon pictures: their file paths, the run-length decoder, drawing them scaled
// or see-through, and the cache of decoded key pictures.
//
// Picture files arrive by import and transfer, so nothing in them is trusted:
// the name must be one path component, the size must be the target's, the data
// must fit its pool block and every code is checked against both the data read
// and the target.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/buffers.h"
#include "runtime/filereports.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "screen/keydraw.h"
#include "screen/screen.h"

namespace {

uint32_t Le32(const uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Decodes data (len bytes) into a width x height target, bottom row first.
int DecodeRle(const uint8_t* data, int len, uint8_t* pixels, int width, int height) {
  const long stride = PictureStride(width), total = stride * height;
  int row = height - 1;
  long pos = row * stride;
  int i = 0;
  for (;;) {
    if (i + 2 > len) return 0;  // the data ended without its end code
    int n = data[i], v = data[i + 1];
    i += 2;
    if (n > 0) {
      if (pos < 0 || pos + n > total) return 0;
      std::memset(pixels + pos, v, n);
      pos += n;
    } else if (v == 0) {
      row--;
      pos = row * stride;
    } else if (v == 1 || v == 2) {
      return 1;
    } else {
      if (i + v > len) return 0;
      if (pos < 0 || pos + v > total) return 0;
      std::memcpy(pixels + pos, data + i, v);
      pos += v;
      i += v + (v & 1);
    }
  }
}

// The two pictures a key draw decodes into, and the cache of key pictures.
uint8_t large_dib[PICTURE_H][PICTURE_W + 2];
uint8_t small_dib[SMALL_PICTURE_H][SMALL_PICTURE_W + 3];
static_assert(sizeof large_dib[0] == ((PICTURE_W + 3) & ~3) && sizeof small_dib[0] == ((SMALL_PICTURE_W + 3) & ~3));
uint8_t cache_bits[PICTURE_CACHE_H][PICTURE_W];
uint8_t* s_hbmpCache = nullptr;  // cache_bits once created
uint8_t picture_cached[PICTURE_ROWS][PICTURE_COLS];

bool bOnGrid(int row, int col) { return row >= 0 && row < PICTURE_ROWS && col >= 0 && col < PICTURE_COLS; }

}  // namespace

const char* IconPictureFile(const char* name, int small) {
  static char path[96];
  path[0] = 0;
  if (!name) return path;
  if (std::strstr(name, "..") || std::strpbrk(name, "\\/:")) return path;  // not a file name: no picture
  size_t n = std::strlen(name);
  bool pcs = n && name[n - 1] == '!';
  int second = static_cast<uint8_t>(n > 1 ? name[1] : 0);
  if (second >= 'a' && second <= 'z') second -= 32;
  const char* group = second <= 'D' ? "AD" : second <= 'H' ? "EH" : second <= 'N' ? "IN" : second <= 'S' ? "OS" : "TZ";
  std::snprintf(path, sizeof path, "ICONS\\%s%s%.1s\\%s\\%s%s", pcs ? "PCS\\" : "", small ? "84\\" : "", name, group,
                name, small ? ".P84" : ".DZC");
  if (char* p = std::strchr(path, static_cast<char>(241))) *p = '~';
  return path;
}

namespace {

// Reads exactly n bytes from fd; false at an earlier end or on an error (its
// errno in *error).
bool ReadFull(int fd, void* buf, size_t n, int* error) {
  size_t got;
  if (!plat::ReadUpTo(fd, static_cast<uint8_t*>(buf), n, &got)) {
    *error = errno ? errno : EIO;
    return false;
  }
  return got == n;
}

// The first picture file that could not be read, told once (TellUnreadablePicture).
struct UnreadablePicture {
  std::string path;
  int error = 0;
  bool told = false;
} unreadable_picture;

void NoteUnreadablePicture(const char* path, int error) {
  if (unreadable_picture.told || !unreadable_picture.path.empty()) return;
  unreadable_picture.path = path;
  unreadable_picture.error = error;
}

}  // namespace

int ReadIconPicture(const char* path, uint8_t* pixels, int width, int height, int* error) {
  int unused = 0;
  if (!error) error = &unused;
  *error = 0;
  if (!path || !path[0] || !DEV_ASSERT(pixels)) return 0;
  std::optional<std::string> host = plat::ResolvePath(path);
  if (!host) return 0;
  int fd = plat::OpenHostFileToRead(*host);
  if (fd < 0) {
    if (errno != ENOENT) *error = errno ? errno : EIO;
    return 0;
  }
  uint8_t header[PICTURE_HEADER];
  int ok = 0;
  if (ReadFull(fd, header, sizeof header, error)) {
    uint32_t w = Le32(header + 6), h = Le32(header + 10), len = Le32(header + 14);
    // A picture of another size or with more data than the block holds is refused.
    if (w == static_cast<uint32_t>(width) && h == static_cast<uint32_t>(height) && len <= PICTURE_DATA_MAX) {
      char* data = BufAlloc(PICTURE_POOL_OWNER, PICTURE_DATA_MAX);
      if (data) {
        if (ReadFull(fd, data, len, error))
          ok = DecodeRle(reinterpret_cast<const uint8_t*>(data), static_cast<int>(len), pixels, width, height);
        BufFree(&data);
      }
    }
  }
  ::close(fd);
  return ok;
}

void TransparentBlit(const CDisplayLock* dc, int x, int y, int destWidth, int destHeight, const uint8_t* bits,
                     int stride, int bitsHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                     int transparentColour) {
  if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || !bits) return;
  // The source column of each target column, -1 where nothing is drawn.
  std::vector<int> source_col(static_cast<size_t>(destWidth));
  for (int tx = 0; tx < destWidth; tx++) {
    int sx = srcX + static_cast<int>(static_cast<long>(tx) * srcWidth / destWidth);
    int px = x + tx;
    source_col[static_cast<size_t>(tx)] = px < 0 || px >= SCREEN_WIDTH || sx < 0 || sx >= stride ? -1 : sx;
  }
  auto draw = [&] {
    for (int ty = 0; ty < destHeight; ty++) {
      int sy = srcY + static_cast<int>(static_cast<long>(ty) * srcHeight / destHeight);
      int py = y + ty;
      if (py < 0 || py >= SCREEN_HEIGHT || sy < 0 || sy >= bitsHeight) continue;
      const uint8_t* src = bits + static_cast<size_t>(sy) * stride;
      uint8_t* out = back_buffer[py];
      for (int tx = 0; tx < destWidth; tx++) {
        int sx = source_col[static_cast<size_t>(tx)];
        if (sx < 0) continue;
        uint8_t p = src[sx];
        if (p != transparentColour) out[x + tx] = p;
      }
    }
    InvalidateScreenRect(x, y, destWidth, destHeight);
  };
  if (dc) {
    draw();
  } else {
    CDisplayLock lock;
    draw();
  }
}

void FlushKeyPictureCache() {
  IoLock hold(io_lock);
  std::memset(picture_cached, 0, sizeof picture_cached);
}

void FlushActivityRowPictures() {
  IoLock hold(io_lock);
  std::memset(picture_cached[0], 0, sizeof picture_cached[0]);
}

void FlushKeyPicture(int location) { ForgetCachedPicture(location >> 4, location & 15); }

void ForgetCachedPicture(int row, int col) {
  IoLock hold(io_lock);
  if (bOnGrid(row, col)) picture_cached[row][col] = 0;
}

void MarkPictureCached(int row, int col) {
  IoLock hold(io_lock);
  if (bOnGrid(row, col)) picture_cached[row][col] = 1;
}

int IsPictureCached(int row, int col) {
  IoLock hold(io_lock);
  return bOnGrid(row, col) && picture_cached[row][col];
}

void StoreCachedPicture(int slot, const uint8_t* dib, int small) {
  int w = small ? SMALL_PICTURE_W : PICTURE_W, h = small ? SMALL_PICTURE_H : PICTURE_H;
  if (!DEV_ASSERT(dib) || !DEV_ASSERT(slot >= 0 && (slot + 1) * h <= PICTURE_CACHE_H)) return;
  IoLock hold(io_lock);
  s_hbmpCache = &cache_bits[0][0];
  int stride = PictureStride(w);
  for (int row = 0; row < h; row++) std::memcpy(cache_bits[slot * h + row], dib + row * stride, w);
}

void DrawCachedPicture(int x, int y, int slot, int transparent, int small) {
  int w = small ? SMALL_PICTURE_W : PICTURE_W, h = small ? SMALL_PICTURE_H : PICTURE_H;
  IoLock hold(io_lock);
  if (!DEV_ASSERT(s_hbmpCache) || !DEV_ASSERT(slot >= 0 && (slot + 1) * h <= PICTURE_CACHE_H)) return;
  TransparentBlit(nullptr, x, y, w, h, s_hbmpCache, PICTURE_W, PICTURE_CACHE_H, 0, slot * h, w, h,
                  transparent ? COLOR_WHITE : -1);
}

void FreeKeyPictures() {
  IoLock hold(io_lock);
  s_hbmpCache = nullptr;
  std::memset(picture_cached, 0, sizeof picture_cached);
}

int DrawIconPicture(int x, int y, const char* name, int transparent, double scale, int slot) {
  IoLock hold(io_lock);
  int key = transparent ? COLOR_WHITE : -1;
  // A picture file that cannot be read (not one that is missing or refused
  // for its bytes) draws nothing: the key shows its text, and the key reads
  // its pictures again next time.
  auto unreadable = [&](const char* path, int error) {
    if (!error) return false;
    NoteUnreadablePicture(path, error);
    if (slot >= 0) ForgetCachedPicture(slot >> 4, slot & 15);
    return true;
  };
  int error = 0;
  if (std::fabs(scale - 0.72) < 1e-6) {
    if (!ReadIconPicture(IconPictureFile(name, 1), &small_dib[0][0], SMALL_PICTURE_W, SMALL_PICTURE_H, &error)) {
      const std::string small_path = IconPictureFile(name, 1);
      const int small_error = error;
      if (ReadIconPicture(IconPictureFile(name, 0), &large_dib[0][0], PICTURE_W, PICTURE_H, &error)) {
        // The large picture stands in; the key reads its pictures again next time.
        if (slot >= 0) ForgetCachedPicture(slot >> 4, slot & 15);
        TransparentBlit(nullptr, x, y, SMALL_PICTURE_W, SMALL_PICTURE_H, &large_dib[0][0], sizeof large_dib[0],
                        PICTURE_H, 0, 0, PICTURE_W, PICTURE_H, key);
        return 1;
      }
      if (unreadable(small_path.c_str(), small_error) || unreadable(IconPictureFile(name, 0), error)) return 0;
      std::memset(small_dib, COLOR_OFF_WHITE, sizeof small_dib);
    }
    if (slot >= 0) StoreCachedPicture(slot, &small_dib[0][0], 1);
    TransparentBlit(nullptr, x, y, SMALL_PICTURE_W, SMALL_PICTURE_H, &small_dib[0][0], sizeof small_dib[0],
                    SMALL_PICTURE_H, 0, 0, SMALL_PICTURE_W, SMALL_PICTURE_H, key);
    return 1;
  }
  if (!ReadIconPicture(IconPictureFile(name, 0), &large_dib[0][0], PICTURE_W, PICTURE_H, &error)) {
    if (unreadable(IconPictureFile(name, 0), error)) return 0;
    std::memset(large_dib, COLOR_OFF_WHITE, sizeof large_dib);
  }
  if (slot >= 0) StoreCachedPicture(slot, &large_dib[0][0], 0);
  int w = PICTURE_W, h = PICTURE_H;
  if (scale != 0) {
    w = static_cast<int>(static_cast<double>(PICTURE_W) * scale);
    h = static_cast<int>(static_cast<double>(PICTURE_H) * scale);
  }
  TransparentBlit(nullptr, x, y, w, h, &large_dib[0][0], sizeof large_dib[0], PICTURE_H, 0, 0, PICTURE_W, PICTURE_H,
                  key);
  return 1;
}

void TellUnreadablePicture() {
  std::string path;
  int error = 0;
  {
    IoLock hold(io_lock);
    if (unreadable_picture.told || unreadable_picture.path.empty()) return;
    unreadable_picture.told = true;
    path = unreadable_picture.path;
    error = unreadable_picture.error;
  }
  ReportFileTrouble(path, ReadTrouble(error), "Keys whose pictures cannot be read show their words instead", false,
                    error);
}

void ForgetUnreadablePicture() {
  IoLock hold(io_lock);
  unreadable_picture = UnreadablePicture{};
}
