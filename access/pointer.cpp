// The head pointer: every pointer sample (the mouse, a serial mouse worn as a
// head pointer, an absolute head tracker, the I/O board's pointer) is filtered,
// hit-tested against what the screen shows, and the key under it framed by the
// scan highlight. Resting on a key long enough selects it: each tick the
// hovered key's counter climbs by 8 while every counter falls by 1.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "access/access.h"
#include "access/pointer.h"
#include "access/scan.h"
#include "comm/comm.h"
#include "comm/devport.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "platform/platform.h"
#include "runtime/idle.h"
#include "runtime/iolock.h"
#include "runtime/prompts.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "screen/keydraw.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"
#include "wordpred/strip.h"

// Carries samples from four sources into MovePointer, which smooths or scales them, reports the
// button as switch events and keeps the hovered key up to date. A separate timer runs DwellTick,
// which reads that hovered key, builds up its counter and hands it to SelectByDwell once the
// accept time is passed. Hover and dwell state is shared between the two paths under io_lock.
// StartPointer has to run before StartDwellTimer, since it allocates and sets up the timer that
// the latter starts.
int tracker_start_delay_ms = TRACKER_START_DELAY_MS;

namespace {

// Multiplies relative movement, while the next table divides absolute readings, so in both a
// higher setting moves the pointer further. Settings are clamped to 2..10 first, so entries 0 and
// 1 are not read.
const float accel_table[11] = {1.0f, 1.0f, 1.0f, 1.1f, 1.2f, 1.4f, 1.7f, 2.1f, 2.7f, 3.5f, 5.0f};
const float sensitivity_table[11] = {1.0f, 1.0f, 15.0f, 10.0f, 7.0f, 6.0f, 5.0f, 4.3f, 3.8f, 3.3f, 2.5f};

enum {
  DWELL_UNITS = 2,  // expires on every tick
  DWELL_STEP = 8,
  IDLE_REPEAT_STOP = 2,  // ticks without a sample that stop key repeat
  IDLE_ERASE = 30,       // ticks without a sample that erase the frame
  RELEASE_UNITS = 20,    // a dwell selection is shown pressed this long
  HELP_TOPIC_HEADPOINTING = 1037,
  TEXT_DISABLE_HEADPTR = 517,
  MSG_FRAME_W = 794,
  MSG_FRAME_H = 65,
  FRAME_TOP = 141,     // the key grid's top in frame coordinates
  POINTER_BUTTON = 4,  // the pointer button's switch bit
};

// Tested before io_lock is taken, so that a second sample is dropped instead of queueing up behind
// the first.
std::atomic_flag moving = ATOMIC_FLAG_INIT;

// Filter state.
int samples_x[3], samples_y[3], sample_count = 0, sample_next = 0;
int win_x0 = 0, win_x1 = 0, win_y0 = 0, win_y1 = 0;
bool window_set = false;
int last_x = 400, last_y = 300;
int button_phase = 0;  // 0 up, 1 press reported, 2 release reported, still down

// Hit test and dwell, under io_lock.
int hovered = -1;
KeyCellSTRUCT hovered_cell = {0, 0, 0, -1};
// One for each key value 0..255; PointerKeyAt turns anything outside that range into -1.
int counters[256];
int last_selected = -1;
KeyCellSTRUCT last_cell = {0, 0, 0, -1};
bool release_owed = false;  // the last selected key is still shown pressed
std::atomic<bool> selecting{false};
// Ticks since the last sample; -1 switches the counting off.
std::atomic<int> idle_ticks{-1};
int dwell_timer = -1, release_timer = -1;
KeyCellSTRUCT release_cell = {0, 0, 0, -1};
std::atomic<int> headptr_disabled{0};

int Adjust(int v) { return std::clamp(v, 2, 10); }

// The settings as the pointer uses them: the 5-bit fields kept in range.
int HAdjust() { return Adjust(status.h_adjust()); }
int VAdjust() { return Adjust(status.v_adjust()); }
int Averaging() { return std::max(status.averaging(), 1); }

// Absolute samples pass two stages. One close to the mean of the previous three is replaced by
// that mean; then a window follows the pointer, moving only when the sample leaves it, and its
// middle is the result. With a window 10 wide, a first x of 100 gives 95..105 and 100; 104 still
// gives 100; 108 shifts it to 98..108 and gives 103. With no_average set and relative clear, the
// sample passes unchanged.
void Filter(int& x, int& y, int no_average, int relative) {
  if (!no_average) {
    int h = HAdjust(), v = VAdjust();
    if (sample_count == 3) {
      int mx = (samples_x[0] + samples_x[1] + samples_x[2]) / 3;
      int my = (samples_y[0] + samples_y[1] + samples_y[2]) / 3;
      // The raw sample is stored, not the smoothed one, so the mean keeps following real movement.
      samples_x[sample_next] = x;
      samples_y[sample_next] = y;
      if (std::abs(x - mx) <= 4 * h) x = mx;
      if (std::abs(y - my) <= 4 * h) y = my;
    } else {
      samples_x[sample_next] = x;
      samples_y[sample_next] = y;
      sample_count++;
    }
    sample_next = (sample_next + 1) % 3;
    int wx = h * Averaging(), wy = v * Averaging();
    if (!window_set) {
      win_x0 = x - wx / 2, win_x1 = win_x0 + wx;
      win_y0 = y - wy / 2, win_y1 = win_y0 + wy;
      window_set = true;
    }
    if (x < win_x0)
      win_x0 = x, win_x1 = x + wx;
    else if (x > win_x1)
      win_x1 = x, win_x0 = x - wx;
    if (y < win_y0)
      win_y0 = y, win_y1 = y + wy;
    else if (y > win_y1)
      win_y1 = y, win_y0 = y - wy;
    x = (win_x0 + win_x1) / 2;
    y = (win_y0 + win_y1) / 2;
  } else if (relative) {
    // Starts from the last position, whichever source set it: from 400, a step of 10 at setting 10
    // gives 450.
    x = std::clamp(static_cast<int>(last_x + x * accel_table[HAdjust()]), POINTER_X_MIN, POINTER_X_MAX);
    y = std::clamp(static_cast<int>(last_y + y * accel_table[VAdjust()]), POINTER_Y_MIN, POINTER_Y_MAX);
  }
  last_x = x;
  last_y = y;
}

// The frame of a key of a layout (1..5), as the scan draws it.
void FrameLayoutKey(int layout, int row, int col) {
  if (layout < 1 || layout > 5) layout = 1;
  int px = key_pitch[layout].col, py = key_pitch[layout].row;
  int width = px + (layout == 1 ? 2 : 0), height = py;
  if (layout == 5) width += 3, height += 3;
  int left = col * px, top = row * py + FRAME_TOP;
  // DrawScanHighlight asserts that a frame ends inside the screen, so one that would not is left
  // out here.
  if (left + width >= 800 || top + height >= 600) {
    EraseScanHighlight();
    return;
  }
  DrawScanHighlight(top, left, height, width, 1);
}

void FrameHovered(int key, const KeyCellSTRUCT& cell) {
  if (!status.highlight_keys() || key < 0) {
    EraseScanHighlight();
  } else if (key >= KEY_PRED_FIRST && key <= KEY_PRED_LAST) {
    int start = 0, end = 0, more = 0;
    // The span is checked first because DrawWordSlotHighlight, given a slot without a word, would
    // end the word list scan and stop scanning.
    if (scan_links.slot_span(key - KEY_PRED_FIRST, &start, &end, &more) && start != 0)
      DrawWordSlotHighlight(key - KEY_PRED_FIRST);
    else
      EraseScanHighlight();
  } else if (key == KEY_DISPLAY) {
    DrawScanHighlight(0, 0, MSG_FRAME_H, MSG_FRAME_W, 1);
  } else if (key >= KEY_STRIP_FIRST && key <= KEY_STRIP_LAST) {
    DrawScanHighlight(66, 530 + 88 * (key - KEY_STRIP_FIRST), 76, 90, 1);
  } else if (menu_running) {
    int item = key & ~MENU_ITEM_RIGHT;
    if (!crnt_menu || !crnt_menu->items || item >= menuitems) {
      EraseScanHighlight();
      return;
    }
    // The row is in the high four bits and the column in the low four: 0x25 is row 2, column 5,
    // and the item's right half is framed at column 7.
    int location = crnt_menu->items[item].key;
    FrameLayoutKey(1, location >> 4, (location & 15) + ((key & MENU_ITEM_RIGHT) ? 2 : 0));
  } else if (qwerty_mode) {
    DrawQwertyKeyHighlight(key);
  } else {
    FrameLayoutKey(cell.layout, key >> 4, key & 15);
  }
}

// Completes what SelectByDwell began: its hide is matched here, and a frame requested in the
// meantime is the one that appears.
void ReleaseFired() {
  ShowKeyPress(1, &release_cell);
  RestoreScanHighlight();
  if (release_timer >= 0) StopTimer(release_timer);
}

}  // namespace

