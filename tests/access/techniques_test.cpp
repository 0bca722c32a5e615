// Each technique as a user drives it: switch presses and releases and the
// passing of time in, the highlight's moves and the key codes out (see
// scan_fixture.h for the script and trace notation). Layout 1 is 5 rows of 9
// keys in icon communication mode; the message window is the row below them.
#include <future>

#include "scan_fixture.h"
#include "wordpred/wordpred.h"

namespace {

using scantest::Scenario;
using scantest::ScanTest;
using scantest::Settings;

// Pass a real array: RunAll deduces its length from the reference, and a pointer would not
// compile. It resets the fixture around each case, so no case starts from the highlight or queue
// the one before it left.
#define RUN_ALL(cases) RunAll(cases)

// A key code is the row in the high digit and the column in the low one, with KEY_RELEASE shown as
// 8000 added. In the first MODE 1 case t4 moves to row1, the press takes it, two more steps reach
// key1.2, and t2 completes the acceptance time: 12 is read while the switch is still down, and
// 8012 only after -16. In the last case only one of the two acceptance ticks has passed when the
// next press comes, so no code is sent and row0 returns.
TEST_F(ScanTest, OneSwitchAutoRowColumn) {
  // With 9 keys in a row, t32 is 8 steps, from key1.0 to key1.8, and the next t4 wraps. With one
  // rescan the second wrap ends scanning, so the rescans case needs two rounds of t32 t4.
  const Scenario cases[] = {
      {"rescans 0: one pass over the rows and the message window, then the highlight goes",
       {},
       "+16 -16 t4 t4 t4 t4 t4 t4",
       "row0 row0 row1 row2 row3 row4 msg -"},
      {"MODE 1: a press takes the row, the next the key; the release follows the switch's",
       {.rescans = 1},
       "+16 -16 t4 +16 -16 t4 t4 +16 t2 -16",
       "row0 row0 row1 key1.0 key1.0 key1.1 key1.2 key1.2 -=12 -=8012"},
      {"MODE 2: the chosen row waits for a second press",
       {.mode1 = 0, .rescans = 1},
       "+16 -16 t4 +16 -16 +16 -16 t4 +16 t2 -16",
       "row0 row0 row1 key1.0 key1.0 key1.0 key1.0 key1.1 key1.1 -=11 -=8011"},
      {"MODE 2: without the second press the third timer (6 steps) stops scanning",
       {.mode1 = 0, .rescans = 1},
       "+16 -16 t4 +16 -16 t23 t1",
       "row0 row0 row1 key1.0 key1.0 key1.0 -"},
      {"Scan Text Area off: the message window is never offered",
       {.no_text = 1},
       "+16 -16 t4 t4 t4 t4 t4",
       "row0 row0 row1 row2 row3 row4 -"},
      {"the message window chosen is key 127",
       {},
       "+16 -16 t4 t4 t4 t4 t4 +16 t2 -16",
       "row0 row0 row1 row2 row3 row4 msg msg -=7f -=807f"},
      {"Scan Activity Row LAST: rows from 1, the activity row after the last",
       {.act_last = 1},
       "+16 -16 t4 t4 t4 t4 t4 t4",
       "row1 row1 row2 row3 row4 row0 msg -"},
      {"COL/ROW: columns first, then the keys of the column",
       {.rescans = 1, .direction = DIR_COL_ROW},
       "+16 -16 t4 +16 -16 t4 +16 t2 -16",
       "col0 col0 col1 key0.1 key0.1 key1.1 key1.1 -=11 -=8011"},
      {"the keys of a row get their own rescans; they run out too",
       {.rescans = 1},
       "+16 -16 t4 +16 -16 t32 t4 t32 t4",
       "row0 row0 row1 key1.0 key1.0 key1.8 key1.0 key1.8 -"},
      {"a press inside the acceptance time drops the choice and starts again",
       {.rescans = 1},
       "+16 -16 t4 +16 -16 +16 t1 +16 -16 t4",
       "row0 row0 row1 key1.0 key1.0 key1.0 key1.0 row0 row0 row1"},
  };
  RUN_ALL(cases);
}

// Here the release does the choosing. Eight ticks held go from row0 to row2, the release takes the
// row, four more ticks held reach key2.1, and the acceptance time starts at the second release.
// The switch is already up when it ends, so 21 and 8021 are read after the same token, unlike the
// AUTO cases where the key's release waits for -16.
TEST_F(ScanTest, OneSwitchHold) {
  const Scenario cases[] = {
      {"rows move while the switch is held, keys while it is held again, the release chooses",
       {.type = SCAN_HOLD},
       "+16 t4 t4 -16 +16 t4 -16 t2",
       "row0 row1 row2 key2.0 key2.0 key2.1 key2.1 -=21,8021"},
      {"a press inside the acceptance time goes back to the rows",
       {.type = SCAN_HOLD},
       "+16 t4 -16 +16 -16 +16 -16",
       "row0 row1 key1.0 key1.0 key1.0 row0 key0.0"},
      {"rescans 0: holding on runs out and stops",
       {.type = SCAN_HOLD, .no_text = 1},
       "+16 t4 t4 t4 t4 t4 -16",
       "row0 row1 row2 row3 row4 - -"},
  };
  RUN_ALL(cases);
}

// The timer chooses here instead of moving: every press restarts the pause, and four ticks without
// one take what is shown. The first press only shows row0, the second steps to row1, and t4 turns
// that into key1.0. In MODE 2 the t8 at key1.0 selects nothing, because the keys do not start
// until another press. In the last case five rows and the message window use six presses, so the
// seventh ends the scan.
TEST_F(ScanTest, OneSwitchStep) {
  const Scenario cases[] = {
      {"MODE 1: presses step, a pause chooses the row and then the key",
       {.type = SCAN_STEP},
       "+16 -16 +16 -16 t4 +16 -16 t4",
       "row0 row0 row1 row1 key1.0 key1.1 key1.1 -=11,8011"},
      {"MODE 2: after the row a press starts the keys",
       {.type = SCAN_STEP, .mode1 = 0},
       "+16 -16 +16 -16 t4 t8 +16 -16 t4",
       "row0 row0 row1 row1 key1.0 key1.0 key1.0 key1.0 -=10,8010"},
      {"stepping past the message window uses the rescans up",
       {.type = SCAN_STEP},
       "+16 -16 +16 -16 +16 -16 +16 -16 +16 -16 +16 -16 +16",
       "row0 row0 row1 row1 row2 row2 row3 row3 row4 row4 msg msg -"},
  };
  RUN_ALL(cases);
}

// Bit 16 is switch 1 and bit 8 switch 2. A press of switch 2 on a key sends the code at once, with
// no acceptance time, so 11 appears at +8 without a tick between. In the second case 8 + 15 + 1
// ticks make up the 24 of the third timer, and the highlight must still be there after 23.
TEST_F(ScanTest, TwoSwitchesModeTwo) {
  const Scenario cases[] = {
      {"switch 1 steps, switch 2 chooses; the key's release follows switch 2's",
       {.technique = TECH_2SWITCH, .mode1 = 0, .rescans = 1},
       "+16 -16 +16 -16 +8 -8 +16 -16 +8 -8",
       "row0 row0 row1 row1 key1.0 key1.0 key1.1 key1.1 -=11 -=8011"},
      {"no timer moves it under AUTO; the third timer stops a scan left alone",
       {.technique = TECH_2SWITCH, .mode1 = 0},
       "+16 -16 t8 t15 t1",
       "row0 row0 row0 row0 -"},
      {"HOLD: the stepping switch steps on while it is held",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD, .mode1 = 0, .rescans = 1},
       "+16 t4 t4 -16 t4 +8 -8",
       "row0 row1 row2 row2 row2 key2.0 key2.0"},
      {"switch 2 on the message window selects 127",
       {.technique = TECH_2SWITCH, .mode1 = 0},
       "+16 +16 +16 +16 +16 +16 +8 -8",
       "row0 row1 row2 row3 row4 msg -=7f -=807f"},
      {"STEP: as under AUTO only the switches move it",
       {.technique = TECH_2SWITCH, .type = SCAN_STEP, .mode1 = 0, .rescans = 1},
       "+16 -16 t8 +16 -16 t8 +8 -8 t8 +8 -8",
       "row0 row0 row0 row1 row1 row1 key1.0 key1.0 key1.0 -=10 -=8010"},
  };
  RUN_ALL(cases);
}

