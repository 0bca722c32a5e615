// The device settings menus: one table of presses on the items of every
// variant and what each leaves in the status record and on the screen; the
// item texts and places; Cancel of each menu; the technique swapping the
// running variant.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "access/access.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "menus/devicemenus.h"
#include "menus/editor.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/globals.h"
#include "runtime/progerror.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "support/testenv.h"
#include "vocab/device_fixture.h"

namespace {

// Searches from the start of the table and returns the first item whose key matches, or null when
// none does. The search is bounded by count alone, so count has to belong to the menu passed in.
// The pointer leads into that menu's own table, so it stays good when a handler changes crnt_menu.
const MenuItemSTRUCT* ItemAt(const MenuSTRUCT& menu, int count, int key) {
  for (int i = 0; i < count; i++)
    if (menu.items[i].key == key) return &menu.items[i];
  return nullptr;
}

// Calls item handlers directly, with no menu loop running, so SetUp and Press have to put the
// globals in place first. The order in a test is reset, prepare status, then press.
class SettingsMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is global and outlives a test. Rows with an empty before count on its fields
    // starting at zero: "baud stops at 110" presses down from baud 0 without setting it.
    status = StatusSTRUCT{};
    status.set_locations(1);
    // A text left by an earlier press would otherwise pass for the answer of this one. The pointer
    // colour row, which expects an empty text, means something only because of this clearing.
    std::memset(menu_value_text, 0, sizeof(char) * N_KEYTAB_BYTES);
    crnt_menu = nullptr;
    menuitems = menu_running = 0;
  }
  // Runs event on the item at key of menu (made the running menu); returns the
  // value text it shows afterwards.
  std::string Press(const MenuSTRUCT& menu, int count, int key, int event) {
    // The technique handler replaces crnt_menu and menuitems, so both must name the pressed menu
    // before the handler runs.
    crnt_menu = &menu;
    menuitems = count;
    const MenuItemSTRUCT* item = ItemAt(menu, count, key);
    // An ASSERT cannot be used in a function that returns a value, so the check is followed by a
    // plain return. The "?" then makes the caller's comparison of the text fail as well, without a
    // null item being used.
    EXPECT_NE(nullptr, item) << std::hex << key;
    if (!item) return "?";
    item->handler(event, key);
    // The texts are indexed by key code, not by item index, so the text is found here even when
    // the handler has just swapped the menu.
    return menu_value_text[key];
  }
  // Covers the texts of key codes 0 to 111, each with room for its closing zero. The highest code
  // used in these menus is 0x48, the OK key.
  static constexpr int N_KEYTAB_BYTES = 112 * (MENU_VALUE_TEXT_MAX + 1);
  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
};

// In the table MI_SELECT moves a value up and MI_ALTERNATE moves it down. MI_DRAW is no press, yet
// it may still correct the record: beep volume 9 becomes 5 when drawn, while picture prediction 2
// stays 2.
enum { UP = MI_SELECT, DOWN = MI_ALTERNATE, DRAW = MI_DRAW };

// One press and its outcome: before prepares the freshly reset record, field reads it back after
// the press, and value and shown are what the record and the value text must then hold. A field
// function may pack two settings into one number.
struct Case {
  const char* name;
  int menu;  // 0 feedback, 1..5 technique (technique + 1), 6..8 output, 9 gesture
  int key, event;
  std::function<void()> before;
  std::function<int()> field;
  int value;
  const char* shown;
};

// The comma operator sets count first and then returns the menu, so the two cannot come from
// different variants. The tests run from the top down: 7 fails the first two and gives
// output_menus[1]. Whatever is above 8 gives the gesture menu.
const MenuSTRUCT& MenuOf(int m, int& count) {
  if (m == 0) return count = feedback_menu_items, feedback_menu;
  if (m <= 5) return count = technique_menu_items[m - 1], technique_menus[m - 1];
  if (m <= 8) return count = output_menu_items[m - 6], output_menus[m - 6];
  return count = gesture_menu_items, gesture_menu;
}

