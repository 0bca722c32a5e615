// The whole program, headless: a screenshot of the device screen after start.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"

namespace {

using testenv::Le16;
using testenv::Le32;

TEST(ScreenShot, ShotWritesTheDeviceScreenWithItsPalette) {
  testenv::TempDataRoot root;
  std::string file = root.Host("shot.bmp");
  auto r = testenv::RunTessary(root.path(), "shot " + file + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Has("shot \"" + file + "\"")) << r.transcript;

  std::vector<uint8_t> b = testenv::ReadBytes(file);
  const uint32_t header = 14 + 40 + 256 * 4;
  ASSERT_EQ(b.size(), header + SCREEN_WIDTH * SCREEN_HEIGHT);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Le32(b, 2), b.size());
  EXPECT_EQ(Le32(b, 10), header);
  EXPECT_EQ(Le32(b, 18), 800u);
  EXPECT_EQ(Le32(b, 22), 600u);  // positive: bottom row first
  EXPECT_EQ(Le16(b, 28), 8);
  EXPECT_EQ(Le32(b, 46), 256u);
  // The colour table: blue, green, red, 0 of each palette entry.
  for (int i = 0; i < 256; i++) {
    size_t at = 54 + 4 * i;
    uint32_t rgb = static_cast<uint32_t>(b[at + 2]) << 16 | b[at + 1] << 8 | b[at];
    EXPECT_EQ(rgb, device_palette[i]) << "palette entry " << i;
    EXPECT_EQ(b[at + 3], 0);
  }
  // Yellow (5) and off-white (245) byte for byte.
  EXPECT_EQ(Le32(b, 54 + 4 * 5), 0x00FFFF00u);
  EXPECT_EQ(Le32(b, 54 + 4 * 245), 0x00FFFFF0u);

  auto pixel = [&](int x, int y) { return b[header + (SCREEN_HEIGHT - 1 - y) * SCREEN_WIDTH + x]; };
  // A fresh device: the top white, the activity band yellow on the 5 x 9
  // layout in icon-sequence mode, the key area grey.
  EXPECT_EQ(pixel(0, 0), 255);
  EXPECT_EQ(pixel(799, 138), 255);
  EXPECT_EQ(pixel(2, 139), 5);
  EXPECT_EQ(pixel(2, 237), 5);
  EXPECT_EQ(pixel(2, 238), 246);
  EXPECT_EQ(pixel(2, 400), 246);
  EXPECT_EQ(pixel(799, 599), 246);
  // The selection strip's well.
  EXPECT_EQ(pixel(200, 100), 255);
}

}  // namespace