// The keys count as one line of 45 with the message window after them. In the first case key1.1 is
// position 10, and t140 is 35 steps, which lands on 45, the message window. Going backwards from
// key0.0 reaches the message window first and then key4.8. Codes from row 0 print as a single
// digit, so key0.2 is read as 2.
TEST_F(ScanTest, Linear) {
  // The STEP case splits its pause into t3 and t1 to show that nothing is selected before the
  // fourth tick. With MANUAL even t8 selects nothing, and the screen switch, bit 4, sends press
  // and release together.
  const Scenario cases[] = {
      {"Left->Rt: along row 0, on to row 1, the message window last",
       {.direction = DIR_LINEAR_ROWS},
       "+16 -16 t32 t4 t4 t140 t4",
       "key0.0 key0.0 key0.8 key1.0 key1.1 msg -"},
      {"switch 2 turns back from the key shown, with one rescan more",
       {.direction = DIR_LINEAR_ROWS},
       "+16 -16 t4 t4 +8 -8 t4 t4 t4 t4",
       "key0.0 key0.0 key0.1 key0.2 key0.2 key0.2 key0.1 key0.0 msg key4.8"},
      {"Top->Bot: down column 0 first",
       {.direction = DIR_LINEAR_COLS},
       "+16 -16 t4 t4 t4 t4 t4",
       "key0.0 key0.0 key1.0 key2.0 key3.0 key4.0 key0.1"},
      {"AUTO: the press chooses, the acceptance time selects",
       {.direction = DIR_LINEAR_ROWS},
       "+16 -16 t8 +16 t2 -16",
       "key0.0 key0.0 key0.2 key0.2 -=2 -=8002"},
      {"STEP: the first press shows the first key, the next steps, a pause selects",
       {.type = SCAN_STEP, .direction = DIR_LINEAR_ROWS},
       "+16 -16 +16 -16 t3 t1",
       "key0.0 key0.0 key0.1 key0.1 key0.1 -=1,8001"},
      {"STEP with two switches and MANUAL: only the screen switch selects",
       {.technique = TECH_2SWITCH, .type = SCAN_STEP, .direction = DIR_LINEAR_ROWS, .manual = 1},
       "+16 -16 +16 -16 t8 +4 -4",
       "key0.0 key0.0 key0.1 key0.1 key0.1 -=1,8001 -"},
      {"HOLD: keys move while held, the release selects",
       {.type = SCAN_HOLD, .direction = DIR_LINEAR_ROWS},
       "+16 t4 t4 -16 t2",
       "key0.0 key0.1 key0.2 key0.2 -=2,8002"},
  };
  RUN_ALL(cases);
}

