// Key codes, the key queue and its readers, touch input with its acceptance and
// release times, the hit tests of the key layouts, the pressed-key feedback, key
// repeat, the activation click and the random-keys test.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/status.h"

// Key codes are 16 bits: a key location row << 4 | column (rows 0-6, columns
// 0-11), or one of these.
enum : int {
  KEY_DISPLAY = 127,  // a touch on the message window
  KEY_TOOLS = 208,
  KEY_USER1 = 209,
  KEY_USER2 = 210,
  KEY_RESET = 211,  // the OFF key
  KEY_OFF = KEY_RESET,
  KEY_STRIP_FIRST = 216,  // the icon-sequence selection strip, while it is shown
  KEY_STRIP_LAST = 218,
  KEY_PRED_FIRST = 224,  // the prediction slots, while the prediction strip is shown
  KEY_PRED_LAST = 245,
  KEY_RELEASE = 0x8000,  // the release of the key in the low bits
};

// PC keys, delivered as key code 0 with the value in pc_key.
enum : int {
  PC_BACKSPACE = 8,
  PC_ENTER = 13,
  PC_ESC = 27,
  PC_F1 = 0x3B00,
  PC_F2 = 0x3C00,
  PC_F3 = 0x3D00,
  PC_F4 = 0x3E00,
  PC_F6 = 0x4000,
  PC_F7 = 0x4100,
  PC_F8 = 0x4200,
  PC_F10 = 0x4400,
  PC_UP = 0x4800,
  PC_LEFT = 0x4B00,
  PC_RIGHT = 0x4D00,
  PC_DOWN = 0x5000,
};

enum {
  KEY_QUEUE_SLOTS = 8,  // one slot stays free: at most 7 unread codes
  REPEAT_TIMES = 18,
  WAKE_TIME = 75,  // 10 ms units a woken screen ignores touches
  TEST_MODE_RANDOM = 0x5372766F,  // 'Srvo': the random-keys test runs
};

// GetNextKey flags.
enum {
  GNK_DISPLAY = 0x01,   // return 127 (else the message window is spoken)
  GNK_TOOLS = 0x02,     // return 208
  GNK_PASS_OFF = 0x04,  // return the OFF key 211 (else it shuts down on release)
  GNK_USER1 = 0x08,     // return 209
  GNK_USER2 = 0x10,     // return 210
  GNK_SWITCH = 0x20,    // a touch may act as the scan switch
};

// A key cell: the key's top-left corner, its layout (key type) and its code.
struct KeyCellSTRUCT {
  int x, y, layout, code;
};

// The queue: one index byte (write index in bits 0-2, read index in bits 3-5)
// and the slots. Every access holds io_lock.
extern uint8_t key_queue_index;
extern uint16_t key_queue[KEY_QUEUE_SLOTS];

extern int pc_key;     // the PC key delivered with code 0; 0 when none
extern std::atomic<int> key_event;  // set whenever input arrives (from any thread)

// {initial delay, repeat period} in 10 ms units, by status.auto_repeat; the
// first pair means no repeat.
extern const int repeat_times[REPEAT_TIMES][2];
extern int repeat_key;      // the last pressed key, posted again by the repeat timer
extern int prompted_key;    // the key whose auditory prompt the first touch asked for, -1 none

// Touch state, shared with the tick thread under io_lock.
extern int touch_x, touch_y, touch_down;  // the latest point and button state
extern int touch_down_latched;            // the press already acted
extern int touch_release_code;            // the release to post, -1 none
extern int touch_last_key;                // the key under the finger in release mode, -1 none
extern KeyCellSTRUCT touch_last_cell;
extern int touch_as_switch;               // a touch is the scan switch (set by GetNextKey)
extern int screen_off_count;              // above 0 while the screen is off (never on the PC)

// Timer slots, -1 until allocated.
extern int touch_timer;      // acceptance and release time; callback TouchTimerFired
extern int repeat_timer;     // callback RepeatKey
extern int key_press_timer;  // runs while a key is shown pressed; no callback
extern int wake_timer;       // a woken screen ignores touches while it exists

// The random-keys test: test_mode is TEST_MODE_RANDOM while it runs; the seed
// and limit are set by the debugging menu (a limit of 0 runs without end).
extern int test_mode;
extern uint16_t test_seed;
extern int test_limit;
extern int test_count;

void SetKeyEvent();
// Appends a code (fromPress 1 for a press, 0 from the repeat timer). Returns 1
// queued; 0 when nothing was queued (the queue is full: the newest is dropped).
int PostKey(int code, int fromPress);
// The next code; 0 when only a PC key was waiting (in pc_key); -1 none.
int PollKey(int passOff = 0);
// The unfiltered read of the error screen: F1, F2, F7 and F3 give 208..211.
int PollKeyRaw();
// Waits for a key (flags GNK_*); never returns a release.
int GetNextKey(int flags);
// Called each time round a wait for a key that found none, with the number of
// that wait (counted from the start, so a new wait has a new number). Null in
// the program; a test program sets it to fail a wait that nothing answers.
extern void (*key_wait_watch)(long wait);
// Empties the queue and stops the repeat timer.
void FlushKeys();
// Puts count one-byte codes in front of the queue, bytes[0] first; only as many
// as there is room for. Returns the number put back.
int PushBackKeys(const uint8_t* bytes, int count);
// The filter every press goes through: 1 posted, 0 filtered.
int ProcessKeyPress(int code);
// Whether the running screen has the key a code names (its release bit aside):
// an item of the running menu, a key of the QWERTY page, a cell of the
// current layout, the message window, the keys around the layouts. A code
// from elsewhere (an I/O board, a stored location) that names none is ignored
// as a touch outside every key is.
bool bScreenHasKey(int code);
// A touch from the window procedure (x 0..799, y 0..599).
void TouchInput(int x, int y, int down);
// The acceptance timer's callback (tick thread), also called directly.
void TouchTimerFired();
// Power-on: allocate the touch acceptance and key-repeat timers.
void StartTouchTimer();
void AllocateRepeatTimer();
// Acts on a touch at (x, y): finds the key under the point and presses,
// releases or selects it.
void TouchAct(int x, int y, int down);
// Above the key layouts (y < 146): a prediction word, the message window
// (unless with_display is 0), a key of the icon-selection strip; -1 none.
int KeyAboveLayout(int x, int y, KeyCellSTRUCT* cell, int with_display);
// The key location of the current layout under (x, y), or -1; fills cell.
int HitTestKeyboard(int x, int y, KeyCellSTRUCT* cell);
// The QWERTY key under (x, y), or -1; fills cell (layout 8).
int HitTestQwerty(int x, int y, KeyCellSTRUCT* cell);
// Pushes back the key at a location of the scanned layout (ACTIVATE-KEY).
// Returns 1 when a key was pushed back.
int ActivateKey(int location);
// Mode 0 shows the cell's key pressed; mode 1 raises the key shown pressed.
void ShowKeyPress(int mode, const KeyCellSTRUCT* cell);
// Stops the pressed-key timer and forgets the key shown pressed, without drawing.
void StopKeyPressEffect();
void SoundKeyClick();
// The repeat timer's callback (tick thread).
void RepeatKey();
// The number of unread codes.
int KeysWaiting();
