// Stand-ins for the selection techniques until they are built: direct touch only.
#include "access/access.h"

int switch_event_count = 0, last_switch_bits = 0, last_switch_pressed = 0;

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
