// The whole program, headless: what the user sees, compared exactly with the
// stored pictures in tests/golden. TESSARY_UPDATE_GOLDEN=1 stores them anew.
// Only what changes by itself is left out: the clock field of the status panel
// and the cursor cell of the message window, which blinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/runprog.h"
#include "support/shot.h"
#include "support/testenv.h"

namespace {

using testenv::ReadBytes;
enum { BMP_HEADER = testenv::SHOT_HEADER, WIDTH = testenv::SHOT_WIDTH, HEIGHT = testenv::SHOT_HEIGHT };

// Rectangles (right and bottom inclusive) that change with time.
struct Area {
  int left, top, right, bottom;
};
constexpr Area kMoving[] = {{533, 74, 668, 91}, {8, 6, 44, 60}};

bool bMoving(int x, int y) {
  for (const Area& a : kMoving)
    if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return true;
  return false;
}

// The number of differing pixels outside the moving areas; -1 when the files
// are not screens of the same format.
long Differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size() || got.size() != BMP_HEADER + WIDTH * HEIGHT) return -1;
  if (!std::equal(got.begin(), got.begin() + BMP_HEADER, want.begin())) return -1;
  long n = 0;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++) {
      n += !bMoving(x, y) && testenv::ShotPixel(got, x, y) != testenv::ShotPixel(want, x, y);
    }
  return n;
}

// Runs the script, takes a shot at its end and compares it with the golden file.
void ExpectGolden(const std::string& script, const std::string& name,
                  const std::function<void(const testenv::TempDataRoot&)>& prepare = nullptr) {
  testenv::TempDataRoot root;
  if (prepare) prepare(root);
  std::string shot = root.Host("shot.bmp");
  auto r = testenv::RunTessary(root.path(), script + "shot " + shot + "\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  std::vector<uint8_t> got = ReadBytes(shot);
  ASSERT_FALSE(got.empty()) << r.transcript;
  const std::string golden = std::string(TESSARY_SOURCE_DIR) + "/tests/golden/" + name;
  const char* update = std::getenv("TESSARY_UPDATE_GOLDEN");
  if (update && std::string(update) == "1")
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
  std::vector<uint8_t> want = ReadBytes(golden);
  ASSERT_FALSE(want.empty()) << "no " << golden << " (TESSARY_UPDATE_GOLDEN=1 makes it)";
  EXPECT_EQ(Differences(got, want), 0) << "pixels differ from " << golden;
}

TEST(Golden, BlankOverlayOnTheDefaultLayoutAtStart) { ExpectGolden("", "blank_overlay.bmp"); }
TEST(Golden, ToolboxPageAfterTheToolsKey) { ExpectGolden("wait 300\nkey F9\nwait 500\n", "toolbox.bmp"); }

const std::string kTransferMenu = "wait 300\nkey F9\nwait 500\ntap 221 369\nwait 500\n";

TEST(Golden, TransferMemoryMenuWithTheBaudRate) { ExpectGolden(kTransferMenu, "transfer_menu.bmp"); }
TEST(Golden, TransferMemoryMenuWithDeleteXfrFile) {
  ExpectGolden(kTransferMenu + "tap 750 190\nwait 300\n", "transfer_menu_files.bmp");
}

// The chooser of Delete XFR File over files of every kind, dated 14 March 2020.
TEST(Golden, TheFileChooserShowsWhatEachFileIs) {
  auto files = [](const testenv::TempDataRoot& root) {
    const std::pair<const char*, std::string> kFiles[] = {
        {"Kim.xfr", "v333 1 TESSARY\r\n"},       {"Whole device.XFR", "v333 6 TESSARY\r\n"},
        {"Food page.xfr", "v333 1 TESSARY PAGE\r\n"}, {"sibling.xfr", "v333 6 MIRELOCK\r\n" + std::string(5000, 'x')},
        {"old.xfr", "V300\r\n"},                  {"notes.txt", "dear diary"},
    };
    for (const auto& [name, bytes] : kFiles) {
      root.Write(std::string("USB Disk/") + name, bytes);
      testenv::SetModifiedDate(root.Host(std::string("USB Disk/") + name), 2020, 3, 14);
    }
  };
  ExpectGolden(kTransferMenu + "tap 750 190\nwait 300\ntap 662 372\nwait 500\n", "file_chooser.bmp", files);
}

}  // namespace
