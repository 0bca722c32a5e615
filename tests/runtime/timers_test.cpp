// Software timers, driven by calling TimerInterrupt by hand (the tick thread is
// never started here).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "runtime/iolock.h"
#include "runtime/timers.h"
#include "support/testenv.h"

namespace {

int calls = 0;
void CountCall() { calls++; }

class SoftTimers : public ::testing::Test {
 protected:
  // Timers outlive a test, so all slots are freed first; several tests rely on slot 0 being the
  // first one handed out. FreeTimer sets its argument to -1, hence the copy of the loop counter.
  // Freeing may itself cause reports, so the spy is cleared last.
  void SetUp() override {
    for (int i = 0; i < TIMERS; i++) {
      int w = i;
      FreeTimer(&w);
    }
    calls = 0;
    spy.Clear();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; i++) TimerInterrupt();
  }
  testenv::ErrorSpy spy;
};

TEST_F(SoftTimers, CountsDownInWholeTicksAndExpiresOnceWithoutReload) {
  // One tick takes off 5 units, so the count is the period divided by 5 and rounded up: 11 goes to
  // 6, then 1, and ends on the third tick. Periods below 1 are stored as 1.
  struct Case {
    int period;  // 10 ms units
    int ticks;   // ticks until it runs down
  } cases[] = {{0, 1}, {1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {100, 20}, {-3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    calls = 0;
    int t = AllocateTimer();
    ASSERT_GE(t, 0);
    // The period 7 must not matter, because StartTimerFor replaces it; the later StartTimer then
    // repeats that new period.
    SetupTimer(t, 7, CountCall);
    StartTimerFor(t, c.period);
    int stored = c.period < 1 ? 1 : c.period;
    EXPECT_EQ(GetTimerRemaining(t), stored);
    for (int k = 1; k < c.ticks; k++) {
      TimerInterrupt();
      EXPECT_EQ(GetTimerRemaining(t), stored - 5 * k);
      EXPECT_EQ(bTimerExpired(t), 0);
    }
    TimerInterrupt();
    EXPECT_EQ(GetTimerRemaining(t), 0);
    EXPECT_EQ(bTimerExpired(t), 1);
    EXPECT_EQ(calls, 1);
    Ticks(5);
    EXPECT_EQ(calls, 1) << "a timer does not reload itself";
    EXPECT_EQ(bTimerExpired(t), 1);
    // StartTimer runs the last period again.
    StartTimer(t);
    EXPECT_EQ(GetTimerRemaining(t), stored);
    EXPECT_EQ(bTimerExpired(t), 0);
    FreeTimer(&t);
  }
  EXPECT_TRUE(spy.reports().empty());
}

// SetupTimer only records period and callback, so ticks before StartTimer have no effect.
TEST_F(SoftTimers, SetupDoesNotStartAndClearsARunningTimer) {
  int t = AllocateTimer();
  SetupTimer(t, 10, CountCall);
  EXPECT_EQ(GetTimerRemaining(t), 0);
  Ticks(4);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bTimerExpired(t), 0);
  StartTimer(t);
  EXPECT_EQ(GetTimerRemaining(t), 10);
  SetupTimer(t, 0, CountCall);  // setting up again stops it; 0 is kept as 1
  EXPECT_EQ(GetTimerRemaining(t), 0);
  StartTimer(t);
  EXPECT_EQ(GetTimerRemaining(t), 1);
  TimerInterrupt();
  EXPECT_EQ(calls, 1);
}

TEST_F(SoftTimers, StopNeverCallsBackAndClearsExpired) {
  int t = AllocateTimer();
  SetupTimer(t, 10, CountCall);
  StartTimer(t);
  // Leaves 5 of the 10 units, so the timer is stopped while it is really running. The second half
  // stops one that has already run down, which clears the flag but cannot undo its one call.
  TimerInterrupt();
  StopTimer(t);
  EXPECT_EQ(GetTimerRemaining(t), 0);
  Ticks(4);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bTimerExpired(t), 0);

  StartTimer(t);
  Ticks(2);
  ASSERT_EQ(bTimerExpired(t), 1);
  StopTimer(t);
  EXPECT_EQ(bTimerExpired(t), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(SoftTimers, AllocationRunsOutAtFortyAndFreedSlotsComeBack) {
  std::set<int> got;
  for (int i = 0; i < TIMERS; i++) got.insert(AllocateTimer());
  // The set drops duplicates, so this size together with the lowest and highest index proves that
  // every slot was given out once.
  EXPECT_EQ(got.size(), static_cast<size_t>(TIMERS));
  EXPECT_EQ(*got.begin(), 0);
  EXPECT_EQ(*got.rbegin(), TIMERS - 1);
  EXPECT_TRUE(spy.reports().empty());

  int none = AllocateTimer();
  EXPECT_EQ(none, -1);
  EXPECT_TRUE(spy.Saw("i < TIMERS"));

  // A freed slot is handed out again, without its old holder's callback.
  int t = 17;
  // All slots are taken at this point, so once 17 is freed it is the only one AllocateTimer can
  // return. The new holder sets no callback, and the old one must not be called.
  SetupTimer(t, 1, CountCall);
  EXPECT_EQ(FreeTimer(&t), 1);
  EXPECT_EQ(t, -1);
  int again = AllocateTimer();
  EXPECT_EQ(again, 17);
  StartTimerFor(again, 1);
  TimerInterrupt();
  EXPECT_EQ(bTimerExpired(again), 1);
  EXPECT_EQ(calls, 0);
}

TEST_F(SoftTimers, EveryOperationRejectsABadIndex) {
  for (int which : {-1, static_cast<int>(TIMERS), 1000}) {
    SCOPED_TRACE(which);
    spy.Clear();
    EXPECT_EQ(SetupTimer(which, 5, CountCall), 0);
    EXPECT_EQ(StartTimer(which), 0);
    EXPECT_EQ(StartTimerFor(which, 5), 0);
    EXPECT_EQ(StopTimer(which), 0);
    EXPECT_EQ(GetTimerRemaining(which), 0);
    EXPECT_EQ(bTimerExpired(which), 0);
    // Six calls, six reports: each operation checks the index itself and returns 0.
    ASSERT_EQ(spy.reports().size(), 6u);
    for (const testenv::Report& r : spy.reports()) EXPECT_EQ(r.expression, "which < TIMERS && which >= 0");

    int w = which;
    EXPECT_EQ(FreeTimer(&w), 0);
    // A refused index is left as it was; only a successful free turns it into -1.
    EXPECT_EQ(w, which);
    EXPECT_TRUE(spy.Saw("*which < TIMERS && *which >= 0"));
  }
  Ticks(3);
  EXPECT_EQ(calls, 0);
}

// The callback runs on the ticking thread with io_lock held, and may use the
// timer operations itself (a repeating timer restarts itself).
int repeat_timer = -1;
std::atomic<bool> lock_held_in_callback{false};
// The lock is tried from a second thread because the thread that holds it could not get a
// meaningful answer from try_lock. The restart is limited to three calls, so the timer comes to
// rest.
void RepeatAndProbeLock() {
  calls++;
  std::thread probe([] {
    bool got = io_lock.try_lock();
    if (got) io_lock.unlock();
    lock_held_in_callback = !got;
  });
  probe.join();
  if (calls < 3) StartTimer(repeat_timer);
}

TEST_F(SoftTimers, CallbackRunsUnderIoLockAndMayRestartItsTimer) {
  repeat_timer = AllocateTimer();
  SetupTimer(repeat_timer, 10, RepeatAndProbeLock);
  StartTimer(repeat_timer);
  // Ten units last two ticks, so the calls come on ticks 2, 4 and 6, and the remaining four ticks
  // find nothing running.
  Ticks(10);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(lock_held_in_callback);
  EXPECT_EQ(GetTimerRemaining(repeat_timer), 0);
}

// A tick started from inside a tick is reported and counts nothing.
int nested_timer = -1, other_timer = -1;
void TickAgain() { TimerInterrupt(); }

TEST_F(SoftTimers, ATickInsideATickIsReportedAndIgnored) {
  nested_timer = AllocateTimer();
  other_timer = AllocateTimer();
  // Runs down on the first tick, and its callback then tries to start another tick inside it. The
  // other timer must lose 5 units once, from 20 to 15, and not drop to 10.
  SetupTimer(nested_timer, 5, TickAgain);
  SetupTimer(other_timer, 20, nullptr);
  StartTimer(nested_timer);
  StartTimer(other_timer);
  TimerInterrupt();
  EXPECT_TRUE(spy.Saw("!in_timerint"));
  EXPECT_EQ(GetTimerRemaining(other_timer), 15) << "counted once";
  spy.Clear();
  // The nested timer has expired and was not restarted, so this tick is an ordinary one. A report
  // here would mean the in-progress mark was left set.
  TimerInterrupt();  // the outer tick finished cleanly
  EXPECT_TRUE(spy.reports().empty());
  EXPECT_EQ(GetTimerRemaining(other_timer), 10);
}

TEST(SoftTimeTable, IndexIsClampedToTheTable) {
  // Indexes below 0 use the first entry, 3, and those above 21 use the last, 500.
  struct Case {
    int index, value;
  } cases[] = {{-5, 3}, {0, 3}, {1, 10}, {16, 170}, {17, 200}, {21, 500}, {22, 500}, {255, 500}};
  for (const Case& c : cases) EXPECT_EQ(TimeTable(c.index), c.value) << c.index;
}

TEST_F(SoftTimers, DelayLastsUntilTheNextTickAndFreesItsTimer) {
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    Delay(25);  // two units: the next tick ends it
    done = true;
  });
  // Delay takes the first free slot, 0, and starts it for 2 units.
  while (GetTimerRemaining(0) != 2) std::this_thread::yield();
  // Only this thread ticks, so the waiter cannot have finished yet. The loop before it makes sure
  // the timer is already running, or the tick could come too early and be lost.
  EXPECT_FALSE(done);
  TimerInterrupt();
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(AllocateTimer(), 0) << "Delay freed its slot";
  EXPECT_TRUE(spy.reports().empty());
}

