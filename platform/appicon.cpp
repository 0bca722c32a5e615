#include "platform/appicon.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace plat {

namespace {

// The drawing on a 256 x 256 canvas, back to front.
struct Shape {
  enum Kind { ROUND_RECT, TRIANGLE } kind;
  float a[6];      // ROUND_RECT: x0 y0 x1 y1 radius; TRIANGLE: three corners
  uint32_t color;  // 0xRRGGBB, opaque
};

constexpr int kCanvas = 256;
constexpr Shape kShapes[] = {
    {Shape::ROUND_RECT, {16, 16, 240, 240, 44}, 0x1F6F8B},   // the tile
    {Shape::ROUND_RECT, {36, 44, 220, 176, 30}, 0xFFFFFF},   // the bubble
    {Shape::TRIANGLE, {70, 168, 118, 168, 58, 218}, 0xFFFFFF},  // its tail
    {Shape::ROUND_RECT, {54, 88, 98, 132, 9}, 0xF2A541},     // three symbol keys
    {Shape::ROUND_RECT, {106, 88, 150, 132, 9}, 0x6ABF69},
    {Shape::ROUND_RECT, {158, 88, 202, 132, 9}, 0xE15B64},
};

bool Inside(const Shape& s, float x, float y) {
  if (s.kind == Shape::ROUND_RECT) {
    float x0 = s.a[0], y0 = s.a[1], x1 = s.a[2], y1 = s.a[3], r = s.a[4];
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Outside the inner rectangle, the point must lie within a corner's circle.
    float cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
    float cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  }
  auto side = [&](int i, int j) {
    return (s.a[2 * j] - s.a[2 * i]) * (y - s.a[2 * i + 1]) - (s.a[2 * j + 1] - s.a[2 * i + 1]) * (x - s.a[2 * i]);
  };
  float d0 = side(0, 1), d1 = side(1, 2), d2 = side(2, 0);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

// Where a block of sample points lies against a shape.
enum Cover { OUT, IN, PARTLY };

// The block [x0,x1] x [y0,y1] of sample points against s: OUT or IN only when
// every point in it tests so with Inside, with a margin far beyond the
// rounding of Inside's arithmetic; PARTLY when it is not sure.
Cover Covers(const Shape& s, float x0, float y0, float x1, float y1) {
  constexpr float kMargin = 0.05f;  // canvas units
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  if (s.kind == Shape::ROUND_RECT) {
    // Outside the bounds Inside refuses every point by its first test.
    if (x1 < s.a[0] || x0 > s.a[2] || y1 < s.a[1] || y0 > s.a[3]) return OUT;
    // Inside the shape drawn in by the margin: the shape is convex, so the
    // block is when its corners are.
    const float r = s.a[4], in = r - kMargin;
    for (const auto& c : corners) {
      float x = c[0], y = c[1];
      if (x < s.a[0] + kMargin || x > s.a[2] - kMargin || y < s.a[1] + kMargin || y > s.a[3] - kMargin) return PARTLY;
      float cx = x < s.a[0] + r ? s.a[0] + r : x > s.a[2] - r ? s.a[2] - r : x;
      float cy = y < s.a[1] + r ? s.a[1] + r : y > s.a[3] - r ? s.a[3] - r : y;
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > in * in) return PARTLY;
    }
    return IN;
  }
  // A triangle: outside its bounds by the margin, or within every side by it
  // (the sides' tests are linear, so the block is when its corners are).
  float lo_x = std::min({s.a[0], s.a[2], s.a[4]}), hi_x = std::max({s.a[0], s.a[2], s.a[4]});
  float lo_y = std::min({s.a[1], s.a[3], s.a[5]}), hi_y = std::max({s.a[1], s.a[3], s.a[5]});
  if (x1 < lo_x - kMargin || x0 > hi_x + kMargin || y1 < lo_y - kMargin || y0 > hi_y + kMargin) return OUT;
  int sign = 0;
  for (int i = 0; i < 3; i++) {
    int j = (i + 1) % 3;
    float len = std::hypot(s.a[2 * j] - s.a[2 * i], s.a[2 * j + 1] - s.a[2 * i + 1]);
    for (const auto& c : corners) {
      float d = (s.a[2 * j] - s.a[2 * i]) * (c[1] - s.a[2 * i + 1]) - (s.a[2 * j + 1] - s.a[2 * i + 1]) * (c[0] - s.a[2 * i]);
      int here = d >= kMargin * len ? 1 : d <= -kMargin * len ? -1 : 0;
      if (here == 0 || (sign != 0 && here != sign)) return PARTLY;
      sign = here;
    }
  }
  return IN;
}

std::string Hex(uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
  return b;
}

std::string Num(float v) {
  char b[32];
  // As "%g" under the C locale.
  auto r = std::to_chars(b, b + sizeof b, static_cast<double>(v), std::chars_format::general, 6);
  return std::string(b, r.ptr);
}

}  // namespace

