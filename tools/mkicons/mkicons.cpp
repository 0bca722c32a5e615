// mkicons: builds the shipped icon set (data/ICONS) from icons.txt and the
// pixel grids beside it.
//
//   mkicons SOURCE_DIR OUT_DIR [FONT]
//
// Each icon's code point is rendered from the colour emoji font (its 136 x 128
// strike), area-averaged to the key picture (74 x 62) and the small picture
// (53 x 44) with the aspect kept, pixels under half covered made see-through
// (255), the rest snapped onto the device palette as imports are, and encoded
// as picture files. Category files, their shown names and variant lists are
// written with CR LF line ends; CREDITS.txt is copied beside them. No icon is
// written whose description the icon picker's key would cut, and no category
// whose name its key would: each is measured as the picker shows it (in
// capitals) with the device's own key drawing.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/labelfont.h"
#include "vocab/icons.h"
#include "vocab/keyedit.h"
#include "vocab/keyfaces.h"

namespace fs = std::filesystem;

namespace {

const char kDefaultFont[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr int kSeeThrough = 255;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "mkicons: %s\n", what.c_str());
  std::exit(1);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) Fail("cannot write " + path.string());
}

// A picture: top row first, one palette index a pixel.
struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;
};

std::string Encode(const Picture& p) {
  std::vector<uint8_t> rows(static_cast<size_t>(PictureStride(p.width)) * p.height, 0);
  for (int y = 0; y < p.height; y++)  // bottom row first
    std::memcpy(&rows[static_cast<size_t>(p.height - 1 - y) * PictureStride(p.width)],
                &p.pixels[static_cast<size_t>(y) * p.width], p.width);
  std::vector<uint8_t> out(PICTURE_DATA_MAX + PICTURE_HEADER);
  int n = EncodeIconPixels(rows.data(), p.width, p.height, PictureStride(p.width), out.data(), out.size());
  if (n <= 0) Fail("a picture does not fit its file");
  return std::string(out.begin(), out.begin() + n);
}

// The picture file path of a name under the output folder.
fs::path PicturePath(const fs::path& out, const std::string& name, int small) {
  std::string device = IconPictureFile(name.c_str(), small);
  if (device.rfind("ICONS\\", 0) != 0) Fail("no picture path for " + name);
  std::replace(device.begin(), device.end(), '\\', '/');
  return out / device.substr(6);
}

// ---------------------------------------------------------------------------
// Rendering.

struct Glyph {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // premultiplied, as the font stores it
};

