// A headless host that shows rectangles as a window does: through the palette
// into 32-bit pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/headless/headless.h"
#include "screen/screen.h"

class ConvertingHost : public plat::HeadlessHost {
 public:
  void Present(const uint8_t* pixels, const uint32_t* palette, int x0, int y0, int x1, int y1) override {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) image[y * SCREEN_WIDTH + x] = palette[pixels[y * SCREEN_WIDTH + x]];
  }
  std::vector<uint32_t> image = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
};
