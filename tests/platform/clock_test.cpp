// The device's time: on device time the clock moves only when every thread that
// takes part waits on it, straight to the earliest deadline; on host time it is
// the steady clock.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/iolock.h"

namespace {

class DeviceTime : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseDeviceTime(true);
    start_ = plat::Milliseconds();
  }
  void TearDown() override { plat::UseDeviceTime(false); }
  int64_t Since() const { return plat::Milliseconds() - start_; }
  int64_t start_ = 0;
};

// A thread that takes part from the moment it is started.
std::thread Start(std::function<void()> body) {
  auto handed = std::make_shared<plat::HandedWork>();
  return std::thread([handed, body = std::move(body)] {
    plat::DeviceWork taking_part;
    handed->Taken();
    body();
  });
}

TEST_F(DeviceTime, ASleepTakesExactlyItsTimeAndTheEarliestDeadlineComesFirst) {
  // Each sleeper wakes at its own deadline, in order, whatever the host's scheduling.
  const std::vector<int> sleeps = {70, 30, 30, 55};
  std::vector<int64_t> woke(sleeps.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sleeps.size(); i++)
    threads.push_back(Start([&, i] {
      plat::SleepMs(sleeps[i]);
      woke[i] = Since();
    }));
  plat::SleepMs(100);
  EXPECT_EQ(Since(), 100);
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < sleeps.size(); i++) EXPECT_EQ(woke[i], sleeps[i]) << i;
}

TEST_F(DeviceTime, ThePeriodicWaitOfATickThreadStepsOnceAPeriod) {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::atomic<int> ticks{0};
  std::thread ticker = Start([&] {
    int64_t next = plat::Milliseconds();
    std::unique_lock<std::mutex> l(m);
    while (!stop) {
      ticks++;
      next += 50;
      plat::WaitUntil(l, cv, next, [&] { return stop; });
    }
  });
  plat::SleepMs(1025);
  EXPECT_EQ(ticks.load(), 21);  // at 0, 50, ..., 1000
  {
    std::lock_guard<std::mutex> l(m);
    stop = true;
    plat::Notify(cv);
  }
  ticker.join();
  EXPECT_EQ(Since(), 1025);
}

TEST_F(DeviceTime, TheClockStandsStillWhileAThreadWorks) {
  std::atomic<bool> moved{false}, done{false};
  std::thread worker([&] {
    plat::DeviceWork working;
    int64_t at = plat::Milliseconds();
    // Work that spans many of the sleeper's looks at the clock; short pauses of
    // the host, not yields, so that busy neighbours cannot stretch it.
    for (int i = 0; i < 200; i++) {
      if (plat::Milliseconds() != at) moved = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  // The device's thread sleeps meanwhile: it must wait for the work.
  while (!done) plat::SleepMs(1);
  worker.join();
  EXPECT_FALSE(moved.load());
}

TEST_F(DeviceTime, AThreadWokenByNotifyRunsBeforeTheClockMovesOn) {
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  int64_t ran_at = -1, notified_at = -1;
  std::thread waiter = Start([&] {
    std::unique_lock<std::mutex> l(m);
    EXPECT_TRUE(plat::WaitUntil(l, cv, plat::kNoDeadline, [&] { return go; }));
    ran_at = plat::Milliseconds();
  });
  plat::SleepMs(40);  // the waiter is waiting with no deadline: the clock moves
  EXPECT_EQ(Since(), 40);
  {
    std::lock_guard<std::mutex> l(m);
    go = true;
    notified_at = plat::Milliseconds();
    plat::Notify(cv);
  }
  plat::SleepMs(500);  // cannot move before the woken thread has run
  waiter.join();
  EXPECT_EQ(ran_at, notified_at);
  EXPECT_EQ(Since(), 540);
}

TEST_F(DeviceTime, ATimedWaitEndsAtItsDeadlineUnlessWokenBefore) {
  struct Case {
    int wait_ms, notify_after_ms;  // -1: no notify
    bool expect_pred;
    int64_t expect_end;
  };
  for (const Case& c : {Case{100, -1, false, 100}, Case{100, 30, true, 30}, Case{100, 150, false, 100}}) {
    SCOPED_TRACE(c.wait_ms);
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    const int64_t begin = plat::Milliseconds();
    bool got = false;
    int64_t ended = -1;
    std::thread waiter = Start([&] {
      std::unique_lock<std::mutex> l(m);
      got = plat::WaitFor(l, cv, c.wait_ms, [&] { return flag; });
      ended = plat::Milliseconds() - begin;
    });
    if (c.notify_after_ms >= 0) {
      plat::SleepMs(c.notify_after_ms);
      std::lock_guard<std::mutex> l(m);
      flag = true;
      plat::Notify(cv);
    }
    plat::BlockedOn([&] { waiter.join(); });
    EXPECT_EQ(got, c.expect_pred);
    EXPECT_EQ(ended, c.expect_end);
  }
}

TEST_F(DeviceTime, AJoinOfAThreadThatSleepsLetsTheClockMove) {
  std::thread sleeper = Start([] { plat::SleepMs(250); });
  plat::BlockedOn([&] { sleeper.join(); });
  EXPECT_EQ(Since(), 250);
}

TEST_F(DeviceTime, WorkHandedToANewThreadHoldsTheClockUntilItStarts) {
  int64_t started = -1;
  auto handed = std::make_shared<plat::HandedWork>();
  std::thread worker([&, handed] {
    plat::DeviceWork working;
    handed->Taken();
    started = Since();
  });
  handed.reset();
  plat::SleepMs(300);
  worker.join();
  EXPECT_EQ(started, 0);
  EXPECT_EQ(Since(), 300);
}

TEST_F(DeviceTime, AThreadWaitingForTheProgramLockTakesItOnceBeforeTheClockMovesOn) {
  std::optional<IoLock> held;
  held.emplace(io_lock);
  int64_t took_at = -1;
  std::thread taker = Start([&] {
    IoLock hold(io_lock);
    took_at = Since();
  });
  // The holder waits on the clock: the thread waiting for the lock waits too.
  plat::SleepMs(100);
  EXPECT_EQ(Since(), 100);
  held.reset();
  plat::SleepMs(50);  // not before the taker has had the lock
  taker.join();
  EXPECT_EQ(took_at, 100);
  bool free = false;
  std::thread([&] {
    free = io_lock.try_lock();
    if (free) io_lock.unlock();
  }).join();
  EXPECT_TRUE(free) << "the lock is held once, and let go";
}

TEST(HostTime, ATimedWaitEndsByTheHostsClock) {
  ASSERT_FALSE(plat::OnDeviceTime());
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> l(m);
  const int64_t deadline = plat::Milliseconds() + 20;
  EXPECT_FALSE(plat::WaitUntil(l, cv, deadline, [] { return false; }));
  EXPECT_GE(plat::Milliseconds(), deadline);
  EXPECT_TRUE(plat::WaitFor(l, cv, 60000, [] { return true; }));
}

}  // namespace
