// Selection techniques as the rest of the device sees them: switch events, the
// scanning techniques, the scan highlight and the head pointer.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/status.h"

struct KeyCellSTRUCT;

// ---------------------------------------------------------------------------
// Switch events. Every source (the PC keys '1' and '2', the right mouse button,
// the screen used as a switch, the pointer button, serial switch lines) puts
// its presses and releases into one ring of SWITCH_QUEUE_SLOTS events; the idle
// step hands them one at a time to the current technique.

// Switch bits: one per switch, several may be combined. A switch event is the
// bits, with SWITCH_RELEASE set on a release. To the scanning techniques 16 and
// 8 are the PC's switches 1 and 2 and 4 is the screen or pointer button; to the
// joystick 2, 4, 8 and 16 are its directions and 1 its button.
enum : int {
  SWITCH_SELECT = 1,
  SWITCH_UP = 2,
  SWITCH_DOWN = 4,
  SWITCH_LEFT = 8,
  SWITCH_RIGHT = 16,
  SWITCH_DIRECTIONS = SWITCH_UP | SWITCH_DOWN | SWITCH_LEFT | SWITCH_RIGHT,
  SWITCH_RELEASE = 0x8000,
  SWITCH_QUEUE_SLOTS = 8,
};

// The switch bits held down now, as the producers last reported them.
extern std::atomic<int> switch_state;

// From any thread. A press that finds the ring full is dropped, and its release
// with it; a release that finds it full is kept aside and delivered once there is
// room, so no switch is left held. Nothing already queued is lost. Sets the main
// loop's wake event.
void PutSwitchEvent(int bits, int pressed);
// The oldest event, -1 when none.
int GetSwitchEvent();
// Forgets every queued event.
void DrainSwitchQueue();
// The idle step's switch handler: one event to the current technique.
void DispatchSwitchEvent();

// ---------------------------------------------------------------------------
// The selection-technique engine.

// A technique: its start, switch-event, step-timer and second-timer handlers;
// any may be null. The engine calls only through the current record.
struct SelectionTechnique {
  void (*start)();
  void (*on_switch)(int event);
  void (*step)();
  void (*second)();
};
extern const SelectionTechnique* crnt_technique;

// The technique's settings (status bytes 33-41), copied when it is set up; the
// engine and the touch path read the copy.
extern StatusSTRUCT scan_settings;
// A key was posted or read: with "Scan Auto Restart" the idle step may start
// scanning again.
extern int scan_rearm;

// Start-up: no timers, not scanning.
void InitScanTimers();
// Chooses the layout (unless keep_layout), copies the settings, picks the
// technique and programs its timers; scanning then waits for a switch. Returns -1.
short SetupSelectionTechnique(int keep_layout);
// After a screen change: sets the technique up again when the layout to scan
// changed. Returns 0.
int ResetSelection();
void StopScanning();
// The idle step starts the technique when the key queue is empty.
void RequestScanStart();
// The next SetupSelectionTechnique sets up one word-list pass.
void RequestWordListScan();
// Ends a word-list pass: the technique it interrupted returns.
void EndWordListScan();
// 0 for a key that scanning and dwell skip (predictive selection), else 1.
int bIsKeySelectable(int pos);
// Posts the release owed for a key selected while the switch is still held.
void ReleaseHeldScanSwitch();
// The scan's touch flag: a switch press is held and its release is still to
// come (WAIT-ANY-KEY keeps it aside; a touch clears it).
int bScanTouchFlag();
void SetScanTouchFlag(int on);
void ClearScanTouchFlag();
// The idle step: scanning is armed (it did not run out of rescans) and idle; a
// deferred start was requested (taken: the request is cleared); the
// technique's start handler.
int bScanArmedAndIdle();
int TakeTechniqueStartRequest();
void StartCurrentTechnique();
// What an auditory prompt announces: the cursor's key location (row << 4 |
// column), 127 on the message window, 224 + slot on a word of the prediction
// strip (word-list scanning); group set while a row (a column when columns is
// set) or a quarter block is highlighted rather than one key.
struct ScanPromptCursorSTRUCT {
  int position;
  int group;
  int columns;
};
ScanPromptCursorSTRUCT ScanPromptCursor();
// An auditory prompt of a scan move has ended: the scan goes on.
void ResumeScanAfterPrompt();

