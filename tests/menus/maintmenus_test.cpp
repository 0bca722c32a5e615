// The maintenance, dictionary, review, auditory-prompt, dynamic-activity and
// clock menus: the system lock, the steps and ends of their values, the clock
// on a fake host clock with the Gregorian leap years, Cancel per menu, the
// dictionary entry that must fit, the delete question that takes names as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "applets/usagelog.h"
#include "menus/devicemenus.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/devclock.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/testenv.h"
#include "vocab/device_fixture.h"
#include "vocab/vocab.h"

namespace {

// Runs menu handlers on a simulated device. Most tests call a single item through Press and check
// the text it drew, the status or the transcript; the last ones run a whole menu or a key choice
// from a script of taps and typed text. The host clock is a fake one that stands still unless a
// test moves it.
class MaintMenusTest : public testenv::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // With no offset the device clock equals the host clock, so expected times can be worked out
    // from the line below.
    clock_offset = 0;
    // A leap day, so that a single step of the year already leads to a date that does not exist.
    SetHostTime({2004, 2, 29, 10, 30, 15, 0});
  }
  void TearDown() override {
    // The installed clock refers to this fixture, so it has to be removed before the fixture is
    // destroyed.
    plat::SetClock(nullptr);
    clock_offset = 0;
    DeviceTest::TearDown();
  }
  void SetHostTime(plat::LocalTime t) {
    host_time_ = t;
    // Reads the member at each call instead of a copy made now, so a test can let time pass by
    // changing host_time_.
    plat::SetClock([this] { return host_time_; });
  }
  // The handler of the item at key in menu, made the running menu.
  std::string Press(const MenuSTRUCT& menu, int count, int key, int event) {
    crnt_menu = &menu;
    menuitems = count;
    for (int i = 0; i < count; i++)
      if (menu.items[i].key == key) {
        menu.items[i].handler(event, key);
        return menu_value_text[key];
      }
    ADD_FAILURE() << "no item at " << std::hex << key;
    return "";
  }
  std::string Clock(int key, int event) { return Press(clock_menu, clock_menu_items, key, event); }
  plat::LocalTime host_time_{};
};

TEST_F(MaintMenusTest, TheSystemLockRefusesItsItemsButNotItself) {
  status.set_system_lock(1);
  // Power down starts at a value that could be stepped, and logging at 0, so an item that got past
  // the lock would show as a change.
  status.set_power_down(1);
  global_settings[GS_DATALOGGING]->SetValue(0, 0);
  StatusSTRUCT before = status;
  // Beeps() is a running count, so the refusals are measured as a difference.
  int beeps = Beeps();
  Press(maintenance_menu, maintenance_menu_items, 0x10, MI_SELECT);             // Auto Power Down
  Press(maintenance_menu, maintenance_menu_items, 0x30, MI_SELECT);             // Erase All Vocabulary
  Press(maintenance_menu, maintenance_menu_items, 0x33, MI_SELECT);             // Reset to Factory Defaults
  Press(review_menu, review_menu_items, 0x06, MI_SELECT);                       // Data Logging
  Press(review_menu, review_menu_items, 0x26, MI_SELECT);                       // Save Data Log
  Press(review_menu, review_menu_items, 0x36, MI_SELECT);                       // Clear Data Log
  EXPECT_EQ(6, Beeps() - beeps) << "each refusal shows the locked message";
  EXPECT_EQ(0, std::memcmp(before.bytes(), status.bytes(), STATUS_SIZE));
  EXPECT_EQ(0, global_settings[GS_DATALOGGING]->value);
  // Erasing and resetting would ask first, and a question leaves a "box" line in the transcript;
  // the lock has to act before that.
  EXPECT_EQ(std::string::npos, Transcript().find("box ")) << "no question was asked";
  // The lock's own item must still work, or a locked device could not be unlocked from the menu.
  EXPECT_EQ("OFF", Press(maintenance_menu, maintenance_menu_items, 0x00, MI_ALTERNATE));
  EXPECT_EQ(0, status.system_lock());
}

