// Texts that must show whole: the button texts of every menu table, drawn by
// the menu engine, and every kind of box text the program composes from
// names, paths and counts, with the longest of them. The label renderer
// counts each text it had to clip at its box's edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/filereports.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "screen/labelfont.h"
#include "support/menutables.h"
#include "support/testenv.h"

namespace {

class BoxTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    status = StatusSTRUCT{};
    ASSERT_TRUE(plat::OpenTranscript(root_.Host("t.txt")));
  }
  void TearDown() override {
    plat::CloseTranscript();
    crnt_menu = nullptr;
    menuitems = menu_running = 0;
  }
  std::string Transcript() const {
    plat::CloseTranscript();
    return root_.Read("t.txt");
  }
  testenv::TempDataRoot root_;
};

TEST_F(BoxTexts, TheRendererReportsATextItHadToCut) {
  int before = label_overflows;
  DrawButtonText(5, 146, SM_MENU_KEY, prompts[489], 1, 255, 0);  // "IMMEDIATE": broken with a hyphen
  DrawButtonText(5, 146, SM_MENU_KEY, "Cancel", 1, 255, 0);
  EXPECT_EQ(before, label_overflows);
  const char* kTooLong = "One two three four five six seven eight nine ten";
  DrawButtonText(5, 146, SM_MENU_KEY, kTooLong, 1, 255, 0);
  EXPECT_EQ(before + 1, label_overflows) << "more lines than the key holds";
  EXPECT_STREQ(kTooLong, label_overflow_text);
  // A key label cut to its band, as the device cuts it, is not reported.
  LabelRECT band = {0, 0, 40, 14};
  DrawLabel(255, 0, 1, "A label far wider than its band", &band, LABEL_KEY_LABEL, -1);
  EXPECT_EQ(before + 1, label_overflows);
  EXPECT_NE(std::string::npos, Transcript().find("cut \"One two three four five six seven eight nine ten\"\n"));
}

TEST_F(BoxTexts, EveryMenuTableDrawsItsButtonTextsWhole) {

  for (const testenv::MenuTable& m : testenv::DeviceMenuTables()) {
    crnt_menu = m.menu;
    menuitems = m.count;
    int before = label_overflows;
    for (int i = 0; i < m.count; i++) DrawMenuItem(i);
    EXPECT_EQ(before, label_overflows) << "menu " << m.menu->help_topic << ": " << label_overflow_text;
  }
}

TEST_F(BoxTexts, AListKeepsWhatHappenedAndNamesWhatFits) {
  EXPECT_EQ("Missing: A.xfr, B.xfr and C.xfr. Done.", FitListInBox("Missing: ", {"A.xfr", "B.xfr", "C.xfr"}, ". Done."));
  const std::vector<std::string> remotes = {"TV.xfr",       "VCR.xfr",     "CD.xfr", "TUNER.xfr",
                                            "TAPEDECK.xfr", "EZPHONE.xfr", "X10.xfr", "REMOTES.xfr"};
  std::string text = FitListInBox("These files of VOC\\Default\\EC are missing: ", remotes,
                                  ". Nothing of the set is loaded.");
  EXPECT_TRUE(bFitsMessageBox(text)) << text;
  EXPECT_EQ(0u, text.find("These files of VOC\\Default\\EC are missing: TV.xfr, VCR.xfr")) << text;
  EXPECT_NE(std::string::npos, text.find(" more. Nothing of the set is loaded.")) << text;
  EXPECT_FALSE(bFitsMessageBox(std::string(300, 'a'))) << "longer than a box holds";
}

// Every kind of composed box, with the longest names it can be given.
TEST_F(BoxTexts, EveryComposedBoxFitsWithItsLongestInputs) {
  const std::string long_path = "/home/" + std::string(200, 'x') + "/Documents/vocabulary/file.xfr";
  const std::string long_word(32, 'W');  // a page or activity name of one word
  const std::string long_name = "My very long notebook name 123";
  ClearWriteFailures();
  NoteWriteFailure("VOC\\" + std::string(120, 'K') + ".1", 30);
  NoteWriteFailure("VOC\\ICONTAB.1", 30);
  struct Case {
    std::string text, ending;
  } cases[] = {
      {WriteFailureText(" Turn off and lose the changes? NO tries again."), "NO tries again."},
      {WriteFailureText(" The device tries again later."), "tries again later."},
      {FitNameInBox(prompts[945], long_path), "...."},  // Error opening file %s.
      {FitNameInBox(prompts[268], long_path), "?"},
      {FitNameInBox(prompts[405], long_word), "?"},
      {FitNameInBox(prompts[586], long_word), "activity?"},
      {FitNameInBox(prompts[614], long_word), "Replace it?"},
      {FitNameInBox(prompts[297], long_name), "?"},
      {FitNameInBox("The review file %s could not be written.", long_path), "could not be written."},
      {FitNameInBox("Error creating %s", long_path), "..."},
      {FitListInBox("The sound file ", {std::string(250, 'S') + ".wav"}, " cannot be used:\nit is not a WAV file."),
       "it is not a WAV file."},
      {FitListInBox("", {std::string(250, 'n')}, " is not a transfer file. Nothing was loaded."), "Nothing was loaded."},
      {FitListInBox("The serial port ", {"COM1 (/dev/" + std::string(200, 't') + ")"},
                    " cannot be used: No such file or directory.\nThis text was not sent."),
       "This text was not sent."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(bFitsMessageBox(c.text));
    EXPECT_EQ(c.text.size() - c.ending.size(), c.text.rfind(c.ending)) << "what happened is said last";
    int before = label_overflows;
    ShowMessageBox(MSGBOX_OK, c.text.c_str());
    EXPECT_EQ(before, label_overflows) << "the box drew it whole";
  }
  ClearWriteFailures();
}

}  // namespace
