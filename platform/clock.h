// The device's time: Milliseconds(), SleepMs() and the timed waits below.
//
// On host time (the window, and unit tests) they are the host's steady clock.
// On device time (a headless scripted run) the clock is a count that moves only
// when the device has nothing left to do: every thread taking part is waiting
// on this clock and none of them has been woken without running yet. Then it
// jumps to the earliest deadline of those waits and wakes the waits that are
// due. So a script's `wait 500` is 500 ms of the device however long the host
// takes, the device says the same on a quiet and on a busy machine, and what it
// started between two steps (synthesis, file writes, a transfer) ends first.
//
// A thread takes part while it holds DeviceWork (the GUI thread for the whole
// run, the tick and speech threads for their lives, a playback or receive
// thread for a piece of work): outside a wait of this clock it holds the time
// still. A thread woken by Notify, or by its deadline, holds it from the wake
// until it waits again, so no step is taken while a woken thread still has to
// run. Waits that another thread ends must be woken with Notify, not by the
// condition variable itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace plat {

// Device time for this run (true), or back to the host's (false). Called on the
// thread that runs the device (it takes part from then on) before any other
// thread that takes part starts.
void UseDeviceTime(bool on);
bool OnDeviceTime();

// A wait with no deadline: only pred (or Notify) ends it.
constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

// Waits on cv, l held as for cv.wait, until pred() or until Milliseconds()
// reaches deadline (kNoDeadline: only pred). Returns pred().
bool WaitUntil(std::unique_lock<std::mutex>& l, std::condition_variable& cv, int64_t deadline,
               const std::function<bool()>& pred);
bool WaitFor(std::unique_lock<std::mutex>& l, std::condition_variable& cv, int ms, const std::function<bool()>& pred);
// Wakes the waits on cv (for cv.notify_all). The notifier holds the waits'
// mutex, so no wake is lost.
void Notify(std::condition_variable& cv);

// The calling thread takes part in device time while this is held (nested
// holds count once).
class DeviceWork {
 public:
  DeviceWork();
  ~DeviceWork();
  DeviceWork(const DeviceWork&) = delete;
  DeviceWork& operator=(const DeviceWork&) = delete;
};

// Work handed to a thread that is being started: holds the time from here
// until that thread calls Taken() (it then holds DeviceWork of its own), so
// the step between starting it and its first line is not lost. Destroyed
// untaken, it lets the time go.
class HandedWork {
 public:
  HandedWork();
  ~HandedWork();
  void Taken();
  HandedWork(const HandedWork&) = delete;
  HandedWork& operator=(const HandedWork&) = delete;

 private:
  bool held_ = true;
};

// Runs a blocking call (a join, a wait on another thread) as a wait with no
// deadline: the time may move on meanwhile, as it would on the host.
void BlockedOn(const std::function<void()>& call);

}  // namespace plat
