// The three preferences over every state of the store, the recent files, the
// installation folder, the mail probe and e-mail with and without a mail
// program.
#include <gtest/gtest.h>

#include <string>

#include "desktop/commands.h"
#include "support/launch_fixture.h"

namespace {

using testenv::LaunchTest;

// Checks the stored preferences, recent files, installation folder and mail commands by calling
// the desktop functions and reading back what they leave behind. The tests share two kinds of
// state: the settings store, which Set fills and Setting reads, and the transcript, which records
// dialogs, boxes and program runs. Reading the transcript also empties it, so where it is read
// decides which actions a check covers. This first test runs three toggles through five store
// states, both at start and as a menu command, and compares the result, the stored value, the menu
// text and the welcome dialog.
TEST_F(LaunchTest, TogglesOverEveryStateOfTheStore) {
  enum Store { UNWRITABLE, MISSING, ZERO, ONE, GARBLED };
  struct Case {
    Store store;
    int at_start;
    int value;               // what the toggle gives
    const char* stored;      // the value afterwards
  };
  // With at_start 1 the stored value is only applied; with 0 it is flipped. A missing or garbled
  // value counts as 1, so a flip gives 0, while ZERO flips to 1. An unwritable store gives 1 both
  // times and keeps nothing.
  const Case cases[] = {
      {UNWRITABLE, 1, 1, "<none>"}, {UNWRITABLE, 0, 1, "<none>"}, {MISSING, 1, 1, "1"}, {MISSING, 0, 0, "0"},
      {ZERO, 1, 0, "0"},            {ZERO, 0, 1, "1"},            {ONE, 1, 1, "1"},     {ONE, 0, 0, "0"},
      {GARBLED, 1, 1, "1"},         {GARBLED, 0, 0, "0"},
  };
  struct Pref {
    const char* name;
    int (*toggle)(int);
    uint32_t id;
    // The menu names the action a click would take, so the "Off" text belongs to value 1 and the
    // "On" text to value 0.
    const char *off, *on;
  };
  const Pref prefs[] = {
      {"ShowTips", ToggleShowTips, CMD_TOGGLE_WELCOME, "&Turn \"Welcome\" Message Off",
       "&Turn \"Welcome\" Message On"},
      {"ShowSequenceChoices", ToggleShowSequenceChoices, CMD_TOGGLE_SEQUENCE_CHOICES, "Turn &Sequence Choices Off",
       "Turn &Sequence Choices On"},
      {"ShowLabels", ToggleShowLabels, CMD_TOGGLE_OUTPUT_LABELS, "Turn &Vocabulary Output Labels Off",
       "Turn &Vocabulary Output Labels On"},
  };
  for (const Pref& p : prefs)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " store " + std::to_string(c.store) + " atStart " +
                   std::to_string(c.at_start));
      // Every combination gets its own file, such as config1ShowTips1/settings.ini, so a value
      // written by one toggle cannot turn a later MISSING case into a stored one.
      plat::SetSettingsFile(root_.Host("config" + std::to_string(c.store) + p.name + std::to_string(c.at_start) +
                                       "/settings.ini"));
      if (c.store == ZERO) Set(p.name, "0");
      if (c.store == ONE) Set(p.name, "1");
      if (c.store == GARBLED) Set(p.name, "yes");
      if (c.store == UNWRITABLE) UnwritableStore();
      // This variable outlives a case, and the unwritable label cases expect 0, which a 1 left by
      // an earlier toggle would spoil.
      show_labels = 0;
      // Drops earlier output, so that the dialog search below sees only this toggle.
      Transcript();
      int expected = c.value;
      // Without a store the labels keep the value they have (off at start).
      if (c.store == UNWRITABLE && p.toggle == ToggleShowLabels) expected = 0;
      EXPECT_EQ(p.toggle(c.at_start), expected);
      EXPECT_EQ(Setting(p.name), c.stored);
      EXPECT_EQ(MenuText(p.id), expected ? p.off : p.on);
      bool welcome = Transcript().find("dialog \"Welcome - Tessary/Mirelock Boardwright\"") != std::string::npos;
      EXPECT_EQ(welcome, p.toggle == ToggleShowTips && expected == 1);
      if (p.toggle == ToggleShowLabels) {
        EXPECT_EQ(show_labels, expected);
      }
    }
}

// The start call shows the dialog once, the first command flips 1 to 0 silently, and the second
// flips back to 1 and shows it again.
TEST_F(LaunchTest, TheWelcomeMessageTurnedOffAndOnAgainShowsTheDialogTheSecondTime) {
  EXPECT_EQ(ToggleShowTips(1), 1);
  EXPECT_EQ(Count(Transcript(), "dialog \"Welcome"), 1);
  OnMenuCommand(CMD_TOGGLE_WELCOME);
  EXPECT_EQ(Count(Transcript(), "dialog \"Welcome"), 0);
  OnMenuCommand(CMD_TOGGLE_WELCOME);
  EXPECT_EQ(Count(Transcript(), "dialog \"Welcome"), 1);
  EXPECT_EQ(Setting("ShowTips"), "1");
}

