// The whole program, headless, on a new device: every key face of Starter 45
// (the board, the rows of its activities and its pages) as the screen shows
// it draws nothing but its picture and its label: a key with a picture has
// ink only in its picture and its label band, and a key without one shows its
// text centred on the face, with nothing beside it (a word of one letter
// drawn as a letter key would show its capital in the corner).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "screen/keydraw.h"
#include "support/devicetaps.h"
#include "support/runprog.h"
#include "support/shot.h"
#include "support/starters.h"
#include "support/testenv.h"

namespace {

using testenv::ShippedStarter;

struct Screen {
  std::string name;
  std::string taps;                          // from the board, before the shot
  std::string back;                          // to the board after it
  std::map<int, std::string> pictures;       // location -> picture of a key that shows one
  std::map<int, std::string> labels;         // location -> label, for the messages
};

bool HasPicture(const std::string& p) { return !p.empty() && p != "TEXTICON"; }

std::vector<Screen> ScreensOf(const ShippedStarter& s) {
  std::vector<Screen> out;
  Screen board{"the board", "", "", {}, {}};
  for (const auto& q : s.sequences)
    if (q.locations.size() == 1) {
      board.pictures[q.locations[0]] = q.message.picture.empty() ? q.picture : q.message.picture;
      board.labels[q.locations[0]] = q.message.label;
    }
  for (const auto& [key, tool] : s.tools) {
    board.pictures[key] = tool.picture;
    board.labels[key] = tool.label;
  }
  out.push_back(board);
  for (const auto& [key, tool] : s.tools) {
    const std::string open = testenv::TapKey(0, key, s.layout);
    if (tool.Code() == FUNC_SET_ACTIVITY_WIDE) {
      for (const auto& a : s.activities) {
        if (a.id != tool.Number() || a.rows.empty()) continue;
        Screen row = board;
        row.name = a.name;
        row.taps = open;
        for (size_t k = 0; k < a.rows[0].size(); k++) {
          const int location = static_cast<int>(k);
          row.pictures[location] = a.rows[0][k].picture;
          row.labels[location] = a.rows[0][k].label;
          if (a.rows[0][k].Code() == FUNC_CHOOSE_ACTIVITY) row.back = testenv::TapKey(0, location, s.layout);
        }
        out.push_back(row);
      }
    } else if (tool.Code() == FUNC_SET_PAGE_WIDE || tool.Code() == FUNC_SET_PAGE_TEMPORARY_WIDE) {
      for (const auto& p : s.pages) {
        if (p.number != tool.Number()) continue;
        Screen page{p.name, open, "", {}, {}};
        for (const auto& [location, k] : p.keys) {
          page.pictures[location] = k.picture;
          page.labels[location] = k.label;
          if (k.Code() == FUNC_GOTO_PICTOLEX) page.back = testenv::TapKey(location >> 4, location & 15, s.layout);
        }
        out.push_back(page);
      }
    }
  }
  return out;
}

// The ink of the key at location: the pixels of its face, inside the frame,
// that differ from its paper (the colour most of the face has).
struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive bounds, right < 0: none
  std::vector<std::pair<int, int>> pixels;
};
Ink InkOf(const std::vector<uint8_t>& shot, int location, int layout) {
  const int x0 = KeyCellX(location & 15, layout), y0 = KeyCellY(location >> 4, layout);
  const KeyGeomSTRUCT& g = key_geom[layout];
  // The face, inside the bevel of the frame (five pixels at the top and left,
  // the right and bottom edges' bitmaps beyond the face).
  const int fx0 = x0 + g.x + 5, fy0 = y0 + g.y + 5, fx1 = x0 + g.x + g.width - 7, fy1 = y0 + g.y + g.height - 7;
  std::map<int, int> count;
  for (int y = fy0; y <= fy1; y++)
    for (int x = fx0; x <= fx1; x++) count[testenv::ShotPixel(shot, x, y)]++;
  int paper = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  Ink ink;
  for (int y = fy0; y <= fy1; y++)
    for (int x = fx0; x <= fx1; x++) {
      if (testenv::ShotPixel(shot, x, y) == paper) continue;
      ink.pixels.push_back({x, y});
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

TEST(KeyFaces, EveryKeyOfStarterFortyFiveDrawsOnlyItsPictureAndItsLabel) {
  const ShippedStarter s = testenv::ReadShippedStarter("Starter45");
  ASSERT_EQ(s.layout, 1);
  std::vector<Screen> screens = ScreensOf(s);
  ASSERT_GE(screens.size(), 7u) << "the board, three activities and three pages";
  testenv::TempDataRoot root;
  std::string script = "wait 300\n";
  for (size_t i = 0; i < screens.size(); i++)
    script += screens[i].taps + "wait 300\nshot " + root.Host("face" + std::to_string(i) + ".bmp") + "\n" +
              screens[i].back + "wait 300\n";
  auto r = testenv::RunTessary(root.path(), script + "quit\n", {}, true, {testenv::kShippedData}, 240);
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;

  const int layout = s.layout;
  const KeyPlaceSTRUCT& place = key_place[layout];
  const KeyGeomSTRUCT& g = key_geom[layout];
  int text_keys = 0, picture_keys = 0;
  for (size_t i = 0; i < screens.size(); i++) {
    SCOPED_TRACE(screens[i].name);
    const std::vector<uint8_t> shot = testenv::ReadBytes(root.Host("face" + std::to_string(i) + ".bmp"));
    ASSERT_GE(shot.size(), testenv::SHOT_HEADER + 800u * 600u);
    for (const auto& [location, picture] : screens[i].pictures) {
      SCOPED_TRACE("the key \"" + screens[i].labels[location] + "\" at row " + std::to_string(location >> 4) +
                   " column " + std::to_string(location & 15));
      const int x0 = KeyCellX(location & 15, layout), y0 = KeyCellY(location >> 4, layout);
      Ink ink = InkOf(shot, location, layout);
      if (ink.right < 0) continue;
      if (HasPicture(picture)) {
        // The picture (74 x 62) and the label band below it.
        picture_keys++;
        const int px0 = x0 + place.picture_x, py0 = y0 + place.picture_y, px1 = px0 + 74, py1 = py0 + 62;
        const int lx0 = x0 + place.label_x - 1, ly0 = y0 + place.label_y_bottom,
                  lx1 = x0 + place.label_x + place.label_width, ly1 = ly0 + place.label_height + 1;
        int outside = 0;
        for (auto [x, y] : ink.pixels)
          outside += !(x >= px0 && x < px1 && y >= py0 && y < py1) && !(x >= lx0 && x <= lx1 && y >= ly0 && y <= ly1);
        EXPECT_EQ(outside, 0) << "pixels drawn outside the picture and the label";
      } else {
        // The text is centred on the face: as much room is left on each side.
        text_keys++;
        const int left = ink.left - (x0 + g.x), right = x0 + g.x + g.width - 1 - ink.right;
        const int top = ink.top - (y0 + g.y), bottom = y0 + g.y + g.height - 1 - ink.bottom;
        EXPECT_LE(std::abs(left - right), 6) << "drawn off the middle: " << left << " pixels left, " << right
                                             << " right";
        EXPECT_LE(std::abs(top - bottom), 12) << "drawn off the middle: " << top << " pixels above, " << bottom
                                              << " below";
      }
    }
  }
  EXPECT_GT(text_keys, 50);
  EXPECT_GT(picture_keys, 30);
}

}  // namespace
