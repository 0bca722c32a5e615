// A plain key queue until touch input and key decoding are built: keys posted
// by the window arrive in order; touches give no key yet.
#include <mutex>

#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/keys.h"
#include "runtime/winmain.h"

int pc_key = 0;
int test_mode = 0;
int key_event = 0;

namespace {
enum { QUEUE_SLOTS = 8 };
int queue[QUEUE_SLOTS];
int head = 0, count = 0;
}  // namespace

void SetKeyEvent() { key_event = 1; }

int PostKey(int code) {
  IoLock l(io_lock);
  if (count == QUEUE_SLOTS) return 0;  // full: the newest key is dropped
  queue[(head + count) % QUEUE_SLOTS] = code;
  count++;
  SetKeyEvent();
  return 1;
}

void ProcessKeyPress(int code) { PostKey(code); }
void TouchInput(int, int, int) {}

void FlushKeys() {
  IoLock l(io_lock);
  head = count = 0;
}

namespace {
int TakeQueued() {
  IoLock l(io_lock);
  if (!count) return -1;
  int c = queue[head];
  head = (head + 1) % QUEUE_SLOTS;
  count--;
  return c;
}
}  // namespace

int PollKeyRaw() {
  pc_key = 0;
  int c = TakeQueued();
  if (c >= 0) return c;
  if (!posted_key) return -1;
  pc_key = posted_key;
  posted_key = 0;
  switch (pc_key) {
    case 0x3B00: return KEY_TOOLS;
    case 0x3C00: return KEY_USER1;
    case 0x4100: return KEY_USER2;
    case 0x3D00: return KEY_OFF;
    default: return 0;
  }
}

int PollKey() {
  pc_key = 0;
  int c = TakeQueued();
  if (c >= 0) return c;
  if (!posted_key) return -1;
  pc_key = posted_key;
  posted_key = 0;
  return 0;
}

int GetNextKey(int) {
  for (;;) {
    int c = PollKey();
    if (c >= 0 && !(c & KEY_RELEASE)) return c;
    Idle();
  }
}
