// Stand-ins for the idle step, power-down and shutdown until they are built.
#include "platform/platform.h"
#include "runtime/device.h"
#include "runtime/idle.h"
#include "runtime/misc_pending.h"
#include "runtime/winmain.h"
#include "vocab/vocab.h"

// Idle: one pump, so every device wait keeps the window alive.
void Idle() { PumpMessage(50, 1); }
void ErrorBeep(int) { plat::Transcript("beep"); }
void RedrawModifierLamps() {}
void InitAudioSwitches() {}
void ApplyVolumeSettings() {}
void UpdateAudioRouting() {}
void RedrawStatusPanel() {}
void RestartPowerDownTimer() {}
void AllocatePowerDownTimer() {}
void HardwareHook() {}

void Shutdown(int save, int progress) {
  if (save) {
    SaveOpenNotebook();
    SaveChanges(0, progress);
    DataLogSave();
  }
  PowerOff();
}