class EmojiFont {
 public:
  explicit EmojiFont(const std::string& path) {
    if (FT_Init_FreeType(&lib_)) Fail("FreeType does not start");
    if (FT_New_Face(lib_, path.c_str(), 0, &face_)) Fail("cannot open the font " + path);
    int strike = -1;
    for (int i = 0; i < face_->num_fixed_sizes; i++)
      if (face_->available_sizes[i].width == 136 && face_->available_sizes[i].height == 128) strike = i;
    if (strike < 0) Fail("the font has no 136 x 128 strike");
    if (FT_Select_Size(face_, strike)) Fail("cannot select the strike");
  }
  ~EmojiFont() {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  Glyph Render(uint32_t cp) {
    if (!FT_Get_Char_Index(face_, cp)) Fail("the font has no glyph for U+" + Hex(cp));
    if (FT_Load_Char(face_, cp, FT_LOAD_COLOR)) Fail("cannot load U+" + Hex(cp));
    const FT_Bitmap& b = face_->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_BGRA) Fail("U+" + Hex(cp) + " is not a colour glyph");
    Glyph g;
    g.width = static_cast<int>(b.width);
    g.height = static_cast<int>(b.rows);
    for (int y = 0; y < g.height; y++) {
      const uint8_t* row = b.buffer + static_cast<long>(y) * b.pitch;
      g.bgra.insert(g.bgra.end(), row, row + 4 * g.width);
    }
    return g;
  }
  static std::string Hex(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", cp);
    return buf;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// Area-averages the glyph into width x height, centred with the aspect kept.
Picture Fit(const Glyph& g, int width, int height) {
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, kSeeThrough)};
  double s = std::min(static_cast<double>(width) / g.width, static_cast<double>(height) / g.height);
  int w = std::max(1, static_cast<int>(std::lround(g.width * s)));
  int h = std::max(1, static_cast<int>(std::lround(g.height * s)));
  int x0 = (width - w) / 2, y0 = (height - h) / 2;
  double fx = static_cast<double>(g.width) / w, fy = static_cast<double>(g.height) / h;
  for (int ty = 0; ty < h; ty++)
    for (int tx = 0; tx < w; tx++) {
      double sx0 = tx * fx, sx1 = (tx + 1) * fx, sy0 = ty * fy, sy1 = (ty + 1) * fy;
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (int sy = static_cast<int>(sy0); sy < std::min<double>(sy1, g.height); sy++)
        for (int sx = static_cast<int>(sx0); sx < std::min<double>(sx1, g.width); sx++) {
          double wx = std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0);
          double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
          double a = wx * wy;
          if (a <= 0) continue;
          const uint8_t* px = &g.bgra[(static_cast<size_t>(sy) * g.width + sx) * 4];
          for (int k = 0; k < 4; k++) sum[k] += px[k] * a;
          area += a;
        }
      if (area <= 0) continue;
      double alpha = sum[3] / area;
      if (alpha < 128) continue;  // under half covered: see-through
      // Premultiplied: the colour is the sum over the coverage.
      auto c = [&](int k) { return std::clamp(static_cast<int>(std::lround(sum[k] / sum[3] * 255)), 0, 255); };
      int index = DevicePaletteIndex(c(2) >> 2, c(1) >> 2, c(0) >> 2);
      if (index < 0) Fail("a colour has no palette entry");
      p.pixels[static_cast<size_t>(y0 + ty) * width + x0 + tx] = static_cast<uint8_t>(index);
    }
  return p;
}

// ---------------------------------------------------------------------------
// Pixel grids: "legend CHAR INDEX" lines, then "picture DZC|P84 W H" and rows.

std::map<std::string, Picture> ReadGrids(const fs::path& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path.string());
  std::map<char, int> legend;
  std::map<std::string, Picture> out;
  Picture* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "legend") {
      std::string ch;
      int index = -1;
      words >> ch >> index;
      if (ch.size() != 1 || index < 0 || index > 255) Fail("bad legend: " + line);
      legend[ch[0]] = index;
    } else if (word == "picture") {
      std::string kind;
      int w = 0, h = 0;
      words >> kind >> w >> h;
      current = &out[kind];
      *current = Picture{w, h, {}};
    } else {
      if (!current || static_cast<int>(line.size()) != current->width) Fail("bad grid row: " + line);
      for (char c : line) {
        if (!legend.count(c)) Fail(std::string("no legend for ") + c);
        current->pixels.push_back(static_cast<uint8_t>(legend[c]));
      }
    }
  }
  for (auto& [kind, p] : out)
    if (static_cast<int>(p.pixels.size()) != p.width * p.height) Fail("grid " + kind + " is not whole");
  return out;
}

enum { PICKER_KEY_TYPE = 1 };  // the picker's keys are those of the 45-location overlay

