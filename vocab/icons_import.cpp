// Bitmap import: 8-bit Windows bitmaps read with every size and offset checked
// against the file, snapped onto the device palette, fitted to 74 x 62 and
// encoded as picture files; the list of imported icons.
//
// Bitmaps come from anywhere, so the reader trusts nothing in them: colours,
// sizes, offsets and run-length codes are bounded before anything is written.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "runtime/progerror.h"
#include "runtime/shims.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/icons.h"

// Turns an 8-bit bitmap into a picture file and adds its name to the list of imports. The global
// icon_import carries the picture from step to step: reading fills its size, colour table and
// pixels, remapping rewrites the pixels as device palette indexes, fitting resizes them, and
// encoding only reads them. LoadBitmapForIcon runs the steps up to fitting in that order, which
// matters because fitting pads with a device palette index that remapping would take for a colour
// of the bitmap. The encoder writes into the caller's buffer, which SaveImportedIcon then stores
// under a checked name.
IconImport icon_import;

namespace {

constexpr int kFileHeader = 14, kInfoHeader = 40;
constexpr uint16_t kBitmapType = 19778;  // 'BM'

// The top byte is widened to unsigned before its shift, since a byte of 128 or more moved up 24
// places does not fit a signed int.
uint32_t Le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }
uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
void Put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---------------------------------------------------------------------------
// The device palette as imports see it (6-bit components): the 6 x 6 x 6 cube
// without its white corner, red, green and blue ramps, greys from white down,
// and white. Index 245 is a true white here, so a bitmap's white lands there
// and never on 255, the see-through colour of key pictures.

struct Colour6 {
  uint8_t r, g, b;
};

// Built from device_palette on the first call and kept, so later changes to device_palette are not
// seen here. Dropping two bits turns 255 into 63.
const Colour6* Palette6() {
  static Colour6 table[BITMAP_COLOURS];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < BITMAP_COLOURS; i++) {
      uint32_t c = device_palette[i];
      table[i] = {static_cast<uint8_t>((c >> 16 & 0xFF) >> 2), static_cast<uint8_t>((c >> 8 & 0xFF) >> 2),
                  static_cast<uint8_t>((c & 0xFF) >> 2)};
    }
    table[ICON_PADDING] = {63, 63, 63};
    made = true;
  }
  return table;
}

// Ascending levels for Snap. DevicePaletteIndex looks for an exact match, so each combination it
// can form from these three lists has to exist in Palette6; a level changed here without the
// palette ends in its program error.
constexpr int kCube[] = {0, 12, 25, 38, 51, 63};
constexpr int kRamp[] = {0, 4, 8, 12, 17, 21, 25, 29, 34, 38, 42, 46, 51, 55, 59, 63};
// The levels of kRamp without 12, 25, 38, 51 and 59. The first four of those are cube levels.
constexpr int kGrey[] = {0, 4, 8, 17, 21, 29, 34, 42, 46, 55, 63};

// The nearest level; the upper one from the middle between two on.
template <size_t N>
int Snap(int v, const int (&levels)[N]) {
  if (v <= levels[0]) return levels[0];
  // Finds the first level not below v and compares v with the middle of the gap under it. In
  // kCube, 18 gives 36 against 12 + 25 = 37 and falls to 12, while 19 gives 38 and rises to 25.
  for (size_t i = 1; i < N; i++)
    if (v <= levels[i]) return 2 * v >= levels[i - 1] + levels[i] ? levels[i] : levels[i - 1];
  return levels[N - 1];
}

// ---------------------------------------------------------------------------
// Fitting: whole-percent factors, nearest pixels, rows bottom first.

// A new size, every pixel the padding colour.
void Resize(int width, int height) {
  icon_import.width = width;
  icon_import.height = height;
  // Stride() follows the width, so the width has to be set before this. The old contents are lost,
  // which is why callers move the pixels out first.
  icon_import.pixels.assign(static_cast<size_t>(icon_import.Stride()) * height, ICON_PADDING);
}

