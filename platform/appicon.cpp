#include "platform/appicon.h"

#include <cstdio>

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

std::string Hex(uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
  return b;
}

std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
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
  for (int py = 0; py < size; py++) {
    for (int px = 0; px < size; px++) {
      unsigned r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSub; sy++) {
        for (int sx = 0; sx < kSub; sx++) {
          float x = (px + (sx + 0.5f) / kSub) * step, y = (py + (sy + 0.5f) / kSub) * step;
          const Shape* top = nullptr;
          for (const Shape& s : kShapes)
            if (Inside(s, x, y)) top = &s;
          if (!top) continue;
          covered++;
          r += (top->color >> 16) & 0xFF;
          g += (top->color >> 8) & 0xFF;
          b += top->color & 0xFF;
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