std::string AppIconSvg() {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kCanvas) + "\" height=\"" + std::to_string(kCanvas) + "\" viewBox=\"0 0 " +
                    std::to_string(kCanvas) + " " + std::to_string(kCanvas) + "\">\n";
  for (const Shape& s : kShapes) {
    if (s.kind == Shape::ROUND_RECT) {
      svg += "  <rect x=\"" + Num(s.a[0]) + "\" y=\"" + Num(s.a[1]) + "\" width=\"" + Num(s.a[2] - s.a[0]) +
             "\" height=\"" + Num(s.a[3] - s.a[1]) + "\" rx=\"" + Num(s.a[4]) + "\" fill=\"" + Hex(s.color) + "\"/>\n";
    } else {
      svg += "  <polygon points=\"" + Num(s.a[0]) + "," + Num(s.a[1]) + " " + Num(s.a[2]) + "," + Num(s.a[3]) + " " +
             Num(s.a[4]) + "," + Num(s.a[5]) + "\" fill=\"" + Hex(s.color) + "\"/>\n";
    }
  }
  return svg + "</svg>\n";
}

std::vector<uint8_t> AppIconPixels(int size) {
  constexpr int kSub = 8;  // samples a pixel, each way
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4, 0);
  if (size <= 0) return out;
  const float step = static_cast<float>(kCanvas) / size;
  auto at = [&](int p, int sub) { return (p + (sub + 0.5f) / kSub) * step; };
  for (int py = 0; py < size; py++) {
    for (int px = 0; px < size; px++) {
      // Most pixels lie wholly under one shape, or under none: every sample
      // then finds the same top shape, and the pixel is its colour. Else the
      // samples test only the shapes that lie partly over the pixel.
      Cover cover[std::size(kShapes)] = {};
      int top = -1;
      bool whole = true;
      for (int i = static_cast<int>(std::size(kShapes)) - 1; i >= 0; i--) {
        cover[i] = Covers(kShapes[i], at(px, 0), at(py, 0), at(px, kSub - 1), at(py, kSub - 1));
        if (cover[i] == OUT) continue;
        if (cover[i] == IN && whole) {
          top = i;
          break;
        }
        whole = false;
        if (cover[i] == IN) break;  // nothing under it shows
      }
      unsigned r = 0, g = 0, b = 0, covered = 0;
      auto add = [&](int i, unsigned samples) {
        const uint32_t color = kShapes[i].color;
        covered += samples;
        r += samples * ((color >> 16) & 0xFF);
        g += samples * ((color >> 8) & 0xFF);
        b += samples * (color & 0xFF);
      };
      if (whole) {
        if (top >= 0) add(top, kSub * kSub);
      } else {
        for (int sy = 0; sy < kSub; sy++) {
          for (int sx = 0; sx < kSub; sx++) {
            float x = at(px, sx), y = at(py, sy);
            int sample_top = -1;
            for (int i = static_cast<int>(std::size(kShapes)) - 1; i >= 0 && sample_top < 0; i--)
              if (cover[i] == IN || (cover[i] == PARTLY && Inside(kShapes[i], x, y))) sample_top = i;
            if (sample_top >= 0) add(sample_top, 1);
          }
        }
      }
      uint8_t* p = &out[(static_cast<size_t>(py) * size + px) * 4];
      if (!covered) continue;
      p[0] = static_cast<uint8_t>((r + covered / 2) / covered);
      p[1] = static_cast<uint8_t>((g + covered / 2) / covered);
      p[2] = static_cast<uint8_t>((b + covered / 2) / covered);
      p[3] = static_cast<uint8_t>((covered * 255 + kSub * kSub / 2) / (kSub * kSub));
    }
  }
  return out;
}

}  // namespace plat
