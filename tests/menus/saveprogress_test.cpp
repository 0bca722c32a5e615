// The wait box of a save: shown over the key area without a button, taken
// away with the screen put back as it was, also when opened twice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "menus/devicemenus.h"
#include "menus/menu.h"
#include "runtime/prompts.h"
#include "screen/screen.h"
#include "vocab/device_fixture.h"
#include "vocab/vocab.h"

namespace {

class SaveProgressTest : public testenv::DeviceTest {
 protected:
  static std::vector<uint8_t> Screen() {
    return std::vector<uint8_t>(&back_buffer[0][0], &back_buffer[0][0] + sizeof back_buffer);
  }
  static int Yellow() {
    int n = 0;
    for (int y = 198; y < 330; y++)
      for (int x = 220; x < 580; x++) n += back_buffer[y][x] == COLOR_YELLOW;
    return n;
  }
};

TEST_F(SaveProgressTest, TheBoxShowsWithoutButtonAndGoesWithTheScreenPutBack) {
  ClearDeviceScreen(0);
  std::vector<uint8_t> before = Screen();
  OpenSaveProgress(prompts[115]);
  EXPECT_EQ(modal_panel, 1);
  EXPECT_EQ(menuitems, 0) << "no Cancel button";
  EXPECT_GT(Yellow(), 30000);
  OpenSaveProgress(prompts[115]);  // a second save inside the first keeps one box
  CloseSaveProgress();
  EXPECT_EQ(modal_panel, 0);
  EXPECT_TRUE(Screen() == before);
  CloseSaveProgress();  // nothing open: nothing happens
  EXPECT_TRUE(Screen() == before);
}

TEST_F(SaveProgressTest, ASaveWithProgressLeavesNoBoxBehind) {
  ClearDeviceScreen(0);
  std::vector<uint8_t> before = Screen();
  pct_area_dirty = 1;
  SaveChanges(0, 1);
  EXPECT_EQ(modal_panel, 0);
  EXPECT_TRUE(Screen() == before);
}

}  // namespace