// Power-off's wait: it ends when the work of other threads has stopped, and
// never later than its limit.
TEST(RunningWork, TheWaitEndsWhenTheWorkerHasStoppedNotBefore) {
  std::atomic<bool> quit{false}, stopped{false}, started{false};
  std::thread worker([&] {
    // Counts as work until the end of its scope, so stopped is set while the piece is still held.
    // A wait that returns 1 must therefore find it true.
    WorkInProgress working;
    started = true;
    while (!quit) std::this_thread::yield();
    stopped = true;  // before its piece is given back
  });
  while (!started) std::this_thread::yield();
  EXPECT_EQ(OtherWorkInProgress(), 1);
  EXPECT_EQ(WaitForRunningWork(20), 0) << "a worker that does not stop holds the wait to its limit";
  EXPECT_FALSE(stopped);
  quit = true;
  // The long limit is only a ceiling for slow machines; the wait returns as soon as the worker has
  // finished.
  EXPECT_EQ(WaitForRunningWork(60000), 1);
  EXPECT_TRUE(stopped);
  worker.join();
  EXPECT_EQ(OtherWorkInProgress(), 0);
}

std::atomic<bool> callback_entered{false}, callback_release{false};
// Keeps the tick inside its callback until the test lets it go.
void HoldTheTick() {
  callback_entered = true;
  while (!callback_release) std::this_thread::yield();
}

