// The techniques beside row/column scanning: one word-list pass over the
// prediction strip (T2), key-by-key linear scanning (T3), directed movement
// with two switches (T4), the 4- and 8-key overlays (T5), the joystick (T7) and
// the head pointer's switch (T8). They share the engine's state and common
// steps (access/scan.h).
#include "access/access.h"
#include "access/scan.h"
#include "input/keys.h"
#include "menus/menu.h"
#include "speech/speech.h"
#include "vocab/pages.h"

namespace {

enum {
  LAST_LIST_SLOT = 10,  // the word-list pass wraps after this slot
  NUM_SLOTS = KEY_PRED_LAST - KEY_PRED_FIRST + 1,
};

// ---------------------------------------------------------------------------
// T2: the prediction strip, slot by slot.

bool bSlotHasWord(int slot) {
  int start = 0, end = 0, more = 0;
  return slot >= 0 && slot < NUM_SLOTS && scan_links.slot_span(slot, &start, &end, &more) && start != 0;
}

bool bMoreSlot(int slot) {
  int start = 0, end = 0, more = 0;
  return slot >= 0 && slot < NUM_SLOTS && scan_links.slot_span(slot, &start, &end, &more) && more;
}

bool bTwoSwitchMode2() { return bTwoSwitch() && !bMode1(); }

// The next slot; false when the pass ended.
bool NextSlot() {
  int next = scan_pos + 1;
  if (scan_pos >= LAST_LIST_SLOT || bMoreSlot(scan_pos) || !bSlotHasWord(next)) {
    int first = scan_links.first_slot();
    if (!bSlotHasWord(first) || rescans <= 0) {
      if (rescans <= 0) scan_first_start = 0;
      EndWordListScan();
      return false;
    }
    rescans--;
    next = first;
  }
  scan_pos = next;
  DrawWordSlotHighlight(scan_pos);
  return true;
}

// ---------------------------------------------------------------------------
// T3: positions in reading order, the message window last.

int KeyCount() { return num_rows * num_cols; }
int LinearCount() { return KeyCount() + (bTextArea() ? 1 : 0); }
bool bDownColumns() { return scan_settings.scan_direction() == DIR_LINEAR_COLS; }

void LinearToCursor(int p) {
  if (p >= KeyCount()) {
    scan_row = num_rows;
    scan_col = 0;
  } else if (bDownColumns()) {
    scan_col = p / num_rows;
    scan_row = p % num_rows;
  } else {
    scan_row = p / num_cols;
    scan_col = p % num_cols;
  }
}

int CursorLinear() {
  if (bOnMessageWindow()) return KeyCount();
  return bDownColumns() ? scan_col * num_rows + scan_row : scan_row * num_cols + scan_col;
}

bool bLinearSelectable(int p) {
  if (p >= KeyCount()) return bTextArea();
  int row = bDownColumns() ? p % num_rows : p / num_cols;
  int col = bDownColumns() ? p / num_rows : p % num_cols;
  return bPosSelectable(row, col);
}

int Direction() { return scan_backwards ? -1 : 1; }

// The first position from `from` on in the scan's direction, without cost.
bool FirstLinear(int from) {
  int n = LinearCount();
  for (int i = 0, p = from; i < n; i++, p = (p + Direction() + n) % n) {
    if (bLinearSelectable(p)) {
      LinearToCursor(p);
      return true;
    }
  }
  return false;
}

// One key on; wrapping at either end costs a rescan. False when scanning stopped.
bool NextLinear() {
  int n = LinearCount(), p = CursorLinear();
  for (int tries = 0; tries <= n; tries++) {
    p += Direction();
    if (p < 0 || p >= n) {
      if (!UseRescan()) return false;
      p = p < 0 ? n - 1 : 0;
    }
    if (bLinearSelectable(p)) {
      LinearToCursor(p);
      return true;
    }
  }
  StopScanning();
  return false;
}

// Shows the first key: from the start of the order, or (after a direction
// change) from the cursor. False when nothing can be scanned.
bool LinearBegin(bool from_cursor) {
  int from = from_cursor ? CursorLinear() : scan_backwards ? LinearCount() - 1 : 0;
  scan_state = ScanType() == SCAN_HOLD ? SCAN_IDLE : SCAN_ITEMS;
  if (!FirstLinear(from)) {
    EraseScanHighlight();
    rescans = -1;
    scan_state = SCAN_IDLE;
    return false;
  }
  HighlightKey();
  if (ScanType() == SCAN_AUTO) RestartStepTimer(1);
  return true;
}

// A fresh count; turning backwards gets one more, to reach back past the start.
void LinearRescans() {
  RescansFromSetting();
  if (scan_backwards) rescans++;
}

// ---------------------------------------------------------------------------
// T4 and T7: moving on the grid; the message window is the row below the keys.

int t4_vertical = -1;    // -1 up, 1 down
int t4_horizontal = -1;  // -1 left, 1 right

int MovableRows() { return num_rows + (bTextArea() ? 1 : 0); }

// One step along a line of length n from p, wrapping at a cost; false when
// scanning stopped.
bool Wrap(int& p, int n) {
  if (p >= 0 && p < n) return true;
  if (!UseRescan()) return false;
  p = (p % n + n) % n;
  return true;
}

// ---------------------------------------------------------------------------
// T5: the key lists of the two small overlays.

struct ListCellSTRUCT {
  int row, col;
};
constexpr ListCellSTRUCT kEightLinear[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}};
constexpr ListCellSTRUCT kEightCircular[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2}, {1, 1}, {1, 0}, {2, 4}};
constexpr ListCellSTRUCT kFourLinear[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 2}};
constexpr ListCellSTRUCT kFourCircular[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 2}};