// These scans need no press to start: the first idle step already shows the middle key, 2.4, so
// each script opens with a token that does nothing. After a selection the highlight goes back
// there. In the first case +8 runs down to key4.4, the next +8 runs up to key3.4, and four ticks
// after letting go 34 and 8034 are read with key2.4 shown again.
TEST_F(ScanTest, DirectedWithTwoSwitches) {
  // In the AUTO case the push goes on by itself from key3.4 to key4.4 after -8. The tap that
  // follows has no tick between press and release, so it does not move the highlight but selects
  // 44.
  const Scenario cases[] = {
      {"the first vertical press moves down, the second up; letting go selects",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD},
       ". +8 t4 t4 -8 +8 t4 -8 t4",
       "key2.4 key2.4 key3.4 key4.4 key4.4 key4.4 key3.4 key3.4 key2.4=34,8034"},
      {"switch 1 moves right",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD},
       ". +16 t4 -16 t4",
       "key2.4 key2.4 key2.5 key2.5 key2.4=25,8025"},
      {"down past the keys is the message window; past it the rescans run out",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD},
       ". +8 t4 t4 t4 t4",
       "key2.4 key2.4 key3.4 key4.4 msg key2.4"},
      {"AUTO: a push keeps moving after the release, a tap selects",
       {.technique = TECH_2SWITCH, .rescans = 1},
       ". +8 t4 -8 t4 +8 -8 t4",
       "key2.4 key2.4 key3.4 key3.4 key4.4 key4.4 key4.4 key2.4=44,8044"},
      {"STEP: as HOLD, a push moves while held and letting go selects",
       {.technique = TECH_2SWITCH, .type = SCAN_STEP},
       ". +16 t4 -16 t4",
       "key2.4 key2.4 key2.5 key2.5 key2.4=25,8025"},
      {"MANUAL: the screen switch selects; its release goes home",
       {.technique = TECH_2SWITCH, .type = SCAN_HOLD, .manual = 1},
       ". +8 t4 -8 t8 +4 -4",
       "key2.4 key2.4 key3.4 key3.4 key3.4 key3.4=34 key2.4=8034"},
  };
  RUN_ALL(cases);
}