// Each row is run on its own from a reset record, and checks both the stored number and the text,
// since the two can differ: horizontal adjust 10 is shown as 9.
TEST_F(SettingsMenusTest, PressesChangeTheirFieldWithinItsRange) {
  const Case cases[] = {
      {"beep volume stops at 5", 0, 0x10, UP, [] { status.set_beep_volume(5); }, [] { return status.beep_volume(); }, 5,
       "5"},
      {"beep volume stops at 1", 0, 0x10, DOWN, [] { status.set_beep_volume(1); }, [] { return status.beep_volume(); },
       1, "1"},
      {"beep volume out of range is brought in", 0, 0x10, DRAW, [] { status.set_beep_volume(9); },
       [] { return status.beep_volume(); }, 5, "5"},
      {"picture prediction on", 0, 0x00, UP, [] {}, [] { return status.pict_pred(); }, 1, "ON"},
      {"picture prediction 2 shows ON", 0, 0x00, DRAW, [] { status.set_pict_pred(2); },
       [] { return status.pict_pred(); }, 2, "ON"},
      {"icon labels up from OFF", 0, 0x13, UP, [] {}, [] { return status.label_bottom() * 2 + status.label_top(); }, 2,
       "BOTTOM"},
      {"icon labels up from BOTTOM", 0, 0x13, UP, [] { status.set_label_bottom(1); },
       [] { return status.label_bottom() * 2 + status.label_top(); }, 3, "TOP"},
      {"icon labels up from TOP", 0, 0x13, UP,
       [] {
         // TOP is kept as both bits, so the combined number is 1 * 2 + 1 = 3, while BOTTOM alone
         // gives 2. Another press up must leave it at 3.
         status.set_label_bottom(1);
         status.set_label_top(1);
       },
       [] { return status.label_bottom() * 2 + status.label_top(); }, 3, "TOP"},
      {"icon labels down from TOP", 0, 0x13, DOWN,
       [] {
         // One step down from TOP clears only the top bit: 3 becomes 2, which is BOTTOM and not
         // OFF.
         status.set_label_bottom(1);
         status.set_label_top(1);
       },
       [] { return status.label_bottom() * 2 + status.label_top(); }, 2, "BOTTOM"},
      {"icon prediction: a stored 3 is 1, then up", 0, 0x43, UP, [] { status.set_icon_pred(3); },
       [] { return status.icon_pred(); }, 2, "WHITE"},
      {"icon prediction stops at OFF", 0, 0x43, DOWN, [] {}, [] { return status.icon_pred(); }, 0, "OFF"},
      {"show selections by icon name", 0, 0x23, UP, [] {}, [] { return status.show_icon_names(); }, 1, "Icon Name"},
      {"raspberries ON clears the bit", 0, 0x16, UP, [] { status.set_no_raspberries(1); },
       [] { return status.no_raspberries(); }, 0, "ON"},
      {"raspberries OFF sets the bit", 0, 0x16, DOWN, [] {}, [] { return status.no_raspberries(); }, 1, "OFF"},
      {"scan text area OFF sets the bit", 0, 0x26, DOWN, [] {}, [] { return status.no_scan_text(); }, 1, "OFF"},
      {"text size small", 0, 0x06, UP, [] {}, [] { return status.small_text(); }, 1, "Small"},
      {"backlight stops at 6", 0, 0x20, UP, [] { global_settings[GS_BRIGHTNESS]->SetValue(6, 0); },
       [] { return global_settings[GS_BRIGHTNESS]->value; }, 6, "6"},
      {"backlight down", 0, 0x20, DOWN, [] { global_settings[GS_BRIGHTNESS]->SetValue(6, 0); },
       [] { return global_settings[GS_BRIGHTNESS]->value; }, 5, "5"},
      // Selection technique.
      {"technique down from KEYBOARD on layout 1", 1, 0x03, DOWN, [] {}, [] { return status.technique(); }, 4,
       "JOYSTICK"},
      {"technique down from KEYBOARD on layout 2", 1, 0x03, DOWN, [] { status.set_locations(2); },
       [] { return status.technique(); }, 3, "HEADPNTG"},
      {"technique up from HEADPNTG on layout 4", 4, 0x03, UP,
       [] {
         // On this layout the step up from 3 skips JOYSTICK (4) and wraps to 0. Layout 2 skips it
         // in the other direction, where down from 0 gives 3, but layout 1 gives 4.
         status.set_locations(4);
         status.set_technique(3);
       },
       [] { return status.technique(); }, 0, "KEYBOARD"},
      {"technique up wraps from JOYSTICK", 5, 0x03, UP, [] { status.set_technique(4); },
       [] { return status.technique(); }, 0, "KEYBOARD"},
      {"JOYSTICK drawn on layout 2 becomes 1 SWITCH", 5, 0x03, DRAW,
       [] {
         // A technique that the layout does not allow is replaced by merely drawing the item: the
         // stored 4 becomes 1, with no press made.
         status.set_locations(2);
         status.set_technique(4);
       },
       [] { return status.technique(); }, 1, "1 SWITCH"},
      {"auto repeat down from 1 shows OFF", 1, 0x30, DOWN, [] { status.set_auto_repeat(1); },
       [] { return status.auto_repeat(); }, 0, "OFF"},
      {"auto repeat stops at 17", 2, 0x40, UP, [] { status.set_auto_repeat(17); },
       [] { return status.auto_repeat(); }, 17, "2.0"},
      {"scanning speed stops at 1", 2, 0x10, DOWN, [] { status.set_scan_speed(1); },
       [] { return status.scan_speed(); }, 1, ".10"},
      {"acceptance time 0 is .01", 2, 0x20, DRAW, [] {}, [] { return status.accept_time(); }, 0, ".01"},
      {"head pointer acceptance stops at 2", 4, 0x10, DOWN, [] { status.set_hp_accept_time(2); },
       [] { return status.hp_accept_time(); }, 2, ".20"},
      {"rescans stop at 10", 2, 0x16, UP, [] { status.set_rescans(10); }, [] { return status.rescans(); }, 10, "10"},
      {"2 SWITCH, layout 1, ROW/COL: scan type stops at HOLD", 3, 0x23, UP,
       [] {
         // The scan direction is left at 0 here, and with it HOLD (1) is the upper end, so the
         // press changes nothing.
         status.set_technique(2);
         status.set_scan_type(1);
       },
       [] { return status.scan_type(); }, 1, "HOLD"},
      {"2 SWITCH, LINEAR: scan type reaches STEP", 3, 0x23, UP,
       [] {
         // The same press as in the row before, but with direction 2 the range is one longer and 1
         // goes on to 2.
         status.set_technique(2);
         status.set_scan_type(1);
         status.set_scan_direction(2);
       },
       [] { return status.scan_type(); }, 2, "STEP"},
      {"1 SWITCH: scan type reaches STEP", 2, 0x23, UP,
       [] {
         // With one switch STEP can be reached although the direction is still 0. The technique is
         // set by hand because the menu number of a row picks only the menu and does not touch the
         // record.
         status.set_technique(1);
         status.set_scan_type(1);
       },
       [] { return status.scan_type(); }, 2, "STEP"},
      {"joystick scan type HOLD", 5, 0x23, UP, [] { status.set_technique(4); }, [] { return status.scan_type(); }, 1,
       "HOLD"},
      {"scan mode: MODE 1 sets the bit", 2, 0x26, DOWN, [] {}, [] { return status.scan_mode1(); }, 1, "MODE 1"},
      {"scan direction LINEAR left to right", 2, 0x36, UP, [] { status.set_scan_direction(1); },
       [] { return status.scan_direction(); }, 2, "LINEAR\nLeft->Rt"},
      {"scan direction on layout 2: COL/ROW sets direction 1", 2, 0x36, UP,
       [] {
         // The field packs the pattern as tens and the direction as units. Up takes pattern 2 to 3
         // and direction 0 to 1, so 31 is expected.
         status.set_locations(2);
         status.set_overlay_scan_pattern(2);
       },
       [] { return status.overlay_scan_pattern() * 10 + status.scan_direction(); }, 31, "COL/ROW"},
      {"scan direction on layout 2: CIRCULAR", 2, 0x36, DOWN,
       [] {
         // Down takes pattern 2 to 1 and also clears the direction set here, giving 10. Starting
         // from direction 1 is what makes the clearing visible.
         status.set_locations(2);
         status.set_overlay_scan_pattern(2);
         status.set_scan_direction(1);
       },
       [] { return status.overlay_scan_pattern() * 10 + status.scan_direction(); }, 10, "CIRCULAR"},
      {"horizontal adjust 10 shows 9", 4, 0x20, UP, [] { status.set_h_adjust(10); },
       [] { return status.h_adjust(); }, 10, "9"},
      {"vertical adjust stops at 2", 4, 0x30, DOWN, [] { status.set_v_adjust(2); }, [] { return status.v_adjust(); },
       2, "1"},
      {"averaging stops at 5", 4, 0x23, UP, [] { status.set_averaging(5); }, [] { return status.averaging(); }, 5,
       "5"},
      {"pointer colour stops at 7", 4, 0x43, UP, [] { status.set_pointer_color(7); },
       [] { return status.pointer_color(); }, 7, ""},
      {"internal tracker ON", 4, 0x26, UP, [] {}, [] { return status.internal_tracker(); }, 1, "ON"},
      {"selection type MANUAL", 3, 0x43, UP, [] { status.set_technique(2); }, [] { return status.manual_select(); },
       1, "MANUAL"},
      {"activate key when pushed", 1, 0x40, DOWN, [] { status.set_on_release(1); },
       [] { return status.on_release(); }, 0, "Pushed"},
      {"activate key when released", 1, 0x40, UP, [] {}, [] { return status.on_release(); }, 1, "Released"},
      // Output.
      {"output method is only shown", 6, 0x03, UP, [] {}, [] { return status.out_method(); }, 0, "RS232"},
      {"output on sets the echo", 6, 0x10, UP, [] {}, [] { return status.output_on(); }, 1, "ON"},
      {"output mode delayed", 6, 0x20, UP, [] {}, [] { return status.output_delayed(); }, 1, "DELAYED"},
      {"baud stops at 57600", 6, 0x40, UP, [] { status.set_baud(8); }, [] { return status.baud(); }, 8, "57600"},
      {"baud up from 115200 gives 57600", 6, 0x40, UP, [] { status.set_baud(9); }, [] { return status.baud(); }, 8,
       "57600"},
      {"baud stops at 110", 6, 0x40, DOWN, [] {}, [] { return status.baud(); }, 0, "110"},
      {"infrared baud toggles", 7, 0x40, DOWN, [] { status.set_out_method(1); },
       [] { return status.ir_baud_1200(); }, 1, "1200"},
      {"IrDA baud is only shown", 6, 0x40, UP, [] { status.set_out_method(3); }, [] { return status.baud(); }, 0,
       "IrDA"},
      // Gesture wake-up.
      {"gesture delay stops at 10.0", 9, 0x10, UP, [] { status.set_gesture_delay(21); },
       [] { return status.gesture_delay(); }, 21, "10.0"},
      {"gesture repetitions stop at 1", 9, 0x16, DOWN, [] { status.set_gesture_reps(1); },
       [] { return status.gesture_reps(); }, 1, "1"},
      {"gesture distance 14", 9, 0x20, UP, [] { status.set_gesture_distance(13); },
       [] { return status.gesture_distance(); }, 14, "50000"},
      {"orientation: Horiz. sets the bit", 9, 0x13, DOWN, [] {}, [] { return status.gesture_horizontal(); }, 1,
       "Horiz."},
  };
  for (const Case& c : cases) {
    // The framework calls SetUp once for the whole test, so it is called again for each row.
    // Without it the fields set by one row would leak into the next.
    SetUp();
    c.before();
    int count;
    const MenuSTRUCT& menu = MenuOf(c.menu, count);
    std::string shown = Press(menu, count, c.key, c.event);
    EXPECT_EQ(c.value, c.field()) << c.name;
    EXPECT_EQ(c.shown, shown) << c.name;
  }
  // The backlight is kept in global_settings, which SetUp does not reset. The last backlight row
  // leaves 5, so the value is put back by hand.
  global_settings[GS_BRIGHTNESS]->SetValue(6, 0);
  // Stopping at a limit or correcting a stored value is normal work for a handler and must not be
  // reported as a program error.
  EXPECT_TRUE(spy_.reports().empty());
}