void ShrinkWidth(int w) {
  IconImport& b = icon_import;
  if (w == b.width) return;
  // Besides refusing to enlarge, this keeps a width of 0 from reaching the division by w.
  if (!DEV_ASSERT_AS(b.width > w, "m_bmiHeader.biWidth > width") || w < 1) return;
  // The old pixels and the old stride are taken before Resize, which changes both. Going from 100
  // to 74 columns, step is 10000 / 74 = 135, so target column 1 copies source column 1 and target
  // column 73 copies source column 98.
  std::vector<uint8_t> old = std::move(b.pixels);
  int old_w = b.width, old_stride = b.Stride();
  long step = static_cast<long>(old_w) * 100 / w;
  Resize(w, b.height);
  for (int y = 0; y < b.height; y++)
    for (int j = 0; j < w; j++) {
      long s = std::min<long>(j * step / 100, old_w - 1);
      b.pixels[static_cast<size_t>(y) * b.Stride() + j] = old[static_cast<size_t>(y) * old_stride + s];
    }
}

void ShrinkHeight(int h) {
  IconImport& b = icon_import;
  if (h == b.height) return;
  if (!DEV_ASSERT_AS(b.height > h, "m_bmiHeader.biHeight > height") || h < 1) return;
  std::vector<uint8_t> old = std::move(b.pixels);
  int old_h = b.height, stride = b.Stride();
  // Works as ShrinkWidth does but on whole rows, whose stride stays the same. From 100 to 62 rows,
  // step is 161 and the last row, 61, copies source row 98.
  long step = static_cast<long>(old_h) * 100 / h;
  Resize(b.width, h);
  for (int i = 0; i < h; i++) {
    long s = std::min<long>(i * step / 100, old_h - 1);
    std::memcpy(&b.pixels[static_cast<size_t>(i) * stride], &old[static_cast<size_t>(s) * stride], stride);
  }
}

// Source column j covers the target columns from p = j x (w x 100 / old) / 100
// (plus one after the first) for f + 1 columns, f the whole factor.
void StretchWidth(int w) {
  IconImport& b = icon_import;
  if (w == b.width) return;
  if (!DEV_ASSERT_AS(b.width < w, "m_bmiHeader.biWidth < width")) return;
  std::vector<uint8_t> old = std::move(b.pixels);
  int old_w = b.width, old_stride = b.Stride();
  // From 50 to 74 columns, step is 148 and f is 1. Column 0 fills targets 0 and 1, column 1 fills
  // 2 and 3, and column 2 starts at 3, so it replaces what column 1 put there. The loop must run
  // upwards for later columns to win these overlaps.
  long step = static_cast<long>(w) * 100 / old_w;
  int f = w / old_w;
  Resize(w, b.height);
  for (int j = 0; j < old_w; j++) {
    long p = j * step / 100;
    long start = p + (p > 0);
    // The second bound cuts the last columns at the right edge: in the 50 to 74 case column 49
    // starts at 73 and fills one column instead of two.
    long n = std::min<long>(f + 1, w - start);
    for (int y = 0; y < b.height; y++)
      for (long k = 0; k < n; k++)
        b.pixels[static_cast<size_t>(y) * b.Stride() + start + k] = old[static_cast<size_t>(y) * old_stride + j];
  }
}

void StretchHeight(int h) {
  IconImport& b = icon_import;
  if (h == b.height) return;
  if (!DEV_ASSERT_AS(b.height < h, "m_bmiHeader.biHeight < height")) return;
  std::vector<uint8_t> old = std::move(b.pixels);
  int old_h = b.height, stride = b.Stride();
  long step = static_cast<long>(h) * 100 / old_h;
  int f = h / old_h;
  Resize(b.width, h);
  for (int i = 0; i < old_h; i++) {
    long p = i * step / 100;
    // The added one shifts each row whose p is above 0, so even an exact doubling is uneven: from
    // 31 to 62 rows, row 0 fills 0 to 2, row 1 keeps 3 and 4, and row 30 gets only 61.
    long start = p + (p > 0);
    long n = std::min<long>(f + 1, h - start);
    for (long k = 0; k < n; k++)
      std::memcpy(&b.pixels[static_cast<size_t>(start + k) * stride], &old[static_cast<size_t>(i) * stride], stride);
  }
}

void PadWidth(int w) {
  IconImport& b = icon_import;
  if (w == b.width) return;
  if (!DEV_ASSERT_AS(b.width < w, "m_bmiHeader.biWidth < width")) return;
  std::vector<uint8_t> old = std::move(b.pixels);
  // An odd remainder goes to the right: 71 columns in 74 get one padding column on the left and
  // two on the right. Only old_w bytes of each row are copied, so the filler bytes at the end of
  // the old rows stay out of the picture.
  int old_w = b.width, old_stride = b.Stride(), left = (w - old_w) / 2;
  Resize(w, b.height);
  for (int y = 0; y < b.height; y++)
    std::memcpy(&b.pixels[static_cast<size_t>(y) * b.Stride() + left], &old[static_cast<size_t>(y) * old_stride],
                old_w);
}