// Layout 2 has two rows of four keys and layout 4 two rows of two. The CIRCULAR, LINEAR, HOLD and
// STEP scans send press and release together: in the second case 10,8010 is read while switch 16
// is still down. The ROW/COL overlay keeps the row and column behaviour, where 8011 waits for -16.
// Stepping backwards from key0.0 comes to the message window and then key1.0, the last key of the
// circle.
TEST_F(ScanTest, SmallOverlays) {
  const Scenario cases[] = {
      {"8 keys CIRCULAR: the upper row left to right, the lower right to left",
       {.layout = 2, .pattern = PATTERN_CIRCULAR},
       "+16 t4 t4 t4 t4 t4 t4 t4 t4 t4",
       "key0.0 key0.1 key0.2 key0.3 key1.3 key1.2 key1.1 key1.0 msg -"},
      {"8 keys LINEAR, AUTO: a press chooses, the acceptance time selects",
       {.layout = 2, .pattern = PATTERN_LINEAR},
       "+16 t4 t4 t4 t4 +16 t2",
       "key0.0 key0.1 key0.2 key0.3 key1.0 key1.0 -=10,8010"},
      {"4 keys CIRCULAR",
       {.layout = 4, .pattern = PATTERN_CIRCULAR},
       "+16 t4 t4 t4 t4",
       "key0.0 key0.1 key1.1 key1.0 msg"},
      {"HOLD: the keys move while held, the release selects",
       {.type = SCAN_HOLD, .layout = 2},
       "+16 t4 t4 -16 t2",
       "key0.0 key0.1 key0.2 key0.2 -=2,8002"},
      {"STEP: each press moves on (the first to the first key), a pause selects",
       {.type = SCAN_STEP, .layout = 2},
       "+16 -16 +16 -16 t4",
       "key0.0 key0.0 key0.1 key0.1 -=1,8001"},
      {"two switches: switch 2 steps backwards",
       {.technique = TECH_2SWITCH, .rescans = 1, .layout = 2, .pattern = PATTERN_CIRCULAR},
       "+8 t4 t4",
       "key0.0 msg key1.0"},
      {"ROW/COL on the 8 keys scans rows and columns",
       {.rescans = 1, .layout = 2, .pattern = PATTERN_ROW_COL},
       "+16 -16 t4 +16 -16 t4 +16 t2 -16",
       "row0 row0 row1 key1.0 key1.0 key1.1 key1.1 -=11 -=8011"},
  };
  RUN_ALL(cases);
}

// The bits are directions here: 16 right, 8 left, 2 up, 4 down, and 1 the button. Like the
// directed scan, it rests on key2.4 and returns there after a selection. Without MANUAL, two ticks
// after the stick is let go select the key shown. In the last case four steps reach key2.0, and as
// rescans is 0 the fifth goes home without a code.
TEST_F(ScanTest, Joystick) {
  const Scenario cases[] = {
      {"AUTO keeps moving after the stick is let go; a short tap selects",
       {.technique = TECH_JOYSTICK},
       ". +16 t4 -16 t4 +2 -2 t2",
       "key2.4 key2.4 key2.5 key2.5 key2.6 key2.6 key2.6 key2.4=26,8026"},
      {"up and right together move diagonally",
       {.technique = TECH_JOYSTICK, .type = SCAN_HOLD},
       ". +2 +16 t4 -2 -16 t2",
       "key2.4 key2.4 key2.4 key1.5 key1.5 key1.5 key2.4=15,8015"},
      {"MANUAL: the stick's button selects; its release goes home",
       {.technique = TECH_JOYSTICK, .type = SCAN_HOLD, .manual = 1},
       ". +4 t4 -4 t8 +1 -1",
       "key2.4 key2.4 key3.4 key3.4 key3.4 key3.4=34 key2.4=8034"},
      {"off the left edge it wraps at the cost of a rescan",
       {.technique = TECH_JOYSTICK, .type = SCAN_HOLD},
       ". +8 t4 t4 t4 t4 t4",
       "key2.4 key2.4 key2.3 key2.2 key2.1 key2.0 key2.4"},
  };
  RUN_ALL(cases);
}

TEST_F(ScanTest, HeadPointerSwitchSelectsTheHoveredKeyWithManualSelection) {
  // The stub stands for a pointer resting on row 2, key 3. TearDown puts the default links back,
  // so it does not reach the next test.
  scan_links.hovered_key = [](KeyCellSTRUCT* cell) {
    *cell = {181, 328, 1, 0x23};
    return 0x23;
  };
  Use({.technique = TECH_HEADPNTG, .manual = 1});
  // The codes come from the hovered key alone and no highlight is drawn, so both frames are "-".
  EXPECT_EQ(Run("+4 -4"), "-=23 -=8023");
  scan_links.hovered_key = [](KeyCellSTRUCT* cell) {
    *cell = {181, 328, 1, 0x23};
    return 0x23;
  };
  Use({.technique = TECH_HEADPNTG});
  EXPECT_EQ(Run("+4 -4"), "- -") << "dwell selects without MANUAL";
}

