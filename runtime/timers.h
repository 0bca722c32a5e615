// Software timers: TIMERS slots in 10 ms units, counted down by the tick thread
// every 50 ms. A timer either calls back on the tick thread (under io_lock) when
// it runs down or is polled by the GUI thread.
#pragma once

#include <cstdint>

#include "platform/clock.h"

enum {
  TIMERS = 40,
  TICK_MS = 50,          // the tick thread's period
  TICK_UNITS = 5,        // 10 ms units counted off per tick
  TIME_TABLE_SIZE = 22,
};

using TimerCallback = void (*)();

// One slot. Fields are read and written only under the table's own lock, a leaf
// lock that nothing else is taken under, so any thread may call the operations
// below, whatever locks it holds.
struct TimerSTRUCT {
  int period;          // the duration StartTimer uses; never below 1
  int remaining;       // time left; 0 = not running
  uint8_t allocated;
  uint8_t expired;     // ran down since it was last started
  TimerCallback callback;  // may be null
};

// Durations in 10 ms units, indexed by the timing settings of the status record.
extern const int time_table[TIME_TABLE_SIZE];
// time_table[i] with i clamped to 0..21 (the index comes from stored settings).
int TimeTable(int i);

// The first free slot, allocated with no callback; -1 (reported) when all are
// taken. Every operation below rejects -1, as any index outside 0..39.
int AllocateTimer();
// Sets period (below 1 stored as 1) and callback; clears remaining and expired.
// Does not start the timer.
int SetupTimer(int which, int period, TimerCallback callback);
int StartTimer(int which);                 // remaining = period, expired = 0
int StartTimerFor(int which, int period);  // period (below 1 stored as 1), then start
// remaining = 0, expired = 0; the callback is not run. A caller that must not see
// a callback already decided by a tick running on the tick thread holds io_lock.
int StopTimer(int which);
int FreeTimer(int* which);                 // releases the slot; *which = -1
int GetTimerRemaining(int which);          // 0 = not running
int bTimerExpired(int which);              // 1 when it ran down since its last start

// Waits milliseconds / 10 units (rounded up to the next tick), handling window
// messages meanwhile; the device logic does not advance.
void Delay(int milliseconds);
// The same wait measured by the clock, for waits that must end even when no
// timer ticks (power-off).
void DelayByClock(int milliseconds);

// Work that runs off the GUI thread (a tick, a receive or playback thread's
// piece of work) holds a WorkInProgress while it runs, so that power-off can
// wait for it to stop instead of for a fixed time; on device time the clock
// does not move on while it runs.
class WorkInProgress {
 public:
  WorkInProgress();
  ~WorkInProgress();
  WorkInProgress(const WorkInProgress&) = delete;
  WorkInProgress& operator=(const WorkInProgress&) = delete;

 private:
  plat::DeviceWork device_work_;  // the device's time waits for it
};
// Pieces of work in progress on threads other than the caller's.
int OtherWorkInProgress();
// Pumps window messages until no other thread holds a WorkInProgress and busy
// (when given) answers 0, or until max_ms have passed. 1 when the work stopped.
int WaitForRunningWork(int max_ms, int (*busy)() = nullptr);

// One tick: under io_lock, counts every running timer down by 5 units and calls
// back those that run down. Tests call it by hand.
void TimerInterrupt();

// The tick thread. main() starts it before the device starts and stops it at
// exit; nothing starts it implicitly. Stopping waits up to 150 ms for it.
int StartTimerThread();
int StopTimerThread();
