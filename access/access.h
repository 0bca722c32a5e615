// Selection techniques as the rest of the device sees them: switch events, the
// scanning techniques, the scan highlight and the head pointer.
#pragma once

#include "runtime/status.h"

void PutSwitchEvent(int bits, int pressed);
bool bHeadPointing();
void OnMouseMovePointer(int x, int y);
void ClearDwellCounters();
void InitScanTimers();
void StartPointer();
void SetupSelectionTechnique(int start);
void ApplyGestureWakeUpSettings();

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in access/pending.cpp.

// The switch events seen, until the switch-event queue is built.
extern int switch_event_count, last_switch_bits, last_switch_pressed;

// The technique's settings (status bytes 33-41), copied when it is set up.
extern StatusSTRUCT scan_settings;
// A key asks the idle step to re-arm scanning.
extern int scan_rearm;
int bIsKeySelectable(int pos);
void StopScanning();
// The selection technique after a screen change.
void ResetSelection();
void RequestScanStart();
// The next SetupSelectionTechnique sets up one word-list pass.
void RequestWordListScan();
void EndWordListScan();
// Posts the release of a scan switch that is being held.
void ReleaseHeldScanSwitch();
// The scan's touch flag: a touch acts as the scan switch.
int bScanTouchFlag();
void SetScanTouchFlag(int on);
void ClearScanTouchFlag();
// The idle step: the scan is armed and idle; a deferred start was requested
// (taken: the request is cleared); the technique's start handler.
int bScanArmedAndIdle();
int TakeTechniqueStartRequest();
void StartCurrentTechnique();
// The next switch event, -1 when none; the idle step hands queued ones on.
int GetSwitchEvent();
void DispatchSwitchEvent();
int DisableHeadPointer();
// The scan highlight, taken off and put back around every redraw.
void HideScanHighlight();
void RestoreScanHighlight();
