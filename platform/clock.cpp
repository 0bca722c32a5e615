#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

int64_t HostMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Waiter {
  int64_t deadline;
  std::condition_variable* cv;
  bool woken = false;  // counted in g_running until it leaves or waits on
};

std::atomic<bool> g_device{false};
std::atomic<int64_t> g_now{0};

// All below under g_m, a leaf lock: nothing is locked while it is held.
std::mutex g_m;
std::vector<Waiter*> g_waiters;
// Threads taking part that are not waiting, woken waits and handed work.
int g_running = 0;
thread_local int t_holds = 0;
thread_local bool t_waiting = false;

// A wake the waiter may miss (the clock notifies without the waiter's mutex)
// costs at most this much host time.
constexpr auto kRecheck = std::chrono::milliseconds(2);

void WakeLocked(Waiter* w) {
  w->woken = true;
  g_running++;
  w->cv->notify_all();
}

// The step: with nothing running, to the earliest deadline.
void AdvanceLocked() {
  if (!g_device.load() || g_running > 0) return;
  int64_t next = kNoDeadline;
  for (const Waiter* w : g_waiters)
    if (!w->woken) next = std::min(next, w->deadline);
  if (next == kNoDeadline) return;
  if (next > g_now.load()) g_now.store(next);
  for (Waiter* w : g_waiters)
    if (!w->woken && w->deadline <= next) WakeLocked(w);
}

// The calling thread stops or starts running for the clock.
void SetWaitingLocked(bool waiting) {
  if (t_waiting == waiting) return;
  t_waiting = waiting;
  if (t_holds > 0) g_running += waiting ? -1 : 1;
}

}  // namespace

void UseDeviceTime(bool on) {
  std::lock_guard<std::mutex> l(g_m);
  if (on == g_device.load()) return;
  if (on) {
    // From the host's time on, so that differences with earlier readings hold.
    g_now.store(HostMs());
    g_device.store(true);
    if (t_holds++ == 0 && !t_waiting) g_running++;  // the device's own thread takes part
  } else {
    g_device.store(false);
    if (--t_holds == 0 && !t_waiting) g_running--;
  }
}

bool OnDeviceTime() { return g_device.load(); }

int64_t Milliseconds() { return g_device.load() ? g_now.load() : HostMs(); }

void SleepMs(int ms) {
  if (!g_device.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> l(m);
  WaitFor(l, cv, ms, [] { return false; });
}

bool WaitUntil(std::unique_lock<std::mutex>& l, std::condition_variable& cv, int64_t deadline,
               const std::function<bool()>& pred) {
  if (!g_device.load()) {
    if (deadline == kNoDeadline) {
      cv.wait(l, pred);
      return true;
    }
    auto at = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline));
    return cv.wait_until(l, at, pred);
  }
  if (pred()) return true;
  Waiter w{deadline, &cv};
  {
    std::lock_guard<std::mutex> g(g_m);
    g_waiters.push_back(&w);
    SetWaitingLocked(true);
    AdvanceLocked();
  }
  // pred is called once after each wake (it may take what it waits for).
  bool done = false;
  while (!done && g_now.load() < deadline) {
    // Only a step can be missed (a Notify holds l): a wait without a deadline never is.
    if (deadline == kNoDeadline)
      cv.wait(l);
    else
      cv.wait_for(l, kRecheck);
    done = pred();
    if (done || g_now.load() >= deadline) continue;
    // Woken for nothing (the wake was someone else's, or spurious): idle again.
    std::lock_guard<std::mutex> g(g_m);
    if (w.woken) {
      w.woken = false;
      g_running--;
      AdvanceLocked();
    }
  }
  std::lock_guard<std::mutex> g(g_m);
  g_waiters.erase(std::find(g_waiters.begin(), g_waiters.end(), &w));
  if (w.woken) g_running--;
  SetWaitingLocked(false);
  AdvanceLocked();
  return done;
}

bool WaitFor(std::unique_lock<std::mutex>& l, std::condition_variable& cv, int ms, const std::function<bool()>& pred) {
  return WaitUntil(l, cv, Milliseconds() + std::max(ms, 0), pred);
}

void Notify(std::condition_variable& cv) {
  {
    std::lock_guard<std::mutex> g(g_m);
    for (Waiter* w : g_waiters)
      if (w->cv == &cv && !w->woken) WakeLocked(w);
  }
  cv.notify_all();
}

DeviceWork::DeviceWork() {
  std::lock_guard<std::mutex> g(g_m);
  if (t_holds++ == 0 && !t_waiting) g_running++;
}

DeviceWork::~DeviceWork() {
  std::lock_guard<std::mutex> g(g_m);
  if (--t_holds == 0 && !t_waiting) {
    g_running--;
    AdvanceLocked();
  }
}

HandedWork::HandedWork() {
  std::lock_guard<std::mutex> g(g_m);
  g_running++;
}

HandedWork::~HandedWork() { Taken(); }

void HandedWork::Taken() {
  std::lock_guard<std::mutex> g(g_m);
  if (!held_) return;
  held_ = false;
  g_running--;
  AdvanceLocked();
}

void BlockedOn(const std::function<void()>& call) {
  {
    std::lock_guard<std::mutex> g(g_m);
    SetWaitingLocked(true);
    AdvanceLocked();
  }
  call();
  std::lock_guard<std::mutex> g(g_m);
  SetWaitingLocked(false);
}

}  // namespace plat
