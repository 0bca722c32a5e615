// The selection-technique engine: setting a technique up from the status
// record, the steps every technique shares (timers, rescans, predictive
// selection, selecting a key as a touch would), and the row/column techniques:
// one switch AUTO and HOLD (T0), one switch STEP (T1) and two switches MODE 2
// (T6).
#include <algorithm>

#include "access/access.h"
#include "access/scan.h"
#include "comm/comm.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "runtime/commands.h"
#include "runtime/device.h"
#include "runtime/iolock.h"
#include "runtime/status.h"
#include "runtime/timers.h"
#include "speech/speech.h"
#include "vocab/keyfaces.h"
#include "vocab/pages.h"
#include "vocab/sequence.h"
#include "wordpred/wordpred.h"

// Runs scanning as a state machine around one cursor (scan_row, scan_col, scan_pos).
// SetupSelectionTechnique picks a record from technique_table, programs the three timers and
// leaves scanning idle; after that, switch events and timer callbacks reach the technique through
// crnt_technique and move scan_state from quarter blocks to groups, to keys, to a choice. A count
// in rescans limits the passes, and its value -1 marks that no scan runs. StopScanning brings
// timers, cursor and state back to idle from wherever a step gives up. Entry points take io_lock
// because timer callbacks change the same variables, and setup has to run before a technique can
// start.
StatusSTRUCT scan_settings = {};
int scan_rearm = 0;

namespace {

// The prediction strip's slots as it last drew them.
int StripSlotSpan(int slot, int* x_start, int* x_end, int* more) {
  *x_start = *x_end = *more = 0;
  // A slot whose x_start is 0 counts as not drawn; the outputs are already zero by then, so the
  // caller gets an empty span along with the 0.
  if (slot < 0 || slot >= TOTAL_WP_WORDS || !wp_slots[slot].x_start) return 0;
  *x_start = wp_slots[slot].x_start;
  *x_end = wp_slots[slot].x_end;
  *more = wp_slots[slot].more;
  return 1;
}

int StripFirstSlot() { return wp_first_slot_drawn; }

}  // namespace

// The constant table keeps the defaults while scan_links is a changeable copy, so a replaced link
// can be put back from here.
const ScanLinksSTRUCT scan_links_default = {StripSlotSpan, StripFirstSlot, PointerHoveredKey};
ScanLinksSTRUCT scan_links = scan_links_default;

// The order must match the T0 to T8 indexes. The engine tells techniques apart by comparing
// crnt_technique with the address of an entry, so a copy of a record would not be recognised.
const SelectionTechnique technique_table[NUM_TECHNIQUES] = {
    {RowColumnStart, T0Switch, RowColumnStep, SelectAtCursor},  // T0: 1 switch AUTO, HOLD
    {RowColumnStart, T1Switch, T1Step, SelectAtCursor},         // T1: 1 switch STEP
    {T2Start, T2Switch, T2Step, T2Select},                      // T2: one word-list pass
    {T3Start, T3Switch, T3Step, SelectIfSelectable},            // T3: linear
    {HomeStart, T4Switch, T4Step, SelectAndReturnHome},         // T4: directed
    {T5Start, T5Switch, T5Step, SelectAtCursor},                // T5: 4- and 8-key overlays
    {T6Start, T6Switch, RowColumnStep, nullptr},                // T6: 2 switches MODE 2
    {HomeStart, T7Switch, T7Step, SelectAndReturnHome},         // T7: joystick
    {nullptr, T8Switch, nullptr, nullptr},                      // T8: the head pointer's switch
};
// Stands for no scanning at all. With this record in place crnt_technique need not be null, and
// callers test just the handler they want.
const SelectionTechnique keyboard_technique = {nullptr, nullptr, nullptr, nullptr};
const SelectionTechnique* crnt_technique = &keyboard_technique;

// Layout 0 is the QWERTY page. Valid cells run from 0 to num_rows - 1 and num_cols - 1; an index
// equal to either count means the message window.
int scan_layout = 1, num_rows = 5, num_cols = 9;
int scan_state = SCAN_IDLE;
int scan_row = 0, scan_col = 0, scan_pos = 0;
// -1 while no scan runs, otherwise the wraps still allowed; bScanning() tests nothing else.
int rescans = -1;
// -1 until a timer is allocated; each start and stop below checks for that first.
int scan_step_timer = -1, scan_second_timer = -1, scan_third_timer = -1;
// scan_held says a switch press still awaits its release; the other two hold a key release that is
// owed and its code. They are separate because a key that was not accepted owes a release even
// with no switch held.
int scan_held = 0, scan_release_pending = 0, scan_release_code = 0;
// scan_first_start arms automatic starts: setup sets it and running out of rescans clears it.
// scan_start_request is a single deferred start, taken by the idle step.
int scan_first_start = 0, scan_start_request = 0;
int scan_backwards = 0, scan_stepped = 0, scan_first_step = 0;