// One word-list pass: SCAN-WORD-LIST's request, set-up and start.
class WordListTest : public ScanTest {
 protected:
  // This hides ScanTest::Use, which is not virtual: RunAll would call the base version and never
  // request the word list, so tests of this class need their own loop.
  void Use(const Settings& s) {
    ScanTest::Use(s);
    UseFakeStrip();
    // The request has to come before the second set-up, which takes it up and makes the word list
    // the current technique.
    RequestWordListScan();
    SetupSelectionTechnique(1);
    // This only files the start. The first Idle of the script carries it out once the key queue is
    // empty, which is why the scripts begin with ".".
    RequestScanStart();
  }
  // Call this after SetUp, which empties the strip. The default of -1 matches no slot, so no slot
  // is drawn as the marker.
  void Words(int words, int more = -1) {
    scantest::FakeStrip::words = words;
    scantest::FakeStrip::more = more;
  }
};

// A word's code is e0 plus its slot, so slot 2 gives e2. In the wrap case t40 is ten steps to
// slot10, and the next step goes to slot0 although 13 slots are filled. Choosing the marker sends
// its code like a word, but the highlight is back on slot0 at once.
TEST_F(WordListTest, APassOverThePredictionStrip) {
  struct Case {
    const char* what;
    Settings settings;
    int words, more;
    const char* script;
    const char* trace;
    int after;  // the technique when the script ends
  } cases[] = {
      {"AUTO: the slots in turn; choosing a word ends the pass and row/column scanning returns",
       {.rescans = 1}, 3, -1,
       ". t4 t4 t4 +16 t2 -16",
       "slot0 slot1 slot2 slot0 slot0 -=e0 -=80e0", T0},
      {"the more-words marker keeps the pass going",
       {.rescans = 1}, 3, 2,
       ". t4 t4 +16 t2 -16",
       "slot0 slot1 more2 more2 slot0=e2 slot0=80e2", T2},
      {"the pass wraps after slot 10",
       {.rescans = 1}, 13, -1,
       ". t40 t4",
       "slot0 slot10 slot0", T2},
      {"an empty strip ends the pass at once",
       {}, 0, -1,
       ".",
       "-", T0},
      {"the rescans run out: the pass ends",
       {}, 2, -1,
       ". t4 t4",
       "slot0 slot1 -", T0},
      {"HOLD: the slots move while held, the release chooses",
       {.type = SCAN_HOLD}, 3, -1,
       ". +16 t4 -16 t2",
       "slot0 slot0 slot1 slot1 -=e1,80e1", T0},
      {"STEP: presses move on, a pause chooses",
       {.type = SCAN_STEP}, 3, -1,
       ". +16 -16 +16 -16 t4",
       "slot0 slot0 slot0 slot1 slot1 -=e1,80e1", T1},
      {"two switches MODE 2: switch 1 steps, switch 2 chooses",
       {.technique = TECH_2SWITCH, .mode1 = 0}, 3, -1,
       ". +16 -16 +16 -16 +8 -8",
       "slot0 slot1 slot1 slot2 slot2 -=e2 -=80e2", T6},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Words(c.words, c.more);
    Use(c.settings);
    EXPECT_EQ(Run(c.script), c.trace) << c.what;
    // T2 is the word-list pass itself, so it is expected only where the pass is still going.
    // Otherwise the technique must be the one the settings choose by themselves: T0 for AUTO and
    // HOLD, T1 for STEP, T6 for two switches in MODE 2.
    EXPECT_EQ(crnt_technique, &technique_table[c.after]) << c.what;
  }
}

// The default links are left in place here, so the spans come from wp_slots. FakeStrip has no
// words, so Frame finds no matching slot and prints pixels. A word's frame starts 8 left of it and
// is 16 wider: 18 to 77 gives left 10, width 75. The marker's starts 7 inside and is 29 narrower:
// 93 to 152 gives left 100, width 30.
TEST_F(ScanTest, TheWordListScansTheSlotsThePredictionStripDrew) {
  for (WpSlotSTRUCT& slot : wp_slots) slot = WpSlotSTRUCT{};
  wp_slots[2].x_start = 18;
  wp_slots[2].x_end = 77;
  wp_slots[3].x_start = 93;
  wp_slots[3].x_end = 152;
  wp_slots[3].more = 1;
  // Codes count from slot 0 and not from the first slot drawn, so the marker in slot 3 sends e3,
  // and the pass then returns to slot 2.
  wp_first_slot_drawn = 2;  // the strip paged on from slot 2
  Use({.rescans = 1});
  RequestWordListScan();
  SetupSelectionTechnique(1);
  RequestScanStart();
  EXPECT_EQ(Run(". t4 +16 t2 -16"),
            "px84.10.40.75 px84.100.40.30 px84.100.40.30 px84.10.40.75=e3 px84.10.40.75=80e3");
  // SetUp does not touch the strip's globals, so they are cleared here for the tests that follow.
  for (WpSlotSTRUCT& slot : wp_slots) slot = WpSlotSTRUCT{};
  wp_first_slot_drawn = 0;
}