int PointerKeyAt(int x, int y, KeyCellSTRUCT* cell) {
  *cell = {0, 0, 0, -1};
  if (y >= 580 || x >= 780) return -1;
  int key = -1;
  // Tested ahead of the modes, so the area above the grid answers the same way in a menu, on the
  // qwerty screen and on the keyboard.
  if (y < 146) {
    key = KeyAboveLayout(x, y, cell, !headptr_disabled);
  } else if (menu_running) {
    key = HitTestMenu(x, y, cell);
  } else if (qwerty_mode) {
    key = HitTestQwerty(x, y, cell);
  } else {
    key = HitTestKeyboard(x, y, cell);
  }
  // Callers index the counters with the result, so a value outside one byte counts as no key.
  if (key < 0 || key > 0xFF) {
    cell->code = -1;
    return -1;
  }
  return key;
}

bool bHeadPointing() { return crnt_technique == &technique_table[T8]; }

void MovePointer(int x, int y, int button, int no_average, int relative) {
  // Samples come from the GUI thread and the ports' threads: one at a time,
  // a sample arriving meanwhile is dropped.
  if (moving.test_and_set(std::memory_order_acquire)) return;
  IoLock hold(io_lock);
  Filter(x, y, no_average, relative);
  // Only the hit test uses the clamped position; the filter keeps its own.
  int hx = std::clamp(x, 0, 799), hy = std::clamp(y, 0, 599);
  // A press is followed by its release on the very next sample, even if the button is still held.
  // Samples with button 1, 1, 1, 0 give a press, a release and then nothing; the button must be
  // seen up before it can press again.
  if (button_phase == 1) {
    PutSwitchEvent(POINTER_BUTTON, 0);
    button_phase = button ? 2 : 0;
  } else if (button && button_phase == 0) {
    PutSwitchEvent(POINTER_BUTTON, 1);
    button_phase = 1;
  } else if (!button) {
    button_phase = 0;
  }
  // Under another technique a pointer port gives only its button.
  if (!button && bHeadPointing()) {
    KeyCellSTRUCT cell;
    int key = PointerKeyAt(hx, hy, &cell);
    // The frame is redrawn only when the key changes, not for every sample.
    if (key != hovered) {
      FrameHovered(key, cell);
      hovered = key;
      hovered_cell = cell;
    }
  }
  // This must be reached on every path after the flag was taken, or all later samples would be
  // dropped.
  moving.clear(std::memory_order_release);
}

