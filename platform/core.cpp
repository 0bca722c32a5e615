// Backend-independent host pieces: the message queue with its window timer,
// registered messages, the transcript, process exit and the local time.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/instance.h"
#include "platform/paint.h"

namespace plat {

namespace {

Host* g_host = nullptr;
void (*g_paint)() = nullptr;
// Atomic because PostMessage loads it after releasing the queue lock, so it can be set while
// another thread posts.
std::atomic<void (*)()> g_paint_asked{nullptr};

struct Queue {
  std::mutex m;
  std::deque<Message> q;
  uint32_t timer_id = 0;
  int timer_period = 0;
  // A Milliseconds() reading, meaningful only while timer_period is above 0.
  int64_t timer_next = 0;
  std::map<std::string, uint32_t> registered;
  uint32_t next_registered = MSG_REGISTERED_FIRST;
};
Queue g_queue;

// Queues a due window-timer tick; caller holds the lock.
bool TimerDue(int64_t now) {
  if (g_queue.timer_period <= 0 || now < g_queue.timer_next) return false;
  // The next deadline counts from now, not from the missed one, so late checks do not pile up
  // ticks: with period 100 and a tick due at 1000, a check at 1350 queues one tick and sets 1450.
  // It moves on even when a tick is already pending.
  g_queue.timer_next = now + g_queue.timer_period;
  for (const Message& m : g_queue.q)
    if (m.msg == MSG_TIMER) return false;  // one pending tick is enough
  g_queue.q.push_back({MSG_TIMER, g_queue.timer_id, 0});
  return true;
}

std::mutex g_transcript_m;
FILE* g_transcript = nullptr;
bool g_transcript_owned = false;
std::string g_watched;  // under g_transcript_m
uint64_t g_watched_lines = 0;

std::function<void(int)> g_exit_hook;
std::function<LocalTime()> g_clock;

}  // namespace

void SetHost(Host* host) { g_host = host; }
Host& host() { return *g_host; }
bool HaveHost() { return g_host != nullptr; }

void SetPaintHandler(void (*paint)()) { g_paint = paint; }
void RunPaintHandler() {
  if (g_paint) g_paint();
}
void SetPaintAskedHook(void (*hook)()) { g_paint_asked.store(hook); }

namespace {

struct HeldBox {
  std::string text, caption;
  int icon;
};
bool g_holding_start_boxes = false;
std::vector<HeldBox> g_held_start_boxes;

}  // namespace

void BeginStartBoxes() { g_holding_start_boxes = true; }

bool HoldStartBox(const std::string& text, const std::string& caption, int icon) {
  if (!g_holding_start_boxes) return false;
  g_held_start_boxes.push_back({text, caption, icon});
  return true;
}

// Holding ends and the list is swapped out before the first box shows, so a box raised while one
// is open is no longer held and cannot change the list being walked.
void ShowHeldStartBoxes() {
  g_holding_start_boxes = false;
  std::vector<HeldBox> held;
  held.swap(g_held_start_boxes);
  for (const HeldBox& b : held)
    if (HaveHost()) host().MessageBox(b.text, b.caption, BOX_OK, b.icon);
}

void PostMessage(uint32_t msg, uint32_t wParam, int32_t lParam) {
  {
    // The lock covers only the push. The hook and Wake run after it is released, because
    // std::mutex is not recursive and either may come back to the queue.
    std::lock_guard<std::mutex> l(g_queue.m);
    g_queue.q.push_back({msg, wParam, lParam});
  }
  if (msg == MSG_PAINT)
    if (void (*hook)() = g_paint_asked.load()) hook();
  if (g_host) g_host->Wake();
}

// Asking can itself queue a due tick, so a true answer may mean only the timer. TimerDue's result
// is not needed, as the queue is tested afterwards.
bool MessageWaiting() {
  std::lock_guard<std::mutex> l(g_queue.m);
  TimerDue(Milliseconds());
  return !g_queue.q.empty();
}

// Drops a pending tick too, but the timer and the registered ids stay, so ticks go on at the next
// deadline.
void ClearMessages() {
  std::lock_guard<std::mutex> l(g_queue.m);
  g_queue.q.clear();
}

bool TakeMessage(Message& out, bool block) {
  for (;;) {
    int wait_ms = 100;
    {
      std::lock_guard<std::mutex> l(g_queue.m);
      int64_t now = Milliseconds();
      // The timer is looked at only when nothing is queued, so messages already posted are taken
      // before a new tick is made.
      if (g_queue.q.empty()) TimerDue(now);
      if (!g_queue.q.empty()) {
        out = g_queue.q.front();
        g_queue.q.pop_front();
        return true;
      }
      // With a timer running the wait lasts until its deadline: timer_next 1250 at now 1200 gives
      // 50 ms. Without one it is 100 ms.
      if (g_queue.timer_period > 0)
        wait_ms = static_cast<int>(std::max<int64_t>(1, g_queue.timer_next - now));
    }
    // With no host there is nothing to wait on, so even a blocking call returns false on an empty
    // queue.
    if (!g_host) return false;
    if (!block) {
      // Polling runs unlocked because the host may post messages meanwhile; the queue then gets
      // one second look.
      g_host->PollEvents();
      std::lock_guard<std::mutex> l(g_queue.m);
      if (g_queue.q.empty()) return false;
      out = g_queue.q.front();
      g_queue.q.pop_front();
      return true;
    }
    // Must be called without the queue lock: HeadlessHost's version calls MessageWaiting, which
    // takes it. A wait may end with no message, so the loop checks again.
    g_host->WaitEvents(wait_ms);
  }
}

// A period of 0 or less stops new ticks, though one already queued stays. Setting the timer again
// restarts the full period.
void SetWindowTimer(uint32_t id, int period_ms) {
  std::lock_guard<std::mutex> l(g_queue.m);
  g_queue.timer_id = id;
  g_queue.timer_period = period_ms;
  g_queue.timer_next = Milliseconds() + period_ms;
}

// The same name gives the same id for the life of the process; new names count up from
// MSG_REGISTERED_FIRST.
uint32_t RegisterWindowMessage(const std::string& name) {
  std::lock_guard<std::mutex> l(g_queue.m);
  auto it = g_queue.registered.find(name);
  if (it != g_queue.registered.end()) return it->second;
  uint32_t id = g_queue.next_registered++;
  g_queue.registered[name] = id;
  return id;
}

bool OpenTranscript(const std::string& path) {
  std::lock_guard<std::mutex> l(g_transcript_m);
  if (g_transcript && g_transcript_owned) std::fclose(g_transcript);
  // An empty path means stdout, which is not owned and so is flushed but not closed later. If a
  // file cannot be opened the pointer is null and the transcript is off.
  g_transcript_owned = !path.empty();
  g_transcript = path.empty() ? stdout : std::fopen(path.c_str(), "w");
  return g_transcript != nullptr;
}

void CloseTranscript() {
  std::lock_guard<std::mutex> l(g_transcript_m);
  if (g_transcript) {
    if (g_transcript_owned) std::fclose(g_transcript);
    else std::fflush(g_transcript);
  }
  g_transcript = nullptr;
}

bool TranscriptOn() {
  std::lock_guard<std::mutex> l(g_transcript_m);
  return g_transcript != nullptr;
}

// Restarts the count at 0; an empty start matches no line.
void WatchTranscript(const std::string& start) {
  std::lock_guard<std::mutex> l(g_transcript_m);
  g_watched = start;
  g_watched_lines = 0;
}

uint64_t TranscriptLinesWatched() {
  std::lock_guard<std::mutex> l(g_transcript_m);
  return g_watched_lines;
}

void Transcript(const std::string& line) {
  bool watched = false;
  {
    std::lock_guard<std::mutex> l(g_transcript_m);
    // A prefix test: "exit" matches "exit 0", while a line shorter than the prefix does not match.
    // Lines are counted even when no transcript is open.
    watched = !g_watched.empty() && line.compare(0, g_watched.size(), g_watched) == 0;
    if (watched) g_watched_lines++;
    if (g_transcript) {
      std::fputs(line.c_str(), g_transcript);
      std::fputc('\n', g_transcript);
      std::fflush(g_transcript);
    }
  }
  // On the device's time a script waiting for the line goes on at once,
  // before the time moves on (the Qt window's script looks every few ms).
  if (watched && g_host && OnDeviceTime()) g_host->Wake();
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Taken as unsigned so that bytes above 127 print as two hex digits: byte 252 becomes \xFC,
  // where a signed char would be widened to a negative int.
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 32 || c >= 127) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void SetExitHook(std::function<void(int)> hook) { g_exit_hook = std::move(hook); }

// The exit line and the hook come before CloseTranscript so that both can still write to the
// transcript. _exit skips stdio flushing and static destructors, hence the explicit flush of all
// streams.
void ExitProcess(int code) {
  Transcript("exit " + std::to_string(code));
  RemoveInstanceSocket();
  if (g_exit_hook) g_exit_hook(code);
  CloseTranscript();
  std::fflush(nullptr);
  ::_exit(code);
}

LocalTime GetLocalTime() {
  if (g_clock) return g_clock();
  std::time_t t = std::time(nullptr);
  if (OnDeviceTime()) {
    // The host's time at the first reading, moved on by the device's time.
    static const std::time_t start = t;
    static const int64_t start_ms = Milliseconds();
    // Whole seconds only: a first reading at 5000 ms and a later one at 66500 ms add 61 seconds.
    t = start + static_cast<std::time_t>((Milliseconds() - start_ms) / 1000);
  }
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1; the weekday stays
  // 0 for Sunday.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

void SetClock(std::function<LocalTime()> clock) { g_clock = std::move(clock); }

}  // namespace plat
