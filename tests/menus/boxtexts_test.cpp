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

// A path wider than a line of the box is broken at its separators, so the
// name the box exists to tell is shown whole; a name is shortened only when
// the box cannot hold it, from its folders first, and only a file name that
// alone is too long for the box loses letters (before its extension).
TEST_F(BoxTexts, ANameStaysWholeAndIsShortenedOnlyFromItsFolders) {
  const std::string folders = "/home/" + std::string(150, 'x') + "/Documents/vocabulary/";
  const std::string transfer = " is not a transfer file. Nothing was loaded.";
  struct Case {
    std::string name, tail;
    std::string start, end;  // of a shortened name's text; both empty: the name is whole
  } cases[] = {
      {"VOC\\Default\\COMPACC\\8LOCCOMP.xfr", " is missing. Nothing of the set is loaded.", "", ""},
      {"/home/pat/Documents/Vocabularies for school/Classroom overlay (final version).xfr", transfer, "", ""},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", " cannot be used: Permission denied.", "", ""},
      {folders + "Classroom.xfr", transfer, ".../", "/vocabulary/Classroom.xfr" + transfer},
      {folders + std::string(200, 'S') + ".wav", " cannot be used:\nit is not a WAV file.", "SSSS",
       "....wav cannot be used:\nit is not a WAV file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = FitListInBox("", {c.name}, c.tail);
    EXPECT_TRUE(bFitsMessageBox(text)) << text;
    if (c.start.empty()) {
      EXPECT_EQ(c.name + c.tail, text);
    } else {
      EXPECT_EQ(0u, text.find(c.start)) << text;
      EXPECT_EQ(text.size() - c.end.size(), text.rfind(c.end)) << text;
    }
    int before = label_overflows;
    ShowMessageBox(MSGBOX_OK, text.c_str());
    EXPECT_EQ(before, label_overflows) << "the box drew it whole";
  }
}

// Every kind of composed box, with the longest names it can be given: what
// happened is said last, and each name that can be shown whole is.
TEST_F(BoxTexts, EveryComposedBoxFitsWithItsLongestInputs) {
  const std::string long_path = "/home/" + std::string(200, 'x') + "/Documents/vocabulary/file.xfr";
  const std::string long_word(32, 'W');  // a page or activity name of one word
  const std::string long_name = "My very long notebook name 123";
  const std::string area1 = "Kindergarten Room Group B", area2 = "Speech Therapy Clinic 2nd";  // 25 letters
  const std::string set = "VOC\\Default\\COMPACC", node = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const std::string vocabulary(20, 'V');  // a vocabulary folder's name, as long as the box names it
  ClearWriteFailures();
  NoteWriteFailure("VOC\\" + std::string(120, 'K') + ".1", 30);
  NoteWriteFailure("VOC\\ICONTAB.1", 30);
  std::string write_failures[2] = {WriteFailureText(" Turn off and lose the changes? NO tries again."),
                                   WriteFailureText(" The device tries again later.")};
  ClearWriteFailures();
  NoteWriteFailure("VOC\\Default\\COMPACC\\PST17MEN.xfr", 28);
  NoteWriteFailure("VOC\\ICONTAB.1", 28);
  std::string write_failure = WriteFailureText(" Turn off and lose the changes? NO tries again.");
  ClearWriteFailures();
  struct Case {
    std::string text, ending;
    std::vector<std::string> whole;  // names shown whole
  } cases[] = {
      {write_failures[0], "NO tries again.", {}},
      {write_failures[1], "tries again later.", {}},
      {write_failure, "NO tries again.", {"PST17MEN.xfr"}},
      {FitNameInBox(prompts[945], long_path), "/file.xfr.", {}},  // Error opening file %s.
      {FitNameInBox(prompts[268], long_path), "/file.xfr?", {}},
      {FitNameInBox(prompts[405], long_word), "?", {long_word}},
      {FitNameInBox(prompts[586], long_word), "activity?", {long_word}},
      {FitNameInBox(prompts[614], long_word), "Replace it?", {long_word}},
      {FitNameInBox(prompts[297], long_name), "?", {long_name}},
      {FitNameInBox(prompts[645], long_word), "Do you want to change it?", {long_word}},
      {FitNameInBox(prompts[659], long_word), "Do you want to change it?", {long_word}},
      {FitNameInBox("The review file %s could not be written.", long_path), "could not be written.", {"file.xfr"}},
      {FitNameInBox("Error creating %s", long_path), "/file.xfr", {}},
      {FitListInBox("The sound file ", {std::string(250, 'S') + ".wav"}, " cannot be used:\nit is not a WAV file."),
       "it is not a WAV file.", {}},
      {FitListInBox("", {std::string(250, 'n')}, " is not a transfer file. Nothing was loaded."), "Nothing was loaded.",
       {}},
      {FitListInBox("The serial port COM1 (", {"/dev/" + std::string(200, 't')},
                    ") cannot be used: No such file or directory.\nThis text was not sent."),
       "This text was not sent.", {"The serial port COM1 ("}},
      {FitListInBox("The serial port COM1 (", {node}, ") cannot be used: No such file or directory.\nThis text was not sent."),
       "This text was not sent.", {node}},
      // The copies between areas and the change of every use of an icon: two names.
      {FitNamesInBox(prompts[101], {area1, area2}), "?", {area1, area2}},
      {FitNamesInBox(prompts[102], {area1, area2}), "?", {area1, area2}},
      {FitNamesInBox(prompts[103], {area1, area2}), "?", {area1, area2}},
      {FitNamesInBox(prompts[104], {area1, area2}), "?", {area1, area2}},
      {FitNamesInBox(prompts[653], {"WWWWWWWW", "MMMMMMMM"}), "?", {"WWWWWWWW", "MMMMMMMM"}},
      // The key sets of the overlay menu.
      {FitListInBox("", {set + "\\PST17MEN.xfr"},
                    " is missing. PST17KB1.xfr could not be loaded (and 2 more). The rest of the set is loaded."),
       "The rest of the set is loaded.", {set + "\\PST17MEN.xfr", "PST17KB1.xfr"}},
      {FitListInBox("These files of " + set + " are missing: ", {"PST17KB1.xfr", "PST17KB2.xfr", "PST17MOU.xfr"},
                    ". Nothing of the set is loaded."),
       "Nothing of the set is loaded.", {set, "PST17KB1.xfr"}},
      {FitListInBox("The vocabulary \"" + vocabulary + "\" cannot be loaded: ", {"VOC\\" + vocabulary + "\\STATUS.1"},
                    " is missing."),
       "is missing.", {vocabulary, "STATUS.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(bFitsMessageBox(c.text));
    EXPECT_EQ(c.text.size() - c.ending.size(), c.text.rfind(c.ending)) << "what happened is said last";
    for (const std::string& name : c.whole) EXPECT_NE(std::string::npos, c.text.find(name)) << name;
    int before = label_overflows;
    ShowMessageBox(MSGBOX_OK, c.text.c_str());
    EXPECT_EQ(before, label_overflows) << "the box drew it whole";
  }
}

// Of two names that do not both fit, the longer gives way, from its end; the
// other stays whole.
TEST_F(BoxTexts, OfTwoNamesTheLongerGivesWay) {
  const std::string wide(25, 'W');
  EXPECT_EQ("Copy ALL activities from Area 1 to Area 2?", FitNamesInBox(prompts[101], {"Area 1", "Area 2"}));
  EXPECT_EQ("Copy ALL activities from " + wide + " to Area 2?", FitNamesInBox(prompts[101], {wide, "Area 2"}));
  std::string text = FitNamesInBox(prompts[101], {wide, std::string(200, 'M')});
  EXPECT_TRUE(bFitsMessageBox(text)) << text;
  EXPECT_EQ(0u, text.find("Copy ALL activities from " + wide + " to MMMM")) << text;
  EXPECT_EQ(text.size() - 4, text.rfind("...?")) << text;
}

}  // namespace
