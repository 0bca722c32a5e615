// The INI settings: the eight setting objects, reading "Voc\TY.INI" (missing
// parts, bad values, other sections), the exact bytes written, and a save that
// fails.
#include "runtime/globals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "runtime/filereports.h"
#include "runtime/progerror.h"
#include "support/testenv.h"

namespace {

// One value for each setting, by position: v[i] belongs to global_settings[i], so the GS_
// constants index both. The array is plain data, so a copy stays as it was when the live settings
// change later.
struct Values {
  int v[NUM_GLOBAL_SETTINGS];
};

// The expected defaults, in the order Area, MicGain, Brightness, DataLogging, Bass, Treble,
// EarBass, EarTreble. They repeat the def column of TheEightSettingsInFileOrder, so a changed
// default must be changed in both places.
constexpr Values kDefaults = {{1, 5, 6, 0, 6, 6, 6, 6}};

Values Current() {
  Values out;
  for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++) out.v[i] = global_settings[i]->value;
  return out;
}

// Values has no comparison of its own, so the tests compare these strings. A failure then prints
// text such as "Area=1 MicGain=5 ..." and shows which setting differs.
std::string Show(const Values& v) {
  std::string s;
  for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++)
    s += std::string(i ? " " : "") + global_settings[i]->Name() + "=" + std::to_string(v.v[i]);
  return s;
}

// Puts every setting away from its default, so a test sees defaults applied.
void SetAwayFromDefaults() {
  // Picks the maximum unless that is the default, and then the minimum: Area goes to 6, MicGain to
  // 15, and Brightness, whose default 6 is its maximum, to 0. This works only while each setting's
  // range holds more than one value.
  for (CGlobalSetting* s : global_settings)
    s->SetValue(s->Default() == s->Max() ? s->Min() : s->Max(), 0);
  // SetValue with a mark of 0 leaves the flag as it finds it, so a flag left set by earlier code
  // has to be cleared here.
  settings_dirty = 0;
}

// The last check reads the live value, so it holds only while the settings still stand at their
// defaults when this test runs.
TEST(GlobalSettingsTest, TheEightSettingsInFileOrder) {
  struct Row {
    const char* name;
    int min, max, def;
    bool reset;
  } rows[NUM_GLOBAL_SETTINGS] = {
      {"Area", 1, 6, 1, false},     {"MicGain", 0, 15, 5, true}, {"Brightness", 0, 6, 6, false},
      {"DataLogging", 0, 1, 0, true}, {"Bass", 0, 12, 6, true},  {"Treble", 0, 12, 6, true},
      {"EarBass", 0, 12, 6, true},  {"EarTreble", 0, 12, 6, true},
  };
  for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++) {
    const CGlobalSetting& s = *global_settings[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(rows[i].name, s.Name());
    EXPECT_EQ(rows[i].min, s.Min());
    EXPECT_EQ(rows[i].max, s.Max());
    EXPECT_EQ(rows[i].def, s.Default());
    EXPECT_EQ(rows[i].reset, s.ResetWithDefaults());
    EXPECT_EQ(rows[i].def, s.value) << "the value at start";
  }
}