void OnMouseMovePointer(int x, int y) {
  idle_ticks = -1;  // the mouse never goes idle
  MovePointer(x + 1, y + 1, 0, 1, 0);
}

void OnMouseLeavePointer() {
  IoLock hold(io_lock);
  if (hovered < 0) return;
  // With no key hovered, the next dwell tick also releases a key that is still held.
  hovered = -1;
  hovered_cell = {0, 0, 0, -1};
  EraseScanHighlight();
}

// Reads four bytes, two big-endian 16-bit values. A reading of 16384 on both axes gives 512 after
// the division, so the gain drops out and the pointer lands at 409, 307; larger readings move it
// left and up.
void OnIoBoardPointer(const uint8_t* packet) {
  RestartPowerDownTimer();
  idle_ticks = 0;
  int X = packet[0] << 8 | packet[1], Y = packet[2] << 8 | packet[3];
  int h = HAdjust(), v = VAdjust();
  int x = (512 - ((X / 32) - 512) * h) * 8 / 10;
  int y = (3072 - ((Y / 32) - 512) * v * 6) / 10;
  MovePointer(x, y, 0, 0, 0);
}

void PointerSampleFromMouse(int dx, int dy, int button) {
  RestartPowerDownTimer();
  idle_ticks = 0;
  MovePointer(dx, dy, button, 1, 1);
}

