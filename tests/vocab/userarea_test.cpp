// User areas: the names of the six areas, the chooser, the switch to an area
// with and without files (and with damaged ones), a switch whose save fails,
// and the settings a switch applies.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/files.h"
#include "wordpred/dictionary.h"

namespace {

using Key = std::vector<uint8_t>;

class UserAreaTest : public testenv::DeviceTest {
 protected:
  // Area 1 with a sequence, a changed key and its own name and settings, saved.
  void SaveAreaOne() {
    StoreSeq({4, 5}, "area one words");
    keytab[0x21].func = 72;
    keytab[0x21].color = 6;
    std::strcpy(area_name, "Kitchen");
    status.set_volume(3);
    ASSERT_EQ(StoreMessage(DICT_AREA, Key{'w', 'o', 'r', 'd'}.data(), 4, "wurd", 4, nullptr, nullptr, 0, 0,
                           nullptr, 0),
              DB_OK);
    ASSERT_EQ(StoreMessage(IR_AREA, Key{1, 2}.data(), 2, "\x01\x02", 2, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
    MarkAllDirty();
  }
  static std::string Name(int area) {
    char name[AREA_NAME_LEN + 1] = "junk";
    int r = GetAreaName(area, name);
    return r ? name : "<refused>";
  }
};

TEST_F(UserAreaTest, AreaNamesFromMemoryFromFilesAndByDefault) {
  std::strcpy(area_name, "Kitchen");
  EXPECT_EQ(Name(1), "Kitchen") << "the current area's name is the one in memory";
  EXPECT_EQ(Name(3), "Area 3") << "an area never used";
  root_.Write("VOC/AREA.4", "");
  EXPECT_EQ(Name(4), "Area 4") << "an empty name";
  // A name from a file: cut to 25, its control bytes shown as blanks.
  root_.Write("VOC/AREA.5", std::string("Bed\x01room\r\nfor the little ones, upstairs"));
  EXPECT_EQ(Name(5), "Bed room  for the little ");
  EXPECT_EQ(Name(0), "<refused>");
  EXPECT_EQ(Name(7), "<refused>");
  EXPECT_TRUE(spy_.Saw("area > 0 && area <= NUM_USER_AREAS"));
  EXPECT_FALSE(spy_.Saw("hfile")) << "an area without a name file is no error";

  EXPECT_EQ(SetAreaName(6, "Garden"), 1);
  EXPECT_EQ(root_.Read("VOC/AREA.6"), "Garden");
  EXPECT_EQ(SetAreaName(6, nullptr), 1);
  EXPECT_EQ(root_.Read("VOC/AREA.6"), "Area 6");
  EXPECT_EQ(SetAreaName(1, "Living room"), 1);
  EXPECT_STREQ(area_name, "Living room");
  EXPECT_EQ(SetAreaName(1, std::string(30, 'n').c_str()), 1);
  EXPECT_EQ(root_.Read("VOC/AREA.1"), std::string(25, 'n'));
  EXPECT_TRUE(spy_.Saw("strlen(name) <= AREA_NAME_LEN"));
  EXPECT_EQ(SetAreaName(9, "x"), 0);
  EXPECT_FALSE(root_.Exists("VOC/AREA.9"));
}

TEST_F(UserAreaTest, ChooserOffersTheSixAreasByName) {
  root_.Write("VOC/AREA.5", "School");
  Script(TapKey(1, 3, 9));  // the key of area 5
  EXPECT_EQ(ChooseUserArea(371), 5);
  Script(TapMenu(4, 7));
  EXPECT_EQ(ChooseUserArea(371), 0);
  EXPECT_EQ(menu_running, 0) << "the running menu is put back";
}

TEST_F(UserAreaTest, SwitchToAnAreaWithoutFilesGivesTheFactoryAreaAndTheWayBackFindsTheOld) {
  // The shipped folders too, so the factory dictionary is there to be taken.
  ASSERT_TRUE(plat::SeedDataRoot(TESSARY_BLANK_DATA));
  SaveAreaOne();
  InitWpDictionary(1);
  ASSERT_EQ(WpAddWord("zyxwvut", MakeWpHeader(0, 0, 0, 0)), 1);  // a word the user taught
  KeyTabSTRUCT keys[N_KEYTAB];
  std::memcpy(keys, keytab, sizeof keys);
  ASSERT_EQ(SwitchUserArea(2, 1, 1), 1);
  EXPECT_EQ(user_area, 2);
  EXPECT_EQ(global_settings[GS_AREA]->value, 2);
  EXPECT_EQ(Stored(PCT_AREA, {4, 5}), "<none>");
  // Factory settings, the factory overlay and a default name; everything is to be written.
  StatusSTRUCT factory = status;
  SetFactoryDefaults(0);
  EXPECT_EQ(factory.volume(), status.volume());
  KeyTabSTRUCT area2_keys[N_KEYTAB];
  std::memcpy(area2_keys, keytab, sizeof area2_keys);
  InitBlankOverlay();
  EXPECT_EQ(std::memcmp(area2_keys, keytab, sizeof keytab), 0);
  EXPECT_STREQ(area_name, "Area 2");
  for (int* f : {&pct_area_dirty, &spell_area_dirty, &page_area_dirty, &act_area_dirty, &tables_dirty,
                 &area_name_dirty})
    EXPECT_EQ(*f, 1);
  // The shared areas and the prediction dictionary are all areas' own: they
  // stay as they were.
  EXPECT_EQ(Stored(DICT_AREA, {'w', 'o', 'r', 'd'}), "wurd");
  EXPECT_EQ(Stored(IR_AREA, {1, 2}), "\x01\x02");
  EXPECT_GT(WpFindWord("zyxwvut"), 0);
  EXPECT_TRUE(root_.Exists("VOC/PICTOLEX.1")) << "area 1 was saved before it was emptied";

  ASSERT_EQ(SwitchUserArea(1, 1, 0), 1);
  EXPECT_EQ(Stored(PCT_AREA, {4, 5}), "area one words");
  EXPECT_EQ(std::memcmp(keys, keytab, sizeof keys), 0);
  EXPECT_STREQ(area_name, "Kitchen");
  EXPECT_EQ(status.volume(), 3);
  EXPECT_TRUE(root_.Exists("VOC/STATUS.2")) << "area 2 was saved when it was left";
  EXPECT_EQ(Stored(DICT_AREA, {'w', 'o', 'r', 'd'}), "wurd");
  EXPECT_EQ(Beeps(), 0);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(UserAreaTest, AreaWithAMissingOrShortTableGetsTheFactoryOverlay) {
  // Area 2 saved with its own overlay, then its key table lost or cut short.
  for (const char* damage : {"missing", "short"}) {
    SCOPED_TRACE(damage);
    ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
    keytab[0x22].func = 89;
    tables_dirty = 1;
    ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
    keytab[0x33].func = 72;  // area 1's own overlay, which area 2 must not get
    tables_dirty = 1;
    if (std::string(damage) == "missing")
      std::remove(root_.Host("VOC/KEYTAB.2").c_str());
    else
      root_.Write("VOC/KEYTAB.2", std::string(100, '\0'));
    ASSERT_EQ(SwitchUserArea(2, 0, 0), 1);
    KeyTabSTRUCT loaded[N_KEYTAB];
    std::memcpy(loaded, keytab, sizeof loaded);
    InitBlankOverlay();
    EXPECT_EQ(std::memcmp(loaded, keytab, sizeof loaded), 0);
    ASSERT_EQ(SwitchUserArea(1, 0, 0), 1);
    EXPECT_EQ(keytab[0x33].func, 72);
  }
}

TEST_F(UserAreaTest, FailedSaveKeepsTheUserInTheOldArea) {
  SaveAreaOne();
  // Area 1's icon-sequence file cannot be written: a folder stands in its place.
  std::filesystem::create_directories(root_.Host("VOC/PICTOLEX.1/in the way"));
  EXPECT_EQ(SwitchUserArea(3, 1, 1), 0);
  EXPECT_EQ(user_area, 1);
  EXPECT_EQ(Stored(PCT_AREA, {4, 5}), "area one words") << "nothing was emptied";
  EXPECT_EQ(keytab[0x21].func, 72);
  EXPECT_EQ(pct_area_dirty, 1) << "the change is still to be saved";
  std::string t = Transcript();
  EXPECT_NE(t.find("box \"Could not write VOC\\\\PICTOLEX.1: "), std::string::npos) << t;
  EXPECT_NE(t.find(" The user area was not switched.\" [OK]"), std::string::npos) << t;
  EXPECT_NE(t.find("beep"), std::string::npos);
  EXPECT_FALSE(root_.Exists("VOC/STATUS.3"));
  // Once the file can be written, the switch goes ahead.
  std::filesystem::remove_all(root_.Host("VOC/PICTOLEX.1"));
  EXPECT_EQ(SwitchUserArea(3, 1, 1), 1);
  EXPECT_EQ(user_area, 3);
}

TEST_F(UserAreaTest, AreaSettingsPutTextOutputBackOnTheCable) {
  status.set_out_method(1);
  status.PutBits(48, 6, 1, 1);
  status.set_prompt_by_label(1);
  ApplyAreaSettings(0);
  EXPECT_EQ(status.out_method(), 1) << "without the serial reset";
  ApplyAreaSettings(1);
  EXPECT_EQ(status.out_method(), 0);
  EXPECT_EQ(status.GetBits(48, 6, 1), 0);
  EXPECT_EQ(status.prompt_by_label(), 1) << "the rest of byte 48 stays";
  // A switch applies them too.
  status.set_out_method(2);
  ASSERT_EQ(SwitchUserArea(2, 1, 0), 1);
  EXPECT_EQ(status.out_method(), 0);
}

TEST_F(UserAreaTest, SwitchCommandRedrawsTheNewAreaInIconMode) {
  StoreSeq({4}, "four");
  status.set_sp_com(PAGE_MODE);
  status.set_page(TOOLBOX_PAGE);
  SwitchUserAreaAndRedraw(2);
  EXPECT_EQ(user_area, 2);
  EXPECT_EQ(status.sp_com(), COMM_MODE) << "a new area starts in icon mode";
  EXPECT_EQ(seq_len, 0);
  EXPECT_EQ(act_row_drawn, 1) << "the keys and the activity row are drawn anew";
  SwitchUserAreaAndRedraw(1);
  EXPECT_EQ(Stored(PCT_AREA, {4}), "four");
  EXPECT_EQ(status.sp_com(), PAGE_MODE) << "area 1 comes back in the mode it was left in";
}

}  // namespace