// There are four settings, so from OFF three steps reach 10 Minutes and the fourth stays there.
// Four steps back end at OFF in the same way, without wrapping.
TEST_F(MaintMenusTest, AutoPowerDownStepsAndStopsAtBothEnds) {
  status.set_power_down(0);
  std::vector<std::string> shown;
  for (int i = 0; i < 4; i++) shown.push_back(Press(maintenance_menu, maintenance_menu_items, 0x10, MI_SELECT));
  EXPECT_EQ((std::vector<std::string>{"2 Minutes", "5 Minutes", "10 Minutes", "10 Minutes"}), shown);
  for (int i = 0; i < 4; i++) Press(maintenance_menu, maintenance_menu_items, 0x10, MI_ALTERNATE);
  EXPECT_EQ("OFF", std::string(menu_value_text[0x10]));
  EXPECT_EQ(0, status.power_down());
}

TEST_F(MaintMenusTest, LoggingDestinationIsSerialOrUsbDisk) {
  // Target 1 is shown as USB Disk as well, while choosing USB Disk in the menu stores 2.
  DataLog.SetTarget(1);
  EXPECT_EQ("USB Disk", Press(review_menu, review_menu_items, 0x16, MI_DRAW));
  EXPECT_EQ("Serial", Press(review_menu, review_menu_items, 0x16, MI_ALTERNATE));
  EXPECT_EQ("Serial", Press(review_menu, review_menu_items, 0x16, MI_ALTERNATE));
  EXPECT_EQ("USB Disk", Press(review_menu, review_menu_items, 0x16, MI_SELECT));
  EXPECT_EQ("USB Disk", Press(review_menu, review_menu_items, 0x16, MI_SELECT));
  EXPECT_EQ(2, DataLog.Target());
  // The log object is global and would carry its target into the next test.
  DataLog.SetTarget(0);
}

TEST_F(MaintMenusTest, ReviewSelectionAndPromptsByAndPersistence) {
  // Starts at the first of four kinds: stepping back stays at All, three steps forward reach Pages
  // and a fourth changes nothing.
  review_kind = REVIEW_ALL;
  EXPECT_EQ("All", Press(review_menu, review_menu_items, 0x00, MI_ALTERNATE));
  Press(review_menu, review_menu_items, 0x00, MI_SELECT);
  Press(review_menu, review_menu_items, 0x00, MI_SELECT);
  EXPECT_EQ("Pages", Press(review_menu, review_menu_items, 0x00, MI_SELECT));
  EXPECT_EQ("Pages", Press(review_menu, review_menu_items, 0x00, MI_SELECT));
  EXPECT_EQ("Label", Press(auditory_menu, auditory_menu_items, 0x10, MI_ALTERNATE));
  EXPECT_EQ(1, status.prompt_by_label());
  EXPECT_EQ("Content", Press(auditory_menu, auditory_menu_items, 0x10, MI_SELECT));
  EXPECT_EQ("Temporary", Press(dynamic_menu, dynamic_menu_items, 0x13, MI_ALTERNATE));
  EXPECT_EQ(1, status.act_temporary());
}

TEST_F(MaintMenusTest, CancelRestoresInThreeMenusAndOnlyClosesInThree) {
  struct Case {
    const MenuSTRUCT* menu;
    int count;
    bool restores;
  } cases[] = {{&maintenance_menu, maintenance_menu_items, true}, {&dynamic_menu, dynamic_menu_items, true},
               {&clock_menu, clock_menu_items, true},             {&dictionary_menu, dictionary_menu_items, false},
               {&review_menu, review_menu_items, false},          {&auditory_menu, auditory_menu_items, false}};
  for (const Case& c : cases) {
    // Stands in for the copy taken when a menu opens, which Cancel restores from; Press skips the
    // opening.
    status_backup = status;
    status.set_aud_prompts(!status.aud_prompts());
    StatusSTRUCT changed = status;
    // Set by hand because no menu loop runs; the handler closes the menu by clearing it.
    menu_running = 1;
    Press(*c.menu, c.count, 0x47, MI_SELECT);
    EXPECT_EQ(0, menu_running) << c.menu->help_topic;
    // A restoring menu must bring back the backup, while the others leave the changed prompts
    // setting in place.
    const StatusSTRUCT& expected = c.restores ? status_backup : changed;
    EXPECT_EQ(0, std::memcmp(expected.bytes(), status.bytes(), STATUS_SIZE)) << c.menu->help_topic;
    // Undoes the change where Cancel did not, so the next menu starts from the same status.
    status = status_backup;
  }
}