const ListCellSTRUCT* overlay_list = kEightLinear;
int overlay_length = 9;

bool bListValid(int p) {
  if (p == overlay_length - 1) return bTextArea();
  return bPosSelectable(overlay_list[p].row, overlay_list[p].col);
}

void ListToCursor(int p) {
  scan_pos = p;
  scan_row = overlay_list[p].row;
  scan_col = overlay_list[p].col;
}

// Frames the entry at the position, or the next one that may be scanned (from
// the first when past the end).
void ShowListEntry() {
  int p = scan_pos >= 0 && scan_pos < overlay_length ? scan_pos : 0;
  for (int i = 0; i < overlay_length; i++, p = (p + 1) % overlay_length) {
    if (bListValid(p)) {
      ListToCursor(p);
      HighlightKey();
      return;
    }
  }
  EraseScanHighlight();
}

// One entry on in the direction; under AUTO a wrap costs a rescan.
bool NextListEntry() {
  int p = scan_pos;
  for (int tries = 0; tries <= overlay_length; tries++) {
    p += Direction();
    if (p < 0 || p >= overlay_length) {
      if (ScanType() == SCAN_AUTO && !UseRescan()) return false;
      p = p < 0 ? overlay_length - 1 : 0;
    }
    if (bListValid(p)) {
      ListToCursor(p);
      HighlightKey();
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// T2.

void T2Start() {
  scan_pos = scan_links.first_slot();
  if (!bSlotHasWord(scan_pos)) {
    EndWordListScan();
    return;
  }
  RescansFromSetting();
  DrawWordSlotHighlight(scan_pos);
  if (!bMode1()) {
    scan_state = SCAN_WAITING;
    StartThirdTimer();
  } else if (ScanType() == SCAN_AUTO) {
    scan_state = SCAN_ITEMS;
    RestartStepTimer(1);
  } else {
    scan_state = SCAN_IDLE;
  }
}

void T2Step() {
  if (ScanType() == SCAN_STEP && !(scan_state == SCAN_ITEMS && bTwoSwitchMode2())) {
    T2Select();
    return;
  }
  if (NextSlot()) RestartStepTimer(1);
}

void T2Select() {
  int slot = scan_pos;
  if (!bSlotHasWord(slot)) {
    EndWordListScan();
    return;
  }
  PressSelectedKey(KEY_PRED_FIRST + slot);
  if (bMoreSlot(slot)) {
    // The strip pages on and the pass goes on over it.
    StopScanning();
    RequestScanStart();
    return;
  }
  EndWordListScan();
  if (scan_settings.auto_restart()) RequestScanStart();
}

void T2Switch(int event) {
  bool release = event & SWITCH_RELEASE;
  if (release) TakeHeldRelease();
  if (!release && !bScanning()) {
    T2Start();
    return;
  }
  int technique = scan_settings.technique();
  if (bTwoSwitchMode2()) {
    if (release) {
      if (bScanning()) StartThirdTimer();
      return;
    }
    StopThirdTimer();
    if (event & (SWITCH_LEFT | SWITCH_DOWN)) {
      scan_held = 1;
      T2Select();
    } else if (scan_state == SCAN_ITEMS) {
      NextSlot();
    } else {
      scan_state = SCAN_ITEMS;
      NextSlot();
    }
    return;
  }
  if (ScanType() == SCAN_STEP) {
    // A press moves on; the pause after the release chooses.
    if (release) {
      if (scan_state == SCAN_ITEMS) RestartStepTimer(0);
      return;
    }
    StopStepTimer();
    StopThirdTimer();
    if (scan_state == SCAN_ITEMS) {
      NextSlot();
    } else {
      scan_state = SCAN_ITEMS;
      ScanBeep();
    }
    return;
  }
  if (ScanType() == SCAN_HOLD || technique == TECH_JOYSTICK || technique == TECH_2SWITCH) {
    // The slots move while the switch is held; letting go chooses.
    if (release) {
      if (scan_state == SCAN_ITEMS) ChooseAtCursor(false);
      return;
    }
    if (scan_state == SCAN_CHOSEN) {
      StopSecondTimer();
      EndWordListScan();
      return;
    }
    StopThirdTimer();
    scan_state = SCAN_ITEMS;
    RestartStepTimer(1);
    return;
  }
  // One switch AUTO, as row/column scanning.
  if (release) {
    if (scan_state == SCAN_ITEMS) RestartStepTimer(0);
    return;
  }
  switch (scan_state) {
    case SCAN_ITEMS: ChooseAtCursor(true); break;
    case SCAN_CHOSEN:
      StopSecondTimer();
      EndWordListScan();
      break;
    default:
      StopThirdTimer();
      StopStepTimer();
      scan_state = SCAN_ITEMS;
      scan_held = 1;
      break;
  }
}

// ---------------------------------------------------------------------------
// T3.

void T3Start() {
  RescansFromSetting();
  LinearBegin(ScanType() == SCAN_STEP);
}

void T3Step() {
  if (NextLinear()) {
    HighlightKey();
    RestartStepTimer(1);
  }
}

void SelectIfSelectable() {
  if (bPosSelectable(scan_row, scan_col)) SelectAtCursor();
  else StopScanning();
}

void T3Switch(int event) {
  int type = ScanType();
  if (event & SWITCH_RELEASE) {
    TakeHeldRelease();
    if (type == SCAN_AUTO) {
      if (bScanning() && scan_state == SCAN_ITEMS) RestartStepTimer(0);
    } else if (type == SCAN_HOLD) {
      if (scan_state == SCAN_ITEMS) {
        HighlightKey();
        ChooseAtCursor(false);
      }
    } else if (bScanning() && !(bTwoSwitch() && bManual())) {
      StartSecondTimerDeferred();
    }
    return;
  }
  int bits = event & ~SWITCH_RELEASE;
  int backwards = (bits & SWITCH_LEFT) ? 1 : 0;
  bool turned = backwards != scan_backwards && bScanning();
  scan_backwards = backwards;
  switch (type) {
    case SCAN_AUTO:
      if (!bScanning() || turned) {
        // The scan begins when the switch is let go.
        LinearRescans();
        if (!turned) RescansFromSetting();
        if (LinearBegin(turned)) {
          StopStepTimer();
          scan_held = 1;
        }
      } else if (scan_state == SCAN_CHOSEN) {
        StopSecondTimer();
        RescansFromSetting();
        if (LinearBegin(false)) {
          StopStepTimer();
          scan_held = 1;
        }
      } else if (scan_state == SCAN_ITEMS) {
        ChooseAtCursor(true);
      }
      break;
    case SCAN_HOLD:
      if (!bScanning() || turned || scan_state == SCAN_IDLE || scan_state == SCAN_CHOSEN) {
        StopSecondTimer();
        if (turned) LinearRescans();
        else if (!bScanning()) RescansFromSetting();
        if (LinearBegin(turned)) {
          scan_state = SCAN_ITEMS;
          RestartStepTimer(1);
        }
      }
      break;
    default:  // STEP
      if (bTwoSwitch() && (bits & ~(SWITCH_LEFT | SWITCH_RIGHT))) {
        if (bScanning()) SelectIfSelectable();
        break;
      }
      StopSecondTimer();
      if (scan_first_step || !bScanning()) {
        scan_first_step = 0;
        RescansFromSetting();
        LinearBegin(false);
      } else {
        if (turned) LinearRescans();
        if (NextLinear()) {
          HighlightKey();
          ScanBeep();
        }
      }
      break;
  }
}

// ---------------------------------------------------------------------------
// T4.

void ResetDirectionMemories() {
  t4_vertical = -1;
  t4_horizontal = -1;
}

void HomeStart() {
  HomeKey(&scan_row, &scan_col);
  scan_state = SCAN_IDLE;
  HighlightKey();
}

void SelectAndReturnHome() {
  if (bPosSelectable(scan_row, scan_col)) SelectKey(CursorKey());
  if (!scan_held) StopScanning();
}

void T4Switch(int event) {
  int bits = event & ~SWITCH_RELEASE;
  if (!(event & SWITCH_RELEASE)) {
    if ((bits & SWITCH_DOWN) && bManual()) {
      StopStepTimer();
      if (bPosSelectable(scan_row, scan_col)) {
        scan_held = 1;
        SelectKey(CursorKey());
      }
      if (!(switch_state.load() & SWITCH_DOWN)) StopScanning();
      return;
    }
    // Each press of an axis' switch turns that axis round, so the first goes
    // down or right.
    HighlightKey();
    if (bits & (SWITCH_LEFT | SWITCH_DOWN)) {
      t4_vertical = -t4_vertical;
      scan_state = AXIS_VERTICAL;
    } else {
      t4_horizontal = -t4_horizontal;
      scan_state = AXIS_HORIZONTAL;
    }
    StopSecondTimer();
    RescansFromSetting();
    scan_stepped = 0;
    RestartStepTimer(1);
    return;
  }
  if (ReleaseEndsHeldChoice(bits & SWITCH_DOWN)) return;
  if (scan_state != AXIS_VERTICAL && scan_state != AXIS_HORIZONTAL) return;
  if (ScanType() != SCAN_AUTO || !scan_stepped) {
    StopStepTimer();
    if (!bManual()) StartSecondTimer();
  }
}

void T4Step() {
  int row = scan_row, col = scan_col;
  bool vertical = scan_state == AXIS_VERTICAL;
  int n = vertical ? MovableRows() : num_cols;
  int& p = vertical ? row : col;
  int dir = vertical ? t4_vertical : t4_horizontal;
  for (int tries = 0; tries < n; tries++) {
    p += dir;
    if (!Wrap(p, n)) return;
    if (bPosSelectable(row, col)) {
      scan_row = row;
      scan_col = col;
      break;
    }
  }
  scan_stepped = 1;
  HighlightKey();
  RestartStepTimer(1);
}

// ---------------------------------------------------------------------------
// T5.

void ChooseOverlayList(int layout, int pattern) {
  bool circular = pattern == PATTERN_CIRCULAR;
  if (layout == 4) {
    overlay_list = circular ? kFourCircular : kFourLinear;
    overlay_length = sizeof kFourLinear / sizeof kFourLinear[0];
  } else {
    overlay_list = circular ? kEightCircular : kEightLinear;
    overlay_length = sizeof kEightLinear / sizeof kEightLinear[0];
  }
}

int OverlayListLength() { return overlay_length; }

void T5Start() {
  RescansFromSetting();
  if (ScanType() == SCAN_STEP) {
    // The first press moves on to the first entry.
    scan_state = SCAN_IDLE;
    EraseScanHighlight();
    return;
  }
  ShowListEntry();
  if (ScanType() == SCAN_AUTO) {
    scan_state = SCAN_ITEMS;
    RestartStepTimer(1);
  } else {
    scan_state = SCAN_IDLE;
  }
}

void T5Step() {
  if (!NextListEntry()) return;
  if (ScanType() == SCAN_STEP) ScanBeep();
  else RestartStepTimer(1);
}

void T5Switch(int event) {
  bool release = event & SWITCH_RELEASE;
  int bits = event & ~SWITCH_RELEASE;
  if (!release && bTwoSwitch()) scan_backwards = (bits & SWITCH_LEFT) ? 1 : 0;
  if (release) TakeHeldRelease();
  switch (ScanType()) {
    case SCAN_AUTO:
      if (release) return;
      if (!bScanning()) {
        ShowListEntry();
        RequestScanStart();
      } else if (scan_state == SCAN_ITEMS) {
        ChooseAtCursor(false);
      } else if (scan_state == SCAN_CHOSEN) {
        StopSecondTimer();
        RequestScanStart();
      }
      return;
    case SCAN_HOLD:
      // The entries move while the switch is held; letting go chooses.
      if (release) {
        StopStepTimer();
        if (!bTwoSwitch() && scan_state == SCAN_ITEMS) {
          scan_state = SCAN_CHOSEN;
          StartSecondTimerDeferred();
        }
        return;
      }
      if (bTwoSwitch() && (bits & (SWITCH_LEFT | SWITCH_DOWN))) {
        if (bScanning()) SelectAtCursor();
        return;
      }
      StopSecondTimer();
      if (!bScanning()) RescansFromSetting();
      if (scan_state == SCAN_ITEMS) {
        NextListEntry();
        ScanBeep();
      } else {
        ShowListEntry();
        scan_state = SCAN_ITEMS;
      }
      RestartStepTimer(0);
      return;
    default:  // STEP: a press moves on; the pause after the release chooses
      if (release) {
        if (scan_state == SCAN_ITEMS) ChooseAtCursor(false);
        return;
      }
      if (scan_state == SCAN_CHOSEN) StopSecondTimer();
      if (!bScanning()) RescansFromSetting();
      if (NextListEntry()) ScanBeep();
      RestartStepTimer(0);
      scan_state = SCAN_ITEMS;
      return;
  }
}

// ---------------------------------------------------------------------------
// T7.

void T7Switch(int event) {
  int bits = event & ~SWITCH_RELEASE;
  if (!(event & SWITCH_RELEASE)) {
    if (bits == SWITCH_SELECT) {
      if (!bManual()) return;
      StopStepTimer();
      scan_state = SCAN_IDLE;
      if (bPosSelectable(scan_row, scan_col)) {
        scan_held = 1;
        SelectKey(CursorKey());
      }
      return;
    }
    if ((bits & SWITCH_DIRECTIONS) && !(bits & SWITCH_SELECT)) {
      StopSecondTimer();
      RescansFromSetting();
      RestartStepTimer(0);
      scan_state = SCAN_IDLE;
      scan_stepped = 0;
    }
    return;
  }
  if (ReleaseEndsHeldChoice(bits & SWITCH_SELECT)) return;
  // Under AUTO a short tap selects and a longer push sets the highlight moving.
  if ((switch_state.load() & SWITCH_DIRECTIONS) == 0 && bStepTimerRunning() &&
      (ScanType() != SCAN_AUTO || !scan_stepped)) {
    StopStepTimer();
    if (!bManual()) StartSecondTimer();
  }
}

void T7Step() {
  int dir = switch_state.load() & SWITCH_DIRECTIONS;
  if (!dir && ScanType() == SCAN_AUTO) dir = scan_state & SWITCH_DIRECTIONS;
  if (!dir) return;
  scan_state = dir;
  int dr = ((dir & SWITCH_DOWN) ? 1 : 0) - ((dir & SWITCH_UP) ? 1 : 0);
  int dc = ((dir & SWITCH_RIGHT) ? 1 : 0) - ((dir & SWITCH_LEFT) ? 1 : 0);
  int row = scan_row + dr, col = scan_col + dc;
  if (!Wrap(row, MovableRows()) || !Wrap(col, num_cols)) return;
  if (bPosSelectable(row, col)) {
    scan_row = row;
    scan_col = col;
  }
  scan_stepped = 1;
  HighlightKey();
  RestartStepTimer(1);
}

// ---------------------------------------------------------------------------
// T8.

void T8Switch(int event) {
  if (event & SWITCH_RELEASE) {
    TakeHeldRelease();
    return;
  }
  if (!bManual()) return;
  KeyCellSTRUCT cell = {0, 0, 0, -1};
  int key = scan_links.hovered_key(&cell);
  if (key < 0) return;
  if (menu_running || qwerty_mode || bIsKeySelectable(key)) {
    ShowKeyPress(0, &cell);
    scan_held = 1;
    PressSelectedKey(key);
  }
}
