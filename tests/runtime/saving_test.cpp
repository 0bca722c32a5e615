// Saving the person's changes: the idle step writes a change once the delay
// after it has run down (and no menu is open), tells a failure once and tries
// again later; the save before power-off and SAVE-CHANGES name the file they
// could not write and let the person try again.
#include "runtime/saving.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "applets/notebook.h"
#include "comm/comm.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/power.h"
#include "platform/script.h"
#include "runtime/commands.h"
#include "runtime/filereports.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/vocab.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDelayTicks = AUTOSAVE_DELAY_MS / TICK_MS;
constexpr int kRetryTicks = AUTOSAVE_RETRY_MS / TICK_MS;

class SavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    InitDatabase(1);
    SetFactoryDefaults(0);
    global_settings[GS_AREA]->SetValue(1, 0);
    MarkAllDirty();
    settings_dirty = 1;
    ASSERT_EQ(1, SaveChanges(1, 0));
    ASSERT_FALSE(bUnsavedChanges());
    startup_flag = 0;
    ResetAutoSave();
    ClearWriteFailures();
    plat::OpenTranscript(root.Host("transcript.txt"));
  }
  void TearDown() override {
    plat::CloseTranscript();
    menu_running = 0;
    startup_flag = 1;
    ResetAutoSave();
    FreeDatabase();
    testenv::FreeAllTimers();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; i++) TimerInterrupt();
  }
  void Change() {
    const uint8_t key[1] = {5};
    ASSERT_EQ(DB_OK, StoreMessage(PCT_AREA, key, 1, "five ", 5, nullptr, nullptr, 0, 0, nullptr, 0));
  }
  std::string Saved() { return root.Read("VOC/PICTOLEX.1"); }
  std::string Boxes() {
    plat::CloseTranscript();
    std::string t = root.Read("transcript.txt");
    plat::OpenTranscript(root.Host("transcript.txt"));
    return t;
  }
  void Answers(const std::string& answers) {
    root.Write("script.txt", answers);
    std::string error;
    ASSERT_TRUE(plat::LoadScript(root.Host("script.txt"), error)) << error;
  }
  testenv::TempDataRoot root;
  testenv::ErrorSpy errors;
};

TEST_F(SavingTest, AChangeIsWrittenWhenTheDelayHasRunDown) {
  const std::string empty = Saved();
  Change();
  AutoSaveStep();  // the delay starts
  Ticks(kDelayTicks - 1);
  AutoSaveStep();
  EXPECT_EQ(Saved(), empty) << "not before the delay";
  Ticks(1);
  AutoSaveStep();
  EXPECT_NE(Saved(), empty);
  EXPECT_EQ(0, pct_area_dirty);
  EXPECT_FALSE(bUnsavedChanges());
  EXPECT_TRUE(errors.reports().empty());
}

// The settings records have no dirty flag: a changed record is a change too.
TEST_F(SavingTest, AChangedSettingsRecordIsWrittenToo) {
  settings2.set_volume(settings2.volume() == 1 ? 2 : 1);
  EXPECT_TRUE(bUnsavedChanges());
  AutoSaveStep();
  Ticks(kDelayTicks);
  AutoSaveStep();
  std::string file = root.Read("VOC/STATUS.1");
  ASSERT_EQ(file.size(), 512u);
  EXPECT_EQ(0, std::memcmp(file.data() + 256, settings2.bytes(), 128));
  EXPECT_FALSE(bUnsavedChanges());
}

// While a menu runs, its half-made changes wait; the save comes when it ends.
TEST_F(SavingTest, NothingIsWrittenWhileAMenuRuns) {
  const std::string empty = Saved();
  Change();
  AutoSaveStep();
  menu_running = 1;
  Ticks(kDelayTicks + 10);
  AutoSaveStep();
  EXPECT_EQ(Saved(), empty);
  menu_running = 0;
  AutoSaveStep();
  EXPECT_NE(Saved(), empty);
}