// ---------------------------------------------------------------------------

TEST_F(ScanTest, SetUpPicksTheTechniqueFromTheStatusRecord) {
  // Layouts 1, 3 and 5 go by the direction, layouts 2 and 4 by the overlay pattern: linear rows
  // give T3 on layout 1 but T0 on layout 2 with ROW/COL. Two switches in MODE 1 give T4 on layout
  // 1, yet T0 on an overlay scanned by columns.
  struct Case {
    int technique, type, mode1, direction, layout, pattern, qwerty;
    const SelectionTechnique* want;
  } cases[] = {
      {TECH_1SWITCH, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &technique_table[T0]},
      {TECH_1SWITCH, SCAN_HOLD, 1, DIR_COL_ROW, 3, 0, 0, &technique_table[T0]},
      {TECH_1SWITCH, SCAN_STEP, 1, DIR_ROW_COL, 5, 0, 0, &technique_table[T1]},
      {TECH_1SWITCH, SCAN_AUTO, 1, DIR_LINEAR_ROWS, 1, 0, 0, &technique_table[T3]},
      {TECH_1SWITCH, SCAN_AUTO, 1, DIR_LINEAR_ROWS, 2, PATTERN_ROW_COL, 0, &technique_table[T0]},
      {TECH_1SWITCH, SCAN_STEP, 1, DIR_ROW_COL, 4, PATTERN_CIRCULAR, 0, &technique_table[T5]},
      {TECH_2SWITCH, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &technique_table[T4]},
      {TECH_2SWITCH, SCAN_AUTO, 0, DIR_ROW_COL, 1, 0, 0, &technique_table[T6]},
      {TECH_2SWITCH, SCAN_AUTO, 0, DIR_LINEAR_COLS, 3, 0, 0, &technique_table[T3]},
      {TECH_2SWITCH, SCAN_AUTO, 1, DIR_ROW_COL, 2, PATTERN_COL_ROW, 0, &technique_table[T0]},
      {TECH_2SWITCH, SCAN_AUTO, 0, DIR_ROW_COL, 4, PATTERN_ROW_COL, 0, &technique_table[T6]},
      {TECH_2SWITCH, SCAN_HOLD, 0, DIR_ROW_COL, 2, PATTERN_LINEAR, 0, &technique_table[T5]},
      {TECH_JOYSTICK, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &technique_table[T7]},
      {TECH_JOYSTICK, SCAN_AUTO, 1, DIR_ROW_COL, 4, PATTERN_ROW_COL, 0, &technique_table[T5]},
      {TECH_HEADPNTG, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &technique_table[T8]},
      {TECH_HEADPNTG, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 1, &technique_table[T8]},
      {TECH_KEYBOARD, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &keyboard_technique},
      // Scanning is not offered on the QWERTY page; a stored record may hold
      // values no menu sets.
      {TECH_1SWITCH, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 1, &keyboard_technique},
      {TECH_JOYSTICK, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 1, &keyboard_technique},
      {TECH_1SWITCH, 3, 1, DIR_ROW_COL, 1, 0, 0, &keyboard_technique},
      {TECH_2SWITCH, 3, 0, DIR_ROW_COL, 2, PATTERN_LINEAR, 0, &keyboard_technique},
      {9, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &keyboard_technique},
      {15, SCAN_AUTO, 1, DIR_ROW_COL, 1, 0, 0, &keyboard_technique},
  };
  for (const Case& c : cases) {
    // Set before Use, because the set-up reads the page mode when it picks the technique.
    qwerty_mode = c.qwerty;
    Use({.technique = c.technique, .type = c.type, .mode1 = c.mode1, .direction = c.direction, .layout = c.layout,
         .pattern = c.pattern});
    EXPECT_EQ(crnt_technique, c.want) << "case " << (&c - cases);
  }
  qwerty_mode = 0;
  // The overlay's ROW/COL and COL/ROW are the directions of its scan.
  Use({.rescans = 1, .direction = DIR_LINEAR_ROWS, .layout = 2, .pattern = PATTERN_COL_ROW});
  // The direction passed in was DIR_LINEAR_ROWS, so the pattern has replaced it in scan_settings,
  // the copy that scanning works from.
  EXPECT_EQ(scan_settings.scan_direction(), DIR_COL_ROW);
  // Head pointing raises the pointer's filter settings to usable values.
  status.set_h_adjust(0);
  status.set_v_adjust(1);
  status.set_averaging(0);
  Use({.technique = TECH_HEADPNTG});
  // The raised values are written to the status record itself: 0 and 1 both become 2, and
  // averaging goes from 0 to 1.
  EXPECT_EQ(status.h_adjust(), 2);
  EXPECT_EQ(status.v_adjust(), 2);
  EXPECT_EQ(status.averaging(), 1);
}

