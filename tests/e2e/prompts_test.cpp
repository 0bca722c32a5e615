// The whole program, headless, with auditory prompts on: every move of the
// scan highlight is spoken before the scan goes on, and a direct-selection
// user hears each key on the first touch and selects it with the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "access/scan.h"
#include "runtime/globals.h"
#include "runtime/status.h"
#include "support/helloarea.h"
#include "support/overlay.h"
#include "support/runprog.h"
#include "support/testenv.h"
#include "vocab/vocab.h"

namespace {

// User area 1 in icon communication mode on the 5 x 9 layout with prompts on,
// "hello world " under icons 1 and 2 and a stored prompt for row 1; a step of
// 800 ms (speed 8) and one pass unless asked otherwise.
void WriteArea(int technique, int speed = 8, int rescans = 0) {
  InitDatabase(1);
  SetFactoryDefaults(0);
  global_settings[GS_AREA]->SetValue(1, 0);
  status.set_sp_com(COMM_MODE);
  status.set_locations(1);
  status.set_dynamic_activities(0);
  status.set_get_activity(1);
  status.set_aud_prompts(1);
  status.set_prompt_by_label(0);
  status.set_technique(technique);
  status.set_scan_type(SCAN_AUTO);
  status.set_scan_mode1(1);
  status.set_scan_direction(DIR_ROW_COL);
  status.set_scan_speed(speed);
  status.set_rescans(rescans);
  status.set_auto_restart(0);
  testenv::FactoryOverlay();
  const uint8_t row1[2] = {'$', 0x10};
  ASSERT_EQ(StoreMessage(SPELL_AREA, row1, 2, "people", 6, nullptr, nullptr, 0, 0, nullptr, 0), DB_OK);
  testenv::SaveHelloWorldUnder({1, 2});
}

TEST(AuditoryPrompts, EachMoveOfTheScanIsSpoken) {
  testenv::TempDataRoot root;
  WriteArea(TECH_1SWITCH);
  // One pass (no rescans) over the five rows and the message window, then the
  // scan stops; every step waits for its prompt.
  auto r = testenv::RunTessary(root.path(),
                               "wait 300\nswitch 1 down\nswitch 1 up\nwait 12000\nquit\n",
                               {"--audio-out", root.Host("out.wav")});
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  EXPECT_EQ(r.Lines("speak "), (std::vector<std::string>{"speak \"ACTIVITY ROW\"", "speak \"PEOPLE\"",
                                                         "speak \"ROW 3\"", "speak \"ROW 4\"", "speak \"ROW 5\"",
                                                         "speak \"SPEAK DISPLAY\""}))
      << r.transcript;
  EXPECT_FALSE(r.Contains("error ")) << r.transcript;
  EXPECT_GT(root.Read("out.wav").size(), 44u + 22050u) << "the prompts sound";
}

TEST(AuditoryPrompts, TheFirstTouchSpeaksTheKeyTheSecondSelectsIt) {
  testenv::TempDataRoot root;
  WriteArea(TECH_KEYBOARD);
  // The keys of icons 1 and 2: row 1, columns 1 and 2.
  auto tap = [](int col) {
    return "tap " + std::to_string(col * 88 + 45) + " " + std::to_string(91 + 187) + "\nwait 600\n";
  };
  auto r = testenv::RunTessary(root.path(), "wait 300\n" + tap(1) + tap(1) + tap(2) + tap(2) + "wait 1500\nquit\n");
  ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
  // Icon 1 alone completes nothing: its name; after it icon 2 would complete
  // the stored message, which the prompt says before the second touch says it.
  EXPECT_EQ(r.Lines("speak "),
            (std::vector<std::string>{"speak \"ICON  1\"", "speak \"HELLO WORLD\"", "speak \"hello world\""}))
      << r.transcript;
  EXPECT_EQ(r.Lines("lcd 1 "), std::vector<std::string>{"lcd 1 \"hello world\""}) << r.transcript;
}

// "wait for N LINE" goes on after N more transcript lines that start with
// LINE, counted from the command: here the scan's prompts, which come a step
// (800 ms) apart. Lines that never come are waited for a minute of the
// device's time, which costs the host far less; the script then goes on.
TEST(Script, AWaitForLinesGoesOnWhenTheyHaveComeOrAfterAMinute) {
  struct Case {
    const char* wait;
    std::vector<std::string> spoken;
    const char* error;
  };
  const Case cases[] = {
      {"wait for 2 speak \"ROW", {"speak \"ACTIVITY ROW\"", "speak \"PEOPLE\"", "speak \"ROW 3\"", "speak \"ROW 4\""}, ""},
      {"wait for 1 speak", {"speak \"ACTIVITY ROW\"", "speak \"PEOPLE\""}, ""},
      {"wait for 1 beep", {"speak \"ACTIVITY ROW\"", "speak \"PEOPLE\"", "speak \"ROW 3\"", "speak \"ROW 4\"",
                           "speak \"ROW 5\"", "speak \"SPEAK DISPLAY\""},
       "error \"wait for 1 beep: 0 came in 60000 ms\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    testenv::TempDataRoot root;
    WriteArea(TECH_1SWITCH);
    auto r = testenv::RunTessary(root.path(), std::string("wait 300\nswitch 1 down\nswitch 1 up\n") + c.wait + "\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.transcript << r.stderr_text;
    EXPECT_EQ(r.Lines("speak "), c.spoken) << r.transcript;
    EXPECT_EQ(r.Lines("error "), *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{})
        << r.transcript;
  }
}

// The device's time is the script's: at 1.0 s a step (speed 10) a one-switch
// scan takes a step each second of it, however long the host needs for each,
// so the script's wait gives the same steps on a quiet machine and on one
// whose every core is busy.
TEST(DeviceTime, AScanOfTwentyStepsAtASecondEachTakesTwentySecondsOnAQuietAndOnABusyMachine) {
  const std::vector<std::string> pass = {"speak \"ACTIVITY ROW\"", "speak \"PEOPLE\"", "speak \"ROW 3\"",
                                         "speak \"ROW 4\"",        "speak \"ROW 5\"",  "speak \"SPEAK DISPLAY\""};
  // The first group is shown at the press; then one each second.
  struct Case {
    int wait_ms;
    size_t steps;
  };
  for (const Case& c : {Case{19500, 20}, Case{20500, 21}}) {
    SCOPED_TRACE(c.wait_ms);
    testenv::TempDataRoot busy_root, root;  // the area is written into root
    WriteArea(TECH_1SWITCH, 10, 3);
    testenv::CopyTree(root.path(), busy_root.path());
    const std::string script = "wait 300\nswitch 1 down\nswitch 1 up\nwait " + std::to_string(c.wait_ms) + "\nquit\n";
    auto quiet = testenv::RunTessary(root.path(), script);
    ASSERT_EQ(quiet.exit_code, 0) << quiet.transcript << quiet.stderr_text;
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.steps; i++) expected.push_back(pass[i % pass.size()]);
    EXPECT_EQ(quiet.Lines("speak "), expected) << quiet.transcript;

    // The same run again from the same start while every core spins.
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); i++)
      spinners.emplace_back([&stop] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
      });
    auto busy = testenv::RunTessary(busy_root.path(), script);
    stop = true;
    for (std::thread& t : spinners) t.join();
    EXPECT_EQ(busy.transcript, quiet.transcript);
  }
}

}  // namespace
