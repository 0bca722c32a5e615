// The key source: the queue and its readers, key repeat, the touch path with a
// hand-driven tick, the hit tests of every layout and the QWERTY page, the
// pressed-key feedback, ACTIVATE-KEY and the random-keys test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "input/keys.h"
#include "input/textentry.h"
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "runtime/winmain.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "support/testenv.h"
#include "vocab/database.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"

namespace {

// Tests feed the key source through PostKey, ProcessKeyPress or TouchInput and read it back with
// Drain, PollKey or GetNextKey. Time moves when a test calls TimerInterrupt, so delays are exact
// counts of ticks. Timers, queue and settings are globals, and SetUp puts them back, also between
// the cases of some tables.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::FreeAllTimers();
    // Once the timers are freed, the old handles no longer refer to anything. Setting them to -1
    // marks them as not allocated.
    touch_timer = repeat_timer = key_press_timer = wake_timer = -1;
    key_queue_index = 0;
    status = StatusSTRUCT{};
    // Without this the zeroed status would mark every overlay key as hidden, and ProcessKeyPress
    // would drop the presses.
    for (int c = 0; c < 16; c++) status.set_key_shown(c, 0xFF);
    status.set_sp_com(COMM_MODE);
    status.set_locations(1);
    scan_settings = StatusSTRUCT{};
    startup_flag = 0;
    posted_key = pc_key = 0;
    touch_down_latched = 0;
    touch_release_code = touch_last_key = -1;
    touch_as_switch = 0;
    screen_off_count = 0;
    pkey3d = {0, 0, 0, -1, 0};
    key_being_drawn = -1;
    menu_running = qwerty_mode = choice_strip_shown = 0;
    test_mode = test_limit = test_count = 0;
    prompted_key = -1;
    scan_rearm = 0;
    page_layout = 1;
  }
  void TearDown() override { plat::CloseTranscript(); }

  // Uses the raw reader, which passes on selection-strip codes and does not act on KEY_RESET as
  // PollKey does. It ends at -1. A waiting PC key would appear in the result too, usually as 0.
  static std::vector<int> Drain() {
    std::vector<int> out;
    for (int c; (c = PollKeyRaw()) != -1;) out.push_back(c);
    return out;
  }
  // Each call stands for one tick of TICK_UNITS time units, so a 20-unit delay takes 4 ticks.
  static void Ticks(int n) {
    for (int i = 0; i < n; i++) TimerInterrupt();
  }
  // The transcript goes to a file of the data root.
  void OpenTranscript() { plat::OpenTranscript(root_.Host("transcript.txt")); }
  // Closes the transcript before reading it, so a test calls this once, after its last action.
  std::string Transcript() {
    plat::CloseTranscript();
    return root_.Read("transcript.txt");
  }

  testenv::TempDataRoot root_;
  testenv::ErrorSpy spy_;
};

using Codes = std::vector<int>;
// The flag added to a key code to mark its release: 0x12 | R is the release of key 0x12.
constexpr int R = KEY_RELEASE;

// ---------------------------------------------------------------------------
// The queue.

TEST_F(KeysTest, QueueIsFirstInFirstOutAcrossTheWrap) {
  std::vector<int> read;
  for (int i = 1; i <= 20; i++) {  // the indexes wrap twice
    EXPECT_EQ(PostKey(i, 1), 1);
    // Reading after every third key keeps at most three waiting, so the queue never fills and each
    // post must succeed. Keys 19 and 20 are left for the drain after the loop.
    if (i % 3 == 0) {
      for (int c : Drain()) read.push_back(c);
    }
  }
  for (int c : Drain()) read.push_back(c);
  std::vector<int> want;
  for (int i = 1; i <= 20; i++) want.push_back(i);
  EXPECT_EQ(read, want);
}

