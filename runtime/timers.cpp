#include "runtime/timers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/platform.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/winmain.h"

const int time_table[TIME_TABLE_SIZE] = {3,   10,  20,  30,  40,  50,  60,  70,  80,  90,  100,
                                         110, 120, 130, 140, 150, 170, 200, 250, 300, 400, 500};

namespace {

TimerSTRUCT timer_table[TIMERS];
// Guards every field of timer_table. A leaf lock: held only for a few stores,
// never across a callback, so a GUI-thread caller holding the display lock and a
// tick holding io_lock cannot deadlock on it.
std::mutex timer_lock;

int in_timerint = 0;  // a tick is running (touched only under io_lock)

struct TimerThreadSTRUCT {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  bool done = false;
  bool pause = false;  // never set; kept so a debugger can hold the tick
  std::thread handle;
};
TimerThreadSTRUCT timer_thread;

// A Delay checks its timer this often while no window message is waiting, so
// it ends within this many milliseconds of the tick that expires it.
constexpr int DELAY_POLL_MS = 5;

std::atomic<int> work_in_progress{0};
thread_local int own_work = 0;  // pieces held by this thread

int StoredPeriod(int period) { return period < 1 ? 1 : period; }

void TickThreadMain(const std::shared_ptr<plat::HandedWork>& handed) {
  plat::DeviceWork ticking;  // the ticks are steps of the device's time, from the first
  handed->Taken();
  int64_t next = plat::Milliseconds();
  std::unique_lock<std::mutex> l(timer_thread.m);
  while (!timer_thread.stop) {
    bool pause = timer_thread.pause;
    l.unlock();
    if (!pause) TimerInterrupt();
    l.lock();
    // Keep to a 50 ms grid; after a stall resume from now instead of catching up.
    next += TICK_MS;
    next = std::max(next, plat::Milliseconds());
    plat::WaitUntil(l, timer_thread.cv, next, [] { return timer_thread.stop; });
  }
  timer_thread.done = true;
  timer_thread.cv.notify_all();
}

}  // namespace

// Waits by the clock, pumping as Delay does.
void DelayByClock(int milliseconds) {
  int64_t end = plat::Milliseconds() + std::max(milliseconds, 0);
  while (plat::Milliseconds() < end) {
    bool waiting = plat::MessageWaiting();
    PumpMessage(0, 0);
    if (!waiting) plat::SleepMs(DELAY_POLL_MS);
  }
}

WorkInProgress::WorkInProgress() {
  own_work++;
  work_in_progress.fetch_add(1, std::memory_order_acq_rel);
}

WorkInProgress::~WorkInProgress() {
  work_in_progress.fetch_sub(1, std::memory_order_acq_rel);
  own_work--;
}

int OtherWorkInProgress() { return work_in_progress.load(std::memory_order_acquire) - own_work; }

int WaitForRunningWork(int max_ms, int (*busy)()) {
  int64_t end = plat::Milliseconds() + std::max(max_ms, 0);
  for (;;) {
    bool waiting = plat::MessageWaiting();
    PumpMessage(0, 0);
    if (!waiting && OtherWorkInProgress() == 0 && !(busy && busy())) return 1;
    if (plat::Milliseconds() >= end) return 0;
    if (!waiting) plat::SleepMs(1);
  }
}

int TimeTable(int i) { return time_table[std::clamp(i, 0, TIME_TABLE_SIZE - 1)]; }

int AllocateTimer() {
  int i = 0;
  {
    std::lock_guard<std::mutex> l(timer_lock);
    while (i < TIMERS && timer_table[i].allocated) i++;
    if (i < TIMERS) {
      timer_table[i].allocated = 1;
      timer_table[i].callback = nullptr;
    }
  }
  // Reported outside the lock: the error screen runs device code meanwhile.
  if (!DEV_ASSERT(i < TIMERS)) return -1;
  return i;
}

int SetupTimer(int which, int period, TimerCallback callback) {
  if (!DEV_ASSERT(which < TIMERS && which >= 0)) return 0;
  std::lock_guard<std::mutex> l(timer_lock);
  TimerSTRUCT& t = timer_table[which];
  t.period = StoredPeriod(period);
  t.callback = callback;
  t.remaining = 0;
  t.expired = 0;
  return 1;
}