// A save that cannot write says so once, keeps the changes and the old file,
// and tries again later.
TEST_F(SavingTest, AFailureIsToldOnceAndTriedAgainLater) {
  fs::remove(root.Host("VOC/PICTOLEX.1"));
  fs::create_directories(root.Host("VOC/PICTOLEX.1/in-the-way"));
  Change();
  AutoSaveStep();
  Ticks(kDelayTicks);
  AutoSaveStep();
  const std::string box = "box \"Could not write VOC\\\\PICTOLEX.1: " + std::string(std::strerror(EISDIR)) +
                          ". The device tries again later.\" [OK]";
  std::string t = Boxes();
  EXPECT_NE(t.find(box), std::string::npos) << t;
  EXPECT_EQ(1, pct_area_dirty);
  Ticks(kRetryTicks);
  AutoSaveStep();  // fails again, silently
  EXPECT_EQ(Boxes().find(box, t.find(box) + 1), std::string::npos) << "told once";
  fs::remove_all(root.Host("VOC/PICTOLEX.1"));
  Ticks(kRetryTicks);
  AutoSaveStep();
  EXPECT_EQ(0, pct_area_dirty);
  EXPECT_TRUE(root.Exists("VOC/PICTOLEX.1"));
  EXPECT_TRUE(errors.reports().empty());
}

// The save before power-off: NO tries again, YES (the default) turns off; the
// old file stays. SAVE-CHANGES asks the same and then goes on.
TEST_F(SavingTest, FailedSavesNameTheFileAndTryAgainWhenAsked) {
  fs::remove(root.Host("VOC/PICTOLEX.1"));
  fs::create_directories(root.Host("VOC/PICTOLEX.1/in-the-way"));
  Change();
  const std::string failed = "box \"Could not write VOC\\\\PICTOLEX.1: " + std::string(std::strerror(EISDIR)) + ".";
  const std::string off = failed + " Turn off and lose the changes? NO tries again.\" [YES/NO] -> ";
  const std::string go_on = failed + " Go on without saving? NO tries again.\" [YES/NO] -> ";
  Answers("answer no\nanswer no\n");
  SaveBeforePowerOff(0);
  EXPECT_NE(Boxes().find(off + "no\n" + off + "no\n" + off + "yes (default)\n"), std::string::npos) << Boxes();
  Answers("answer no\n");
  SaveChangesCommand(0);
  EXPECT_NE(Boxes().find(go_on + "no\n" + go_on + "yes (default)\n"), std::string::npos) << Boxes();
  EXPECT_EQ(1, pct_area_dirty) << "the changes are kept in memory";
  EXPECT_TRUE(fs::is_directory(root.Host("VOC/PICTOLEX.1/in-the-way")));
  EXPECT_TRUE(errors.reports().empty());
  // Nothing to name (a corrupt database, told by the save itself): no question.
  fs::remove_all(root.Host("VOC/PICTOLEX.1"));
  PctAreaStart[2] = 0;
  SaveBeforePowerOff(0);
  std::string t = Boxes();
  size_t corrupt = t.rfind("DATABASE IS CORRUPT! CHANGES WILL NOT BE SAVED!");
  ASSERT_NE(corrupt, std::string::npos) << t;
  EXPECT_EQ(t.find("Turn off and lose", corrupt), std::string::npos) << t;
}