TEST_F(KeysTest, FullQueueDropsTheNewestAndLosesNothingQueued) {
  for (int start : {0, 5}) {  // from a fresh queue and with the indexes moved on
    SCOPED_TRACE(start);
    // These codes are read away at once. Their one purpose is to move the queue's indexes, so that
    // the full queue is also tried at another starting position.
    for (int i = 0; i < start; i++) PostKey(100, 1);
    Drain();
    Codes posted;
    for (int i = 1; i <= 9; i++) posted.push_back(PostKey(i, 1));
    // Seven codes fit. The eighth and ninth posts return 0, and the drain below confirms that
    // neither displaced an older code.
    EXPECT_EQ(posted, (Codes{1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(KeysWaiting(), 7);
    EXPECT_EQ(Drain(), (Codes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(PostKey(42, 1), 1) << "room again once read";
    EXPECT_EQ(Drain(), Codes{42});
  }
}

TEST_F(KeysTest, PushBackPutsBytesInFrontAndOnlyWhatFits) {
  struct Case {
    int queued;   // codes already waiting (10, 11, ...)
    int pushed;   // bytes offered (1, 2, ...)
    int taken;    // bytes that fit
  } cases[] = {{0, 3, 3}, {2, 3, 3}, {4, 3, 3}, {5, 3, 2}, {6, 5, 1}, {7, 2, 0}, {0, 7, 7}};
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.pushed << " pushed");
    FlushKeys();
    for (int i = 0; i < c.queued; i++) PostKey(10 + i, 1);
    // The room is 7 minus the codes waiting, and the return value is how many bytes were taken.
    // With 5 queued and 3 offered, bytes 1 and 2 go in and 3 is left out.
    EXPECT_EQ(PushBackKeys(bytes, c.pushed), c.taken);
    // The pushed bytes are read first and in the order given, not reversed, followed by the codes
    // that were already waiting.
    Codes want;
    for (int i = 0; i < c.taken; i++) want.push_back(bytes[i]);
    for (int i = 0; i < c.queued; i++) want.push_back(10 + i);
    EXPECT_EQ(Drain(), want);
  }
}

TEST_F(KeysTest, FlushEmptiesTheQueueAndStopsRepeat) {
  status.set_auto_repeat(1);
  PostKey(5, 1);
  PostKey(6, 1);
  // Makes sure that a repeat is really running, otherwise the zero found after the flush would
  // prove nothing.
  ASSERT_GT(GetTimerRemaining(repeat_timer), 0);
  FlushKeys();
  EXPECT_EQ(KeysWaiting(), 0);
  EXPECT_EQ(GetTimerRemaining(repeat_timer), 0);
  EXPECT_EQ(PollKey(0), -1);
}

TEST_F(KeysTest, PollKeyDropsStripCodesWhileTheirStripIsHidden) {
  struct Case {
    int code;
    int strip_shown;
    int result;
  } cases[] = {
      {215, 0, 215}, {216, 0, -1}, {217, 0, -1}, {218, 0, -1}, {216, 1, 216}, {218, 1, 218}, {219, 0, 219},
      {223, 0, 223}, {224, 0, -1}, {245, 0, -1}, {246, 0, 246}, {216 | R, 0, 216 | R},
  };
  // The rows test both sides of the filtered ranges: 215 and 219 around the strip's 216 to 218,
  // and 223 and 246 around 224 to 245. The release of 216 passes even while the strip is hidden.
  for (const Case& c : cases) {
    choice_strip_shown = c.strip_shown;
    PostKey(c.code, 1);
    EXPECT_EQ(PollKey(0), c.result) << c.code << " strip " << c.strip_shown;
    // A dropped code is consumed, not left in the queue, so it cannot surface later when the strip
    // is shown.
    EXPECT_EQ(KeysWaiting(), 0);
  }
}

TEST_F(KeysTest, PcKeyComesOnlyWhenNoDeviceKeyWaits) {
  PostKey(7, 1);
  posted_key = 'a';
  EXPECT_EQ(PollKey(0), 7);
  EXPECT_EQ(pc_key, 0);
  // For a PC key the return value is 0, which is also the code of the first location. Callers have
  // to look at pc_key to tell the two apart.
  EXPECT_EQ(PollKey(0), 0);
  EXPECT_EQ(pc_key, 'a');
  EXPECT_EQ(posted_key, 0);
  EXPECT_EQ(PollKey(0), -1);
  EXPECT_EQ(pc_key, 0) << "each read clears the PC key";
}

TEST_F(KeysTest, RawReadMapsTheErrorScreensFunctionKeys) {
  struct Case {
    int posted;
    int result;
  } cases[] = {{PC_F1, KEY_TOOLS}, {PC_F2, KEY_USER1}, {PC_F7, KEY_USER2}, {PC_F3, KEY_RESET}, {'x', 0}, {PC_F10, 0}};
  for (const Case& c : cases) {
    posted_key = c.posted;
    EXPECT_EQ(PollKeyRaw(), c.result) << std::hex << c.posted;
    // The mapped code does not replace the PC key: pc_key still holds what was posted, so a caller
    // can use either.
    EXPECT_EQ(pc_key, c.posted);
  }
  EXPECT_EQ(PollKeyRaw(), -1);
}

TEST_F(KeysTest, ReadingALocationArmsTheScanRestart) {
  struct Case {
    int code;
    int rearm;
  } cases[] = {{0, 1}, {0x6B, 1}, {KEY_DISPLAY, 1}, {207, 1}, {KEY_TOOLS, 0}, {5 | R, 0}};
  for (const Case& c : cases) {
    PostKey(c.code, 1);
    // Cleared after the post and just before the read, so the flag seen below comes from reading
    // the code and not from posting it.
    scan_rearm = 0;
    // The argument 1 makes PollKey hand over an OFF key instead of acting on it.
    PollKey(1);
    EXPECT_EQ(scan_rearm, c.rearm) << c.code;
  }
}

// ---------------------------------------------------------------------------
// GetNextKey and the OFF key.

TEST_F(KeysTest, GetNextKeyReturnsOnlyTheCodesItsFlagsAllow) {
  struct Case {
    int code;
    int flags;
    int result;  // 5 when the code was passed over
  } cases[] = {
      {KEY_DISPLAY, 0, 5},   {KEY_DISPLAY, GNK_DISPLAY, KEY_DISPLAY},
      {KEY_TOOLS, 0, 5},     {KEY_TOOLS, GNK_TOOLS, KEY_TOOLS},
      {KEY_USER1, 0x1A & ~GNK_USER1, 5}, {KEY_USER1, GNK_USER1, KEY_USER1},
      {KEY_USER2, 0x1A & ~GNK_USER2, 5}, {KEY_USER2, GNK_USER2, KEY_USER2},
      {KEY_RESET, GNK_PASS_OFF, KEY_RESET}, {0x23, 0, 0x23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " flags " << c.flags);
    // An allowed code is returned at once and leaves its release and the 5 in the queue. They must
    // not reach the next case.
    FlushKeys();
    PostKey(c.code, 1);
    PostKey(c.code | R, 1);  // releases are never returned
    // Gives the call something to return when the code under test is refused. A result of 5
    // therefore means that both the press and its release were passed over.
    PostKey(5, 1);
    EXPECT_EQ(GetNextKey(c.flags), c.result);
  }
}

TEST_F(KeysTest, TouchActsAsTheSwitchOnlyWhenEverythingAgrees) {
  struct Case {
    int technique, screen_switch, flags, qwerty, sp_com, page, as_switch;
  } cases[] = {
      {TECH_1SWITCH, 1, GNK_SWITCH, 0, COMM_MODE, 3, 1},
      {TECH_1SWITCH, 1, GNK_SWITCH, 0, PAGE_MODE, 7, 1},
      {TECH_1SWITCH, 1, GNK_SWITCH, 0, PAGE_MODE, TOOLBOX_PAGE, 0},
      {TECH_1SWITCH, 1, 0x1A, 0, COMM_MODE, 3, 0},
      {TECH_1SWITCH, 0, GNK_SWITCH, 0, COMM_MODE, 3, 0},
      {TECH_2SWITCH, 1, GNK_SWITCH, 0, COMM_MODE, 3, 0},
      {TECH_1SWITCH, 1, GNK_SWITCH, 1, COMM_MODE, 3, 0},
  };
  for (const Case& c : cases) {
    scan_settings.set_technique(c.technique);
    scan_settings.set_screen_switch(c.screen_switch);
    qwerty_mode = c.qwerty;
    status.set_sp_com(c.sp_com);
    status.set_page(c.page);
    // The key is there so that GetNextKey returns at once. What matters is touch_as_switch, which
    // the call sets from its flags and the settings.
    PostKey(1, 1);
    GetNextKey(c.flags);
    EXPECT_EQ(touch_as_switch, c.as_switch) << "case " << (&c - cases);
  }
  // While it is set, an accepted touch is switch 4, not a key.
  scan_settings.set_technique(TECH_1SWITCH);
  scan_settings.set_screen_switch(1);
  qwerty_mode = 0;
  status.set_sp_com(COMM_MODE);
  PostKey(1, 1);
  GetNextKey(GNK_SWITCH);
  switch_event_count = 0;
  TouchInput(100, 200, 1);
  TouchInput(100, 200, 0);
  // The press and the release each count as a switch event. The last one recorded is the release,
  // so the pressed state is 0 while the switch bits stay 4.
  EXPECT_EQ(switch_event_count, 2);
  EXPECT_EQ(last_switch_bits, 4);
  EXPECT_EQ(last_switch_pressed, 0);
  EXPECT_EQ(KeysWaiting(), 0);
}

TEST_F(KeysTest, OffKeyShutsDownOnItsReleaseNotItsPress) {
  // The statement runs in a child process, since shutting down ends the process. Of the four
  // codes, PollKey takes the press, the 5 and the release, and then exits with only the 9 waiting,
  // hence "left 1". If it returned instead, the child would leave with code 3 and the test would
  // fail.
  EXPECT_EXIT(
      {
        plat::SetExitHook([](int code) {
          std::fprintf(stderr, "left %d\n", KeysWaiting());
          std::fflush(stderr);
          ::_exit(code);
        });
        InitDatabase(1);  // an empty, sound vocabulary: nothing to save, no box
        for (int c : Codes{KEY_RESET, 5, KEY_RESET | R, 9}) PostKey(c, 1);
        PollKey(0);
        std::fprintf(stderr, "went on\n");
        ::_exit(3);
      },
      ::testing::ExitedWithCode(0), "left 1");
  // Passed to the caller, it does nothing.
  PostKey(KEY_RESET, 1);
  EXPECT_EQ(PollKey(1), KEY_RESET);
}

// ---------------------------------------------------------------------------
// Key repeat and the click.

TEST_F(KeysTest, HeldKeyRepeatsAfterItsDelayThenEveryPeriod) {
  struct Case {
    int index;
    int delay, period;
  } cases[] = {{1, 80, 10}, {2, 100, 20}, {11, 275, 110}, {17, 500, 200}, {31, 500, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    FlushKeys();
    status.set_auto_repeat(c.index);
    PostKey(0x12, 1);
    EXPECT_EQ(GetTimerRemaining(repeat_timer), c.delay);
    // Rounded up to whole ticks, because a timer can run down only on a tick. At 5 units a tick,
    // index 1 has a delay of 80 units, which is 16 ticks: after 15 there is still one code, and
    // the 16th adds the second.
    int ticks = (c.delay + TICK_UNITS - 1) / TICK_UNITS;
    Ticks(ticks - 1);
    EXPECT_EQ(KeysWaiting(), 1);
    Ticks(1);
    EXPECT_EQ(KeysWaiting(), 2) << "the first repeat comes after the delay";
    EXPECT_EQ(GetTimerRemaining(repeat_timer), c.period);
    // After the first repeat the timer is loaded with the shorter period. For index 1 that is 10
    // units, so two more ticks bring the third code.
    Ticks((c.period + TICK_UNITS - 1) / TICK_UNITS);
    EXPECT_EQ(Drain(), (Codes{0x12, 0x12, 0x12}));
    PostKey(0x12 | R, 1);
    EXPECT_EQ(GetTimerRemaining(repeat_timer), 0) << "the release ends it";
    // Two hundred ticks are 1000 units, twice the longest delay in the table, so a repeat that was
    // still alive would show up.
    Ticks(200);
    EXPECT_EQ(Drain(), Codes{0x12 | R});
  }
}

TEST_F(KeysTest, NoRepeatAtIndexZeroNorForDeviceKeys) {
  for (int code : Codes{0x12, KEY_TOOLS, KEY_USER1, KEY_PRED_FIRST}) {
    // The ordinary key is tried with repeat switched off. The other codes are tried with it on, so
    // for them it is the kind of key that prevents the repeat.
    status.set_auto_repeat(code == 0x12 ? 0 : 1);
    PostKey(code, 1);
    Ticks(200);
    EXPECT_EQ(Drain(), Codes{code});
  }
}

TEST_F(KeysTest, ActivationBeepClicksForPressesOnly) {
  OpenTranscript();
  status.set_activation_beep(1);
  PostKey(3, 1);
  PostKey(3 | R, 1);
  test_mode = TEST_MODE_RANDOM;  // the random-keys test is silent
  PostKey(4, 1);
  test_mode = 0;
  status.set_activation_beep(0);
  PostKey(5, 1);
  // A single click remains: the press of 3. Its release, the press during the random-keys test and
  // the press with the beep off add nothing.
  EXPECT_EQ(Transcript(), "click\n");
}

// ---------------------------------------------------------------------------
// ProcessKeyPress.

TEST_F(KeysTest, HiddenKeysOfTheOverlayDoNothing) {
  struct Case {
    // The low four bits of a code are the column and the higher bits the row. Each column has a
    // byte with one bit a row: 0xFB is 1111 1011, with bit 2 clear, so it hides row 2 of column 3,
    // which is key 0x23.
    int sp_com, menu, shown_bits;  // shown_bits: key_shown of column 3
    int code, posted;
  } cases[] = {
      {COMM_MODE, 0, 0xFF, 0x23, 1},
      {COMM_MODE, 0, 0xFB, 0x23, 0},       // row 2 hidden
      {COMM_MODE, 0, 0xFB, 0x23 | R, 0},   // its release too
      {COMM_MODE, 0, 0xFB, 0x13, 1},       // row 1 shown
      {COMM_MODE, 1, 0xFB, 0x23, 1},       // a menu's items are not overlay keys
      {PAGE_MODE, 0, 0xFB, 0x23, 1},
      {COMM_MODE, 0, 0x00, KEY_TOOLS, 1},  // above 127: posted at once
  };
  for (const Case& c : cases) {
    FlushKeys();
    status.set_sp_com(c.sp_com);
    menu_running = c.menu;
    status.set_key_shown(3, c.shown_bits);
    EXPECT_EQ(ProcessKeyPress(c.code), c.posted) << "case " << (&c - cases);
    EXPECT_EQ(KeysWaiting(), c.posted);
  }
}

TEST_F(KeysTest, WithAuditoryPromptsTheFirstTouchSpeaksAndTheSecondSelects) {
  status.set_aud_prompts(1);
  EXPECT_EQ(ProcessKeyPress(0x11), 0);
  // prompted_key remembers which key was spoken. A second press selects only if it matches, and
  // selecting sets it back to -1, so the next touch speaks again.
  EXPECT_EQ(prompted_key, 0x11);
  EXPECT_EQ(ProcessKeyPress(0x11 | R), 0) << "releases only cut the prompt";
  EXPECT_EQ(ProcessKeyPress(0x12), 0) << "another key speaks that one";
  EXPECT_EQ(prompted_key, 0x12);
  EXPECT_EQ(KeysWaiting(), 0);
  EXPECT_EQ(ProcessKeyPress(0x12), 1);
  EXPECT_EQ(prompted_key, -1);
  EXPECT_EQ(Drain(), Codes{0x12});
  // Scanning users and menus select at once.
  scan_settings.set_technique(TECH_1SWITCH);
  EXPECT_EQ(ProcessKeyPress(0x13), 1);
  scan_settings.set_technique(TECH_KEYBOARD);
  menu_running = 1;
  EXPECT_EQ(ProcessKeyPress(0x14), 1);
}

// ---------------------------------------------------------------------------
// Touch, with the tick driven by hand.

// One step of a touch script: 'D' press, 'U' release, 'M' a move with the
// button held, 'T' one tick.
void Play(const char* steps, int x, int y) {
  for (const char* s = steps; *s; s++) {
    switch (*s) {
      case 'D':
      case 'M': TouchInput(x, y, 1); break;
      case 'U': TouchInput(x, y, 0); break;
      case 'T': TimerInterrupt(); break;
      default: break;
    }
  }
}

TEST_F(KeysTest, PressModeHonoursAcceptanceAndReleaseTimes) {
  // Found by dividing by the key pitch: (200 - 5) / 88 gives column 2 and (250 - 146) / 91 gives
  // row 1, hence 0x12.
  const int k = 0x12;  // under (200, 250) on layout 1
  struct Case {
    const char* name;
    int accept, release;  // time_table indexes
    const char* steps;
    Codes posted;
  } cases[] = {
      {"a tap acts at once", 0, 0, "DU", {k, k | R}},
      {"moves while held are not presses", 0, 0, "DMMMU", {k, k | R}},
      {"held through the acceptance time", 2, 0, "DTTTTU", {k, k | R}},  // 20 units: 4 ticks
      {"one tick short of it", 2, 0, "DTTT", {}},
      {"released inside the acceptance time", 2, 0, "DTTTUTTTTTTTT", {}},
      {"the release waits for the release time", 0, 3, "DUTTTTT", {k}},  // 30 units: 6 ticks
      {"and then comes", 0, 3, "DUTTTTTT", {k, k | R}},
      {"a press inside the release time cancels it", 0, 3, "DUTTDTTTTTTTT", {k}},
      {"and its own release starts it again", 0, 3, "DUTTDTTUTTTTTT", {k, k | R}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that end with the finger down or a timer running would spoil the next one, so each
    // starts from a full reset.
    SetUp();
    scan_settings.set_accept_time(c.accept);
    scan_settings.set_release_time(c.release);
    Play(c.steps, 200, 250);
    EXPECT_EQ(Drain(), c.posted);
  }
}

TEST_F(KeysTest, PressedFaceFollowsThePressAndItsRelease) {
  TouchInput(200, 250, 1);
  EXPECT_TRUE(pkey3d.active);
  EXPECT_EQ(pkey3d.code, 0x12);
  // The face is placed at the key's upper left corner and not at the touch: x 181 and y 237 for a
  // touch at (200, 250).
  EXPECT_EQ(pkey3d.x, 2 * 88 + 5);
  EXPECT_EQ(pkey3d.y, 1 * 91 + 146);
  EXPECT_EQ(pkey3d.type, 1);
  EXPECT_GT(GetTimerRemaining(key_press_timer), 0);
  TouchInput(200, 250, 0);
  EXPECT_FALSE(pkey3d.active);
  // A touch where there is no key presses nothing and posts nothing.
  TouchInput(2, 100, 1);
  TouchInput(2, 100, 0);
  EXPECT_FALSE(pkey3d.active);
  EXPECT_EQ(Drain(), (Codes{0x12, 0x12 | R}));
}

TEST_F(KeysTest, ReleaseModeSlidesTheFaceAndSelectsTheLastKeyOnLift) {
  // In this mode the press moves with the finger and the key is chosen on lifting, after which its
  // press and its release are posted together.
  scan_settings.set_on_release(1);
  TouchInput(100, 160, 1);  // key 0x01
  EXPECT_EQ(pkey3d.code, 0x01);
  TouchInput(200, 160, 1);  // slid on to 0x02
  EXPECT_TRUE(pkey3d.active);
  EXPECT_EQ(pkey3d.code, 0x02);
  TouchInput(200, 100, 1);  // off the keys: the face comes up
  EXPECT_FALSE(pkey3d.active);
  TouchInput(300, 250, 1);  // 0x13
  EXPECT_EQ(pkey3d.code, 0x13);
  EXPECT_EQ(KeysWaiting(), 0) << "nothing is selected while the finger is down";
  TouchInput(300, 250, 0);
  EXPECT_EQ(KeysWaiting(), 0) << "the release time runs first";
  // The 3 units run out within one tick of 5 units, so a single tick is enough.
  Ticks(1);  // time_table[0] = 3 units
  EXPECT_EQ(Drain(), (Codes{0x13, 0x13 | R}));
  EXPECT_FALSE(pkey3d.active);
  // Lifted off the keys, nothing is selected.
  TouchInput(300, 250, 1);
  // Sliding off before the lift leaves no last key. A version that remembered 0x13 from the line
  // above would post it on the ticks that follow.
  TouchInput(200, 100, 1);
  TouchInput(200, 100, 0);
  Ticks(2);
  EXPECT_EQ(KeysWaiting(), 0);
}

TEST_F(KeysTest, TouchesAreIgnoredDuringStartUpAndWhileTheScreenWakes) {
  startup_flag = 1;
  Play("DU", 200, 250);
  EXPECT_EQ(KeysWaiting(), 0);
  startup_flag = 0;
  screen_off_count = 1;
  Play("DU", 200, 250);  // wakes the screen
  // The waking press is lost as a key but must have started the wake timer, or the next steps
  // would not test the wake time at all.
  ASSERT_GE(wake_timer, 0);
  // The screen now counts as on, so it is the running timer alone that makes the next touch
  // ignored.
  screen_off_count = 0;
  Play("DU", 200, 250);  // inside the wake time
  EXPECT_EQ(KeysWaiting(), 0);
  Ticks(static_cast<int>(WAKE_TIME) / TICK_UNITS);
  // The ticks only run the timer down. The next touch event notices that and frees it, and a lone
  // release is enough for this.
  Play("U", 200, 250);  // finds it run down and frees it
  EXPECT_EQ(wake_timer, -1);
  Play("DU", 200, 250);
  EXPECT_EQ(Drain(), (Codes{0x12, 0x12 | R}));
}

TEST_F(KeysTest, TopStripGivesTheMessageWindowAndTheSelectionStripKeys) {
  struct Case {
    int x, y, strip, code;  // -1: nothing
  } cases[] = {
      {5, 5, 0, KEY_DISPLAY},   {788, 60, 0, KEY_DISPLAY}, {4, 30, 0, -1},   {789, 30, 0, -1},
      {400, 4, 0, -1},          {400, 61, 0, -1},          {534, 70, 1, 216}, {620, 100, 1, 216},
      {621, 100, 1, 217},       {709, 138, 1, 218},        {794, 100, 1, 218}, {795, 100, 1, -1},
      {533, 100, 1, -1},        {600, 69, 1, -1},          {600, 139, 1, -1}, {600, 100, 0, -1},
      {600, 145, 1, -1},
  };
  for (const Case& c : cases) {
    choice_strip_shown = c.strip;
    TouchInput(c.x, c.y, 1);
    // Each case ends with a release, so that the next one starts as a new press and not as a move
    // of the held finger.
    TouchInput(c.x, c.y, 0);
    Codes want;
    if (c.code >= 0) want = {c.code, c.code | R};
    EXPECT_EQ(Drain(), want) << c.x << "," << c.y << " strip " << c.strip;
  }
  // The whole message window is one key, so the face lies at its corner (5, 5) wherever it is
  // touched.
  TouchInput(100, 30, 1);
  EXPECT_EQ(pkey3d.x, 5);
  EXPECT_EQ(pkey3d.y, 5);
}

// ---------------------------------------------------------------------------
// Hit tests.

TEST_F(KeysTest, KeyboardHitTestCoversEveryLayoutToItsEdges) {
  // A layout's keys start at (5, 146) and repeat at its pitch. In layout 1, nine columns of 88 end
  // at x 5 + 792 - 1 = 796, so 796 is the last hit and 797 misses. The step from one key to the
  // next lies between x 92 and 93.
  struct Case {
    int layout, x, y, code;  // -1: no key
  } cases[] = {
      // 5 x 9, pitch 88 x 91
      {1, 5, 146, 0x00},  {1, 4, 146, -1},    {1, 5, 145, -1},    {1, 92, 236, 0x00}, {1, 93, 237, 0x11},
      {1, 796, 599, 0x48}, {1, 797, 300, -1}, {1, 798, 300, -1},  {1, 799, 599, -1},
      // 2 x 4, pitch 198 x 228
      {2, 202, 373, 0x00}, {2, 203, 374, 0x11}, {2, 796, 599, 0x13}, {2, 797, 599, -1},
      // 3 x 5, pitch 159 x 149: the last column's cell reaches x 799, the rows end at y 592
      {3, 163, 294, 0x00}, {3, 164, 295, 0x11}, {3, 797, 592, 0x24}, {3, 797, 593, -1}, {3, 798, 400, -1},
      // 2 x 2, pitch 396 x 228
      {4, 400, 373, 0x00}, {4, 401, 374, 0x11}, {4, 796, 599, 0x11}, {4, 797, 599, -1},
      // 7 x 12, pitch 66 x 65
      {5, 70, 210, 0x00}, {5, 71, 211, 0x11}, {5, 796, 599, 0x6B}, {5, 797, 599, -1}, {5, 797, 146, -1},
      // a stored layout outside 1..5 is read as layout 1
      {0, 796, 599, 0x48}, {6, 797, 300, -1}, {7, 93, 237, 0x11},
  };
  for (const Case& c : cases) {
    status.set_locations(c.layout);
    KeyCellSTRUCT cell = {-1, -1, -1, -1};
    int got = HitTestKeyboard(c.x, c.y, &cell);
    EXPECT_EQ(got, c.code) << "layout " << c.layout << " at " << c.x << "," << c.y;
    // The cell is checked only when the right key was found, since a wrong code has already failed
    // above and would just repeat the error.
    if (got >= 0 && got == c.code) {
      int layout = c.layout >= 1 && c.layout <= 5 ? c.layout : 1;
      // Indexed by layout number; entry 0 is a placeholder. Key 0x48 of layout 1 is column 8, row
      // 4, so its corner is 8 * 88 + 5 = 709 and 4 * 91 + 146 = 510.
      const int px[] = {0, 88, 198, 159, 396, 66}, py[] = {0, 91, 228, 149, 228, 65};
      EXPECT_EQ(cell.x, (got & 15) * px[layout] + 5);
      EXPECT_EQ(cell.y, (got >> 4) * py[layout] + 146);
      EXPECT_EQ(cell.layout, layout);
      EXPECT_EQ(cell.code, got);
    }
  }
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(KeysTest, KeyboardHitTestUsesThePageLayoutOutsideIconMode) {
  status.set_sp_com(PAGE_MODE);
  status.set_locations(5);
  page_layout = 4;
  // The point is 495 right of and 254 below the first corner. With layout 4's pitch of 396 x 228
  // that is column 1, row 1. With layout 5's 66 x 65 it is column 7, row 3, so the two results
  // show which layout was used.
  EXPECT_EQ(HitTestKeyboard(500, 400, nullptr), 0x11);
  status.set_sp_com(COMM_MODE);
  EXPECT_EQ(HitTestKeyboard(500, 400, nullptr), 0x37);
}

TEST_F(KeysTest, KeyboardHitTestReportsPointsOffTheScreen) {
  struct Case {
    int x, y;
    const char* report;
  } cases[] = {{-1, 300, "x >= 0 && x < SCREEN_WIDTH"}, {800, 300, "x >= 0 && x < SCREEN_WIDTH"},
               {300, -1, "y >= 0 && y < SCREEN_HEIGHT"}, {300, 600, "y >= 0 && y < SCREEN_HEIGHT"}};
  for (const Case& c : cases) {
    // Earlier cases left the same report texts behind, so without clearing, a missing report could
    // go unnoticed.
    spy_.Clear();
    EXPECT_EQ(HitTestKeyboard(c.x, c.y, nullptr), -1);
    EXPECT_TRUE(spy_.Saw(c.report)) << c.x << "," << c.y;
  }
}

TEST_F(KeysTest, QwertyHitTestFindsEachKeyByItsCorner) {
  struct Case {
    int x, y, index;
  } cases[] = {
      {5, 146, 0},   {75, 208, 0},   {76, 146, -1},  {77, 146, 1},   {5, 209, -1},  {5, 210, -1},
      {5, 211, 9},   {29, 341, 28},  {28, 341, -1},  {581, 536, 64}, {795, 598, 66}, {796, 598, -1},
      {220, 146, -1}, {363, 536, 61}, {364, 536, -1}, {365, 536, 62},
  };
  for (const Case& c : cases) {
    KeyCellSTRUCT cell = {-1, -1, -1, -1};
    EXPECT_EQ(HitTestQwerty(c.x, c.y, &cell), c.index) << c.x << "," << c.y;
    if (c.index >= 0) {
      EXPECT_EQ(cell.x, qwerty[c.index].x);
      EXPECT_EQ(cell.y, qwerty[c.index].y);
      // The value 8 lies outside the keyboard layouts 1 to 5, so a cell of this page cannot be
      // mistaken for an icon key.
      EXPECT_EQ(cell.layout, 8);
    }
  }
  EXPECT_EQ(qwerty[N_QWRTY_KEYS - 3].shifted, 133) << "the GOTO-PICTOLEX key";
  // In QWERTY mode a touch posts the key's index.
  qwerty_mode = 1;
  TouchInput(600, 540, 1);
  TouchInput(600, 540, 0);
  EXPECT_EQ(Drain(), (Codes{64, 64 | R}));
}

// ---------------------------------------------------------------------------
// The pressed-key feedback.

TEST_F(KeysTest, ShowKeyPressKeepsOneKeyPressed) {
  // The cells hold x, y, layout and code. The first argument of ShowKeyPress is 0 to press a key
  // and 1 to release it.
  KeyCellSTRUCT a = {93, 146, 1, 0x01}, b = {181, 146, 1, 0x02};
  ShowKeyPress(0, &a);
  EXPECT_TRUE(pkey3d.active);
  EXPECT_EQ(pkey3d.code, 0x01);
  ShowKeyPress(0, &b);  // the other key comes up first
  EXPECT_TRUE(pkey3d.active);
  EXPECT_EQ(pkey3d.code, 0x02);
  EXPECT_EQ(pkey3d.x, 181);
  // Neither a code of -1 nor a prediction slot may disturb the key already pressed, so b has to
  // remain down through the three calls that follow.
  KeyCellSTRUCT none = {0, 0, 0, -1}, slot = {0, 0, 0, 230};
  ShowKeyPress(0, &none);
  ShowKeyPress(0, &slot);  // prediction slots have no effect
  ShowKeyPress(1, &slot);
  EXPECT_EQ(pkey3d.code, 0x02);
  EXPECT_TRUE(pkey3d.active);
  ShowKeyPress(1, &b);
  EXPECT_FALSE(pkey3d.active);
  EXPECT_TRUE(spy_.reports().empty());
  ShowKeyPress(0, nullptr);
  EXPECT_TRUE(spy_.Saw("pkey3d"));
  // While that key is being redrawn, the feedback only forgets it.
  ShowKeyPress(0, &a);
  // The release then clears the pressed state and stops its timer, even though the key is in the
  // middle of being drawn.
  key_being_drawn = 0x01;
  ShowKeyPress(1, &a);
  EXPECT_FALSE(pkey3d.active);
  EXPECT_EQ(GetTimerRemaining(key_press_timer), 0);
}

// ---------------------------------------------------------------------------
// ACTIVATE-KEY.

TEST_F(KeysTest, ActivateKeyPushesTheKeyAtALocationInFront) {
  struct Case {
    int layout, location, pushed;  // -1: nothing
  } cases[] = {
      {1, 0x00, 0x00}, {1, 0x48, 0x48}, {2, 0x13, 0x13}, {3, 0x24, 0x24}, {4, 0x11, 0x11}, {5, 0x6B, 0x6B},
      {1, 0x09, -1},   // one column past layout 1: beyond the screen
      {1, 0x0A, 0x07},  // far past it: the 84-key pitches put it on column 7
      {5, 0x7F, -1},   // past everything
  };
  for (const Case& c : cases) {
    FlushKeys();
    status.set_locations(c.layout);
    // A key already waiting shows the order: the activated key has to be read before it, and when
    // nothing is pushed it has to be alone in the queue.
    PostKey(0x33, 1);
    EXPECT_EQ(ActivateKey(c.location), c.pushed >= 0) << c.layout << " " << c.location;
    Codes want = {0x33};
    if (c.pushed >= 0) want.insert(want.begin(), c.pushed);
    EXPECT_EQ(Drain(), want) << c.layout << " " << c.location;
  }
  qwerty_mode = 1;
  // With the QWERTY page up there is no location to activate. The call returns 0 without reporting
  // an error.
  EXPECT_EQ(ActivateKey(0x00), 0);
  EXPECT_TRUE(spy_.reports().empty());
}

// ---------------------------------------------------------------------------
// The random-keys test.

TEST_F(KeysTest, RandomKeysTestGeneratesKeysUntilItsLimit) {
  test_mode = TEST_MODE_RANDOM;
  test_limit = 30;
  // A fixed seed makes the sequence of keys repeatable from run to run with the same library.
  std::srand(7);
  PostKey(0x21, 1);  // the user's keys are dropped while the test runs
  for (int i = 1; i <= 30; i++) {
    int k = GetNextKey(0);
    // SetUp chose layout 1, so a generated key must have a row below 5 and a column below 9.
    EXPECT_TRUE(k >= 0 && (k >> 4) < 5 && (k & 15) < 9) << k;
    EXPECT_EQ(test_count, i);
  }
  EXPECT_EQ(KeysWaiting(), 0);
  PostKey(0x21, 1);
  EXPECT_EQ(GetNextKey(0), 0x21) << "past the limit the keys are the user's again";
  // Reaching the limit stops the generated keys but does not leave the mode; test_mode still has
  // its value.
  EXPECT_EQ(test_mode, TEST_MODE_RANDOM);
}

TEST_F(KeysTest, RandomKeysTestGivesDeviceKeysPeriodically) {
  test_mode = TEST_MODE_RANDOM;
  struct Case {
    // The count goes up by one before it is looked at, so 49, 99 and 19 become the 50th, 100th and
    // 20th key. The 20th gives TOOLS only during text entry; elsewhere it is an ordinary key.
    int count_before, flags, text_entry, result;
  } cases[] = {
      {49, GNK_DISPLAY, 0, KEY_DISPLAY}, {99, GNK_TOOLS, 0, KEY_TOOLS},
      {19, GNK_TOOLS, 1, KEY_TOOLS},     {19, GNK_TOOLS, 0, -1},
  };
  for (const Case& c : cases) {
    test_count = c.count_before;
    in_text_entry = c.text_entry;
    int k = GetNextKey(c.flags);
    if (c.result >= 0) {
      EXPECT_EQ(k, c.result) << c.count_before;
    } else {
      EXPECT_LT(k, 0x50) << c.count_before;
    }
  }
  in_text_entry = 0;
  // Strip keys alternate while the selection strip is shown; QWERTY keys index the page.
  choice_strip_shown = 1;
  int a = GetNextKey(0), b = GetNextKey(0);
  // Comparing the sum accepts either order, as it does not matter which of the two strip keys
  // comes first.
  EXPECT_EQ(a + b, 217 + 218);
  choice_strip_shown = 0;
  qwerty_mode = 1;
  for (int i = 0; i < 20; i++) EXPECT_LT(GetNextKey(0), N_QWRTY_KEYS);
}

TEST_F(KeysTest, EscOrUserKeyOneEndsTheRandomKeysTest) {
  for (int by_esc : {1, 0}) {
    test_mode = TEST_MODE_RANDOM;
    // The flag is set and its file created as they would be while the test runs, so the 0 checked
    // at the end shows that stopping turned reporting on again.
    reporting_off = 1;
    root_.Write("VOC/REPORTING.OFF", "");
    if (by_esc) posted_key = PC_ESC;
    else PostKey(KEY_USER1, 1);
    // Posted behind the stop key in the user key case. It must be returned by the very call that
    // ends the test, not dropped like keys pressed during it.
    PostKey(0x05, 1);
    EXPECT_EQ(GetNextKey(0), 0x05) << "the test ends and the keys after the stop are read";
    EXPECT_EQ(test_mode, 0);
    EXPECT_EQ(reporting_off, 0) << "error reporting comes back on";
  }
}

}  // namespace