void PadHeight(int h) {
  IconImport& b = icon_import;
  if (h == b.height) return;
  if (!DEV_ASSERT_AS(b.height < h, "m_bmiHeader.biHeight < height")) return;
  std::vector<uint8_t> old = std::move(b.pixels);
  // Rows are stored bottom first, so this many padding rows lie below the picture and an odd one
  // goes above it. The width is unchanged, so all old rows move in one copy.
  int old_h = b.height, stride = b.Stride(), before = (h - old_h) / 2;
  Resize(b.width, h);
  std::memcpy(&b.pixels[static_cast<size_t>(before) * stride], old.data(), static_cast<size_t>(old_h) * stride);
}

// ---------------------------------------------------------------------------
// Encoding.

struct Writer {
  uint8_t* out;
  size_t size, n = 0;
  // Stays set once a byte did not fit, so the encoder can write on without checking and ask once
  // at the end.
  bool full = false;
  void Put(int v) {
    if (n < size)
      out[n++] = static_cast<uint8_t>(v);
    else
      full = true;
  }
};

// Pixels as they are: fewer than 3 as (1, index) pairs, else one block.
void Literals(Writer& w, const uint8_t* p, int n) {
  // A block is written as 0, count, pixels. Counts 0, 1 and 2 after a zero are control codes in
  // run-length bitmaps, so one or two pixels have to go out as runs of length 1.
  if (n <= 0) return;
  if (n < 3) {
    for (int i = 0; i < n; i++) {
      w.Put(1);
      w.Put(p[i]);
    }
    return;
  }
  while (n > 0) {
    int m = std::min(n, 255);
    // With 256 pixels left, a block of 255 would leave 1, so 252 are written and 4 remain.
    if (n - m > 0 && n - m < 3) m -= 3;  // leave a block of 3 or more for the rest
    w.Put(0);
    w.Put(m);
    for (int i = 0; i < m; i++) w.Put(p[i]);
    // Blocks of odd length get a filler byte to keep the codes on even offsets; ReadBitmapRle8
    // skips the same byte.
    if (m & 1) w.Put(0);
    p += m;
    n -= m;
  }
}

void EncodeRow(Writer& w, const uint8_t* row, int width) {
  // Alternates between literal pixels and runs. The row 5 5 5 5 7 8 becomes (4, 5), (1, 7), (1, 8)
  // and the closing 0, 0. Two equal pixels do not count as a run and stay among the literals.
  int i = 0;
  while (i < width) {
    // The next place where 3 equal pixels begin.
    int run = -1;
    for (int j = i; j + 2 < width; j++)
      if (row[j] == row[j + 1] && row[j] == row[j + 2]) {
        run = j;
        break;
      }
    if (run < 0) {
      Literals(w, row + i, width - i);
      break;
    }
    Literals(w, row + i, run - i);
    // A run stops at 255 because its count is one byte; the rest of a longer one is looked at
    // afresh in the next round.
    int end = run;
    while (end < width && row[end] == row[run] && end - run < 255) end++;
    w.Put(end - run);
    w.Put(row[run]);
    i = end;
  }
  w.Put(0);
  w.Put(0);
}

// fopen can open a directory for reading on POSIX systems, so ReadBitmapFile asks this first. A
// path that cannot be examined gives false and is left to fopen to reject.
bool IsDirectoryPath(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int IconBox(const std::string& text, const std::string& caption, int buttons) {
  return plat::HostOrScriptedMessageBox(text, caption, buttons, plat::BOX_ICON_NONE);
}

int IconBoxNamingHostFile(const std::string& text, const std::string& caption, int buttons) {
  return plat::HostOrScriptedMessageBox(text, caption, buttons, plat::BOX_ICON_NONE | plat::BOX_TEXT_UTF8);
}

std::string IconFormat(const char* pattern, const std::string& value) {
  // A longer result is cut to 511 characters, as snprintf keeps room for the final zero.
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, value.c_str());
  return buf;
}

