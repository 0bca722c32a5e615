// The whole program, headless: what the user sees, compared exactly with the
// stored pictures in tests/golden. TESSARY_UPDATE_GOLDEN=1 stores them anew.
// Only what changes by itself is left out: the clock field of the status panel
// and the cursor cell of the message window, which blinks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/golden.h"
#include "support/runprog.h"
#include "support/testenv.h"

namespace {

// Runs the script, takes the settled screen at its end and compares it with
// the golden file.
void ExpectGolden(const std::string& script, const std::string& name,
                  const std::function<void(const testenv::TempDataRoot&)>& prepare = nullptr) {
  testenv::TempDataRoot root;
  if (prepare) prepare(root);
  std::string shot = root.Host("shot.bmp");
  auto r = testenv::RunTessary(root.path(), script + testenv::SettledShotScript(shot) + "quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  testenv::ExpectMatchesGolden(testenv::SettledShot(shot), name);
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

// Whole fields that do not fit beside the others go on the next line of the
// file key: a big whole-device file dated 31 December 2020.
TEST(Golden, TheFileChooserBreaksWhatAFileIsOverTwoLines) {
  auto files = [](const testenv::TempDataRoot& root) {
    root.Write("USB Disk/Whole device.XFR", "v333 6 TESSARY\r\n" + std::string(1236000, 'x'));
    testenv::SetModifiedDate(root.Host("USB Disk/Whole device.XFR"), 2020, 12, 31);
  };
  ExpectGolden(kTransferMenu + "tap 750 190\nwait 300\ntap 662 372\nwait 500\n", "file_chooser_sizes.bmp", files);
}

// A toolbox key, on the grid of the menus.
std::string Tool(int row, int col) {
  return "wait 300\nkey F9\nwait 500\ntap " + std::to_string(46 + 88 * col) + " " + std::to_string(190 + 91 * row) +
         "\nwait 500\n";
}
const std::string kNewActivity = Tool(4, 5) + "type Fun\nkey Enter\nwait 500\n";  // CREATE-ACTIVITY

// Key texts and captions inside their keys: every category name of the icon
// picker whole on its key, the "Change Position" caption over its two arrows,
// key texts of three and four lines, and a value between the halves of its item.
TEST(Golden, TheIconPickerShowsEveryCategoryNameWhole) {
  ExpectGolden(kNewActivity, "icon_picker_categories.bmp");
}
TEST(Golden, TheActivityKeyEditorLabelsItsArrows) {
  ExpectGolden(kNewActivity + "tap 662 554\nwait 500\n", "activity_editor.bmp");
}
TEST(Golden, TheActivityManagerLabelsItsArrowsAndShowsItsKeysWhole) {
  ExpectGolden(kNewActivity + "tap 662 554\nwait 500\ntap 750 554\nwait 500\n" + Tool(4, 6), "activity_manager.bmp");
}
TEST(Golden, TheNewPageMenuShowsItsCopyKeyWhole) {
  ExpectGolden(Tool(4, 0) + "type Home\nkey Enter\nwait 500\n", "new_page_menu.bmp");
}
TEST(Golden, TheOverlayMenuShowsTheSpellingKeyboardBetweenItsHalves) {
  ExpectGolden(Tool(2, 5), "overlay_menu.bmp");
}

}  // namespace
