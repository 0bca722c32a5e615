#include "runtime/poweron.h"

#include "access/access.h"
#include "comm/comm.h"
#include "comm/xfrload.h"
#include "input/keys.h"
#include "menus/msglines.h"
#include "runtime/device.h"
#include "runtime/globals.h"
#include "runtime/idle.h"
#include "runtime/progerror.h"
#include "runtime/status.h"
#include "screen/keydraw.h"
#include "screen/screen.h"
#include "vocab/vocab.h"
#include "wordpred/wordpred.h"

// The order matters: settings before the screen, the screen before the
// vocabulary draws, the vocabulary before the mode and the starting page.
void PowerOnInit() {
  ReadReportingMarker();
  HardwareHook();
  HardwareHook();
  LoadGlobals();
  HardwareHook();
  HardwareHook();
  StartTouchTimer();
  ClearKeyStateOverride();
  ApplyToneControls();
  InitAudioSwitches();
  HardwareHook();
  InitSwitchInputs();
  ProgramSwitchTimers();
  HardwareHook();
  InitDisplay();
  if (LoadVocabulary(nullptr, 1) > 0) {
    LoadWpDictionary(nullptr);
  } else {
    SetFactoryDefaults(1);
    InitBlankOverlay();
    LoadDefaultIrDatabase();
    LoadDefaultDictionary();
    LoadDefaultWpDictionary();
    MarkAllDirty();
  }
  ApplyHighlightColor();
  CheckSystemFont();
  ClearDeviceScreen(1, 1);
  LoadToolbox();
  LoadPageNames();
  AllocateRepeatTimer();
  AllocatePowerDownTimer();
  RestartPowerDownTimer();
  InitSerialOutput();
  InitScanTimers();
  StartPointer();
  // The device's own peripherals, when the port table names them.
  OpenPointerPorts();
  OpenIoBoardPort();
  display_output = 1;
  speak_output = status.speech_on();
  ClearMessageWindowLines();
  CreateMessageWindow();
  if (status.sp_com() == COMM_MODE) {
    RedrawSequence(1, 0);
    status.set_sp_com(COMM_MODE);
    ClearSequence(1, 0);
  } else {
    status.set_sp_com(PAGE_MODE);  // a device saved in spelling mode starts in page mode
    GoToPage(status.page() ? status.page() : 3, 0);
  }
  SetupSelectionTechnique(0);
  ApplyGestureWakeUpSettings();
  ApplyVolumeSettings();
  UpdateAudioRouting();
  SyncPredictionStrip(1);
  RedrawStatusPanel();
  HardwareHook();
  HardwareHook();
}
