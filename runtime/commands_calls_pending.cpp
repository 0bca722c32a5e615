// Stand-ins for the owners in commands_calls.h until they are built: menus and
// editors that do nothing, no notebook, no help, no scanning, no switch events,
// the English alphabet, serial marker text that goes nowhere.
#include "runtime/commands_calls.h"

#include "runtime/idle.h"
#include "runtime/shims.h"

// Answers each call at once with a fixed result and holds no state, so the calls need no order.
// ShowSystemLocked sounds the error beep and OutputSerialMarkerText walks its text; the other
// functions do nothing or return a constant. A setter therefore has no effect on its getter: after
// SetScanTouchFlag(1), bScanTouchFlag still gives 0.
int ShowSystemLocked() { ErrorBeep(0); return 1; }
void EarVolumeDown(int) {}
void EarVolumeUp(int) {}
void SpeakerVolumeDown(int) {}
void SpeakerVolumeUp(int) {}
void RunDebugMenu() {}

void RunOutputMenu() {}
void RunTechniqueMenu() {}
void RunFeedbackMenu() {}
void RunCalculator() {}
void DictionaryMenu() {}
void ReviewMenu() {}
void MaintenanceMenu() {}
void AuditoryPromptsMenu() {}
void DynamicActivityMenu() {}
void ClockMenu() {}

void PrintNotebook() {}
int NotebookMenu() { return 0; }
void OpenNotebookFromMessage() {}
int CloseNotebook() { return 0; }
void SpeakNotebookFromMessage() {}
int SaveNotebook(int) { return 1; }
int NotebookIsOpen() { return 0; }
void SetNotebookIndicator(int) {}

int ShowHelp(int, int, int) { return 0; }
void HelpTitle(int) {}

void StoreCore(int, const uint8_t*, int) {}
void EraseCore() {}
void IconTutor() {}

void EditActivityKeys(int, int, int) {}
void ModifyActivity(int) {}
void CreateNewActivity() {}
void AssignActivityKeys(int) {}

void SwapCoreKeys() {}
void AssignCoreKeys(int) {}
void SwitchUserAreaAndRedraw(int) {}
void ShowOverlayMenu() {}

void CreatePage() {}
void SwapPageKeys() {}
void ModifyPage(int, int) {}
void ShowPageMenu() {}
void ChooseAndDeletePage() {}

int SpeechMenu() { return 0; }
int Sing() { return 0; }

void RequestScanStart() {}
void RequestWordListScan() {}
void ReleaseHeldScanSwitch() {}
int bScanTouchFlag() { return 0; }
void SetScanTouchFlag(int) {}
int GetSwitchEvent() { return -1; }
int DisableHeadPointer() { return 0; }


// Stops at the NUL or at the first byte from 252 up, which opens a token: for 'a', 'b', 252, 5 it
// returns p + 2. The cast matters where char is signed, since 252 would read as -4 and the walk
// would run over tokens.
char* OutputSerialMarkerText(char* p) {
  while (*p && static_cast<unsigned char>(*p) < 252) p++;
  return p;
}
void RunIrSetupMenu() {}
void RunTransferMemoryMenu() {}
