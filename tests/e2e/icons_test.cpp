// The whole program, headless: a user imports a bitmap from the TRANSFER MEMORY
// MENU, names it in "Icon Properties", and picks it from the imported icons
// for a new activity made with CREATE-ACTIVITY.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "screen/keydraw.h"
#include "support/bitmaps.h"
#include "support/golden.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

std::string TapKey(int row, int col, int type) {
  const KeyGeomSTRUCT& g = key_geom[type];
  int x = KeyCellX(col, type) + g.x + g.width / 2, y = KeyCellY(row, type) + g.y + g.height / 2;
  return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 300\n";
}
std::string Tap(int row, int col) { return TapKey(row, col, 1); }
std::string TapMenu(int row, int col) { return TapKey(row, col, 0); }

const std::string kTransferMenu = "wait 300\nkey F9\nwait 500\n" + Tap(2, 2);
// The wide key at row 0, column 3; the answers of its dialogs follow at once.
const std::string kImportIcons = "tap 398 190\n";
const std::string kCreateActivity = "key F9\nwait 300\n" + Tap(4, 5);

// A 37 x 31 picture of three bands: red, green and white.
std::string Bands() {
  testenv::BitmapSpec s;
  s.width = 37;
  s.height = 31;
  s.colours = {0xE00000, 0x00A000, 0xFFFFFF};
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) s.pixels.push_back(static_cast<uint8_t>(x < 12 ? 0 : x < 24 ? 1 : 2));
  return testenv::Bitmap(s);
}

TEST(IconsOnTheDevice, AnImportedBitmapIsChosenForANewActivity) {
  testenv::TempDataRoot root;
  root.Write("in/bands.bmp", Bands());
  root.Write("in/flat.bmp", "BM not really");
  // Two files: the first named BANDS, the second is no bitmap and ends the import.
  std::string script = kTransferMenu + kImportIcons + "answer file " + root.Host("in/bands.bmp") + "\nanswer file " +
                       root.Host("in/flat.bmp") +
                       "\nanswer value 1x\nanswer ok\nanswer value bands\nanswer ok\nanswer ok\n" + "wait 300\n" +
                       TapMenu(4, 8) + "wait 300\n" + kCreateActivity + "type Colours\nkey Enter\nwait 300\n" +
                       Tap(1, 1) + "wait 300\n";
  std::string shot = root.Host("shot.bmp");
  auto r = testenv::RunTessary(root.path(), script + "shot " + shot + "\n" + Tap(0, 0) + TapMenu(4, 8) + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Contains("Icons must begin") || r.Contains("Icon names must begin")) << r.transcript;
  EXPECT_TRUE(r.Contains("is not a 256 color bitmap.")) << r.transcript;
  EXPECT_TRUE(r.Contains("Memory Transfer Complete.")) << r.transcript;
  EXPECT_EQ(root.Read("ICONS/CATS/IMPORTS"), "bands\r\n");
  EXPECT_FALSE(root.Read("ICONS/B/AD/bands.DZC").empty());
  EXPECT_NE(root.Read("VOC/ACT.1").find("bands"), std::string::npos) << r.transcript;
  testenv::ExpectMatchesGolden(shot, "icon_picker_imports.bmp");
}

TEST(IconsOnTheDevice, CancellingTheImportSavesNothingAndSaysNothing) {
  testenv::TempDataRoot root;
  root.Write("in/bands.bmp", Bands());
  auto r = testenv::RunTessary(root.path(), kTransferMenu + kImportIcons + "answer file " + root.Host("in/bands.bmp") +
                                                "\nanswer cancel\nwait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_TRUE(r.Contains("dialog \"Icon Properties\" \"bands\" [x] \"Maintain Aspect Ratio\" -> cancel"))
      << r.transcript;
  EXPECT_FALSE(r.Contains("Memory Transfer Complete.")) << r.transcript;
  EXPECT_FALSE(root.Exists("ICONS/CATS/IMPORTS"));
}

// A category with a name longer than an icon name and a line longer than a
// line: both lines are left out, the file is named once however often it is
// opened, and the icons of its other lines are chosen as ever.
TEST(IconsOnTheDevice, DamagedCategoryLinesAreLeftOutAndTheFileNamedOnce) {
  testenv::TempDataRoot root;
  auto r = testenv::RunTessary(root.path(), "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  root.Write("ICONS/CATS/PEOPLE.000",
             "TOOLONGANAME a name of eleven\r\nYOU " + std::string(60, 'y') + "\r\nMOM mom\r\nDAD dad\r\n");
  const std::string people = Tap(0, 0), categories = TapKey(4, 3, 6);
  r = testenv::RunTessary(root.path(), kCreateActivity + "type Family\nkey Enter\nwait 300\n" + people + categories +
                                           people + Tap(0, 0) + TapMenu(4, 8) + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_FALSE(r.Contains("ERROR!")) << r.transcript;
  const std::string box = "box \"ICONS\\\\CATS\\\\PEOPLE.000 has damaged lines. They are left out.\"";
  size_t at = r.transcript.find(box);
  EXPECT_NE(at, std::string::npos) << r.transcript;
  EXPECT_EQ(r.transcript.find(box, at + 1), std::string::npos) << "named once\n" << r.transcript;
  EXPECT_NE(root.Read("VOC/ACT.1").find("MOM"), std::string::npos) << r.transcript;
}

// A name typed with a folder before it is refused for the separator, not cut
// to the part after it; the name typed next is saved.
TEST(IconsOnTheDevice, NamesWithASeparatorAreRefused) {
  testenv::TempDataRoot root;
  root.Write("in/bands.bmp", Bands());
  auto r = testenv::RunTessary(root.path(), kTransferMenu + kImportIcons + "answer file " + root.Host("in/bands.bmp") +
                                                "\nanswer value x/Bird\nanswer ok\nanswer value a\\Bird\nanswer ok\n"
                                                "answer value bands\nanswer ok\nanswer ok\nwait 300\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_TRUE(r.Contains("\"/ is not a valid character.\\nValid characters are")) << r.transcript;
  EXPECT_TRUE(r.Contains("\"\\\\ is not a valid character.\\nValid characters are")) << r.transcript;
  EXPECT_TRUE(r.Contains("Memory Transfer Complete.")) << r.transcript;
  EXPECT_EQ(root.Read("ICONS/CATS/IMPORTS"), "bands\r\n");
  for (auto& e : std::filesystem::recursive_directory_iterator(root.Host("ICONS")))
    EXPECT_EQ(e.path().filename().string().find("Bird"), std::string::npos) << e.path();
  EXPECT_FALSE(root.Read("ICONS/B/AD/bands.DZC").empty());
}

}  // namespace
