// Stand-ins for the head pointer and the gesture monitor until they are built:
// no pointer, nothing hovered.
#include "access/access.h"

bool bHeadPointing() { return false; }
void OnMouseMovePointer(int, int) {}
void ClearDwellCounters() {}
void StartPointer() {}
void StartDwellTimer() {}
void StopDwellTimer() {}
int PointerHoveredKey(KeyCellSTRUCT*) { return -1; }
int DisableHeadPointer() { return 0; }
void ApplyGestureWakeUpSettings() {}