// ---------------------------------------------------------------------------
// Reading.

void ReadBitmapRle8(const uint8_t* data, size_t size) {
  IconImport& b = icon_import;
  // The caller must have set the width and sized the pixels already. pos is an index into the
  // whole buffer, not into a row, so a run longer than its row goes on into the next one until an
  // end-of-row code sets pos again.
  const long stride = b.Stride(), total = static_cast<long>(b.pixels.size());
  long row = 0, pos = 0;
  size_t i = 0;
  while (i + 2 <= size) {
    int n = data[i], v = data[i + 1];
    i += 2;
    if (n > 0) {
      // Only the part that still fits is written: with 16 bytes in total and pos at 14, a run of 5
      // writes 2.
      long m = std::clamp<long>(total - pos, 0, n);
      if (m > 0) std::memset(&b.pixels[pos], v, m);
      pos += n;
    } else if (v == 0) {  // the end of a row
      row++;
      // Pixels of a row that ended early are skipped and keep the value the buffer was filled
      // with.
      pos = row * stride;
    } else if (v == 1) {  // the end of the picture
      return;
    } else if (v == 2) {  // a position move, not taken
      ProgramError("\"Position Data in RLE file\" && FALSE", __FILE__, __LINE__);
      // The move's two distance bytes are stepped over so that the following codes are still read
      // in pairs from the right place.
      i += 2;
    } else {
      // Bounds the block by the data left, and the next line by the room left. i still advances by
      // the full count, possibly past size, which ends the loop.
      size_t m = std::min<size_t>(v, size - i);
      long room = std::clamp<long>(total - pos, 0, static_cast<long>(m));
      if (room > 0) std::memcpy(&b.pixels[pos], data + i, room);
      pos += v;
      i += v + (v & 1);
    }
    if (pos > total) pos = total;
  }
}

int ReadBitmapFile(const char* path) {
  IconImport& b = icon_import;
  // The two failures differ for the caller: a file that cannot be opened leaves refused at 0,
  // while one that is opened and rejected sets it. RunIconProperties skips the dialog only for the
  // second. Success here does not set loaded; LoadBitmapForIcon does that after fitting.
  b.loaded = 0;
  b.refused = 0;
  b.pixels.clear();
  b.width = b.height = 0;
  std::string shown = path ? path : "";
  std::vector<uint8_t> file;
  std::FILE* f = path && !IsDirectoryPath(path) ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    IconBoxNamingHostFile(IconFormat("Error opening file %s.", shown), "", plat::BOX_OK);
    return 0;
  }
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    file.insert(file.end(), chunk, chunk + got);
    // The pixels of an 8192 x 8192 bitmap take exactly this limit. The test comes after the insert
    // and asks for more than the limit, so the chunk holding the last 1078 bytes, for headers and
    // a full table, is still read.
    if (file.size() > (64u << 20)) break;  // no bitmap of the allowed sizes is this large
  }
  std::fclose(f);
  auto refuse = [&] {
    IconBoxNamingHostFile(IconFormat("%s is not a 256 color bitmap.", shown), "", plat::BOX_OK);
    b.refused = 1;
    b.pixels.clear();
    b.width = b.height = 0;
    return 0;
  };
  if (file.size() < static_cast<size_t>(kFileHeader + kInfoHeader)) return refuse();
  const uint8_t* h = file.data();
  b.file_type = Le16(h);
  b.data_offset = Le32(h + 10);
  b.info_size = Le32(h + 14);
  // Read as signed because a negative height marks a bitmap stored top row first. The range check
  // below refuses it, as all later code takes the bottom row to be first.
  int32_t width = static_cast<int32_t>(Le32(h + 18)), height = static_cast<int32_t>(Le32(h + 22));
  b.bit_count = Le16(h + 28);
  b.compression = Le32(h + 30);
  uint32_t used = Le32(h + 46);
  if (b.file_type != kBitmapType || b.info_size != kInfoHeader || b.bit_count != 8) return refuse();
  // Only sizes, colours, compressions and offsets that fit the file are taken.
  if (width < 1 || width > BITMAP_SIDE_MAX || height < 1 || height > BITMAP_SIDE_MAX) return refuse();
  if (used > BITMAP_COLOURS || b.compression > 1) return refuse();
  // A count of 0 means the full table in this format, which puts table_end at 54 + 4 x 256 = 1078.
  b.colours_used = used ? static_cast<int>(used) : BITMAP_COLOURS;
  size_t table = kFileHeader + kInfoHeader, table_end = table + 4 * static_cast<size_t>(b.colours_used);
  size_t offset = b.data_offset ? b.data_offset : table_end;
  // An offset inside the headers or the table is refused. Keeping it at or below the file size
  // also means the later subtraction from the file size cannot wrap around.
  if (table_end > file.size() || offset < table_end || offset > file.size()) return refuse();
  // Entries past the file's table stay black instead of keeping colours of the bitmap read before.
  std::memset(b.colours, 0, sizeof b.colours);
  std::memcpy(b.colours, &file[table], 4 * static_cast<size_t>(b.colours_used));
  b.width = width;
  b.height = height;
  size_t bytes = static_cast<size_t>(b.Stride()) * height;
  if (b.compression == 0) {
    if (bytes > file.size() - offset) return refuse();
    b.pixels.assign(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + bytes));
  } else {
    // Zero fill first, so pixels the codes skip take colour 0.
    b.pixels.assign(bytes, 0);
    ReadBitmapRle8(&file[offset], file.size() - offset);
    // The pixels are plain rows from here on.
    b.compression = 0;
  }
  // Pixels naming colours past the table take its first.
  for (uint8_t& p : b.pixels)
    if (p >= b.colours_used) p = 0;
  for (auto& c : b.colours)
    for (int k = 0; k < 3; k++) c[k] >>= 2;
  return 1;
}

