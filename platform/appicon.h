// The program's icon, drawn by code: a speech bubble holding three symbol
// keys on a rounded tile. One description gives both the scalable drawing
// (SVG) and the pixels at any size, so the two cannot differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The icon as an SVG document.
std::string AppIconSvg();
// The icon at size x size pixels: RGBA, 8 bits a channel, not premultiplied,
// rows top to bottom.
std::vector<uint8_t> AppIconPixels(int size);

}  // namespace plat