// ---------------------------------------------------------------------------
// The clock.

TEST_F(MaintMenusTest, CalendarFollowsTheGregorianLeapYears) {
  // Century years are the point here: 2000 and 2400 divide by 400 and have a 29 February, 2100 and
  // 2200 do not.
  struct Case {
    int year, month, days;
  } cases[] = {{2004, 2, 29}, {2005, 2, 28}, {2000, 2, 29}, {2100, 2, 28},
               {2200, 2, 28}, {2400, 2, 29}, {2005, 4, 30}, {2005, 12, 31}};
  for (const Case& c : cases) EXPECT_EQ(c.days, DaysInMonth(c.year, c.month)) << c.year << "-" << c.month;
  // Seconds counted from 1970, turned into a date and back. 4107542399 is the last second of 28
  // February 2100, just before the leap day that year lacks, and -86400 is a day before the count
  // begins.
  for (int64_t s : {int64_t{0}, int64_t{951782400}, int64_t{4107542399}, int64_t{-86400}}) {
    EXPECT_EQ(s, CivilSeconds(CivilTime(s))) << s;
  }
  EXPECT_EQ(2, CivilTime(951782400).month);  // 2000-02-29
  EXPECT_EQ(29, CivilTime(951782400).day);
  EXPECT_EQ(2, CivilTime(951782400).weekday);  // a Tuesday
}

TEST_F(MaintMenusTest, ClockItemsStepWrapAndLimitTheDate) {
  status.set_clock_12h(0);
  // Has to come before the presses: the items step this record, not the clock itself, and it
  // starts at 29 February 2004, 10:30:15.
  OpenClockRecord();  // reads the device time
  EXPECT_EQ("29", Clock(0x20, MI_DRAW));
  // Changing the year also redraws the date, which is cut to the length of the month.
  EXPECT_EQ("2005", Clock(0x00, MI_SELECT));
  EXPECT_EQ("28", std::string(menu_value_text[0x20])) << "29 February 2005 does not exist";
  // 2100 is not a leap year either.
  for (int i = 0; i < 95; i++) Clock(0x00, MI_SELECT);
  EXPECT_EQ("2100", std::string(menu_value_text[0x00]));
  EXPECT_EQ("28", std::string(menu_value_text[0x20]));
  // The date is 28, the last of the month, so a step forward wraps to 1. A calendar that took 2100
  // for a leap year would show 29.
  EXPECT_EQ("1", Clock(0x20, MI_SELECT)) << "February 2100 has 28 days";
  // The year stops at its ends.
  for (int i = 0; i < 300; i++) Clock(0x00, MI_SELECT);
  EXPECT_EQ("2299", std::string(menu_value_text[0x00]));
  for (int i = 0; i < 400; i++) Clock(0x00, MI_ALTERNATE);
  EXPECT_EQ("2000", std::string(menu_value_text[0x00]));
  // Month and date wrap.
  EXPECT_EQ("JANUARY", Clock(0x10, MI_ALTERNATE));
  EXPECT_EQ("DECEMBER", Clock(0x10, MI_ALTERNATE));
  EXPECT_EQ("JANUARY", Clock(0x10, MI_SELECT));
  // The date is still 1 from the wrap in February, and the month is now January, so a step back
  // gives 31.
  EXPECT_EQ("31", Clock(0x20, MI_ALTERNATE));
  // Hours wrap; the 12-hour format shows 0 as 12 AM and 13 as 1 PM.
  for (int i = 0; i < 10; i++) Clock(0x03, MI_ALTERNATE);
  EXPECT_EQ("0", std::string(menu_value_text[0x03]));
  EXPECT_EQ("23", Clock(0x03, MI_ALTERNATE));
  EXPECT_EQ("24 hour", Clock(0x33, MI_DRAW));
  Clock(0x33, MI_SELECT);
  EXPECT_EQ("11 PM", std::string(menu_value_text[0x03])) << "the time format redraws the hours";
  EXPECT_EQ("12 AM", Clock(0x03, MI_SELECT));
  EXPECT_EQ("1 AM", Clock(0x03, MI_SELECT));
  // From hour 1, twelve steps lead to 13, past noon.
  for (int i = 0; i < 12; i++) Clock(0x03, MI_SELECT);
  EXPECT_EQ("1 PM", std::string(menu_value_text[0x03]));
  EXPECT_EQ("31", Clock(0x13, MI_SELECT));
  // From 15 seconds, fifteen steps reach 0 and the sixteenth wraps to 59.
  for (int i = 0; i < 16; i++) Clock(0x23, MI_ALTERNATE);
  EXPECT_EQ("59", std::string(menu_value_text[0x23]));
  menu_running = 1;
  Clock(0x47, MI_SELECT);  // Cancel: the clock is left as it was
  EXPECT_EQ(0, clock_offset);
}