// ---------------------------------------------------------------------------
// Colours.

void CreateDevicePalette() {
  IconImport& b = icon_import;
  // The flag lasts for one import; ImportBitmapIcons clears it at the end. Components are
  // multiplied by 4, so white comes out as 252 in the preview, not 255.
  if (b.palette_made) return;
  const Colour6* p = Palette6();
  for (int i = 0; i < BITMAP_COLOURS; i++)
    b.palette[i] = static_cast<uint32_t>(p[i].r * 4) << 16 | static_cast<uint32_t>(p[i].g * 4) << 8 | p[i].b * 4;
  b.palette_made = 1;
}

void DevicePaletteColour(int index, int& red, int& green, int& blue) {
  // The mask keeps the access inside the table: 256 reads entry 0.
  const Colour6& c = Palette6()[index & 0xFF];
  red = c.r;
  green = c.g;
  blue = c.b;
}

int DevicePaletteIndex(int red, int green, int blue) {
  // The colour is snapped in place and then looked up. lo, mid and hi below refer into c, so each
  // snapped value lands back in its own component. For (10, 40, 20) red is lo, blue mid and green
  // hi; they snap to 12, 25 and 38, and (12, 38, 25) is searched.
  int c[3] = {red, green, blue};
  // Smallest, middle and largest, remembering which component each is.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return c[a] < c[b] || (c[a] == c[b] && a < b); });
  int& lo = c[order[0]];
  int& mid = c[order[1]];
  int& hi = c[order[2]];
  // Done before the differences are taken, so it can decide the case: (1, 2, 3) becomes 0, 2, 3,
  // no longer counts as nearly grey and ends as pure blue 4.
  if (lo < 2) lo = 0;
  if (mid - lo > 1 || hi - mid > 1) {
    if (lo != 0) {
      lo = Snap(lo, kCube);
      mid = Snap(mid, kCube);
      hi = Snap(hi, kCube);
    } else if (mid > 5) {
      // Two components matter here, and lo is already 0, a cube level.
      mid = Snap(mid, kCube);
      hi = Snap(hi, kCube);
    } else {
      // With one dominant component the finer ramp is used and the other two become 0: (20, 3, 0)
      // gives (21, 0, 0), where the cube would give red 25.
      mid = 0;
      hi = hi > 1 ? Snap(hi, kRamp) : 0;
    }
  } else if (lo != 0) {
    // Neighbouring components differ by at most 1, so the middle one stands for all: (30, 31, 32)
    // gives grey 29, since 62 is below 29 + 34.
    int g = Snap(mid, kGrey);
    lo = mid = hi = g;
  } else {
    mid = 0;
    // Nearly black: (0, 1, 2) becomes the darkest blue of the ramp, (0, 1, 1) becomes black.
    hi = hi >= 2 ? 4 : 0;
  }
  const Colour6* p = Palette6();
  for (int j = 0; j < BITMAP_COLOURS; j++)
    if (p[j].r == c[0] && p[j].g == c[1] && p[j].b == c[2]) return j;
  ProgramError("j < 256", __FILE__, __LINE__);
  return -1;
}