TEST_F(LaunchTest, RecentFilesAreKeptPerCommand) {
  SaveRecentFile("/tmp/a.xfr", CMD_MAIL_XFR_FILE);
  SaveRecentFile("/tmp/b.bmp", CMD_MAIL_SCREEN_CAPTURE);
  SaveRecentFile("/tmp/c.rtf", CMD_MAIL_VOCABULARY_FILE);
  SaveRecentFile("/tmp/d", CMD_NEW);  // not a recent-file command: nothing
  EXPECT_EQ(Setting("recent\\XFRfile"), "/tmp/a.xfr");
  EXPECT_EQ(Setting("recent\\BMPfile"), "/tmp/b.bmp");
  EXPECT_EQ(Setting("recent\\RTFfile"), "/tmp/c.rtf");
  // Shares its entry with the XFR mail command, so it replaces /tmp/a.xfr.
  RememberRecentXfrFile("/tmp/e.xfr");
  std::string out;
  EXPECT_TRUE(ReadRecentFile(out, CMD_MAIL_XFR_FILE));
  EXPECT_EQ(out, "/tmp/e.xfr");
  // Hand-edited values that are no host path count as none.
  for (const char* bad : {"", "relative.xfr", "C:\\x.xfr"}) {
    Set("recent\\XFRfile", bad);
    EXPECT_FALSE(ReadRecentFile(out, CMD_MAIL_XFR_FILE)) << bad;
    // A failed read also clears the caller's string, which still held /tmp/e.xfr before the first
    // bad value.
    EXPECT_EQ(out, "");
  }
  // Even /tmp/c.rtf, saved earlier under this command, can no longer be read.
  UnwritableStore();
  SaveRecentFile("/tmp/f.rtf", CMD_MAIL_VOCABULARY_FILE);
  EXPECT_FALSE(ReadRecentFile(out, CMD_MAIL_VOCABULARY_FILE));
}

// Both slash kinds separate components: /opt/tessary/bin/app loses app and bin, while /opt/app
// runs out of folders and gives an empty string.
TEST_F(LaunchTest, InstallParentDirDropsTwoComponents) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/tessary/bin/app", "/opt/tessary"}, {"/opt/app", ""}, {"app", ""}, {"", ""},
      {"C:\\Program Files\\Tessary\\Bin", "C:\\Program Files"},
  };
  EXPECT_EQ(InstallParentDir(), "");
  for (auto [location, parent] : cases) {
    Set("installdir\\Location", location);
    EXPECT_EQ(ReadInstallDir(), location);
    EXPECT_EQ(InstallParentDir(), parent) << location;
  }
}

TEST_F(LaunchTest, TheMailProbeGreysOnlyTheXfrItem) {
  InitDesktopShell();
  std::string t = Transcript();
  EXPECT_EQ(Count(t, "box \"e-mail XFR not enabled."), 1);
  EXPECT_TRUE(bMenuItemGrey(CMD_MAIL_XFR_FILE));
  EXPECT_FALSE(bMenuItemGrey(CMD_MAIL_SCREEN_CAPTURE));
  EXPECT_FALSE(bMenuItemGrey(CMD_MAIL_VOCABULARY_FILE));
  ResetDesktopShell();
  // The second start finds a mail program, so no box appears and the XFR item is enabled again.
  FakeProgram("xdg-email");
  InitDesktopShell();
  EXPECT_EQ(Count(Transcript(), "box "), 0);
  EXPECT_FALSE(bMenuItemGrey(CMD_MAIL_XFR_FILE));
}

TEST_F(LaunchTest, EmailFileWithAndWithoutAMailProgram) {
  root_.Write("shot.bmp", "BM");
  SaveRecentFile(root_.Host("shot.bmp").c_str(), CMD_MAIL_SCREEN_CAPTURE);
  // No mail program: nothing is asked.
  EmailFile(CMD_MAIL_SCREEN_CAPTURE);
  EXPECT_EQ(Transcript(), "");
  std::string mail = FakeProgram("xdg-email");
  // Unanswered, the dialog takes the recent file that exists.
  EmailFile(CMD_MAIL_SCREEN_CAPTURE);
  std::string t = Transcript();
  EXPECT_NE(t.find("file open \"Select a file to e-mail\" -> " + plat::Quote(root_.Host("shot.bmp"))), std::string::npos)
      << t;
  EXPECT_NE(t.find(plat::RunLine({mail, "--attach", root_.Host("shot.bmp")})), std::string::npos) << t;
  // A recent file that vanished: the dialog is cancelled and nothing is sent.
  root_.Write("gone.rtf", "{\\rtf1}");
  // The entry is saved while the file exists and the file is removed afterwards, leaving a valid
  // path that leads nowhere.
  SaveRecentFile(root_.Host("gone.rtf").c_str(), CMD_MAIL_VOCABULARY_FILE);
  std::remove(root_.Host("gone.rtf").c_str());
  EmailFile(CMD_MAIL_VOCABULARY_FILE);
  t = Transcript();
  EXPECT_NE(t.find("-> cancel (default)"), std::string::npos) << t;
  EXPECT_EQ(t.find("run "), std::string::npos) << t;
  // An answered file that does not exist is refused as the dialog would.
  Answer("answer file " + root_.Host("nothing.xfr") + "\n");
  EmailFile(CMD_MAIL_XFR_FILE);
  EXPECT_EQ(Transcript().find("run "), std::string::npos);
  // An odd name reaches the mail program as one absolute argument.
  root_.Write("-x; rm \"y\".xfr", "XFR");
  Answer("answer file " + root_.Host("-x; rm \"y\".xfr") + "\n");
  EmailFile(CMD_MAIL_XFR_FILE);
  EXPECT_NE(Transcript().find(plat::RunLine({mail, "--attach", root_.Host("-x; rm \"y\".xfr")})), std::string::npos);
}

}  // namespace
