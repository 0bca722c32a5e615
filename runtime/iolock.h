// The program-wide lock: guards everything the tick, receive and playback
// threads share with the GUI thread. Recursive, because callbacks run under the
// tick's hold re-enter it. Always taken before the display lock.
#pragma once

#include <mutex>

#include "platform/clock.h"

extern std::recursive_mutex io_lock;

// Holds io_lock for its scope. On device time (platform/clock.h) a thread that
// finds it taken waits for it as for the clock: the holder may itself wait on
// the clock (a pump of messages, a Delay), which moves on only while every
// other thread waits too; the release that frees it wakes that wait, so the
// clock does not move on before the thread has had it.
class IoLock {
 public:
  explicit IoLock(std::recursive_mutex& m);
  ~IoLock();
  IoLock(const IoLock&) = delete;
  IoLock& operator=(const IoLock&) = delete;

 private:
  std::recursive_mutex& m_;
};
// io_lock was let go of other than by an IoLock: wakes the threads waiting for it.
void IoLockReleased();
