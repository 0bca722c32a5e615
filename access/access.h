// Selection techniques as the rest of the device sees them.
#pragma once

void PutSwitchEvent(int bits, int pressed);
bool bHeadPointing();
void OnMouseMovePointer(int x, int y);
void ClearDwellCounters();
void InitScanTimers();
void StartPointer();
void SetupSelectionTechnique(int start);
void ApplyGestureWakeUpSettings();

// The switch events seen, until the switch-event queue is built.
extern int switch_event_count, last_switch_bits, last_switch_pressed;
