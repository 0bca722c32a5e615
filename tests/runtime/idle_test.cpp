// The idle step's timed messages, the warning beep, tone levels, the lamps and
// a shutdown without saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/keys.h"
#include "menus/menu.h"
#include "menus/msglines.h"
#include "platform/platform.h"
#include "runtime/idle.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/screen.h"
#include "support/testenv.h"

namespace {

// Runs each routine against process-wide state (status record, timers, message rows, back buffer)
// and checks what it leaves there or in a transcript file. The fixture resets only the status
// record and the messages, and opens a transcript in a temporary root; Beeps() closes that one to
// read it and opens the next. A test that changes test_mode, the clock or the exit hook has to put
// it back itself, or it carries over into the next test.
class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    status = StatusSTRUCT{};
    plat::ClearMessages();
    plat::OpenTranscript(root_.Host("t.txt"));
  }
  void TearDown() override { plat::CloseTranscript(); }
  // The beeps since the last call.
  int Beeps() {
    plat::CloseTranscript();
    std::string t = root_.Read(file_);
    // A new file name per call (t.txt, t1.txt, t2.txt) keeps beeps already counted out of the next
    // count.
    file_ = "t" + std::to_string(++files_) + ".txt";
    plat::OpenTranscript(root_.Host(file_));
    int n = 0;
    for (size_t p = 0; (p = t.find("beep\n", p)) != std::string::npos; p += 5) n++;
    return n;
  }
  testenv::TempDataRoot root_;
  std::string file_ = "t.txt";
  int files_ = 0;
};

TEST_F(IdleTest, ErrorBeepHonoursRaspberriesForceAndTheRandomTest) {
  // Force overrides no_raspberries, but the random test silences even a forced beep. The return
  // value is 1 in each row.
  struct Case {
    int no_raspberries, force, random_test, beeps;
  } cases[] = {
      {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    status.set_no_raspberries(c.no_raspberries);
    test_mode = c.random_test ? TEST_MODE_RANDOM : 0;
    EXPECT_EQ(1, ErrorBeep(c.force));
    EXPECT_EQ(c.beeps, Beeps()) << c.no_raspberries << c.force << c.random_test;
  }
  test_mode = 0;
}

TEST_F(IdleTest, ToneLevelTable) {
  // A b or v of zero, or a negative b, gives 0. In the worked rows the fraction is dropped after
  // 0.5 is added, so 16.56 gives 16.
  struct Case {
    int b, v, level;
  } cases[] = {
      {0, 5, 0},  {-1, 5, 0}, {3, 0, 0}, {5, 7, 20}, {9, 1, 20},
      {1, 1, 16},   // 1.06 + 15.9 - 0.9 + 0.5 = 16.56
      {2, 10, 12},  // 5.0 + 15.9 - 9.0 + 0.5 = 12.4
      {4, 3, 19},   // 5.52 + 15.9 - 2.7 + 0.5 = 19.22
      {1, 20, 2},   // 4.1 + 15.9 - 18.0 + 0.5 = 2.5
  };
  for (const Case& c : cases) EXPECT_EQ(c.level, ToneLevel(c.b, c.v)) << c.b << "," << c.v;
}

TEST_F(IdleTest, IdleExpiresMessagesAndShowsTheLockMessage) {
  ShowMessage(0, 0, "HELLO");
  ASSERT_GE(msg_timer, 0);
  // Restarted with a count of 1, so that a single interrupt is enough to expire it.
  StartTimerFor(msg_timer, 1);
  TimerInterrupt();  // runs the timer down
  ASSERT_TRUE(bTimerExpired(msg_timer));
  Idle();
  EXPECT_FALSE(bTimerExpired(msg_timer));
  EXPECT_EQ(0, msg_rows.shown[0]);

  // The flag works once: Idle clears it, writes both prompts and beeps.
  lock_msg_due = 1;
  Idle();
  EXPECT_EQ(0, lock_msg_due);
  EXPECT_NE(std::string(msg_rows.row[0]).find(prompts[99]), std::string::npos);
  EXPECT_NE(std::string(msg_rows.row[1]).find(prompts[161]), std::string::npos);
  EXPECT_EQ(1, Beeps());
}

TEST_F(IdleTest, TheClockIsComparedOncePerSecond) {
  plat::SetClock([] { return plat::LocalTime{2026, 12, 14, 13, 7, 0, 1}; });
  clock_text[0] = 0;
  // A timer still running from earlier would make this Idle skip the comparison.
  if (clock_timer >= 0) StopTimer(clock_timer);
  Idle();
  EXPECT_STRNE("", clock_text);
  std::string first = clock_text;
  // The minute changes, but the second has not passed: nothing is compared.
  plat::SetClock([] { return plat::LocalTime{2026, 12, 14, 13, 8, 0, 1}; });
  Idle();
  EXPECT_EQ(first, clock_text);
  for (int i = 0; i < 20; i++) TimerInterrupt();
  Idle();
  EXPECT_NE(first, clock_text);
  plat::SetClock(nullptr);
}

TEST_F(IdleTest, ModifierAndSpeechLamps) {
  status.set_caps_lock(1);
  status.set_speech_on(0);
  RedrawStatusPanel();
  EXPECT_EQ(184, back_buffer[80][770]);         // CAPS LOCK
  EXPECT_EQ(COLOR_GREY, back_buffer[95][770]);  // SHIFT
  EXPECT_EQ(COLOR_GREY, back_buffer[126][770]); // speech
  // Swapping both states shows that a redraw also turns a lit lamp back to grey.
  status.set_speech_on(1);
  status.set_caps_lock(0);
  RedrawStatusPanel();
  EXPECT_EQ(COLOR_GREY, back_buffer[80][770]);
  EXPECT_EQ(184, back_buffer[126][770]);
}

TEST_F(IdleTest, MemoryAndHardwareAnswersOfTheDesktop) {
  EXPECT_EQ(5000000, GetTotalMemory(0));
  EXPECT_EQ(1, bEnoughMemory());
  EXPECT_EQ(1, bCanSaveChanges());
  EXPECT_EQ(0, ReadHardwareZero());
}

// Carries the exit code out of the hook, so the test process survives the shutdown.
struct Exited {
  int code;
};

TEST_F(IdleTest, ShutdownWithoutSaveWritesNothing) {
  plat::CloseTranscript();
  plat::SetExitHook([](int code) { throw Exited{code}; });
  // Stays -1 if Shutdown returns without exiting, which fails the check below.
  int code = -1;
  try {
    Shutdown(0, 0);
  } catch (const Exited& e) {
    code = e.code;
  }
  plat::SetExitHook(nullptr);
  EXPECT_EQ(0, code);
  // Only the transcript written by the fixture is there.
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ("t.txt", entry.path().filename().string());
    }
    // Directories are counted too, so even an empty folder left by the shutdown fails the test.
    files++;
  }
  EXPECT_EQ(1, files);
}

}  // namespace