void RemapToDevicePalette() {
  IconImport& b = icon_import;
  uint8_t map[BITMAP_COLOURS] = {};
  for (int i = 0; i < BITMAP_COLOURS; i++) {
    // The table stores blue first, hence the reversed arguments. The whole map must be made before
    // the loop further down overwrites these colours.
    int j = DevicePaletteIndex(b.colours[i][2], b.colours[i][1], b.colours[i][0]);
    map[i] = static_cast<uint8_t>(j < 0 ? 0 : j);
  }
  for (uint8_t& p : b.pixels) p = map[p];
  const Colour6* p = Palette6();
  for (int i = 0; i < BITMAP_COLOURS; i++) {
    b.colours[i][0] = p[i].b;
    b.colours[i][1] = p[i].g;
    b.colours[i][2] = p[i].r;
    b.colours[i][3] = 0;
  }
  b.colours_used = BITMAP_COLOURS;
}

void FitIcon(int keepAspect) {
  IconImport& b = icon_import;
  if (b.width < 1 || b.height < 1) return;
  const int W = PICTURE_W, H = PICTURE_H;
  // Each side is brought to its target on its own; a side that already fits is left alone.
  if (!keepAspect) {
    if (b.height > H) ShrinkHeight(H);
    if (b.height < H) StretchHeight(H);
    if (b.width > W) ShrinkWidth(W);
    if (b.width < W) StretchWidth(W);
    return;
  }
  if (b.width == W && b.height == H) return;
  // The smaller factor governs, so the other side cannot outgrow the picture. For 200 x 100 these
  // are 37 and 62: the width becomes 74, the height 37 x 100 / 100 = 37, and PadHeight adds 12
  // rows below and 13 above.
  int sx = W * 100 / b.width, sy = H * 100 / b.height;
  // The other side scaled by a whole percent; below one percent (sides over
  // 7400) the exact ratio is taken, and a side keeps at least one pixel.
  auto side = [](int percent, long other, long target, long from, int most) {
    // For 8000 x 50 the factor is 7400 / 8000 = 0, so the height is 50 x 74 / 8000, again 0, and
    // the clamp makes it one row.
    long v = percent > 0 ? percent * other / 100 : other * target / from;
    return static_cast<int>(std::clamp<long>(v, 1, most));
  };
  // Kept because the first resize overwrites the size that the second one is computed from.
  const long w0 = b.width, h0 = b.height;
  bool larger = b.width > W || b.height > H;
  if (sx >= sy) {
    larger ? ShrinkHeight(H) : StretchHeight(H);
    int w = side(sy, w0, H, h0, W);
    larger ? ShrinkWidth(w) : StretchWidth(w);
    PadWidth(W);
  } else {
    larger ? ShrinkWidth(W) : StretchWidth(W);
    int h = side(sx, h0, W, w0, H);
    larger ? ShrinkHeight(h) : StretchHeight(h);
    PadHeight(H);
  }
}

int LoadBitmapForIcon(const char* path, int keepAspect) {
  // The file is read again on each call, since fitting replaces the original pixels. That is how a
  // change of the aspect setting in the dialog starts from the full bitmap.
  icon_import.pixels.clear();
  icon_import.loaded = 0;
  if (!ReadBitmapFile(path)) return 0;
  CreateDevicePalette();
  RemapToDevicePalette();
  FitIcon(keepAspect);
  icon_import.loaded = icon_import.width == PICTURE_W && icon_import.height == PICTURE_H;
  return icon_import.loaded;
}

// ---------------------------------------------------------------------------
// Picture files.

int EncodeIconPixels(const uint8_t* pixels, int width, int height, int stride, uint8_t* out, size_t size) {
  if (!pixels || !out || size < PICTURE_HEADER || width < 1 || height < 1) return 0;
  Writer w{out, size};
  // The body is written first, behind space left for the header, because the header records the
  // body's length. Put checks only the end of the buffer, so the size test above is what protects
  // this space.
  w.n = PICTURE_HEADER;
  for (int y = 0; y < height; y++) EncodeRow(w, pixels + static_cast<size_t>(y) * stride, width);
  // Ends the picture, after the 0, 0 that closed its last row.
  w.Put(0);
  w.Put(1);
  if (w.full) return 0;
  out[0] = 'D';
  out[1] = 'Z';
  Put32(out + 2, PICTURE_HEADER);
  Put32(out + 6, width);
  Put32(out + 10, height);
  Put32(out + 14, static_cast<uint32_t>(w.n - PICTURE_HEADER));
  return static_cast<int>(w.n);
}