// The question at power off names what YES loses: the changes, the words
// said into the open notebook, or both, as the files that failed hold them.
TEST_F(SavingTest, ThePowerOffQuestionNamesWhatTurningOffLoses) {
  plat::HeadlessHost host;
  plat::SetHost(&host);
  struct Case {
    bool changes_fail, notebook_fails;
    const char* lost;
  };
  const Case cases[] = {
      {true, false, "the changes"},
      {false, true, "the words in the open notebook"},
      {true, true, "the changes and the words in the open notebook"},
  };
  uint8_t key = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost);
    root.Write("Notebooks/1/diary.txt", "dear diary");
    ASSERT_EQ(OpenNotebook("diary"), 1);
    EditorInsertChar(crnt_edit, 'x');
    if (c.changes_fail) {
      fs::remove(root.Host("VOC/PICTOLEX.1"));
      fs::create_directories(root.Host("VOC/PICTOLEX.1/in-the-way"));
      ASSERT_EQ(DB_OK, StoreMessage(PCT_AREA, &++key, 1, "ten ", 4, nullptr, nullptr, 0, 0, nullptr, 0));
    }
    if (c.notebook_fails) {
      fs::remove(root.Host("Notebooks/1/diary.txt"));
      fs::create_directories(root.Host("Notebooks/1/diary.txt/in-the-way"));
    }
    const std::string first = c.changes_fail ? "VOC\\\\PICTOLEX.1" : "Notebooks\\\\1\\\\diary.txt";
    Answers("answer yes\n");
    const size_t from = Boxes().size();
    SaveBeforePowerOff(0);
    const std::string t = Boxes().substr(from);
    EXPECT_NE(t.find("box \"Could not write " + first), std::string::npos) << t;
    EXPECT_NE(t.find(". Turn off and lose " + std::string(c.lost) + "? NO tries again.\" [YES/NO] -> yes"),
              std::string::npos)
        << t;
    CloseNotebookUnsaved();
    fs::remove_all(root.Host("VOC/PICTOLEX.1"));
    fs::remove_all(root.Host("Notebooks/1/diary.txt"));
    ForgetUnsavedChanges();
  }
  plat::SetHost(nullptr);
  EXPECT_TRUE(errors.reports().empty());
}

// A low or dead battery never costs the changes.

struct Exited {
  int code;
};

// A board report of a battery at mv millivolts, off the charger.
void ReportBattery(int mv, int flags = 0) {
  const uint8_t report[5] = {static_cast<uint8_t>(mv >> 8), static_cast<uint8_t>(mv & 0xFF), 0, 0,
                             static_cast<uint8_t>(flags)};
  UpdateBattery(BOARD_BATTERY_REPORT, report);
}

// Runs what should power the device off: the exit code, -1 when it returned.
template <typename F>
int ExitCodeOf(F what) {
  plat::SetExitHook([](int code) { throw Exited{code}; });
  int code = -1;
  try {
    what();
  } catch (const Exited& e) {
    code = e.code;
  }
  plat::SetExitHook(nullptr);
  battery.Reset();
  return code;
}

TEST_F(SavingTest, ALowBatteryWritesUnsavedChangesAtOnceAndSaveChangesStillSaves) {
  plat::SetPowerSupplyFolder("");
  battery.Reset();
  ReportBattery(10500);
  ASSERT_EQ(battery.bIsLow(), 1);
  battery.Check();  // nothing to save yet
  Change();
  ASSERT_TRUE(bUnsavedChanges());
  battery.Check();
  EXPECT_FALSE(bUnsavedChanges());
  EXPECT_NE(Saved().find("five"), std::string::npos);
  // SAVE-CHANGES on a low battery saves (it used to only beep).
  const uint8_t key[1] = {6};
  ASSERT_EQ(DB_OK, StoreMessage(PCT_AREA, key, 1, "six ", 4, nullptr, nullptr, 0, 0, nullptr, 0));
  battery.low = 1;
  func_code = FUNC_SAVE_CHANGES;
  ExecuteFunction(1);
  EXPECT_NE(Saved().find("six"), std::string::npos);
  battery.Reset();
}

TEST_F(SavingTest, ADeadBatteryOffTheChargerSavesAndTurnsOffOnTheChargerGoesOn) {
  plat::SetPowerSupplyFolder("");
  battery.Reset();
  ReportBattery(9900, 1);
  battery.Check();  // on the charger: nothing happens
  EXPECT_EQ(battery.bIsOnCharger(), 1);
  Change();
  ReportBattery(9900);
  ASSERT_EQ(battery.dead.load(), 1);
  EXPECT_EQ(ExitCodeOf([] { battery.Check(); }), 0);
  EXPECT_NE(Saved().find("five"), std::string::npos);
}

TEST_F(SavingTest, PowerOffOnALowBatteryOffTheChargerSaves) {
  plat::SetPowerSupplyFolder("");
  battery.Reset();
  ReportBattery(10500);
  Change();
  EXPECT_EQ(ExitCodeOf([] {
              func_code = FUNC_POWER_OFF;
              ExecuteFunction(1);
            }),
            0);
  EXPECT_NE(Saved().find("five"), std::string::npos);
}

}  // namespace
