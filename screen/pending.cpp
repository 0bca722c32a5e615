// Stand-ins for the gauges, the status panel and the debugging menu until they
// are built: a locked system is answered with the error beep, nothing is drawn.
#include "runtime/idle.h"
#include "runtime/shims.h"
#include "screen/gauges.h"

int ShowSystemLocked() {
  ErrorBeep(0);
  return 1;
}
void EarVolumeDown(int) {}
void EarVolumeUp(int) {}
void SpeakerVolumeDown(int) {}
void SpeakerVolumeUp(int) {}
void RedrawGauges() {}
void DrawStatusPanel() {}
void RunDebugMenu() {}
