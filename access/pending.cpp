// Stand-ins for the selection techniques until they are built: direct touch
// only, every key selectable, no switch events.
#include "access/access.h"

// Lets callers run with no technique behind them: apart from PutSwitchEvent, which records what it
// was given, the functions do nothing or return a fixed answer.
int switch_event_count = 0, last_switch_bits = 0, last_switch_pressed = 0;

// Overwrites the previous event's values, so only the count shows that several came in between two
// looks.
void PutSwitchEvent(int bits, int pressed) {
  switch_event_count++;
  last_switch_bits = bits;
  last_switch_pressed = pressed;
}
bool bHeadPointing() { return false; }
void OnMouseMovePointer(int, int) {}
void ClearDwellCounters() {}
void InitScanTimers() {}
void StartPointer() {}
void SetupSelectionTechnique(int) {}
void ApplyGestureWakeUpSettings() {}

StatusSTRUCT scan_settings = {};
int scan_rearm = 0;
int bIsKeySelectable(int) { return 1; }
void StopScanning() {}
void ResetSelection() {}
void RequestScanStart() {}
void RequestWordListScan() {}
void EndWordListScan() {}
void ReleaseHeldScanSwitch() {}
int bScanTouchFlag() { return 0; }
void SetScanTouchFlag(int) {}
void ClearScanTouchFlag() {}
int bScanArmedAndIdle() { return 0; }
int TakeTechniqueStartRequest() { return 0; }
void StartCurrentTechnique() {}
// Gives -1 whatever PutSwitchEvent has recorded; the two are not connected.
int GetSwitchEvent() { return -1; }
void DispatchSwitchEvent() {}
int DisableHeadPointer() { return 0; }
void HideScanHighlight() {}
void RestoreScanHighlight() {}