TEST_F(SoftTimers, ATickRunningACallbackIsWorkInProgress) {
  callback_entered = callback_release = false;
  int t = AllocateTimer();
  SetupTimer(t, 5, HoldTheTick);
  StartTimer(t);
  // The tick needs its own thread: it would block this one, and a thread's own work is not counted
  // as other work.
  std::thread tick([] { TimerInterrupt(); });
  while (!callback_entered) std::this_thread::yield();
  EXPECT_EQ(WaitForRunningWork(20), 0);
  callback_release = true;
  EXPECT_EQ(WaitForRunningWork(60000), 1);
  tick.join();
  FreeTimer(&t);
}

std::atomic<int> probe_busy{0};
// The wait treats a nonzero result as still busy.
int ProbeBusy() { return probe_busy.load(); }

// If a caller's own piece counted, power-off started from inside a piece of work would wait for
// itself until the limit ran out.
TEST(RunningWork, TheCallersOwnWorkDoesNotCountAndTheProbeDoes) {
  {
    WorkInProgress mine;  // power-off asked from inside a piece of work
    EXPECT_EQ(OtherWorkInProgress(), 0);
    EXPECT_EQ(WaitForRunningWork(60000), 1);
  }
  probe_busy = 1;
  EXPECT_EQ(WaitForRunningWork(20, ProbeBusy), 0) << "output still busy holds the wait to its limit";
  // May clear the flag before or during the wait; either way the wait has to return 1.
  std::thread done([] { probe_busy = 0; });
  EXPECT_EQ(WaitForRunningWork(60000, ProbeBusy), 1);
  done.join();
}

}  // namespace