// A change is judged after clamping: Area at 6 given 9 is clamped to 6 and stays clean, while Area
// at 1 given 9 becomes 6 and is dirty. With mark 0 the value is still stored, but the flag is not
// set.
TEST(GlobalSettingsTest, SetValueClampsAndMarksOnlyRealChanges) {
  struct Case {
    int index, stored, given, mark, result;
    bool dirty;
  } cases[] = {
      {GS_AREA, 1, 9, 1, 6, true},        {GS_AREA, 6, 9, 1, 6, false},
      {GS_MICGAIN, 5, -3, 1, 0, true},    {GS_MICGAIN, 5, -3, 0, 0, false},
      {GS_BRIGHTNESS, 6, 7, 1, 6, false}, {GS_BRIGHTNESS, 6, 5, 1, 5, true},
      {GS_DATALOGGING, 0, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    CGlobalSetting& s = *global_settings[c.index];
    SCOPED_TRACE(std::string(s.Name()) + " " + std::to_string(c.stored) + " <- " + std::to_string(c.given));
    s.SetValue(c.stored, 0);
    settings_dirty = 0;
    EXPECT_EQ(c.result, s.SetValue(c.given, c.mark));
    EXPECT_EQ(c.result, s.value);
    EXPECT_EQ(c.dirty, settings_dirty != 0);
  }
}

TEST(GlobalSettingsTest, UserAreaFollowsTheAreaSetting) {
  global_settings[GS_AREA]->SetValue(4, 1);
  EXPECT_EQ(4, user_area);
  global_settings[GS_AREA]->SetValue(0, 1);
  EXPECT_EQ(1, user_area);
  // A mark of 0 must not keep user_area from following. ResetGlobals(0) then leaves Area at 5, and
  // ResetGlobals(1) takes it back to its default of 1.
  global_settings[GS_AREA]->SetValue(5, 0);
  ResetGlobals(0);
  EXPECT_EQ(5, user_area);
  ResetGlobals(1);
  EXPECT_EQ(1, user_area);

  testenv::TempDataRoot root;
  root.Write("Voc/TY.INI", "[Globals]\r\nArea=3\r\n");
  LoadGlobals();
  EXPECT_EQ(3, user_area);
}

// RestoreDefaultGlobals leaves the two settings whose ResetWithDefaults() is false, here Area at 6
// and Brightness at 0, and gives the other six their defaults. ResetGlobals(1) resets all eight.
TEST(GlobalSettingsTest, RestoringDefaultsKeepsAreaAndBrightness) {
  SetAwayFromDefaults();
  Values before = Current();
  RestoreDefaultGlobals();
  Values want = kDefaults;
  want.v[GS_AREA] = before.v[GS_AREA];
  want.v[GS_BRIGHTNESS] = before.v[GS_BRIGHTNESS];
  EXPECT_EQ(Show(want), Show(Current()));
  EXPECT_TRUE(settings_dirty);

  // Also clears the dirty flag, so the last check shows that ResetGlobals(1) sets it and not the
  // call before.
  SetAwayFromDefaults();
  ResetGlobals(1);
  EXPECT_EQ(Show(kDefaults), Show(Current()));
  EXPECT_TRUE(settings_dirty);
}

// Reading the file. Values starts from the settings away from their defaults;
// "d" in a row stands for the default of that position.
TEST(GlobalSettingsTest, LoadTable) {
  // Lies below the minimum of every setting, so it cannot be mistaken for a value that a row
  // really expects.
  constexpr int d = -100;
  // dirty is true in just the rows where at least one default had to be filled in. In the clamping
  // row Brightness ends at 6, which is also its default, so only the clean flag shows that the
  // huge number was read and clamped. In the bare key row the first "Area" line decides, and the
  // "Area=4" after it is not used.
  struct Case {
    const char* what;
    const char* file;   // nullptr: no file
    Values want;
    bool dirty;
  } cases[] = {
      {"no file", nullptr, {{d, d, d, d, d, d, d, d}}, true},
      {"no section", "Area=3\r\nMicGain=2\r\n", {{d, d, d, d, d, d, d, d}}, true},
      {"section with a trailing blank", "[Globals] \r\nArea=3\r\n", {{d, d, d, d, d, d, d, d}}, true},
      {"every key",
       "[Globals]\r\nArea=2\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nBass=1\r\nTreble=2\r\n"
       "EarBass=11\r\nEarTreble=12\r\n",
       {{2, 9, 3, 1, 1, 2, 11, 12}}, false},
      {"keys in another order, LF only",
       "[Globals]\nEarTreble=0\nEarBass=1\nTreble=2\nBass=3\nDataLogging=1\nBrightness=4\nMicGain=15\nArea=6\n",
       {{6, 15, 4, 1, 3, 2, 1, 0}}, false},
      {"out of range values are clamped, not rewritten",
       "[Globals]\r\nArea=9\r\nMicGain=-3\r\nBrightness=99999999999999\r\nDataLogging=1\r\nBass=6\r\n"
       "Treble=6\r\nEarBass=6\r\nEarTreble=6\r\n",
       {{6, 0, 6, 1, 6, 6, 6, 6}}, false},
      {"a missing key takes its default",
       "[Globals]\r\nArea=2\r\nMicGain=9\r\nDataLogging=1\r\nBass=1\r\nTreble=2\r\nEarBass=11\r\n"
       "EarTreble=12\r\n",
       {{2, 9, d, 1, 1, 2, 11, 12}}, true},
      {"a later section ends the search",
       "Bass=1\r\n[Globals]\r\nArea=2\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\n[Other]\r\n"
       "Bass=1\r\nTreble=2\r\nEarBass=11\r\nEarTreble=12\r\n",
       {{2, 9, 3, 1, d, d, d, d}}, true},
      {"a bare key has no value",
       "[Globals]\r\nArea\r\nArea=4\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nBass=1\r\n"
       "Treble=2\r\nEarBass=11\r\nEarTreble=12\r\n",
       {{d, 9, 3, 1, 1, 2, 11, 12}}, true},
      {"a key with no number",
       "[Globals]\r\nArea=x\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nBass=1\r\nTreble=2\r\n"
       "EarBass=11\r\nEarTreble=12\r\n",
       {{d, 9, 3, 1, 1, 2, 11, 12}}, true},
      {"a longer key is another key",
       "[Globals]\r\nAreaX=5\r\nArea=3\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nBass=1\r\n"
       "Treble=2\r\nEarBass=11\r\nEarTreble=12\r\n",
       {{3, 9, 3, 1, 1, 2, 11, 12}}, false},
      {"only a longer key",
       "[Globals]\r\nAreaX=5\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nBass=1\r\nTreble=2\r\n"
       "EarBass=11\r\nEarTreble=12\r\n",
       {{d, 9, 3, 1, 1, 2, 11, 12}}, true},
      {"EarBass is not read as Bass",
       "[Globals]\r\nArea=2\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nEarBass=11\r\nEarTreble=12\r\n",
       {{2, 9, 3, 1, d, d, 11, 12}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each row, so that the file of one row is not found by the next, which matters
    // for the row without a file.
    testenv::TempDataRoot root;
    if (c.file) root.Write("Voc/TY.INI", c.file);
    SetAwayFromDefaults();
    LoadGlobals();
    // The marks are replaced in a copy, since the rows are const in this loop.
    Values want = c.want;
    for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++)
      if (want.v[i] == d) want.v[i] = kDefaults.v[i];
    EXPECT_EQ(Show(want), Show(Current()));
    EXPECT_EQ(c.dirty, settings_dirty != 0);
  }
}

// The value is the number after the key and one separator character, any
// one: a line of another form gives the default and marks the file for
// writing. Each row is the Area or the Brightness line of a file that holds
// every other key.
TEST(GlobalSettingsTest, AnyOneSeparatorCharacterBeforeTheValue) {
  constexpr int d = -100;
  // The character after the key is skipped whatever it is, and a number must follow. "Area2" loses
  // its 2 as the separator and has nothing left; "Area = 2" skips the blank and meets "=". Blanks
  // before the number and text after it do no harm: "Area: 3" gives 3, "Area=4 users" gives 4.
  struct Case {
    int index;
    const char* line;
    int want;  // d: the default
  } cases[] = {
      {GS_AREA, "Area=2", 2},
      {GS_AREA, "Area:2", 2},
      {GS_AREA, "Area 2", 2},
      {GS_AREA, "Area\t2", 2},
      {GS_AREA, "Area#4", 4},
      {GS_AREA, "Area\2675", 5},  // a middle dot (183)
      {GS_AREA, "Area: 3", 3},
      {GS_AREA, "Area=-3", 1},
      {GS_AREA, "Area:9", 6},
      {GS_AREA, "Area=4 users", 4},
      {GS_BRIGHTNESS, "Brightness 3", 3},
      {GS_BRIGHTNESS, "Brightness:0", 0},
      {GS_AREA, "Area2", d},
      {GS_AREA, "Area", d},
      {GS_AREA, "Area==2", d},
      {GS_AREA, "Area = 2", d},
      {GS_AREA, "Area:", d},
      {GS_AREA, "Area ", d},
      {GS_AREA, "Area=two", d},
      {GS_AREA, "Area=?2", d},
      {GS_BRIGHTNESS, "Brightness3", d},
      {GS_BRIGHTNESS, "Brightness :3", d},
  };
  // Every line here is valid, so the tested line alone decides whether the file is marked for
  // writing.
  const char* const kOthers[NUM_GLOBAL_SETTINGS] = {"Area=1", "MicGain=9", "Brightness=6", "DataLogging=1",
                                                    "Bass=1", "Treble=2",  "EarBass=11",   "EarTreble=12"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string file = "[Globals]\r\n";
    for (int i = 0; i < NUM_GLOBAL_SETTINGS; i++) file += std::string(i == c.index ? c.line : kOthers[i]) + "\r\n";
    testenv::TempDataRoot root;
    root.Write("Voc/TY.INI", file);
    SetAwayFromDefaults();
    LoadGlobals();
    const CGlobalSetting& s = *global_settings[c.index];
    EXPECT_EQ(s.value, c.want == d ? s.Default() : c.want);
    // The flag is needed beside the value: "Area=-3" is clamped to 1, which is also Area's
    // default, and only the clean flag tells the two apart.
    EXPECT_EQ(settings_dirty != 0, c.want == d) << "only a missing value is written back";
    // The file's 9 is neither MicGain's default of 5 nor the 15 set before loading, so it can only
    // come from the file.
    EXPECT_EQ(global_settings[GS_MICGAIN]->value, 9) << "the other keys are read as before";
    EXPECT_EQ(global_settings[GS_EARTREBLE]->value, 12);
  }
}

// A byte-order mark before the section line is passed over; a file without a
// section line, which gives nothing, is named in a box and kept aside.
TEST(GlobalSettingsTest, AByteOrderMarkIsPassedOverAndAFileWithoutASectionIsTold) {
  // The section line with its CR and LF is 11 characters long, which is why keys.substr(11) below
  // starts at "Area=2".
  const std::string keys =
      "[Globals]\r\nArea=2\r\nMicGain=9\r\nBrightness=3\r\nDataLogging=1\r\nBass=1\r\nTreble=2\r\nEarBass=11\r\n"
      "EarTreble=12\r\n";
  // Each value differs from its default, so a file that was read cannot pass for one that was
  // refused.
  const Values mine = {{2, 9, 3, 1, 1, 2, 11, 12}};
  // The random bytes contain a NUL, so that string is built with its length. An empty file is told
  // in a box too, but no .bad copy is made of it.
  struct Case {
    const char* what;
    std::string file;
    bool defaults;
    const char* told;  // the box, "" none
    bool kept;
  } cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF" + keys, false, "", false},
      {"a byte-order mark and a line before the section", "\xEF\xBB\xBF; my settings\r\n" + keys, false, "", false},
      {"keys without the section", keys.substr(11), true,
       "box \"Voc\\\\TY.INI is damaged and kept as TY.INI.bad. The device starts with the default settings.\" [OK]",
       true},
      {"random bytes", std::string("\x93\x07\xFF\x00\x41", 5), true,
       "box \"Voc\\\\TY.INI is damaged and kept as TY.INI.bad. The device starts with the default settings.\" [OK]",
       true},
      {"empty", "", true, "box \"Voc\\\\TY.INI is empty. The device starts with the default settings.\" [OK]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDataRoot root;
    plat::OpenTranscript(root.Host("transcript.txt"));
    startup_flag = 0;
    root.Write("Voc/TY.INI", c.file);
    SetAwayFromDefaults();
    LoadGlobals();
    startup_flag = 1;
    // The transcript must be closed before it is read below.
    plat::CloseTranscript();
    EXPECT_EQ(Show(c.defaults ? kDefaults : mine), Show(Current()));
    EXPECT_EQ(c.defaults, settings_dirty != 0);
    std::string t = root.Read("transcript.txt");
    if (*c.told) {
      EXPECT_NE(t.find(c.told), std::string::npos) << t;
    } else {
      EXPECT_EQ(t, "");
    }
    EXPECT_EQ(c.kept, root.Exists("Voc/TY.INI.bad"));
    if (c.kept) {
      EXPECT_EQ(root.Read("Voc/TY.INI.bad"), c.file);
    }
  }
}

// "MicGain=3" and 90 blanks make 99 characters, where the line is cut. If the rest counted as a
// line of its own, its "Area=4" would come first and Area would be 4 instead of 2.
TEST(GlobalSettingsTest, LongLinesAreCutAndTheirRestIsNoLine) {
  testenv::TempDataRoot root;
  std::string padding(90, ' ');  // the cut falls just before "Area=4"
  root.Write("Voc/TY.INI", "[Globals]\r\nMicGain=3" + padding + "Area=4\r\nArea=2\r\n");
  SetAwayFromDefaults();
  LoadGlobals();
  EXPECT_EQ(2, global_settings[GS_AREA]->value);
  EXPECT_EQ(3, global_settings[GS_MICGAIN]->value);
}

TEST(GlobalSettingsTest, SaveWritesTheExactBytesOnlyWhenDirtyOrForced) {
  testenv::TempDataRoot root;
  SetAwayFromDefaults();
  // The values differ from the defaults, but the flag is clear: SaveGlobals goes by the flag, not
  // by the values, and returns 0 without creating a file.
  EXPECT_EQ(0, SaveGlobals(0));
  EXPECT_FALSE(root.Exists("Voc/TY.INI"));

  ResetGlobals(1);
  global_settings[GS_AREA]->SetValue(4, 1);
  global_settings[GS_EARTREBLE]->SetValue(12, 1);
  EXPECT_EQ(1, SaveGlobals(0));
  EXPECT_EQ(0, settings_dirty);
  EXPECT_EQ(
      "[Globals]\r\nArea=4\r\nMicGain=5\r\nBrightness=6\r\nDataLogging=0\r\nBass=6\r\nTreble=6\r\n"
      "EarBass=6\r\nEarTreble=12\r\n",
      root.Read("Voc/TY.INI"));

  // Forced, a clean save writes again; what it wrote reads back unchanged.
  global_settings[GS_BASS]->SetValue(0, 0);
  // Bass was changed with mark 0, so the flag is still clear and SaveGlobals(0) would leave the
  // file with Bass=6.
  EXPECT_EQ(1, SaveGlobals(1));
  Values saved = Current();
  SetAwayFromDefaults();
  EXPECT_EQ(1, LoadGlobals());
  EXPECT_EQ(Show(saved), Show(Current()));
  EXPECT_EQ(0, settings_dirty);
}

TEST(GlobalSettingsTest, FailedSaveKeepsTheOldFileAndTheChanges) {
  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
  root.Write("Voc/TY.INI", "[Globals]\r\nArea=2\r\n");
  // A folder where the temporary file must go makes the write fail.
  std::filesystem::create_directories(root.Host("Voc/TY.INI.tmp~"));
  global_settings[GS_MICGAIN]->SetValue(1, 1);
  // Stops the test if the flag is not set: a clean SaveGlobals(0) returns 0 as well, and would
  // look like the failed write expected below.
  ASSERT_TRUE(settings_dirty);

  ClearWriteFailures();
  EXPECT_EQ(0, SaveGlobals(0));
  EXPECT_TRUE(spy.reports().empty()) << "a file, not the program, failed";
  EXPECT_EQ("Could not write Voc\\TY.INI: " + std::string(std::strerror(EISDIR)) + ".", WriteFailureText());
  ClearWriteFailures();
  // The flag has to survive the failure, because the second SaveGlobals(0) below is not forced and
  // writes only if the changes still count as unsaved.
  EXPECT_TRUE(settings_dirty);
  EXPECT_EQ("[Globals]\r\nArea=2\r\n", root.Read("Voc/TY.INI"));

  // The folder is empty, so remove() can delete it and free the name for the temporary file.
  std::filesystem::remove(root.Host("Voc/TY.INI.tmp~"));
  EXPECT_EQ(1, SaveGlobals(0));
  EXPECT_EQ(0, settings_dirty);
  EXPECT_NE(std::string::npos, root.Read("Voc/TY.INI").find("MicGain=1\r\n"));
}

// Without the font file the check returns 0 and reports the failed condition. With a file of 3076
// NUL bytes it returns 1, so no particular content is asked for. The spy is cleared in between, or
// the first report would fail the last check.
TEST(GlobalSettingsTest, SystemFontCheck) {
  testenv::TempDataRoot root;
  testenv::ErrorSpy spy;
  EXPECT_EQ(0, CheckSystemFont());
  EXPECT_TRUE(spy.Saw("fp != INVALID_HANDLE_VALUE"));
  spy.Clear();
  root.Write("system/font_sm.trg", std::string(3076, '\0'));
  EXPECT_EQ(1, CheckSystemFont());
  EXPECT_TRUE(spy.reports().empty());
}

}  // namespace