// The picker's key for the icon shows its description whole.
bool DescriptionFits(const std::string& name, const std::string& description) {
  KeyFaceSTRUCT face;
  FillKeyFace(face, 1, 0, PICKER_KEY_TYPE, name.c_str(), Upper(description).c_str(), nullptr, 0);
  return KeyFaceTextFits(&face) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Fail("usage: mkicons SOURCE_DIR OUT_DIR [FONT]");
  fs::path src = argv[1], out = argv[2];
  EmojiFont font(argc > 3 ? argv[3] : kDefaultFont);
  status.set_label_bottom(1);  // the picker's keys show the description under the picture
  std::ifstream in(src / "icons.txt");
  if (!in) Fail("cannot read icons.txt");
  fs::path cats = out / "CATS";
  std::map<std::string, std::string> category_file;  // NAME -> path under CATS
  std::map<std::string, std::string> folder_of;      // folder NAME -> NAME.NNN
  std::map<std::string, std::string> lists;          // path under CATS -> its lines
  std::map<std::string, std::string> descriptions;   // icon name -> description
  std::string cut;  // the texts the picker's keys would cut, each with its line
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    line_no++;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    auto rest = [&] {
      std::string r;
      std::getline(words, r);
      size_t start = r.find_first_not_of(' ');
      return start == std::string::npos ? std::string() : r.substr(start);
    };
    auto where = [&] { return "icons.txt:" + std::to_string(line_no) + ": "; };
    if (kind == "category" || kind == "folder") {
      std::string nnn, name;
      words >> nnn >> name;
      std::string shown = rest();
      if (!bButtonTextWhole(PICKER_KEY_TYPE, Upper(shown).c_str()))
        cut += "\n" + where() + "\"" + shown + "\" does not fit on the icon picker's key";
      std::string file = name + "." + nnn;
      WriteFile(cats / (name + ".NAM"), shown + "\r\n");
      if (kind == "folder") {
        fs::create_directories(cats / file);
        folder_of[name] = file;
      } else {
        category_file[name] = file;
        lists[file];
      }
    } else if (kind == "sub") {
      std::string folder, nnn, name;
      words >> folder >> nnn >> name;
      if (!folder_of.count(folder)) Fail(where() + "no folder " + folder);
      std::string shown = rest();
      if (!bButtonTextWhole(PICKER_KEY_TYPE, Upper(shown).c_str()))
        cut += "\n" + where() + "\"" + shown + "\" does not fit on the icon picker's key";
      WriteFile(cats / folder_of[folder] / (name + ".NAM"), shown + "\r\n");
      category_file[name] = folder_of[folder] + "/" + name + "." + nnn;
      lists[category_file[name]];
    } else if (kind == "icon") {
      std::string category, name, code;
      words >> category >> name >> code;
      std::string description = rest();
      if (!category_file.count(category)) Fail(where() + "no category " + category);
      if (name.size() > ICONNAMELEN || !IsIconFileName(name)) Fail(where() + "bad name " + name);
      std::string upper = Upper(name);
      if (descriptions.count(upper)) Fail(where() + "two icons named " + name);
      if (!DescriptionFits(upper, description))
        cut += "\n" + where() + "\"" + description + "\" does not fit on the icon picker's key";
      uint32_t cp = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
      Glyph g = font.Render(cp);
      WriteFile(PicturePath(out, upper, 0), Encode(Fit(g, PICTURE_W, PICTURE_H)));
      WriteFile(PicturePath(out, upper, 1), Encode(Fit(g, SMALL_PICTURE_W, SMALL_PICTURE_H)));
      descriptions[upper] = description;
      lists[category_file[category]] += upper + " " + description + "\r\n";
    } else if (kind == "variants") {
      std::string picture, n, text;
      words >> picture;
      while (words >> n) {
        std::string upper = Upper(n);
        if (!descriptions.count(upper)) Fail(where() + "no icon " + n);
        text += upper + " " + descriptions[upper] + "\r\n";
      }
      WriteFile(cats / (Upper(picture) + ".MPH"), text);
    } else if (kind == "drawn") {
      std::string name, file;
      words >> name >> file;
      std::map<std::string, Picture> grids = ReadGrids(src / file);
      if (!grids.count("DZC") || !grids.count("P84")) Fail(where() + file + " needs both pictures");
      const Picture& large = grids["DZC"];
      const Picture& small = grids["P84"];
      if (large.width != PICTURE_W || large.height != PICTURE_H || small.width != SMALL_PICTURE_W ||
          small.height != SMALL_PICTURE_H)
        Fail(where() + file + ": sizes");
      WriteFile(PicturePath(out, Upper(name), 0), Encode(large));
      WriteFile(PicturePath(out, Upper(name), 1), Encode(small));
    } else {
      Fail(where() + "unknown line: " + line);
    }
  }
  if (!cut.empty()) Fail("texts the icon picker would cut:" + cut);
  for (const auto& [file, text] : lists) WriteFile(cats / file, text);
  std::ifstream credits(src / "CREDITS.txt", std::ios::binary);
  if (!credits) Fail("cannot read CREDITS.txt");
  std::ostringstream text;
  text << credits.rdbuf();
  WriteFile(out / "CREDITS.txt", text.str());
  return 0;
}
