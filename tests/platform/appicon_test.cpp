// The program's icon in pixels: the drawing that skips the samples of pixels
// wholly under one shape gives the same bytes as sampling every point of
// every pixel did, at the sizes the desktop and the window use and at odd ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/appicon.h"

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

TEST(AppIcon, PixelsAreTheFullySampledDrawingAtEverySize) {
  // FNV-1a of the RGBA bytes, from the drawing that sampled every point.
  const struct {
    int size;
    uint64_t hash;
  } cases[] = {
      {1, 0x3d0fefb4bc096543ull},   {7, 0xdc9ffc7cf7f2c0feull},   {16, 0x48d96c99e7095899ull},
      {22, 0x4a4a888ca6029465ull},  {24, 0xcb9d9de3975af7a4ull},  {32, 0xcf381bf437fb97faull},
      {48, 0xbe05da1b2453a12bull},  {64, 0x1785042ed2c10a33ull},  {100, 0x675b192bf3331be1ull},
      {128, 0xe053bb19f8955da7ull}, {256, 0x471e53ec0dcc8c15ull}, {333, 0xe37ae55665f44c68ull},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> px = plat::AppIconPixels(c.size);
    ASSERT_EQ(px.size(), static_cast<size_t>(c.size) * c.size * 4) << c.size;
    EXPECT_EQ(Fnv1a(px), c.hash) << c.size;
  }
  // What the bytes show at 256: a clear corner, the tile's rounded corner partly covered,
  // the white bubble, and each symbol key's colour in its middle.
  std::vector<uint8_t> px = plat::AppIconPixels(256);
  auto rgba = [&](int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * 256 + x) * 4];
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  EXPECT_EQ(rgba(2, 2), 0u);
  const uint32_t edge = rgba(28, 28) & 0xFF;  // the tile's corner circle crosses it
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);
  EXPECT_EQ(rgba(128, 20), 0x1F6F8BFFu);
  EXPECT_EQ(rgba(128, 60), 0xFFFFFFFFu);
  EXPECT_EQ(rgba(76, 110), 0xF2A541FFu);
  EXPECT_EQ(rgba(128, 110), 0x6ABF69FFu);
  EXPECT_EQ(rgba(180, 110), 0xE15B64FFu);
}

}  // namespace
