// The switch-event ring: pairs, a full ring, producers on several threads,
// and the dispatcher's QWERTY exit and SELECT filter.
#include <atomic>
#include <thread>
#include <vector>

#include "scan_fixture.h"
#include "screen/keydraw.h"

namespace {

using scantest::ScanTest;
using scantest::Settings;
constexpr int R = SWITCH_RELEASE;

std::vector<int> DrainAll() {
  std::vector<int> out;
  for (int e; (e = GetSwitchEvent()) != -1;) out.push_back(e);
  return out;
}

TEST_F(ScanTest, PressAndReleaseAreTwoEventsAndTheStateBetween) {
  PutSwitchEvent(16, 1);
  EXPECT_EQ(switch_state.load(), 16);
  PutSwitchEvent(8, 1);
  EXPECT_EQ(switch_state.load(), 24);
  PutSwitchEvent(16, 0);
  EXPECT_EQ(switch_state.load(), 8);
  PutSwitchEvent(8, 0);
  EXPECT_EQ(switch_state.load(), 0);
  EXPECT_EQ(DrainAll(), (std::vector<int>{16, 8, 16 | R, 8 | R}));
  EXPECT_EQ(GetSwitchEvent(), -1);
}

TEST_F(ScanTest, AFullRingDropsTheNewestPressAndKeepsWhatIsQueued) {
  for (int i = 0; i < 4; i++) {
    PutSwitchEvent(2, 1);
    PutSwitchEvent(2, 0);
  }
  // Eight unread: a ninth press is dropped, and its release with it.
  PutSwitchEvent(16, 1);
  PutSwitchEvent(16, 0);
  EXPECT_EQ(DrainAll(), (std::vector<int>{2, 2 | R, 2, 2 | R, 2, 2 | R, 2, 2 | R}));
  // After the drop the ring works as before.
  PutSwitchEvent(16, 1);
  PutSwitchEvent(16, 0);
  EXPECT_EQ(DrainAll(), (std::vector<int>{16, 16 | R}));
}

TEST_F(ScanTest, AReleaseThatFindsTheRingFullStillArrivesAndInOrder) {
  PutSwitchEvent(16, 1);
  for (int i = 0; i < 3; i++) {
    PutSwitchEvent(2, 1);
    PutSwitchEvent(2, 0);
  }
  PutSwitchEvent(8, 1);  // the eighth event
  PutSwitchEvent(16, 0);  // finds the ring full
  EXPECT_EQ(switch_state.load(), 8);
  EXPECT_EQ(GetSwitchEvent(), 16);
  EXPECT_EQ(GetSwitchEvent(), 2);
  // A newer event waits behind the release that was kept aside.
  PutSwitchEvent(4, 1);
  EXPECT_EQ(DrainAll(), (std::vector<int>{2 | R, 2, 2 | R, 2, 2 | R, 8, 16 | R, 4}));
  // Kept aside with nothing newer: it comes once the ring is read empty.
  for (int i = 0; i < 8; i++) PutSwitchEvent(2, i % 2 == 0);
  PutSwitchEvent(8, 0);
  EXPECT_EQ(DrainAll(), (std::vector<int>{2, 2 | R, 2, 2 | R, 2, 2 | R, 2, 2 | R, 8 | R}));
  EXPECT_EQ(GetSwitchEvent(), -1);
}

TEST_F(ScanTest, TwoProducerThreadsNeitherLoseNorRepeatPairs) {
  // Each switch's events, as read, alternate press and release and end with a
  // release, however the two producers and the reader interleave.
  constexpr int kPairs = 20000;
  std::atomic<int> running{2};
  auto produce = [&](int bit) {
    for (int i = 0; i < kPairs; i++) {
      PutSwitchEvent(bit, 1);
      PutSwitchEvent(bit, 0);
    }
    running--;
  };
  std::thread a(produce, 16), b(produce, 8);
  std::vector<int> seen;
  for (;;) {
    int e = GetSwitchEvent();
    if (e != -1) {
      seen.push_back(e);
    } else if (running.load() == 0) {
      while ((e = GetSwitchEvent()) != -1) seen.push_back(e);  // what the producers left
      break;
    } else {
      std::this_thread::yield();
    }
  }
  a.join();
  b.join();
  for (int bit : {16, 8}) {
    int expect_press = 1, presses = 0;
    for (int e : seen) {
      if ((e & ~R) != bit) continue;
      ASSERT_EQ((e & R) == 0, expect_press == 1) << "switch " << bit << " event " << presses;
      presses += expect_press;
      expect_press = !expect_press;
    }
    EXPECT_EQ(expect_press, 1) << "switch " << bit << " was left pressed";
    EXPECT_LE(presses, kPairs);
  }
  EXPECT_FALSE(seen.empty()) << "the first press finds the ring empty";
  EXPECT_EQ(switch_state.load(), 0);
}

TEST_F(ScanTest, OnTheQwertyPageASwitchPressGoesBackToIconSequences) {
  int exit_key = N_QWRTY_KEYS - 3;
  ASSERT_EQ(qwerty[exit_key].shifted, 133);
  qwerty_mode = 1;
  char want[32];
  std::snprintf(want, sizeof want, "-=%x,%x -", exit_key, exit_key | R);
  for (int technique : {TECH_1SWITCH, TECH_2SWITCH, TECH_JOYSTICK}) {
    Use({.technique = technique});
    EXPECT_EQ(Run("+16 -16"), want) << technique;
  }
  // Direct selection has no switches to use; the head pointer's switch still
  // reaches its handling.
  Use({.technique = TECH_KEYBOARD});
  EXPECT_EQ(Run("+16 -16"), "- -");
  scan_links.hovered_key = [](KeyCellSTRUCT* cell) {
    *cell = {qwerty[5].x, qwerty[5].y, 8, 5};
    return 5;
  };
  Use({.technique = TECH_HEADPNTG, .manual = 1});
  EXPECT_EQ(Run("+4 -4"), "-=5 -=8005");
  qwerty_mode = 0;
  EXPECT_TRUE(spy_.reports().empty());
}

TEST_F(ScanTest, SelectAloneIsOnlyTheJoysticksButton) {
  Use({.technique = TECH_1SWITCH});
  EXPECT_EQ(Run("+1 -1 t8"), "- - -") << "switch bit 1 does not start row/column scanning";
  Use({.technique = TECH_JOYSTICK, .manual = 1});
  EXPECT_EQ(Run("+1 -1"), "key2.4=24 key2.4=8024");
}

TEST_F(ScanTest, SetUpEmptiesTheRing) {
  PutSwitchEvent(16, 1);
  PutSwitchEvent(16, 0);
  Use({});
  EXPECT_EQ(GetSwitchEvent(), -1);
}

}  // namespace