// The items' places and texts, in menu order (help topic = index + 1).
std::vector<std::string> Layout(const MenuSTRUCT& menu, int count) {
  // Each line reads "row,column text|second text". The key code holds the row in its high four
  // bits and the column in the low four, so 0x23 is written as 2,3.
  std::vector<std::string> out;
  char buf[80];
  for (int i = 0; i < count; i++) {
    const MenuItemSTRUCT& it = menu.items[i];
    // A label of 0 is a valid prompt number, and only a negative one falls back to text1. The
    // second text is added just for items with two buttons. Lines longer than the buffer are cut.
    std::snprintf(buf, sizeof buf, "%d,%d %s|%s", it.key >> 4, it.key & 15,
                  it.label >= 0 ? prompts[it.label] : prompts[it.text1], it.buttons == 2 ? prompts[it.text2] : "");
    out.push_back(buf);
  }
  return out;
}

// Items are compared by index as well as by place, so moving an item within its table fails here
// even if its key stays the same.
TEST_F(SettingsMenusTest, ItemsStandInTheirPlacesWithTheirTexts) {
  EXPECT_EQ(1032, feedback_menu.help_topic);
  EXPECT_EQ(17, feedback_menu_items);
  auto fb = Layout(feedback_menu, feedback_menu_items);
  EXPECT_EQ("0,0 Picture Prediction|ON", fb[0]);
  EXPECT_EQ("2,3 Show Selections By|Icon Name", fb[7]);
  EXPECT_EQ("0,6 Text Size|Small", fb[10]);
  EXPECT_EQ("4,6 Help|", fb[14]);
  EXPECT_EQ("4,7 Cancel|", fb[15]);
  EXPECT_EQ("4,8 OK|", fb[16]);

  const int topics[5] = {1038, 1034, 1033, 1037, 1036}, counts[5] = {9, 17, 16, 14, 13};
  for (int t = 0; t < 5; t++) {
    EXPECT_EQ(topics[t], technique_menus[t].help_topic) << t;
    EXPECT_EQ(counts[t], technique_menu_items[t]) << t;
    // The technique item is the first one, at the same place, in all five variants.
    // ChangingTheTechniqueSwapsTheRunningVariant relies on this when it presses items[0] of the
    // menu it was switched to. The second text is the single character with octal code 30.
    EXPECT_EQ("0,3 Selection Technique|\030", Layout(technique_menus[t], technique_menu_items[t])[0]) << t;
  }
  auto one = Layout(technique_menus[1], technique_menu_items[1]);
  EXPECT_EQ("0,0 Scan Activity Row|LAST", one[1]);
  EXPECT_EQ("0,6 Use Screen as Switch|ON", one[13]);
  auto kb = Layout(technique_menus[0], technique_menu_items[0]);
  EXPECT_EQ("4,0 Activate Key When|Released", kb[5]);

  const int out_topics[3] = {1039, 1063, 1040}, out_counts[3] = {9, 10, 7};
  for (int m = 0; m < 3; m++) {
    EXPECT_EQ(out_topics[m], output_menus[m].help_topic);
    EXPECT_EQ(out_counts[m], output_menu_items[m]);
  }
  EXPECT_EQ("2,3 Advanced Settings|", Layout(output_menus[1], output_menu_items[1])[6]);
  EXPECT_EQ(1077, gesture_menu.help_topic);
  EXPECT_EQ(7, gesture_menu_items);
  // The gesture menu has a help topic of its own but no item with Help in its text.
  for (const std::string& s : Layout(gesture_menu, gesture_menu_items)) EXPECT_EQ(std::string::npos, s.find("Help"));
}