// OK does not set the host's time. It stores the difference between the chosen time and the host
// clock in clock_offset, and DeviceTime() adds that back. From 29 February 2004, 10:30:15 to 28
// February 2005, 11:30:15 it is 365 days and an hour, 31539600 seconds.
TEST_F(MaintMenusTest, OkMovesTheDeviceClockNotTheHostsAndKeepsItInTheSettings) {
  OpenClockRecord();
  Clock(0x00, MI_SELECT);  // 2005: the date becomes 28 February
  Clock(0x03, MI_SELECT);  // 11 o'clock
  Clock(0x30, MI_SELECT);  // DD/MM/YY
  menu_running = 1;
  Press(clock_menu, clock_menu_items, 0x48, MI_SELECT);
  EXPECT_EQ(0, menu_running);
  EXPECT_EQ(1, status.date_dmy());
  plat::LocalTime d = DeviceTime();
  EXPECT_EQ(2005, d.year);
  EXPECT_EQ(2, d.month);
  EXPECT_EQ(28, d.day);
  EXPECT_EQ(11, d.hour);
  EXPECT_EQ(2004, plat::GetLocalTime().year) << "the host clock is left alone";
  EXPECT_NE(std::string::npos, Transcript().find("clock 2005-02-28 11:30:15\n"));
  // The host clock runs on: the device clock with it.
  host_time_.second += 10;
  EXPECT_EQ(25, DeviceTime().second);

  // Kept in the settings file, and read back; a factory reset keeps it.
  ASSERT_EQ(1, SaveGlobals(1));
  std::string ini = root_.Read("Voc/TY.INI");
  EXPECT_NE(std::string::npos, ini.find("\r\nClockOffset=" + std::to_string(clock_offset) + "\r\n")) << ini;
  int64_t offset = clock_offset;
  // Cleared in memory so that the value checked after loading can only come from the file.
  clock_offset = 0;
  ASSERT_EQ(1, LoadGlobals());
  EXPECT_EQ(offset, clock_offset);
  RestoreDefaultGlobals();
  EXPECT_EQ(offset, clock_offset);
}

TEST_F(MaintMenusTest, ABadClockOffsetReadsAsZero) {
  // Covers text that is no number, empty text, digits followed by a letter, a value too large for
  // 64 bits, and offsets that would move the device clock out of the years 2000 to 2299. Ten
  // thousand million seconds are about 317 years, which leads from 2004 past 2299.
  const char* bad[] = {"x", "", "12x", "99999999999999999999", "-200000000000",
                       "10000000000" /* past 2299 */, "-200000000" /* before 2000 */};
  for (const char* text : bad) {
    // Not 0 beforehand, so the zero found afterwards was set by the call.
    clock_offset = 5;
    EXPECT_EQ(0, TakeClockOffset(text)) << text;
    EXPECT_EQ(0, clock_offset) << text;
  }
  // One hour back stays within the years and is taken as it is.
  EXPECT_EQ(-3600, TakeClockOffset("-3600"));
  // No line is written for a zero offset.
  clock_offset = 0;
  ASSERT_EQ(1, SaveGlobals(1));
  EXPECT_EQ(std::string::npos, root_.Read("Voc/TY.INI").find("ClockOffset"));
}

