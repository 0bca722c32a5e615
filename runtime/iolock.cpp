/*
 * Implements the scoped holder of the recursive lock. Off device time a thread simply blocks on
 * the mutex; on device time it retries the mutex from a clock-aware wait, which the outermost
 * release wakes.
 */
#include "runtime/iolock.h"

#include <condition_variable>

std::recursive_mutex io_lock;

namespace {

std::mutex io_wait_m;
std::condition_variable io_wait_cv;
thread_local int io_depth = 0;  // this thread's nested holds

}  // namespace

IoLock::IoLock(std::recursive_mutex& m) : m_(m) {
  if (!m_.try_lock()) {
    if (!plat::OnDeviceTime()) {
      m_.lock();
    } else {
      std::unique_lock<std::mutex> l(io_wait_m);
      plat::WaitUntil(l, io_wait_cv, plat::kNoDeadline, [this] { return m_.try_lock(); });
    }
  }
  io_depth++;
}

IoLock::~IoLock() {
  m_.unlock();
  if (--io_depth == 0) IoLockReleased();
}

void IoLockReleased() {
  if (!plat::OnDeviceTime()) return;
  // A waiter tests the mutex under io_wait_m, so taking it here keeps the wake-up from falling
  // between its failed test and its sleep.
  std::lock_guard<std::mutex> l(io_wait_m);
  plat::Notify(io_wait_cv);
}