int EncodeIconFile(uint8_t* out, size_t size) {
  const IconImport& b = icon_import;
  if (!DEV_ASSERT(b.width == PICTURE_W && b.height == PICTURE_H)) return 0;
  return EncodeIconPixels(b.pixels.data(), b.width, b.height, b.Stride(), out, size);
}

bool IsIconFileName(const std::string& name) {
  // Characters are compared as unsigned, so bytes above 127 are not mistaken for control
  // characters; whether they are accepted is left to IsSafeName.
  if (name.empty() || name.size() > ICONNAMELEN || name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127 || c == '\\' || c == '/' || c == ':') return false;
  return plat::IsSafeName(name);
}

int SaveImportedIcon(const char* name, const uint8_t* data, int size) {
  std::string n = name ? name : "";
  // An empty path stands for a refused name and leads to the first failure below.
  const char* file = IsIconFileName(n) ? IconPictureFile(n.c_str(), 0) : "";
  auto fail = [&](const std::string& what) {
    IconBox("The icon " + n + " could not be saved: " + what + ".", "Icon Properties", plat::BOX_OK);
    return 0;
  };
  if (!file[0] || !data || size <= 0) return fail("the name cannot be a file name");
  std::string picture = file;
  // The picture is written first and listed after; when the list cannot take
  // the name the new picture goes again.
  const char* list_path = "ICONS\\CATS\\IMPORTS";
  std::vector<uint8_t> list;
  plat::ReadWholeFile(list_path, list);
  bool listed = false;
  {
    std::string text(list.begin(), list.end());
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Lines may end in CR LF or LF alone, and the last may have no ending. The comparison is
      // exact, so names differing in case count as different.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == n) listed = true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (!plat::WriteFileAtomic(picture, data, static_cast<size_t>(size))) return fail(std::strerror(errno));
  if (!listed) {
    // Closes an unfinished last line first, or the new name would be joined to the one before it.
    if (!list.empty() && list.back() != '\n') list.insert(list.end(), {'\r', '\n'});
    list.insert(list.end(), n.begin(), n.end());
    list.insert(list.end(), {'\r', '\n'});
    if (!plat::WriteFileAtomic(list_path, list.data(), list.size())) {
      // Taken before the deletion, which could change errno and so the reason shown.
      int e = errno;
      plat::DeleteDeviceFile(picture);
      return fail(std::strerror(e));
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Names.

std::string IconNameFromTyped(const std::string& typed) {
  // The cut comes first, so a dot beyond the eleventh character is not seen. "star.bmp" gives
  // "star", and ".bmp" gives an empty name, which IconNameProblem then reports.
  std::string s = typed.substr(0, 11);
  size_t dot = s.rfind('.');
  size_t slash = s.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s = s.substr(0, dot);
  return s;
}

namespace {
// Used both for the test and for the text of the refusal, so the two agree.
const char kNameSigns[] = "$\x91^&-_{}~!#()";
bool Letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::string IconNameProblem(const std::string& name) {
  if (name.empty()) return "You must enter an icon name!";
  if (!Letter(static_cast<unsigned char>(name[0]))) return "Icon names must begin with an alphabetic character.";
  for (size_t i = 1; i < name.size() && i < ICONNAMELEN; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The test of c itself is needed because strchr also finds the final zero of the list.
    if (Letter(c) || (c >= '0' && c <= '9') || (c && std::strchr(kNameSigns, c))) continue;
    // RunIconProperties searches the result for "is not a valid character" to choose the box's
    // caption, so a change of this wording must be made there too.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%c is not a valid character.\nValid characters are %s, digits, and letters of the alphabet.", c,
                  kNameSigns);
    return buf;
  }
  // Comes after the loop, so a wrong character among the first eight is reported before the
  // length.
  if (name.size() > ICONNAMELEN) return "Icon names have at most 8 characters.";
  return "";
}
