// The gesture wake-up monitor: counts swings of the head on one axis of the
// tracker and sounds a tone when enough swings of the set distance came within
// the set time. Every settings update leaves it disabled.
#include <atomic>

#include "access/access.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/status.h"
#include "runtime/timers.h"

// Turns a stream of tracker readings into a yes or no: a settings update loads time, distance and
// repeat count into one monitor, and readings are then fed to it while it is enabled. The monitor
// waits for the bottom of a movement, starts its timer there, and counts rises of the set
// distance, with a fall of the same distance needed between two rises. Both the update and the
// feeding hold io_lock, so no reading meets half-changed settings.
const int gesture_time_table[GESTURE_TIMES] = {25,  50,  75,  100, 125, 150, 175, 200, 225, 250, 275,
                                               300, 350, 400, 450, 500, 550, 600, 700, 800, 900, 1000};
const int gesture_distance_table[GESTURE_DISTANCES] = {1000,  2500,  5000,  7500,  10000, 12500, 15000, 17500,
                                                       20000, 25000, 30000, 35000, 40000, 45000, 50000};

CGestureMonitor gesture_monitor;

namespace {
enum { GESTURE_TONE_HZ = 3000, GESTURE_TONE_LENGTH = 500, GESTURE_TONE_OUTPUTS = 3 };
}

void CGestureMonitor::Reset(int low, int high) {
  count = 0;
  armed = false;
  falling = false;
  low_mark = low;
  high_mark = high;
  if (window_timer >= 0) {
    StopTimer(window_timer);
    FreeTimer(&window_timer);
  }
}

// Having no timer counts as expired, so a monitor that could not get one never reports a gesture.
bool CGestureMonitor::WindowExpired() const { return window_timer < 0 || bTimerExpired(window_timer); }

// Only rises count. From a low mark of 5000, with distance 1000 and reps 2, the readings 5000,
// 6000, 5000, 6000 arm it, count 1, turn it back, then count 2 and return true.
bool CGestureMonitor::Feed(int v) {
  if (!armed) {
    if (v < low_mark) {
      low_mark = v;
      return false;
    }
    armed = true;
    if (window_timer < 0) window_timer = AllocateTimer();
    if (window_timer >= 0) StartTimerFor(window_timer, time);
    return false;
  }
  if (!falling) {
    if (v < low_mark) {
      // Still going down before the first swing: the start moves with it.
      if (count == 0) {
        Reset(v, 0);
        return false;
      }
      low_mark = v;
    } else if (v - low_mark >= distance) {
      if (WindowExpired()) {
        Reset(v, v);
        return false;
      }
      count++;
      falling = true;
      high_mark = v;
    }
  } else {
    if (high_mark - v >= distance) {
      if (WindowExpired()) {
        Reset(v, 0);
        return false;
      }
      low_mark = v;
      falling = false;
    } else if (v > high_mark) {
      high_mark = v;
    }
  }
  if (count >= reps) {
    Reset();
    return true;
  }
  return false;
}

int ApplyGestureWakeUpSettings() {
  IoLock hold(io_lock);
  CGestureMonitor& m = gesture_monitor;
  m.enabled = 0;
  m.horizontal = status.gesture_horizontal();
  // A stored index past the table's end takes the last entry.
  m.time = gesture_time_table[std::min(status.gesture_delay(), GESTURE_TIMES - 1)];
  m.reps = std::min(std::max(status.gesture_reps(), 1), 5);
  m.distance = gesture_distance_table[std::min(status.gesture_distance(), GESTURE_DISTANCES - 1)];
  m.Reset();
  return 1;
}

void FeedLevelMonitor(int x, int y) {
  IoLock hold(io_lock);
  CGestureMonitor& m = gesture_monitor;
  if (!m.enabled) return;
  if (m.Feed(m.horizontal ? x : y)) PlayTone(GESTURE_TONE_HZ, GESTURE_TONE_LENGTH, GESTURE_TONE_OUTPUTS);
}