// ---------------------------------------------------------------------------
// The scan highlight: four red bars drawn into the back buffer over the pixels
// they save. Every redraw of what may lie under it is bracketed by Hide and
// Restore, which nest.

// In grid mode the numbers are cells of the scanned layout (a row or column
// index equal to the layout's rows or columns is the message window); in pixel
// mode top, left, height and width. All zero only erases.
void DrawScanHighlight(int row_start, int col_start, int to_row, int to_col, int pixel_mode);
void EraseScanHighlight();
void HideScanHighlight();
void RestoreScanHighlight();
// Around a word of the prediction strip; an empty slot ends a word-list pass.
void DrawWordSlotHighlight(int slot);
// Around a key of the QWERTY page.
void DrawQwertyKeyHighlight(int index);

struct ScanFrameSTRUCT {
  int row_start, col_start, to_row, to_col, pixel_mode;
};
// The frame shown, or while hidden the one the restore draws; all zero: none.
ScanFrameSTRUCT CurrentScanFrame();
// Hides not yet restored.
extern int led_state_saved;

// ---------------------------------------------------------------------------
// The head pointer: the mouse (when the head-pointing technique is set up), a
// serial mouse worn as a head pointer, a head tracker or the I/O board's
// pointer moves it; the key under it is framed, and resting on it selects it.

// The head-pointing technique is set up.
bool bHeadPointing();
// Every pointer sample: no_average 0 filters an absolute sample (averaging
// and hysteresis), relative 1 takes a movement; else the position as it is.
void MovePointer(int x, int y, int button, int no_average, int relative);
// The mouse moved with no button held; it left the window.
void OnMouseMovePointer(int x, int y);
void OnMouseLeavePointer();
// The board's pointer: {X high, X low, Y high, Y low}.
void OnIoBoardPointer(const uint8_t* packet);
// Every tick while head pointing (the dwell timer's callback).
void DwellTick();
void SelectByDwell(int key);
void ClearDwellCounters();
// Power-on: the dwell timer, nothing hovered.
void StartPointer();
void StartDwellTimer();
void StopDwellTimer();
// The key the pointer rests on, with its cell; -1 none.
int PointerHoveredKey(KeyCellSTRUCT* cell);
// DISABLE-HEADPTR: the box, during which the message window is not a target.
int DisableHeadPointer();
// Power-on: the head pointer's and the tracker's ports ("HEADPTR", "TRACKER"
// in the port table), when a device is named for them.
void OpenPointerPorts();

// ---------------------------------------------------------------------------
// The gesture wake-up monitor.

enum { GESTURE_TIMES = 22, GESTURE_DISTANCES = 15, GESTURE_LOW_START = 75000 };
// Hundredths of a second by status.gesture_delay; tracker units by
// status.gesture_distance.
extern const int gesture_time_table[GESTURE_TIMES];
extern const int gesture_distance_table[GESTURE_DISTANCES];

struct CGestureMonitor {
  int enabled = 0;  // nothing sets it on the desktop
  int horizontal = 0, time = 25, reps = 1, distance = 1000;
  bool armed = false, falling = false;
  int low_mark = GESTURE_LOW_START, high_mark = 0, count = 0;
  int window_timer = -1;
  void Reset(int low = GESTURE_LOW_START, int high = 0);
  // One value of the watched axis; true when it completes a gesture.
  bool Feed(int v);
  bool WindowExpired() const;
};
extern CGestureMonitor gesture_monitor;

// Takes the settings and resets the monitor, disabled. Returns 1.
int ApplyGestureWakeUpSettings();
// Every tracker packet's raw position.
void FeedLevelMonitor(int x, int y);