// Readings of 32768 and 27136 are the centre, 400 and 300, while the offsets are zero. If x
// overshoots the right limit by 50, offset_x drops by 50, so the pointer leaves the edge as soon
// as the head turns back.
void CTrackerScale::Map(int X, int Y, int* x, int* y) {
  int h = HAdjust(), v = VAdjust();
  int sx = static_cast<int>((32768 - X) / sensitivity_table[h]) + 400 + offset_x;
  int sy = static_cast<int>((Y - 27136) / sensitivity_table[v]) + 300 + offset_y;
  int cx = std::clamp(sx, POINTER_X_MIN, POINTER_X_MAX), cy = std::clamp(sy, POINTER_Y_MIN, POINTER_Y_MAX);
  // The reference follows the head: what was clamped off stays off.
  offset_x -= sx - cx;
  offset_y -= sy - cy;
  *x = cx;
  *y = cy;
}

bool CMouseDecoder::Feed(uint8_t byte, int* dx, int* dy, int* button) {
  byte &= 0x7F;  // 7 data bits, whatever the port reads back
  // Bit 0x40 marks the first byte, so a packet cut short is discarded when the next one starts.
  // That byte also carries the top two bits of each movement: 0x43, 0x3F, 0x00 gives dx 0xFF,
  // which is -1 as a signed byte, and dy 0.
  if (byte & 0x40) {
    b_[0] = byte;
    n_ = 1;
    return false;
  }
  if (n_ == 0 || n_ >= 3) return false;
  b_[n_++] = byte;
  if (n_ < 3) return false;
  *dx = static_cast<int8_t>(((b_[0] & 0x03) << 6) | (b_[1] & 0x3F));
  *dy = static_cast<int8_t>(((b_[0] & 0x0C) << 4) | (b_[2] & 0x3F));
  *button = (b_[0] & 0x20) ? 1 : 0;
  n_ = 0;
  return true;
}

bool CTrackerDecoder::Feed(uint8_t byte, int* X, int* Y) {
  // Only a first byte has the top bit set, which resynchronises the stream after a loss. The bytes
  // 0xB4, 0, 0, 40, 0 give X = 4 << 13 = 32768 and Y = (3 << 13) + (40 << 6) = 27136.
  if (byte & 0x80) {
    b_[0] = byte;
    n_ = 1;
    return false;
  }
  if (n_ == 0 || n_ >= 5) return false;
  b_[n_++] = byte;
  if (n_ < 5) return false;
  *X = (b_[0] & 0x0F) << 13 | (b_[1] & 0x7F) << 6 | (b_[2] & 0x3F);
  *Y = ((b_[0] >> 4) & 0x07) << 13 | (b_[3] & 0x7F) << 6 | (b_[4] & 0x3F);
  n_ = 5;  // bytes after the fifth wait for the next start byte
  return true;
}