// ---------------------------------------------------------------------------
// Whole menus run from a script.

TEST_F(MaintMenusTest, AddAWordAsksAgainForNonLettersAndKeepsTheOldEntryWhenFull) {
  // "AB1" contains a digit and is refused with a beep, so the prompt is still open for "cat". The
  // tap at row 4, column 8 is the OK key 0x48, which ends the menu so that DictionaryMenu returns.
  Script(TapMenu(0, 0) + "type AB1\nkey Enter\nwait 20\ntype cat\nkey Enter\nwait 20\ntype k ae t\nkey Enter\nwait "
                         "20\n" +
         TapMenu(4, 8));
  DictionaryMenu();
  // The word was typed in small letters but is filed under capitals.
  EXPECT_EQ("k ae t", Stored(DICT_AREA, {'C', 'A', 'T'}));
  EXPECT_GE(Beeps(), 1);

  // The area full: a longer pronunciation does not fit; the old one stays.
  FillDatabase(DICT_AREA);
  // 200 characters against the six of the stored entry, so it cannot simply take that entry's
  // place. The old one may not be removed before the new one is known to fit.
  std::string longer(200, 'x');
  Script(TapMenu(0, 0) + "type cat\nkey Enter\nwait 20\ntype " + longer + "\nkey Enter\nwait 20\n" + TapMenu(4, 8));
  DictionaryMenu();
  EXPECT_EQ("k ae t", Stored(DICT_AREA, {'C', 'A', 'T'}));
  // Drawn on the message window under the menu's title.
  std::string t = Transcript();
  EXPECT_NE(t.find("lcd 2 \"Not enough memory to store this word\""), std::string::npos) << t;
}

TEST_F(MaintMenusTest, TheDeleteQuestionTakesIconNamesAsTextOnly) {
  // The key at row 2 column 0 carries icon 16; its name looks like a format.
  std::snprintf(icontab[0x10].name, sizeof icontab[0x10].name, "%%s%%n%%d");
  const uint8_t key[2] = {'0', 0x10};
  const char link[2] = {2, 1};
  // The sequence needs a link stored with it to count as a dynamic activity that can be deleted.
  ASSERT_EQ(DB_OK, StoreMessage(SPELL_AREA, key, 2, link, 2, nullptr, nullptr, 0, 0, nullptr, 0));
  const std::string choose = TapLocation(0x20) + "tap 662 104\nwait 20\n";
  // The answer is queued ahead of the taps, so it is ready when the question comes up.
  Script("answer no\n" + choose);
  Press(dynamic_menu, dynamic_menu_items, 0x10, MI_SELECT);
  EXPECT_NE(std::string::npos,
            Transcript().find("box \"Do you really want to delete the dynamic activity:  %s%n%d \" [YES/NO] -> no"));
  // The result is a set of flags, so the exact match is tested as a bit. After "no" the entry must
  // still be there.
  EXPECT_TRUE(FindSequence(SPELL_AREA, key, 2) & FOUND_EXACT);
  Script("answer yes\n" + choose);
  Press(dynamic_menu, dynamic_menu_items, 0x10, MI_SELECT);
  EXPECT_FALSE(FindSequence(SPELL_AREA, key, 2) & FOUND_EXACT);
  // A sequence without a link beeps.
  Script(choose);
  Press(dynamic_menu, dynamic_menu_items, 0x10, MI_SELECT);
  // The count covers the whole test, so the two earlier runs did not beep.
  EXPECT_EQ(1, Beeps());
}

}  // namespace
