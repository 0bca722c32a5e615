// The gauges and the status panel beside the message window, and the debugging
// menu.
#pragma once

// ---------------------------------------------------------------------------
// Not built yet: stand-ins in screen/pending.cpp.

// Shows that the system is locked; 1 when it was shown.
int ShowSystemLocked();
void EarVolumeDown(int interactive);
void EarVolumeUp(int interactive);
void SpeakerVolumeDown(int interactive);
void SpeakerVolumeUp(int interactive);
void RedrawGauges();
void DrawStatusPanel();
void RunDebugMenu();