namespace {

enum {
  SECOND_TIMER_UNITS = 10,  // the acceptance time without activation delay
  THIRD_TIMER_STEPS = 6,    // the third timer: this many scan steps
  MENU_CELL_X = 88,         // the grid a running menu is scanned on
  MENU_CELL_Y = 91,
  MENU_HIT_X = 25,
  MENU_HIT_Y = 166,
  MAX_BLOCKS = 5,
  MAX_LIST = 16,
  LAST_KEY_POS = 107,       // row 6, column 11
};

constexpr int QUARTER_ROWS = 4, QUARTER_COLS = 8;

// Good for one setup: SetupSelectionTechnique clears it as it picks T2, so the next setup returns
// to the configured technique.
int word_list_request = 0;
int scan_in_setup = 0;           // the scan beep stays silent
int step_restart_deferred = 0;   // the step timer waits for the end of a prompt
int second_deferred = 0;         // the second timer waits for the end of a prompt
int scan_started = 0;            // scanning has run since the technique was set up
int last_selected = -1;          // the layout position selected last

// The region row/column scanning takes its groups from: the whole layout, or a
// chosen quarter block.
struct RegionSTRUCT {
  // First cell and size in cells. As a quarter block, row0 equal to num_rows stands for the
  // message window.
  int row0, col0, rows, cols;
};
RegionSTRUCT scan_block = {0, 0, 5, 9};

RegionSTRUCT WholeLayout() { return {0, 0, num_rows, num_cols}; }
// The message window and the moved activity row are offered only when this holds. A quarter block
// as large as the layout counts as whole too.
bool bWhole() {
  return scan_block.row0 == 0 && scan_block.col0 == 0 && scan_block.rows == num_rows && scan_block.cols == num_cols;
}

// After power-off began no scan step runs (nor clicks) any more.
void StepFired() {
  if (!quit_flag && crnt_technique->step) crnt_technique->step();
}
void SecondFired() {
  if (!quit_flag && crnt_technique->second) crnt_technique->second();
}
// The third timer is the limit on waiting for a switch. When it runs out a word-list pass gives
// way to the technique it interrupted, and any other scan stops.
void ThirdFired() {
  if (quit_flag) return;
  if (crnt_technique == &technique_table[T2]) EndWordListScan();
  else StopScanning();
}

// Allocates once; later setups find a valid number and just reprogram the same timer.
void EnsureTimer(int& timer) {
  if (timer < 0) timer = AllocateTimer();
}

// The QWERTY page comes first, then a menu or word-list pass on layout 1, then the stored location
// count in communication mode, else the page's layout. A value outside 1 to 5, such as 7, falls
// back to layout 1.
int LayoutToScan() {
  if (qwerty_mode) return 0;
  int layout = menu_running || word_list_request ? 1 : status.sp_com() == COMM_MODE ? status.locations() : page_layout;
  return layout >= 1 && layout <= 5 ? layout : 1;
}

bool bOverlayLayout(int layout) { return layout == 2 || layout == 4; }

// ---------------------------------------------------------------------------
// Groups and items of row/column scanning. With ROW/COL a group is a row (a
// row index, num_rows for the message window) and its items are columns; with
// COL/ROW the other way round.

bool bColumns() { return scan_settings.scan_direction() == DIR_COL_ROW; }

// On layouts 1 and 5 in communication mode the activity row may come last.
bool bActivityRowLast() {
  return !menu_running && status.sp_com() == COMM_MODE && (scan_layout == 1 || scan_layout == 5) &&
         scan_settings.scan_act_row() && scan_settings.scan_direction() == DIR_ROW_COL;
}

// Fills out in scanning order. Five rows with the activity row last give 1, 2, 3, 4, 0 and then 5
// for the message window, so out needs room for one entry more than the region has rows or
// columns.
int Groups(int* out) {
  int n = 0;
  bool whole = bWhole();
  if (!bColumns()) {
    bool last = whole && bActivityRowLast() && scan_block.rows > 1;
    for (int i = 0; i < scan_block.rows; i++) out[n++] = scan_block.row0 + (last ? (i + 1) % scan_block.rows : i);
    if (whole && bTextArea()) out[n++] = num_rows;
  } else {
    for (int i = 0; i < scan_block.cols; i++) out[n++] = scan_block.col0 + i;
    if (whole && bTextArea()) out[n++] = num_cols;
  }
  return n;
}

bool bMessageGroup(int g) { return bColumns() ? g == num_cols : g == num_rows; }
int CursorGroup() { return bColumns() ? scan_col : scan_row; }

// Moves the other coordinate to the region's first cell as well, so the cursor does not keep an
// index from outside the block. On the message window it becomes 0.
void SetGroup(int g) {
  if (!bColumns()) {
    scan_row = g;
    scan_col = g == num_rows ? 0 : scan_block.col0;
  } else {
    scan_col = g;
    scan_row = g == num_cols ? 0 : scan_block.row0;
  }
}

int Items(int* out) {
  int n = 0;
  // The message window is chosen as a whole and has no keys to scan.
  if (bOnMessageWindow()) return 0;
  if (!bColumns())
    for (int i = 0; i < scan_block.cols; i++) out[n++] = scan_block.col0 + i;
  else
    for (int i = 0; i < scan_block.rows; i++) out[n++] = scan_block.row0 + i;
  return n;
}

int CursorItem() { return bColumns() ? scan_row : scan_col; }
void SetItem(int i) { (bColumns() ? scan_row : scan_col) = i; }

bool ItemCounts(int i) { return bColumns() ? bPosSelectable(i, scan_col) : bPosSelectable(scan_row, i); }

// A group counts when at least one of its keys can be selected, so rows emptied by predictive
// selection are passed over.
bool GroupCounts(int g) {
  if (bMessageGroup(g)) return true;
  // SetGroup and ItemCounts work on the live cursor, so it is saved here and put back before
  // returning; otherwise merely testing a group would move the scan.
  int save_row = scan_row, save_col = scan_col;
  SetGroup(g);
  int items[MAX_LIST];
  int n = Items(items);
  bool any = false;
  for (int i = 0; i < n && !any; i++) any = ItemCounts(items[i]);
  scan_row = save_row;
  scan_col = save_col;
  return any;
}

// The quarter blocks of 4 rows x 8 columns, and the message window last.
int Blocks(RegionSTRUCT* out) {
  // A layout of 5 rows by 9 columns gives blocks of 4x8, 4x1, 1x8 and 1x1, and the message window
  // makes five. That fills MAX_BLOCKS, so a layout may not exceed 8 rows or 16 columns.
  int n = 0;
  for (int r0 = 0; r0 < num_rows; r0 += QUARTER_ROWS)
    for (int c0 = 0; c0 < num_cols; c0 += QUARTER_COLS)
      out[n++] = {r0, c0, std::min(QUARTER_ROWS, num_rows - r0), std::min(QUARTER_COLS, num_cols - c0)};
  if (bTextArea()) out[n++] = {num_rows, 0, 1, 1};
  return n;
}

RegionSTRUCT CurrentBlock() {
  RegionSTRUCT blocks[MAX_BLOCKS];
  int n = Blocks(blocks);
  // scan_pos also serves as the position in word-list and overlay scanning, so it is clamped
  // before it is used as a block index.
  return blocks[std::clamp(scan_pos, 0, n - 1)];
}

bool BlockCounts(int b) {
  RegionSTRUCT blocks[MAX_BLOCKS];
  Blocks(blocks);
  const RegionSTRUCT& r = blocks[b];
  if (r.row0 == num_rows) return true;
  for (int row = r.row0; row < r.row0 + r.rows; row++)
    for (int col = r.col0; col < r.col0 + r.cols; col++)
      if (bPosSelectable(row, col)) return true;
  return false;
}

// The first entry of list that counts becomes current.
bool FirstOf(const int* list, int n, bool (*counts)(int), void (*set)(int)) {
  // Costs no rescan, and leaves the cursor where it was when no entry counts.
  for (int i = 0; i < n; i++)
    if (counts(list[i])) {
      set(list[i]);
      return true;
    }
  return false;
}

// The next entry after current that counts; passing the end wraps to the first
// at the cost of one rescan. False when scanning stopped.
bool NextOf(const int* list, int n, int current, bool (*counts)(int), void (*set)(int)) {
  // When current is not in the list, at stays -1 and the search begins with the first entry.
  int at = -1;
  for (int i = 0; i < n; i++)
    if (list[i] == current) at = i;
  // One try more than there are entries, so the search gets round to the current entry again. With
  // entries 0, 1, 2, current 1 and only 1 selectable, it tests 2, wraps to 0 and settles on 1.
  for (int tries = 0; tries <= n; tries++) {
    if (++at >= n) {
      // UseRescan has already stopped the scan when it refuses, so on false callers have nothing
      // to clean up.
      if (!UseRescan()) return false;
      at = 0;
    }
    if (counts(list[at])) {
      set(list[at]);
      return true;
    }
  }
  // Nothing in the list counts any more, for example after the predictive flags changed, so
  // scanning ends instead of searching on.
  StopScanning();
  return false;
}

bool FirstGroup() {
  int list[MAX_LIST];
  return FirstOf(list, Groups(list), GroupCounts, SetGroup);
}
// The list is rebuilt for each step, so a change of region or of the selectable keys takes effect
// at the next move.
bool NextGroup() {
  int list[MAX_LIST];
  return NextOf(list, Groups(list), CursorGroup(), GroupCounts, SetGroup);
}
bool FirstItem() {
  int list[MAX_LIST];
  return FirstOf(list, Items(list), ItemCounts, SetItem);
}
bool NextItem() {
  int list[MAX_LIST];
  return NextOf(list, Items(list), CursorItem(), ItemCounts, SetItem);
}
void SetBlock(int b) { scan_pos = b; }
// Blocks are passed to FirstOf and NextOf by index, since those work on plain integers.
int BlockList(int* list) {
  RegionSTRUCT blocks[MAX_BLOCKS];
  int n = Blocks(blocks);
  for (int i = 0; i < n; i++) list[i] = i;
  return n;
}
bool FirstBlock() {
  int list[MAX_BLOCKS];
  return FirstOf(list, BlockList(list), BlockCounts, SetBlock);
}
bool NextBlock() {
  int list[MAX_BLOCKS];
  return NextOf(list, BlockList(list), scan_pos, BlockCounts, SetBlock);
}

// Uses the row index num_rows in both scan directions, although with COL/ROW the cursor marks the
// window by its column.
void HighlightMessageWindow() { DrawScanHighlight(num_rows, 0, 1, 1, 0); }

void HighlightGroup() {
  int g = CursorGroup();
  if (bMessageGroup(g)) HighlightMessageWindow();
  else if (!bColumns()) DrawScanHighlight(g, scan_block.col0, 1, scan_block.cols, 0);
  else DrawScanHighlight(scan_block.row0, g, scan_block.rows, 1, 0);
}

void HighlightBlock() {
  RegionSTRUCT b = CurrentBlock();
  if (b.row0 == num_rows) HighlightMessageWindow();
  else DrawScanHighlight(b.row0, b.col0, b.rows, b.cols, 0);
}

// After MORE-ITEMS a start goes on among the keys of the group selected last.
bool ResumeAfterMoreItems() {
  if (func_code != FUNC_MORE_ITEMS || !scan_first_start || last_selected < 0 || last_selected == KEY_DISPLAY)
    return false;
  // A position packs the row above the low four bits: 35 is row 2, column 3.
  int row = last_selected >> 4, col = last_selected & 15;
  // Used up here, so the start after this one begins with the groups again.
  last_selected = -1;
  if (row >= num_rows || col >= num_cols) return false;
  scan_row = row;
  scan_col = col;
  scan_state = SCAN_ITEMS;
  HighlightKey();
  return true;
}

// Scanning starts: groups (quarter blocks with quarter scanning), or the keys
// of the last group after MORE-ITEMS. False when nothing can be scanned.
bool BeginGroups() {
  // Set before the MORE-ITEMS case below, because Items() takes its range from scan_block and
  // would otherwise stay inside an earlier quarter block.
  scan_block = WholeLayout();
  RescansFromSetting();
  scan_started = 1;
  if (ResumeAfterMoreItems()) return true;
  if (scan_settings.quarter_scan()) {
    scan_state = SCAN_QUARTERS;
    if (!FirstBlock()) {
      StopScanning();
      return false;
    }
    HighlightBlock();
    return true;
  }
  scan_state = SCAN_GROUPS;
  if (!FirstGroup()) {
    StopScanning();
    return false;
  }
  HighlightGroup();
  return true;
}

// The keys of the group at the cursor are scanned from the first; false when
// it has none (scanning stopped).
bool EnterGroup() {
  scan_state = SCAN_ITEMS;
  if (!FirstItem()) {
    StopScanning();
    return false;
  }
  // The keys get a full count of passes of their own, whatever the groups used up.
  RescansFromSetting();
  HighlightKey();
  // The step timer stays off until the switch is let go, or until T1Step starts it; a held switch
  // would otherwise let the scan run past the first key.
  StopStepTimer();
  return true;
}

// The group at the cursor is chosen: its keys are scanned (the message window
// is chosen as a key).
void ChooseGroup() {
  // The choice came in time, so the waiting limit no longer applies.
  StopThirdTimer();
  if (bOnMessageWindow()) ChooseAtCursor(true);
  else if (EnterGroup()) scan_held = 1;
}

// The quarter block at the cursor is chosen: its rows (or columns) are scanned.
// False when it was the message window.
bool EnterBlock() {
  RegionSTRUCT b = CurrentBlock();
  if (b.row0 == num_rows) {
    // Puts the cursor on the message window, so that CursorKey() gives KEY_DISPLAY when the choice
    // is carried out.
    scan_row = num_rows;
    scan_col = 0;
    return false;
  }
  // Narrowing the region is what confines the following group and key steps to this block.
  scan_block = b;
  return true;
}

void ChooseBlock() {
  StopThirdTimer();
  if (!EnterBlock()) {
    ChooseAtCursor(true);
    return;
  }
  scan_state = SCAN_GROUPS;
  if (!FirstGroup()) {
    StopScanning();
    return;
  }
  RescansFromSetting();
  HighlightGroup();
  StopStepTimer();
  scan_held = 1;
}

// T0 HOLD: groups scan while the switch is held.
void HoldGroups() {
  RescansFromSetting();
  scan_started = 1;
  // A press in this state takes the block at which the last release stopped.
  if (scan_state == SCAN_QUARTERS) {
    if (!EnterBlock()) {
      scan_state = SCAN_CHOSEN;
      StartSecondTimer();
      return;
    }
  } else {
    scan_block = WholeLayout();
    // Quarter blocks are scanned only from idle; a block just entered above goes straight on to
    // its groups.
    if (scan_settings.quarter_scan() && scan_state == SCAN_IDLE) {
      scan_state = SCAN_QUARTERS;
      if (!FirstBlock()) {
        // Nothing can be scanned at the moment, so the start is left to the idle step, which runs
        // the technique's start handler.
        RequestScanStart();
        return;
      }
      HighlightBlock();
      RestartStepTimer(1);
      return;
    }
  }
  scan_state = SCAN_GROUPS;
  if (!FirstGroup()) {
    RequestScanStart();
    return;
  }
  HighlightGroup();
  RestartStepTimer(1);
}

// Each hold is one stage. The first press runs through the groups and its release keeps the row;
// the second runs through that row's keys and its release starts the acceptance time; when that
// ends the second timer's handler selects the key.
void T0Hold(int event) {
  if (event & SWITCH_RELEASE) {
    TakeHeldRelease();
    switch (scan_state) {
      case SCAN_QUARTERS:
        StopStepTimer();
        HighlightBlock();
        break;
      case SCAN_GROUPS:
        // The group stays chosen; its first key shows what the next press scans.
        StopStepTimer();
        // The state stays SCAN_GROUPS although the cursor now shows a key; the next press finds
        // the first key again and starts scanning there.
        if (!bOnMessageWindow() && FirstItem()) HighlightKey();
        break;
      case SCAN_ITEMS:
        StopStepTimer();
        HighlightKey();
        scan_state = SCAN_CHOSEN;
        StartSecondTimer();
        break;
      default: break;
    }
    return;
  }
  switch (scan_state) {
    case SCAN_GROUPS:
      // The window has no keys to run through, so this press chooses it and the release that
      // follows changes nothing.
      if (bOnMessageWindow()) {
        scan_state = SCAN_CHOSEN;
        StartSecondTimer();
        break;
      }
      scan_state = SCAN_ITEMS;
      if (!FirstItem()) {
        RequestScanStart();
        break;
      }
      HighlightKey();
      RestartStepTimer(1);
      break;
    case SCAN_ITEMS: break;  // held already
    case SCAN_CHOSEN:
      StopSecondTimer();
      // HoldGroups starts with the quarter blocks only from SCAN_IDLE, so dropping a choice has to
      // pass through it.
      scan_state = SCAN_IDLE;
      HoldGroups();
      break;
    default: HoldGroups(); break;
  }
}

// T1: the first press shows the first group.
bool StepBegin() {
  // T1 has no quarter blocks. No timer is started here: the pause that chooses begins at the
  // switch's release.
  scan_block = WholeLayout();
  scan_state = SCAN_GROUPS;
  RescansFromSetting();
  scan_started = 1;
  if (!FirstGroup()) return false;
  HighlightGroup();
  ScanBeep();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings, cursor and selection.

int ScanType() { return scan_settings.scan_type(); }
bool bMode1() { return scan_settings.scan_mode1() != 0; }
bool bTwoSwitch() { return scan_settings.technique() == TECH_2SWITCH; }
bool bManual() { return scan_settings.manual_select() != 0; }
bool bTextArea() { return !scan_settings.no_scan_text(); }
bool bScanning() { return rescans != -1; }
bool bOnMessageWindow() { return scan_row == num_rows || scan_col == num_cols; }

bool bPosSelectable(int row, int col) {
  if (row == num_rows || col == num_cols) return true;
  return bIsKeySelectable(row << 4 | col) != 0;
}

int CursorKey() { return bOnMessageWindow() ? KEY_DISPLAY : scan_row << 4 | scan_col; }

// Positions outside the key grid, the message window among them, can be selected and are not
// looked up in key_flags. Inside it the flags matter only while predictive selection applies and
// no sequence choice is open.
int bIsKeySelectable(int pos) {
  if (pos < 0 || pos > LAST_KEY_POS) return 1;
  if (!scan_settings.predictive_select() || status.icon_pred() == 0 || seq_choosing) return 1;
  return key_flags[pos] != 0;
}

void RescansFromSetting() { rescans = scan_settings.rescans(); }

// Called at each wrap. A setting of 2 allows two wraps, so the list is shown three times; the
// third wrap stops the scan.
bool UseRescan() {
  if (rescans <= 0) {
    StopScanning();
    // Disarms automatic starts: bScanArmedAndIdle() stays false until the technique is set up
    // again.
    scan_first_start = 0;
    return false;
  }
  rescans--;
  return true;
}

void ScanBeep() {
  if (status.scan_beep() && !scan_in_setup) SoundKeyClick();
}

void RestartStepTimer(int beep) {
  if (beep) ScanBeep();
  // With auditory prompts the timer must not run while the prompt is spoken. The restart is noted
  // here and ResumeScanAfterPrompt() carries it out.
  if (status.aud_prompts()) {
    scan_prompt_due = 1;
    step_restart_deferred = 1;
    return;
  }
  if (scan_step_timer >= 0) StartTimer(scan_step_timer);
}

// Also cancels a prompt, a postponed restart and a requested start. RequestScanStart therefore has
// to come after any stop, or the request is lost.
void StopStepTimer() {
  if (scan_step_timer >= 0) StopTimer(scan_step_timer);
  StopScanPrompt();
  scan_prompt_due = 0;
  step_restart_deferred = 0;
  scan_start_request = 0;
}

// A restart waiting for a prompt counts as running, since the next step is still to come.
bool bStepTimerRunning() {
  return step_restart_deferred || (scan_step_timer >= 0 && GetTimerRemaining(scan_step_timer) > 0);
}

void StartSecondTimer() {
  second_deferred = 0;
  if (scan_second_timer >= 0) StartTimer(scan_second_timer);
}

// The acceptance time begins after the prompt, so the user hears the whole announcement before the
// choice takes effect.
void StartSecondTimerDeferred() {
  if (prompt_state != 0 || scan_prompt_due) second_deferred = 1;
  else StartSecondTimer();
}

void StopSecondTimer() {
  second_deferred = 0;
  if (scan_second_timer >= 0) StopTimer(scan_second_timer);
}

void StartThirdTimer() {
  if (scan_third_timer >= 0) StartTimer(scan_third_timer);
}

void StopThirdTimer() {
  if (scan_third_timer >= 0) StopTimer(scan_third_timer);
}

void HighlightKey() {
  if (bOnMessageWindow()) HighlightMessageWindow();
  else DrawScanHighlight(scan_row, scan_col, 1, 1, 0);
}

void HomeKey(int* row, int* col) {
  switch (scan_layout) {
    case 1: *row = 2, *col = 4; break;
    case 3: *row = 1, *col = 2; break;
    case 5: *row = 3, *col = 5; break;
    default: *row = 0, *col = 0; break;
  }
  // After MORE-ITEMS the home key moves to the first row, once scanning has run since setup.
  if (func_code == FUNC_MORE_ITEMS && scan_first_start && scan_started) *row = 0;
}

void PressSelectedKey(int code) {
  int accepted = ProcessKeyPress(code);
  // The key's release waits while the switch is down or when the key was not accepted;
  // TakeHeldRelease or ReleaseHeldScanSwitch delivers it later. Otherwise press and release follow
  // at once.
  if (scan_held || !accepted) {
    scan_release_pending = 1;
    scan_release_code = code | KEY_RELEASE;
  } else {
    ProcessKeyPress(code | KEY_RELEASE);
    scan_rearm = 1;  // the selection is complete
  }
}

bool SelectKey(int pos) {
  int code = pos;
  if (menu_running && pos != KEY_DISPLAY) {
    KeyCellSTRUCT cell;
    // In a menu the cell becomes a screen point for the same hit test a menu uses: row 1, column 2
    // gives x = 2 * 88 + 25 = 201 and y = 91 + 166 = 257. A point that hits nothing selects
    // nothing.
    code = HitTestMenu((pos & 15) * MENU_CELL_X + MENU_HIT_X, (pos >> 4) * MENU_CELL_Y + MENU_HIT_Y, &cell);
    if (code < 0) return false;
  }
  last_selected = pos;
  PressSelectedKey(code);
  return true;
}

void SelectAtCursor() {
  // The key must be taken before StopScanning, which moves the cursor back to the first or home
  // key.
  SelectKey(CursorKey());
  StopScanning();
}

// Only marks the choice; the technique's second handler selects when the second timer ends. With
// held set, the coming release is treated as the end of this press.
void ChooseAtCursor(bool held) {
  StopStepTimer();
  scan_state = SCAN_CHOSEN;
  StartSecondTimer();
  if (held) scan_held = 1;
}

bool ReleaseEndsHeldChoice(bool choosing) {
  // Runs for any switch's release, so an owed key release goes out even when the result is false.
  bool was_held = TakeHeldRelease();
  if (!choosing || !was_held) return false;
  StopScanning();
  return true;
}

// Tells whether a press was held and delivers the owed key release. Both flags are cleared before
// the key is processed, so the release goes out once.
bool TakeHeldRelease() {
  bool was_held = scan_held != 0;
  scan_held = 0;
  if (scan_release_pending) {
    scan_release_pending = 0;
    ProcessKeyPress(scan_release_code);
    scan_rearm = 1;
  }
  return was_held;
}

// ---------------------------------------------------------------------------
// Entry points. Each takes io_lock: the tick's timer callbacks change the same
// state.

void InitScanTimers() {
  IoLock hold(io_lock);
  scan_step_timer = scan_second_timer = scan_third_timer = -1;
  rescans = -1;
  scan_state = SCAN_IDLE;
  scan_held = scan_release_pending = 0;
  scan_start_request = word_list_request = 0;
  step_restart_deferred = second_deferred = 0;
  crnt_technique = &keyboard_technique;
}

short SetupSelectionTechnique(int keep_layout) {
  IoLock hold(io_lock);
  scan_in_setup = 1;
  if (!keep_layout) {
    scan_layout = LayoutToScan();
    // Techniques read this copy, so a change to the status record has no effect on scanning until
    // the next setup without keep_layout.
    for (int i = 33; i <= 41; i++) scan_settings.set_raw(i, status.raw(i));
    if (scan_layout != 0) GetOverlayRowsCols(scan_layout, &num_rows, &num_cols);
  }
  scan_block = WholeLayout();

  const SelectionTechnique* t = &keyboard_technique;
  int technique = scan_settings.technique(), type = ScanType();
  bool overlay = bOverlayLayout(scan_layout), on_keys = scan_layout != 0;
  int pattern = scan_settings.overlay_scan_pattern();
  bool known_type = type <= SCAN_STEP;  // a stored record may hold any value
  if (word_list_request) {
    word_list_request = 0;
    FlushKeys();
    if (known_type) t = &technique_table[T2];
  } else if (technique == TECH_1SWITCH || technique == TECH_2SWITCH) {
    if (on_keys && known_type) {
      if (overlay && (pattern == PATTERN_LINEAR || pattern == PATTERN_CIRCULAR)) {
        t = &technique_table[T5];
      } else {
        // An overlay's pattern decides the direction. It is written to the copy alone, so the
        // group code needs no overlay case and the stored setting stays as it was.
        if (overlay) scan_settings.set_scan_direction(pattern == PATTERN_ROW_COL ? DIR_ROW_COL : DIR_COL_ROW);
        int direction = scan_settings.scan_direction();
        bool linear = !overlay && (direction == DIR_LINEAR_ROWS || direction == DIR_LINEAR_COLS);
        // With one switch on layout 1 in ROW/COL order, AUTO and HOLD give T0 and STEP gives T1.
        // With two switches the same layout gives T4 in mode 1 and T6 otherwise.
        if (technique == TECH_1SWITCH)
          t = &technique_table[linear ? T3 : type == SCAN_STEP ? T1 : T0];
        else
          t = &technique_table[linear ? T3 : bMode1() ? (overlay ? T0 : T4) : T6];
      }
    }
  } else if (technique == TECH_HEADPNTG) {
    t = &technique_table[T8];
    status.set_h_adjust(std::max(status.h_adjust(), 2));
    status.set_v_adjust(std::max(status.v_adjust(), 2));
    status.set_averaging(std::max(status.averaging(), 1));
    // The minimums above changed the status record after the first copy, so these bytes are copied
    // once more.
    for (int i = 37; i <= 39; i++) scan_settings.set_raw(i, status.raw(i));
    StartDwellTimer();
  } else if (technique == TECH_JOYSTICK) {
    if (on_keys && known_type) t = &technique_table[overlay ? T5 : T7];
  }
  if (t != &technique_table[T8]) StopDwellTimer();

  EnsureTimer(scan_step_timer);
  EnsureTimer(scan_second_timer);
  EnsureTimer(scan_third_timer);
  int period = TimeTable(scan_settings.scan_speed());
  // T6 moves by presses unless it is set to HOLD, so its step timer then gets no callback and can
  // run out without moving the scan.
  bool step_callback = t->step && !(t == &technique_table[T6] && type != SCAN_HOLD);
  if (scan_step_timer >= 0) SetupTimer(scan_step_timer, period, step_callback ? StepFired : nullptr);
  // These cases give the acceptance timer a full scan period in place of the short fixed time.
  bool long_second = scan_settings.activation_delay() || t == &technique_table[T4] ||
                     ((t == &technique_table[T5] || t == &technique_table[T3]) && type == SCAN_STEP);
  if (scan_second_timer >= 0) SetupTimer(scan_second_timer, long_second ? period : SECOND_TIMER_UNITS, SecondFired);
  if (scan_third_timer >= 0) SetupTimer(scan_third_timer, THIRD_TIMER_STEPS * period, ThirdFired);
  if (t == &technique_table[T5]) {
    ChooseOverlayList(scan_layout, pattern);
    scan_pos = type == SCAN_STEP ? OverlayListLength() - 1 : 0;
  }
  scan_first_step = t == &technique_table[T3] && type == SCAN_STEP;
  scan_backwards = 0;
  ResetDirectionMemories();

  ProgramSwitchTimers();
  // Must precede StopScanning below, which looks at the technique to decide between showing the
  // home key and erasing the highlight.
  crnt_technique = t;
  scan_first_start = 1;
  scan_started = 0;
  last_selected = -1;
  if (t != &technique_table[T8]) {
    scan_held = 0;
    scan_release_pending = 0;
  }
  StopScanning();
  // Events queued for the former technique would mean something else to this one.
  DrainSwitchQueue();
  scan_in_setup = 0;
  return -1;
}

namespace {

// Sets the technique up again; a held switch and a key release still owed are
// carried over, so the switch's release is not taken for a new event.
void SetupKeepingHeld() {
  // Setup clears all three, so they are saved around it.
  int held = scan_held, pending = scan_release_pending, code = scan_release_code;
  if (scan_step_timer >= 0) StopScanning();
  SetupSelectionTechnique(0);
  scan_held = held;
  scan_release_pending = pending;
  scan_release_code = code;
  // Let go meanwhile (its release went with the drained queue): finish it now.
  if ((scan_held || scan_release_pending) && switch_state.load() == 0) TakeHeldRelease();
}

}  // namespace

int ResetSelection() {
  IoLock hold(io_lock);
  if (LayoutToScan() == scan_layout && crnt_technique != &technique_table[T2]) {
    // An overlay scan on an unchanged layout goes back to its start position without a new setup;
    // an AUTO scan that is not running is left alone.
    if (crnt_technique == &technique_table[T5] && (ScanType() != SCAN_AUTO || bScanning())) {
      scan_pos = ScanType() == SCAN_STEP ? OverlayListLength() - 1 : 0;
      T5Start();
    }
    return 0;
  }
  SetupKeepingHeld();
  return 0;
}

void StopScanning() {
  // Callers such as EndWordListScan already hold io_lock, so the lock has to allow the same thread
  // to enter again.
  IoLock hold(io_lock);
  StopStepTimer();
  StopSecondTimer();
  StopThirdTimer();
  // Directed and joystick techniques keep a key framed while idle, because their moves start from
  // it.
  if (crnt_technique == &technique_table[T4] || crnt_technique == &technique_table[T7]) {
    HomeKey(&scan_row, &scan_col);
    HighlightKey();
  } else {
    scan_row = scan_col = 0;
    EraseScanHighlight();
  }
  scan_state = SCAN_IDLE;
  scan_start_request = 0;
  rescans = -1;
  scan_block = WholeLayout();
}

void RequestScanStart() {
  IoLock hold(io_lock);
  scan_start_request = 1;
}

void RequestWordListScan() {
  IoLock hold(io_lock);
  word_list_request = 1;
}

void EndWordListScan() {
  IoLock hold(io_lock);
  if (crnt_technique != &technique_table[T2]) return;
  StopScanning();
  // The word-list request was used up when the pass was set up, so this picks the configured
  // technique again.
  SetupKeepingHeld();
}

// Leaves scan_held as it is, so the switch's own release is still recognised when it arrives.
void ReleaseHeldScanSwitch() {
  IoLock hold(io_lock);
  if (!scan_release_pending) return;
  scan_release_pending = 0;
  ProcessKeyPress(scan_release_code);
  scan_rearm = 1;
}

int bScanTouchFlag() {
  IoLock hold(io_lock);
  return scan_held;
}

void SetScanTouchFlag(int on) {
  IoLock hold(io_lock);
  scan_held = on ? 1 : 0;
}

void ClearScanTouchFlag() { SetScanTouchFlag(0); }

int bScanArmedAndIdle() {
  IoLock hold(io_lock);
  // A held switch or an owed key release means a selection is still in progress, and a restart
  // would cut into it.
  return scan_first_start && !bScanning() && !scan_held && !scan_release_pending && crnt_technique->start;
}

int TakeTechniqueStartRequest() {
  IoLock hold(io_lock);
  // Reading and clearing under one lock keeps a request made by another thread in between from
  // being lost.
  int request = scan_start_request;
  scan_start_request = 0;
  return request;
}

void StartCurrentTechnique() {
  IoLock hold(io_lock);
  if (crnt_technique->start) crnt_technique->start();
}

ScanPromptCursorSTRUCT ScanPromptCursor() {
  IoLock hold(io_lock);
  ScanPromptCursorSTRUCT c{};
  c.columns = bColumns();
  if (crnt_technique == &technique_table[T2]) {
    c.position = KEY_PRED_FIRST + scan_pos;
    return c;
  }
  if (scan_state == SCAN_QUARTERS) {
    RegionSTRUCT b = CurrentBlock();
    // Names the block by its first key: the block at row 4, column 8 gives 72.
    c.position = b.row0 == num_rows ? KEY_DISPLAY : b.row0 << 4 | b.col0;
    c.group = 1;
    c.columns = 0;
    return c;
  }
  c.position = CursorKey();
  c.group = scan_state == SCAN_GROUPS;
  return c;
}

void ResumeScanAfterPrompt() {
  IoLock hold(io_lock);
  // In these techniques a press can move the scan while a prompt is still waiting, so the timer
  // stays postponed until the newer prompt has ended.
  bool stepped_by_presses = ScanType() == SCAN_STEP && (crnt_technique == &technique_table[T5] ||
                                                        crnt_technique == &technique_table[T3]);
  if (step_restart_deferred && !(scan_prompt_due && stepped_by_presses)) {
    step_restart_deferred = 0;
    if (scan_step_timer >= 0) StartTimer(scan_step_timer);
  }
  if (scan_prompt_due) return;
  if (second_deferred) StartSecondTimer();
}

// ---------------------------------------------------------------------------
// T0, T1 and T6.

void RowColumnStart() {
  switch (ScanType()) {
    case SCAN_AUTO:
      if (BeginGroups()) RestartStepTimer(1);
      break;
    case SCAN_HOLD:
      // Ready: the first group shows; holding the switch scans.
      scan_block = WholeLayout();
      // rescans stays -1, so this counts as not scanning, and the next press enters HoldGroups.
      scan_state = SCAN_IDLE;
      if (FirstGroup()) HighlightGroup();
      break;
    default: StepBegin(); break;
  }
}

// Each successful step starts the timer for the next one. When a Next function returns false the
// scan has already stopped, so the timer must stay off.
void RowColumnStep() {
  switch (scan_state) {
    case SCAN_GROUPS:
      if (NextGroup()) {
        HighlightGroup();
        RestartStepTimer(1);
      }
      break;
    case SCAN_ITEMS:
      if (NextItem()) {
        HighlightKey();
        RestartStepTimer(1);
      }
      break;
    case SCAN_QUARTERS:
      if (NextBlock()) {
        HighlightBlock();
        RestartStepTimer(1);
      }
      break;
    default: break;
  }
}

void T0Switch(int event) {
  if (ScanType() == SCAN_HOLD) {
    T0Hold(event);
    return;
  }
  if (event & SWITCH_RELEASE) {
    TakeHeldRelease();
    // A chosen or waiting state is left out, so letting go does not set the scan moving during the
    // acceptance time.
    if (bScanning() &&
        (scan_state == SCAN_GROUPS || scan_state == SCAN_ITEMS || scan_state == SCAN_QUARTERS))
      RestartStepTimer(0);
    return;
  }
  if (!bScanning()) {
    // Scanning starts; the scan moves once the switch is let go.
    if (BeginGroups()) {
      StopStepTimer();
      scan_held = 1;
    }
    return;
  }
  switch (scan_state) {
    case SCAN_GROUPS:
      // In mode 1 one press chooses the group. Otherwise this press only halts the scan, and a
      // second has to confirm before the third timer ends, six scan steps later.
      if (bMode1()) {
        ChooseGroup();
      } else {
        StopStepTimer();
        HighlightKey();
        scan_state = SCAN_WAITING;
        StartThirdTimer();
      }
      break;
    case SCAN_WAITING: ChooseGroup(); break;
    case SCAN_ITEMS:
      HighlightKey();
      ChooseAtCursor(true);
      break;
    case SCAN_CHOSEN:
      // Pressed again inside the acceptance time: the choice is dropped.
      StopSecondTimer();
      if (BeginGroups()) {
        StopStepTimer();
        scan_held = 1;
      }
      break;
    case SCAN_QUARTERS:
      if (bMode1()) {
        ChooseBlock();
      } else {
        StopStepTimer();
        scan_state = SCAN_BLOCK_CHOSEN;
        StartThirdTimer();
      }
      break;
    case SCAN_BLOCK_CHOSEN: ChooseBlock(); break;
    default: break;
  }
}

void T1Switch(int event) {
  if (event & SWITCH_RELEASE) {
    TakeHeldRelease();
    // The choosing pause runs from the release; each press stops it, so quick presses step on
    // without choosing.
    if (bScanning() && (scan_state == SCAN_GROUPS || scan_state == SCAN_ITEMS)) RestartStepTimer(0);
    return;
  }
  if (!bScanning()) {
    if (!StepBegin()) RequestScanStart();
    return;
  }
  switch (scan_state) {
    case SCAN_GROUPS:
      StopStepTimer();
      if (NextGroup()) {
        HighlightGroup();
        ScanBeep();
      }
      break;
    case SCAN_ITEMS:
      StopStepTimer();
      if (NextItem()) {
        HighlightKey();
        ScanBeep();
      }
      break;
    // For T1 this state means a group was chosen and waits for a confirming press. Its release
    // then starts the pause on the first key.
    case SCAN_BLOCK_CHOSEN:
      ScanBeep();
      scan_state = SCAN_ITEMS;
      break;
    default: break;
  }
}

// The pause after a release chooses.
void T1Step() {
  switch (scan_state) {
    case SCAN_GROUPS:
      if (bOnMessageWindow()) {
        SelectAtCursor();
        return;
      }
      if (!EnterGroup()) return;
      // Mode 1 goes straight on to timing the first key. Otherwise no timer runs, so the keys wait
      // for a press.
      if (bMode1()) {
        RestartStepTimer(1);
      } else {
        scan_state = SCAN_BLOCK_CHOSEN;
        ScanBeep();
      }
      break;
    case SCAN_ITEMS: SelectAtCursor(); break;
    default: break;
  }
}

void T6Start() {
  scan_block = WholeLayout();
  RescansFromSetting();
  scan_started = 1;
  if (scan_settings.quarter_scan()) {
    scan_state = SCAN_QUARTERS;
    if (!FirstBlock()) {
      StopScanning();
      return;
    }
    HighlightBlock();
  } else {
    scan_state = SCAN_GROUPS;
    if (!FirstGroup()) {
      StopScanning();
      return;
    }
    HighlightGroup();
  }
  // The user has six scan steps to press a switch before the scan stops.
  StartThirdTimer();
}

// Switch 2 (or the screen) chooses; any other switch steps.
void T6Switch(int event) {
  bool choosing = (event & (SWITCH_LEFT | SWITCH_DOWN)) != 0;
  if (event & SWITCH_RELEASE) {
    // The release that ends a selection must not start the waiting limit again.
    if (ReleaseEndsHeldChoice(choosing)) return;
    if (!choosing && ScanType() == SCAN_HOLD) StopStepTimer();
    if (bScanning()) StartThirdTimer();
    return;
  }
  StopThirdTimer();
  StopScanPrompt();
  if (!choosing) {
    if (!bScanning()) {
      T6Start();
      StopThirdTimer();
      // Moves the scan only with HOLD, since for the other types setup gave this timer no
      // callback.
      RestartStepTimer(0);
    } else {
      RowColumnStep();  // with HOLD the step timer goes on while the switch is held
    }
    return;
  }
  if (!bScanning()) return;
  switch (scan_state) {
    case SCAN_GROUPS:
      if (bOnMessageWindow()) {
        // Set before selecting, so the key's release is kept back until the switch is let go. T6
        // has no acceptance time and selects on the press itself.
        scan_held = 1;
        SelectAtCursor();
        break;
      }
      scan_state = SCAN_ITEMS;
      ScanBeep();
      RescansFromSetting();
      if (!FirstItem()) {
        StopScanning();
        break;
      }
      HighlightKey();
      break;
    case SCAN_ITEMS:
      scan_held = 1;
      SelectAtCursor();
      break;
    case SCAN_QUARTERS:
      // A false result has already put the cursor on the message window, so it can be selected at
      // once.
      if (!EnterBlock()) {
        scan_held = 1;
        SelectAtCursor();
        break;
      }
      scan_state = SCAN_GROUPS;
      ScanBeep();
      if (!FirstGroup()) {
        StopScanning();
        break;
      }
      HighlightGroup();
      break;
    default: break;
  }
}