// A handler's Cancel press: status and the screen as the menu found them.
void PressCancel(const MenuSTRUCT& menu, int count) {
  crnt_menu = &menu;
  menuitems = count;
  // Set to 1 so that the caller can see the handler clear it. Were it left at 0 from SetUp, the
  // check would pass without the handler doing anything.
  menu_running = 1;
  const MenuItemSTRUCT* item = ItemAt(menu, count, 0x47);
  // A failed ASSERT leaves only this function. The caller goes on and then fails too, because
  // menu_running is still 1.
  ASSERT_NE(nullptr, item);
  item->handler(MI_SELECT, 0x47);
}

TEST_F(SettingsMenusTest, CancelRestoresTheStatusOfEveryMenu) {
  int count;
  // Takes in each number MenuOf tells apart, so a menu added there needs this bound raised as
  // well.
  for (int m = 0; m <= 9; m++) {
    SetUp();
    const MenuSTRUCT& menu = MenuOf(m, count);
    // No menu is really opened here, so the test takes the backup that Cancel restores from. It
    // has to be taken before the changes below, or there would be nothing to undo.
    status_backup = status;
    status.set_beep_volume(4);
    status.set_baud(5);
    PressCancel(menu, count);
    EXPECT_EQ(0, menu_running) << m;
    // Compares the raw bytes of the whole record. Beep volume and baud belong to different menus,
    // yet Cancel in any one of them must bring back both.
    EXPECT_EQ(0, std::memcmp(status.bytes(), status_backup.bytes(), STATUS_SIZE)) << m;
  }
}

