// The switch-event ring. Producers run on the GUI thread, the tick thread and
// receive threads; the consumer is the device loop. The write index is written
// only by producers (one at a time, under their own lock) and the read index
// only by the consumer, each as one atomic store, so neither side can lose or
// repeat the other's events. Releases kept aside while the ring was full are
// handed over under the producers' lock, so they never overtake older events.
#include <cstdint>
#include <mutex>

#include "access/access.h"
#include "access/scan.h"
#include "input/keys.h"
#include "runtime/iolock.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "vocab/pages.h"

std::atomic<int> switch_state{0};

namespace {

enum { FUNC_GOTO_PICTOLEX = 133, PCTLEX = FUNC_GOTO_PICTOLEX };

struct SwitchRingSTRUCT {
  std::atomic<uint16_t> events[SWITCH_QUEUE_SLOTS] = {};
  std::atomic<uint32_t> write{0};  // events put, ever; slot = index % slots
  std::atomic<uint32_t> read{0};   // events taken, ever
  std::mutex producers;
  std::mutex consumer;  // the loop reads; a setup on the tick thread may drain
  // Under the producers' lock: presses dropped for a full ring, and releases
  // that found it full (owed until there is room).
  int dropped_press = 0;
  std::atomic<int> owed_release{0};  // the consumer peeks at it without the lock
};
SwitchRingSTRUCT switch_queue;

// Under the producers' lock.
bool Push(int event) {
  uint32_t w = switch_queue.write.load(std::memory_order_relaxed);
  uint32_t r = switch_queue.read.load(std::memory_order_acquire);
  if (w - r >= SWITCH_QUEUE_SLOTS) return false;
  switch_queue.events[w % SWITCH_QUEUE_SLOTS].store(static_cast<uint16_t>(event), std::memory_order_relaxed);
  switch_queue.write.store(w + 1, std::memory_order_release);
  return true;
}

// Owed releases go into the ring ahead of anything newer; false when the ring
// is still too full for all of them.
bool PushOwedReleases() {
  for (int owed; (owed = switch_queue.owed_release.load()) != 0;) {
    int bit = owed & -owed;
    if (!Push(bit | SWITCH_RELEASE)) return false;
    switch_queue.owed_release.fetch_and(~bit);
  }
  return true;
}

// Under the consumer's lock: the event at the read index, or -1 when there is none.
int Take() {
  uint32_t r = switch_queue.read.load(std::memory_order_relaxed);
  if (r == switch_queue.write.load(std::memory_order_acquire)) return -1;
  int event = switch_queue.events[r % SWITCH_QUEUE_SLOTS].load(std::memory_order_relaxed);
  switch_queue.read.store(r + 1, std::memory_order_release);
  return event;
}

}  // namespace

void PutSwitchEvent(int bits, int pressed) {
  bits &= ~SWITCH_RELEASE;
  if (pressed) switch_state.fetch_or(bits);
  else switch_state.fetch_and(~bits);
  {
    std::lock_guard<std::mutex> l(switch_queue.producers);
    bool room = PushOwedReleases();
    if (pressed) {
      // Full: the newest press is dropped; its release must not arrive alone.
      if (room && Push(bits)) switch_queue.dropped_press &= ~bits;
      else switch_queue.dropped_press |= bits;
    } else {
      int send = bits & ~switch_queue.dropped_press;
      switch_queue.dropped_press &= ~bits;
      if (send && !(room && Push(send | SWITCH_RELEASE))) switch_queue.owed_release.fetch_or(send);
    }
  }
  SetKeyEvent();
}

int GetSwitchEvent() {
  std::lock_guard<std::mutex> l(switch_queue.consumer);
  int event = Take();
  if (event != -1 || !switch_queue.owed_release.load()) return event;
  // Empty: a release that found the ring full comes now, one switch at a time.
  // Under the producers' lock, so that nothing newer went into the ring first.
  std::lock_guard<std::mutex> p(switch_queue.producers);
  event = Take();
  int owed = switch_queue.owed_release.load();
  if (event != -1 || !owed) return event;
  int bit = owed & -owed;
  switch_queue.owed_release.fetch_and(~bit);
  return bit | SWITCH_RELEASE;
}

void DrainSwitchQueue() {
  std::lock_guard<std::mutex> l(switch_queue.consumer);
  std::lock_guard<std::mutex> p(switch_queue.producers);
  switch_queue.read.store(switch_queue.write.load(std::memory_order_acquire), std::memory_order_release);
  switch_queue.owed_release.store(0);
}

void DispatchSwitchEvent() {
  IoLock hold(io_lock);
  int event = GetSwitchEvent();
  if (event < 0) return;
  int technique = scan_settings.technique();
  if (qwerty_mode && (technique == TECH_1SWITCH || technique == TECH_2SWITCH || technique == TECH_JOYSTICK)) {
    // A switch user leaves the QWERTY page for icon-sequence mode.
    if (event & SWITCH_RELEASE) return;
    int idx = N_QWRTY_KEYS - 3;
    DEV_ASSERT(qwerty[idx].shifted == PCTLEX);
    PostKey(idx, 1);
    PostKey(idx | KEY_RELEASE, 1);
    return;
  }
  if (!crnt_technique->on_switch) return;
  // SELECT alone is the joystick's button.
  if ((event & ~SWITCH_RELEASE) == SWITCH_SELECT && crnt_technique != &technique_table[T7]) return;
  crnt_technique->on_switch(event);
}
