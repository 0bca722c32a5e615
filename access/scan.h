// Inside the selection-technique engine: its state, shared by the technique
// files and read by tests, and the common steps every technique uses. All of it
// is touched under io_lock: the timer callbacks run under the tick's hold, and
// every entry point from the GUI thread takes it.
#pragma once

#include "access/access.h"

// What the engine reads of other parts: the prediction strip (word-list
// scanning) and the pointer (the head pointer's switch). Tests put their own.
struct ScanLinksSTRUCT {
  int (*slot_span)(int slot, int* x_start, int* x_end, int* more);
  int (*first_slot)();
  int (*hovered_key)(KeyCellSTRUCT* cell);
};
extern ScanLinksSTRUCT scan_links;
extern const ScanLinksSTRUCT scan_links_default;

// The technique records, by the engine's numbering.
enum { T0, T1, T2, T3, T4, T5, T6, T7, T8, NUM_TECHNIQUES };
extern const SelectionTechnique technique_table[NUM_TECHNIQUES];
extern const SelectionTechnique keyboard_technique;

// scan_settings.scan_type, scan_direction and overlay_scan_pattern.
enum { SCAN_AUTO = 0, SCAN_HOLD = 1, SCAN_STEP = 2 };
enum { DIR_ROW_COL = 0, DIR_COL_ROW = 1, DIR_LINEAR_ROWS = 2, DIR_LINEAR_COLS = 3 };
enum { PATTERN_LINEAR = 0, PATTERN_CIRCULAR = 1, PATTERN_ROW_COL = 2, PATTERN_COL_ROW = 3 };

// scan_state.
enum {
  SCAN_IDLE = 0,
  SCAN_GROUPS = 1,        // scanning rows (columns with COL/ROW)
  SCAN_ITEMS = 2,         // scanning the keys of the chosen group
  SCAN_CHOSEN = 3,        // a key chosen, the second timer running
  SCAN_QUARTERS = 6,      // scanning blocks of 4 rows x 8 columns
  SCAN_BLOCK_CHOSEN = 7,  // a block (or under STEP a group) chosen, waiting for a press
  SCAN_WAITING = 8,       // a group chosen (or a word list not started), the third timer running
};
// T4 keeps its axis in scan_state: the vertical or the horizontal switch.
enum { AXIS_VERTICAL = SWITCH_LEFT, AXIS_HORIZONTAL = SWITCH_RIGHT };

// The scanned layout: 0 the QWERTY page, 1..5 the key layouts; its rows and
// columns. A row equal to num_rows or a column equal to num_cols is the message
// window.
extern int scan_layout, num_rows, num_cols;
extern int scan_state;
extern int scan_row, scan_col;   // the cursor
extern int scan_pos;             // T2: the prediction slot; T3: the linear position; T5: the key-list index
extern int rescans;              // -1: not scanning
extern int scan_step_timer, scan_second_timer, scan_third_timer;  // -1 until allocated
extern int scan_held;            // a press marked held waits for its release
extern int scan_release_pending; // the selected key's release waits for the switch's
extern int scan_release_code;
extern int scan_first_start;     // cleared when scanning runs out of rescans
extern int scan_start_request;
extern int scan_backwards;       // T3 and T5: the last direction event was backwards
extern int scan_stepped;         // T4 and T7: a step was made since the last press
extern int scan_first_step;      // T3 under STEP: the next press shows the first key

int ScanType();
bool bMode1();
bool bTwoSwitch();
bool bManual();
bool bTextArea();
bool bScanning();
// The cursor is on the message window.
bool bOnMessageWindow();
// (row, col) may be scanned; the message window always.
bool bPosSelectable(int row, int col);
// The cursor's key code: 127 on the message window.
int CursorKey();

void RescansFromSetting();
// Uses one rescan on a wrap; with none left stops scanning (the first-start
// flag cleared) and returns false.
bool UseRescan();

// The step timer, restarted (with auditory prompts: the prompt is asked for
// instead, and its end restarts it) or stopped (a running prompt is cut short).
void RestartStepTimer(int beep);
void StopStepTimer();
bool bStepTimerRunning();
void StartSecondTimer();
// Waits for the end of a running auditory prompt.
void StartSecondTimerDeferred();
void StopSecondTimer();
void StartThirdTimer();
void StopThirdTimer();
// The scan's simple beep.
void ScanBeep();

void HighlightKey();
void HomeKey(int* row, int* col);
// Selects the key code as a touch would (no menu mapping): the release follows
// at once, or when the held switch is released.
void PressSelectedKey(int code);
// Selects the key at a layout position (menus map it through their hit test);
// false when nothing is there.
bool SelectKey(int pos);
// Select at cursor, then stop scanning.
void SelectAtCursor();
// Takes the release of a held press: sends a pending key release and marks the
// selection complete. False when no press was held.
bool TakeHeldRelease();
// A release: with choosing set, the held choice it ends stops scanning (true).
bool ReleaseEndsHeldChoice(bool choosing);
// The key at the cursor is chosen: the step timer stops and the acceptance
// (second) timer runs; with held, the press's release is waited for.
void ChooseAtCursor(bool held);

// The row/column techniques (engine.cpp).
void RowColumnStart();
void RowColumnStep();
void T0Switch(int event);
void T1Switch(int event);
void T1Step();
void T6Start();
void T6Switch(int event);
// The other techniques (techniques.cpp).
void T2Start();
void T2Switch(int event);
void T2Step();
void T2Select();
void T3Start();
void T3Switch(int event);
void T3Step();
// Select at cursor when the key there may be scanned; stop scanning.
void SelectIfSelectable();
void T4Switch(int event);
void T4Step();
// T4 and T7: the home key is framed.
void HomeStart();
// T4 and T7: the key at the cursor is selected; unless the switch is held the
// highlight goes home.
void SelectAndReturnHome();
void T5Start();
void T5Switch(int event);
void T5Step();
void T7Switch(int event);
void T7Step();
void T8Switch(int event);
// T4's direction memories start at up and left.
void ResetDirectionMemories();
// The T5 key list for the layout and pattern; its message-window entry is last.
void ChooseOverlayList(int layout, int pattern);
int OverlayListLength();