// The whole menu, touched as a user would.
class FeedbackMenuRun : public testenv::DeviceTest {
 protected:
  static std::string TapRight(int row, int col) {
    const KeyGeomSTRUCT& g = key_geom[0];
    // Aims at the middle of an item's value button: the cell's corner, plus the offset of the
    // value button, plus the key's own inset and half its size.
    int x = KeyCellX(col, 0) + MENU_VALUE_OFFSET + g.x + g.width / 2, y = KeyCellY(row, 0) + g.y + g.height / 2;
    return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20\n";
  }
};

// Small text also changes the layout of the message window and the backlight is not part of the
// status record, so Cancel has more to undo than the record. That takes a real window and a real
// menu run.
TEST_F(FeedbackMenuRun, CancelPutsBackTheWindowLayoutAndTheBacklight) {
  CreateMessageWindow();
  ASSERT_NE(nullptr, main_edit);
  status.set_small_text(0);
  ResumeEditor(main_edit, 1, 0);
  global_settings[GS_BRIGHTNESS]->SetValue(4, 0);
  // Small text, backlight down, then Cancel.
  Script(TapRight(0, 6) + TapMenu(2, 0) + TapMenu(4, 7));
  RunFeedbackMenu();
  EXPECT_EQ(0, status.small_text());
  EXPECT_EQ(EDIT_WIDTH_LARGE, edit_width);
  EXPECT_EQ(4, global_settings[GS_BRIGHTNESS]->value);

  // OK keeps both.
  Script(TapRight(0, 6) + TapMenu(2, 0) + TapMenu(4, 8));
  RunFeedbackMenu();
  EXPECT_EQ(1, status.small_text());
  EXPECT_EQ(EDIT_WIDTH_SMALL, edit_width);
  EXPECT_EQ(3, global_settings[GS_BRIGHTNESS]->value);
  global_settings[GS_BRIGHTNESS]->SetValue(6, 0);
  EXPECT_TRUE(spy_.reports().empty());
}