TEST_F(ScanTest, TimingIndexesBeyondTheTimeTableAreClamped) {
  // A record from a file: speed index 31 of a 22-entry table.
  Use({.rescans = 1});
  // Set after Use, which would overwrite the speed with kSpeed; the set-up then has to run again
  // to take the new values.
  status.set_scan_speed(31);
  status.set_activation_delay(1);
  SetupSelectionTechnique(0);
  Run("+16 -16");
  // No tick has run since the press, so the timer still holds the full period it was loaded with.
  EXPECT_EQ(GetTimerRemaining(scan_step_timer), 500);
  // The first press takes the row and the second the key, which starts the acceptance timer; its
  // index is clamped as well.
  Run("+16 -16 +16");
  EXPECT_EQ(GetTimerRemaining(scan_second_timer), 500);
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(ScanTest, AutoRestartStartsAgainAfterACompleteSelectionOnly) {
  Use({.rescans = 1, .auto_restart = 1});
  // The restart falls in the same token as the release: Idle reads 8011 first, then turns
  // scan_rearm into a start request and carries it out, which gives row0=8011.
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 t4 +16 t2 -16 t4"), "row0 row0 row1 key1.0 key1.0 key1.1 key1.1 -=11 row0=8011 row1");
  // Scanning that ran out of rescans is not restarted by the next key.
  Use({.no_text = 1, .auto_restart = 1});
  // Five steps run past the last row and end the scan. The 17 is decimal, so the touch is read as
  // 11 and 8011.
  EXPECT_EQ(Run("+16 -16 t20 k17 t4"), "row0 row0 - -=11,8011 -");
  // Without the setting the next press starts it.
  Use({.rescans = 1});
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 +16 t2 -16 t4"), "row0 row0 row1 key1.0 key1.0 key1.0 -=10 -=8010 -");
}

TEST_F(ScanTest, PredictiveSelectionSkipsRowsAndKeysThatCannotBeSelected) {
  status.set_predictive_select(1);
  status.set_icon_pred(1);
  // The flags are indexed by key code, so this leaves row 3, key 4 as the only key marked.
  key_flags[0x34] = 1;
  Use({.rescans = 1});
  // Rows without a marked key are passed over, so the rows alternate between row3 and the message
  // window. Within the row the single key wraps onto itself once, for the one rescan, and then the
  // scan ends.
  EXPECT_EQ(Run("+16 -16 t4 t4 +16 -16 t4 t4"), "row3 row3 msg row3 key3.4 key3.4 key3.4 -");
  // With icon prediction off, or while a sequence is being chosen for storing,
  // every key counts.
  status.set_icon_pred(0);
  Use({.rescans = 1});
  EXPECT_EQ(Run("+16 -16 t4"), "row0 row0 row1");
  status.set_icon_pred(1);
  seq_choosing = 1;
  Use({.rescans = 1});
  EXPECT_EQ(Run("+16 -16 t4"), "row0 row0 row1");
  EXPECT_EQ(bIsKeySelectable(0x33), 1);
  seq_choosing = 0;
  // The answer changes with seq_choosing at once, without another set-up.
  EXPECT_EQ(bIsKeySelectable(0x33), 0);
  EXPECT_EQ(bIsKeySelectable(0x34), 1);
  // The message window can be chosen although it has no flag set, which is why it also appears in
  // the trace above.
  EXPECT_EQ(bIsKeySelectable(KEY_DISPLAY), 1);
}

TEST_F(ScanTest, AfterMoreItemsAStartGoesOnAmongTheKeysOfTheRow) {
  Use({.rescans = 1});
  func_code = FUNC_MORE_ITEMS;
  // The first start still begins at row0 although func_code is already set. Only the start after
  // the selection resumes, at key1.1, the key just chosen.
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 t4 +16 t2 -16 +16 -16 t4"),
            "row0 row0 row1 key1.0 key1.0 key1.1 key1.1 -=11 -=8011 key1.1 key1.1 key1.2");
}