int StartTimer(int which) {
  if (!DEV_ASSERT(which < TIMERS && which >= 0)) return 0;
  std::lock_guard<std::mutex> l(timer_lock);
  TimerSTRUCT& t = timer_table[which];
  t.remaining = StoredPeriod(t.period);
  t.expired = 0;
  return 1;
}

int StartTimerFor(int which, int period) {
  if (!DEV_ASSERT(which < TIMERS && which >= 0)) return 0;
  std::lock_guard<std::mutex> l(timer_lock);
  TimerSTRUCT& t = timer_table[which];
  t.period = StoredPeriod(period);
  t.remaining = t.period;
  t.expired = 0;
  return 1;
}

int StopTimer(int which) {
  if (!DEV_ASSERT(which < TIMERS && which >= 0)) return 0;
  std::lock_guard<std::mutex> l(timer_lock);
  timer_table[which].remaining = 0;
  timer_table[which].expired = 0;
  return 1;
}

int FreeTimer(int* which) {
  if (!DEV_ASSERT(*which < TIMERS && *which >= 0)) return 0;
  {
    std::lock_guard<std::mutex> l(timer_lock);
    TimerSTRUCT& t = timer_table[*which];
    t.remaining = 0;
    t.period = 0;
    t.expired = 0;
    t.allocated = 0;
  }
  *which = -1;
  return 1;
}

int GetTimerRemaining(int which) {
  if (!DEV_ASSERT(which < TIMERS && which >= 0)) return 0;
  std::lock_guard<std::mutex> l(timer_lock);
  return timer_table[which].remaining;
}

int bTimerExpired(int which) {
  if (!DEV_ASSERT(which < TIMERS && which >= 0)) return 0;
  std::lock_guard<std::mutex> l(timer_lock);
  return timer_table[which].expired ? 1 : 0;
}

// Polls with a short sleep rather than a blocking pump: a blocking pump wakes
// only for input or the 100 ms window timer, which would overshoot the tick that
// ends the wait by up to 100 ms.
void Delay(int milliseconds) {
  int t = AllocateTimer();
  if (t < 0) {
    DelayByClock(milliseconds);
    return;
  }
  StartTimerFor(t, milliseconds / 10);
  while (!bTimerExpired(t)) {
    bool waiting = plat::MessageWaiting();
    PumpMessage(0, 0);
    if (!waiting) plat::SleepMs(DELAY_POLL_MS);
  }
  FreeTimer(&t);
}

void TimerInterrupt() {
  IoLock hold(io_lock);
  WorkInProgress working;
  // A callback that ticks again would count its own tick twice.
  if (!DEV_ASSERT(!in_timerint)) return;
  in_timerint = 1;
  for (int i = 0; i < TIMERS; i++) {
    TimerCallback run = nullptr;
    {
      std::lock_guard<std::mutex> l(timer_lock);
      TimerSTRUCT& t = timer_table[i];
      if (t.remaining > 0) {
        if (t.remaining <= TICK_UNITS) {
          t.remaining = 0;
          t.expired = 1;
          run = t.callback;
        } else {
          t.remaining -= TICK_UNITS;
        }
      }
    }
    if (run) run();  // still under io_lock, outside timer_lock
  }
  in_timerint = 0;
}

int StartTimerThread() {
  std::lock_guard<std::mutex> l(timer_thread.m);
  if (timer_thread.handle.joinable()) return 1;
  timer_thread.stop = false;
  timer_thread.done = false;
  timer_thread.handle = std::thread(TickThreadMain, std::make_shared<plat::HandedWork>());
  return 1;
}

int StopTimerThread() {
  std::unique_lock<std::mutex> l(timer_thread.m);
  if (!timer_thread.handle.joinable()) return 1;
  timer_thread.stop = true;
  plat::Notify(timer_thread.cv);
  if (timer_thread.handle.get_id() == std::this_thread::get_id()) {
    // Asked from a callback: the loop ends after this tick.
    timer_thread.handle.detach();
    return 1;
  }
  bool done = timer_thread.cv.wait_for(l, std::chrono::milliseconds(150),
                                       [] { return timer_thread.done; });
  l.unlock();
  if (done) {
    timer_thread.handle.join();
  } else {
    timer_thread.handle.detach();  // a callback is stuck; the process ends regardless
  }
  return done ? 1 : 0;
}