// With infrared output the OUTPUT MENU's "Advanced Settings" opens the
// receiver's settings: kept by its OK and the output menu's OK, undone by
// either Cancel.
using OutputMenuRun = FeedbackMenuRun;
// Each script closes two menus, so it ends in two closing taps: the first answers the advanced
// settings, the second the output menu. In the last case the inner OK is undone by the outer
// Cancel, together with the output switched on before.
TEST_F(OutputMenuRun, TheAdvancedInfraredSettingsAreKeptOrUndoneWithTheMenu) {
  const std::string advanced = TapKey(2, 3, 9);
  const std::string changes = TapRight(4, 0) /* Protocol: PIPELINE */ + TapRight(3, 0) /* IRR Unit: 2 */;
  const std::string ok = TapMenu(4, 8), cancel = TapMenu(4, 7);
  struct Case {
    const char* what;
    std::string script;
    int packet, irr_unit, output_on;
  } cases[] = {
      {"OK, OK", advanced + changes + ok + ok, 0, 1, 0},
      {"Cancel, OK", advanced + changes + cancel + ok, 1, 0, 0},
      {"output on, OK, Cancel", TapRight(1, 0) + advanced + changes + ok + cancel, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record carries over from round to round, and the first one leaves packet 0 and unit 1.
    // Without these lines the later cases would start from its results.
    status.set_out_method(OUT_INFRARED);
    status.set_irr_packet(1);
    status.set_irr_unit(0);
    status.set_output_on(0);
    Script(c.script);
    RunOutputMenu();
    EXPECT_EQ(status.out_method(), OUT_INFRARED);
    EXPECT_EQ(status.irr_packet(), c.packet);
    EXPECT_EQ(status.irr_unit(), c.irr_unit);
    EXPECT_EQ(status.output_on(), c.output_on);
    EXPECT_EQ(menu_running, 0);
  }
  EXPECT_NE(Transcript().find("Choose Output Method, then modify settings"), std::string::npos) << Transcript();
  EXPECT_TRUE(spy_.reports().empty());
}

// Only the technique handler is called, so the new menu and its item count must come from the
// handler itself. Both have to change together, as the variants differ in length: 9, 17 and 16
// items here.
TEST_F(SettingsMenusTest, ChangingTheTechniqueSwapsTheRunningVariant) {
  crnt_menu = &technique_menus[0];
  menuitems = technique_menu_items[0];
  ItemAt(technique_menus[0], technique_menu_items[0], 0x03)->handler(MI_SELECT, 0x03);
  EXPECT_EQ(TECH_1SWITCH, status.technique());
  EXPECT_EQ(&technique_menus[1], crnt_menu);
  EXPECT_EQ(17, menuitems);
  // Pressed through crnt_menu, as the next press of a user would be, so this goes from the second
  // variant to the third.
  crnt_menu->items[0].handler(MI_SELECT, 0x03);
  EXPECT_EQ(&technique_menus[2], crnt_menu);
  EXPECT_EQ(16, menuitems);
  // The scan settings follow the record.
  EXPECT_EQ(TECH_2SWITCH, scan_settings.technique());
}

}  // namespace

namespace {

// The key is reported as held and no release will ever come. The main check is that the handler
// returns at all: an endless wait would hang the test, not fail it.
TEST_F(SettingsMenusTest, ReleasedDoesNotWaitForeverForALostRelease) {
  touch_down = 1;
  crnt_menu = &technique_menus[0];
  menuitems = technique_menu_items[0];
  ItemAt(technique_menus[0], technique_menu_items[0], 0x40)->handler(MI_SELECT, 0x40);
  // The flag is global and would look like a held key to the tests that follow.
  touch_down = 0;
  EXPECT_EQ(1, status.on_release());
}

}  // namespace