void TrackerSample(CTrackerScale& scale, int X, int Y) {
  RestartPowerDownTimer();
  idle_ticks = 0;
  // The gesture monitor gets the raw readings, so its distances do not depend on the pointer's
  // sensitivity.
  FeedLevelMonitor(X, Y);
  int x, y;
  scale.Map(X, Y, &x, &y);
  MovePointer(x, y, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Dwell.

void DwellTick() {
  IoLock hold(io_lock);
  // During a transfer nothing counts up or down; the tick only keeps itself going.
  if (doing_xfr) {
    if (dwell_timer >= 0) StartTimer(dwell_timer);
    return;
  }
  // Once the pointer has left the selected key, an owed release is sent and the same key may be
  // selected again.
  if (last_selected >= 0 && last_selected != hovered) {
    if (release_owed) {
      ShowKeyPress(1, &last_cell);
      ProcessKeyPress(last_selected | KEY_RELEASE);
      release_owed = false;
    }
    last_selected = -1;
  }
  // Falling slowly instead of clearing lets a short slip off a key keep most of its progress. A
  // steadily hovered key reads 8, 15, 22 and so on, so a limit of 50 is passed on the eighth tick,
  // at 57.
  for (int& c : counters)
    if (c > 0) c--;
  int idle = idle_ticks.load();
  if (idle >= 0) idle_ticks = ++idle;
  // A silent device must not go on repeating or selecting the key it last pointed at.
  if (idle > IDLE_REPEAT_STOP) {
    if (repeat_timer >= 0) StopTimer(repeat_timer);
  } else if (!selecting && !bManual() && hovered >= 0 && hovered != last_selected) {
    int& c = counters[hovered & 0xFF];
    c += DWELL_STEP;
    if (c > TimeTable(status.hp_accept_time())) SelectByDwell(hovered);
  }
  // Equality, not a minimum, so the frame is erased once and not on each later tick.
  if (idle == IDLE_ERASE) EraseScanHighlight();
  if (dwell_timer >= 0) StartTimer(dwell_timer);
}

void SelectByDwell(int key) {
  // A selection that is reached again while a key is being processed returns at once.
  if (selecting.exchange(true)) return;
  IoLock hold(io_lock);
  if (menu_running || qwerty_mode || bIsKeySelectable(key)) {
    // The frame comes off before the key is redrawn; otherwise erasing it later would put back
    // pixels saved from the key's earlier look.
    HideScanHighlight();
    ShowKeyPress(0, &hovered_cell);
    ProcessKeyPress(key);
    ClearScanTouchFlag();
    // Looked up after the key was processed, since that key may itself have opened or closed a
    // menu.
    bool settings_menu = menu_running && crnt_menu && crnt_menu->help_topic == HELP_TOPIC_HEADPOINTING;
    if (!status.auto_repeat() || settings_menu) {
      if (release_timer < 0) release_timer = AllocateTimer();
      // Copied because the pointer may be over another key by the time the timer fires.
      release_cell = hovered_cell;
      if (release_timer >= 0) {
        SetupTimer(release_timer, RELEASE_UNITS, ReleaseFired);
        StartTimer(release_timer);
      } else {
        // Without a timer the release is shown at once, so the hide above still gets its restore.
        ReleaseFired();
      }
      // The release goes out now; only its display waits for the timer.
      ProcessKeyPress(key | KEY_RELEASE);
      release_owed = false;
    } else {
      RestoreScanHighlight();
      // With auto repeat the key stays down until DwellTick sees the pointer leave it.
      release_owed = true;
    }
  }
  // Set even for a key that was refused, so it is not tried again until the pointer has moved off
  // it.
  last_selected = key;
  last_cell = hovered_cell;
  std::memset(counters, 0, sizeof counters);
  selecting = false;
}

void ClearDwellCounters() {
  IoLock hold(io_lock);
  std::memset(counters, 0, sizeof counters);
}

void StartPointer() {
  IoLock hold(io_lock);
  // Once at power-on, after every timer was released.
  dwell_timer = AllocateTimer();
  release_timer = -1;
  // Only set up here; ticking begins with StartDwellTimer.
  if (dwell_timer >= 0) SetupTimer(dwell_timer, DWELL_UNITS, DwellTick);
  hovered = last_selected = -1;
  hovered_cell = last_cell = {0, 0, 0, -1};
  release_owed = false;
  selecting = false;
  moving.clear();
  button_phase = 0;
  sample_count = sample_next = 0;
  window_set = false;
  last_x = 400, last_y = 300;
}

void StartDwellTimer() {
  IoLock hold(io_lock);
  std::memset(counters, 0, sizeof counters);
  if (dwell_timer >= 0) StartTimer(dwell_timer);
  // Forgetting the hovered key makes the next sample frame it again, even if the pointer has not
  // moved.
  hovered = -1;
  hovered_cell = {0, 0, 0, -1};
}

void StopDwellTimer() {
  IoLock hold(io_lock);
  if (dwell_timer >= 0) StopTimer(dwell_timer);
}

int PointerHoveredKey(KeyCellSTRUCT* cell) {
  IoLock hold(io_lock);
  // Copied under the same lock as the key, so the two belong together; cell may be null.
  if (cell) *cell = hovered_cell;
  return hovered;
}

int DwellCounter(int key) {
  IoLock hold(io_lock);
  return counters[key & 0xFF];
}

int DisableHeadPointer() {
  // While the box is up, PointerKeyAt passes this state on to KeyAboveLayout.
  headptr_disabled = 1;
  int r = ShowMessageBox(MSGBOX_OK, prompts[TEXT_DISABLE_HEADPTR]);
  headptr_disabled = 0;
  return r;
}

// ---------------------------------------------------------------------------
// The serial pointers.

namespace {

class CHeadPtrPort : public CDevicePort {
 public:
  CHeadPtrPort() : CDevicePort("HEADPTR", 1200, 7) {}
  // Closed here and not left to the base class, whose destructor runs when OnBytes and the decoder
  // are already gone.
  ~CHeadPtrPort() override { Close(1); }

 protected:
  void OnBytes(const uint8_t* bytes, int n) override {
    for (int i = 0; i < n; i++) {
      int dx, dy, button;
      // The decoder keeps its state between calls, so a packet may be split over two reads.
      if (decoder_.Feed(bytes[i], &dx, &dy, &button)) PointerSampleFromMouse(dx, dy, button);
    }
  }

 private:
  CMouseDecoder decoder_;
};

class CTrackerPort : public CDevicePort {
 public:
  CTrackerPort() : CDevicePort("TRACKER", 9600, 8) {}
  ~CTrackerPort() override { Close(1); }

 protected:
  bool BeforeReading() override {
    // The tracker needs its time after power-on before it is asked to send.
    if (!WaitUnlessClosing(tracker_start_delay_ms)) return false;
    WriteRaw('A');
    return true;
  }
  void OnBytes(const uint8_t* bytes, int n) override {
    for (int i = 0; i < n; i++) {
      int X, Y;
      if (decoder_.Feed(bytes[i], &X, &Y)) TrackerSample(scale_, X, Y);
    }
  }

 private:
  CTrackerDecoder decoder_;
  // Lives as long as the port, so the offsets carry over from sample to sample.
  CTrackerScale scale_;
};

CHeadPtrPort headptr_port;
CTrackerPort tracker_port;

}  // namespace

void OpenPointerPorts() {
  headptr_port.OpenNamed();
  tracker_port.OpenNamed();
}

void ClosePointerPorts() {
  headptr_port.Close(1);
  tracker_port.Close(1);
}

bool bPointerPortOpen(int tracker) { return tracker ? tracker_port.bIsOpen() : headptr_port.bIsOpen(); }