TEST_F(ScanTest, QuarterScanningChoosesABlockThenItsRows) {
  // Settings has no field for this, so it goes straight into the status record, before Use runs
  // the set-up.
  status.set_quarter_scan(1);
  Use({.rescans = 1, .layout = 5});
  EXPECT_EQ(Run("+16 -16 t4 t4 +16 -16 t4 +16 -16 +16 t2"),
            "blk0.0.4.8 blk0.0.4.8 blk0.8.4.4 blk4.0.3.8 blk4.0.1.8 blk4.0.1.8 blk5.0.1.8 key5.0 key5.0 key5.0 -=50");
}

// A key press already sent must get exactly one release, with the code of the key that was
// pressed, even though the layout it came from is gone. In the second script u16 leaves its event
// unread in the ring, but switch_state already shows the switch up when L5 runs, so nothing later
// would bring the release.
TEST_F(ScanTest, AScreenChangeWhileTheSwitchIsHeldKeepsTheReleaseOwed) {
  Use({.rescans = 1});
  // The layout changes under a held selection: the release still follows the
  // switch's.
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 +16 t2 L5 -16"), "row0 row0 row1 key1.0 key1.0 key1.0 -=10 - -=8010");
  // The switch let go before the change (its release drained with the queue):
  // the key release is sent at the change.
  Use({.rescans = 1});
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 +16 t2 u16 L5"), "row0 row0 row1 key1.0 key1.0 key1.0 -=10 - -=8010");
}

TEST_F(ScanTest, MenusMapTheScannedKeyThroughTheirHitTest) {
  static const MenuItemSTRUCT items[] = {
      {nullptr, -1, 1, 0x11, 0, 0, 0, 0, 0},
      {nullptr, -1, 2, 0x21, 0, 0, 0, 0, 0},
  };
  static const MenuSTRUCT menu = {0, items};
  crnt_menu = &menu;
  // Must match the number of entries in items.
  menuitems = 2;
  menu_running = 1;
  Use({.rescans = 1});
  // Row 1 key 1 is item 0; row 2 key 3 is the right half of item 1; row 1 key 0
  // holds no item.
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 t4 +16 t2 -16"), "row0 row0 row1 key1.0 key1.0 key1.1 key1.1 -=0 -=8000");
  // A right half adds 80 hex to the item number, so item 1 is read as 81. Eight ticks are two
  // steps to row2, and twelve are three steps to key2.3.
  EXPECT_EQ(Run("+16 -16 t8 +16 -16 t12 +16 t2 -16"), "row0 row0 row2 key2.0 key2.0 key2.3 key2.3 -=81 -=8081");
  // The acceptance time ends as usual, but a key that hits no item sends neither a press nor a
  // release.
  EXPECT_EQ(Run("+16 -16 t4 +16 -16 +16 t2 -16"), "row0 row0 row1 key1.0 key1.0 key1.0 - -");
  menu_running = 0;
  // SetUp clears menu_running but neither this pointer nor menuitems, so both are put back here.
  crnt_menu = nullptr;
  menuitems = 0;
}

// The probe's first function is the start and its second the switch handler. Each tries the lock
// from another thread, since trying it on the calling thread would prove nothing: a recursive lock
// would let its owner in again, and a plain mutex does not allow the attempt. The get() waits for
// the answer, so the flag is set before the function returns.
TEST_F(ScanTest, SwitchHandlersAndStartsRunUnderTheProgramWideLock) {
  // io_lock is what keeps the tick's timer callbacks off the scan state while
  // a switch event is handled.
  static bool held_elsewhere = false;
  // Static, so that the lambdas can write it without a capture. It starts false, so a handler that
  // is never called fails the test too.
  static const SelectionTechnique probe = {
      [] { held_elsewhere = !std::async(std::launch::async, [] {
                               bool got = io_lock.try_lock();
                               // A lock that was obtained has to be given back before the helper
                               // thread ends, or nothing else could take it again.
                               if (got) io_lock.unlock();
                               return got;
                             }).get(); },
      [](int) { held_elsewhere = !std::async(std::launch::async, [] {
                                   bool got = io_lock.try_lock();
                                   if (got) io_lock.unlock();
                                   return got;
                                 }).get(); },
      nullptr, nullptr};
  crnt_technique = &probe;
  PutSwitchEvent(16, 1);
  DispatchSwitchEvent();
  EXPECT_TRUE(held_elsewhere);
  // Cleared so that the second check cannot pass on the first one's result.
  held_elsewhere = false;
  StartCurrentTechnique();
  EXPECT_TRUE(held_elsewhere);
  // The probe has null for its last two entries, so it must not stay the current technique after
  // this test.
  crnt_technique = &keyboard_technique;
}

}  // namespace
