// Stand-ins for the parts of the device runtime that are not built yet.
#include <cstring>

#include "runtime/commands.h"
#include "runtime/editor.h"
#include "runtime/idle.h"
#include "runtime/keys.h"
#include "runtime/misc_pending.h"
#include "runtime/msglines.h"
#include "runtime/winmain.h"
#include "runtime/device.h"
#include "vocab/vocab.h"

int in_text_entry = 0;
int qwerty_mode = 0;

void InitHelpBuffers(int) {}
void FreeHelpBuffers() {}
void StartTouchTimer() {}
void AllocateRepeatTimer() {}
void ApplyHighlightColor() {}
int QwertyEntry(int, int&, int&) { return 0; }
int QwertyShifted(int) { return 0; }
void DataLogAdd(const char*, const char*) {}
void DataLogSave() {}
void SaveOpenNotebook() {}

// Function codes: nothing runs yet.
int func_code = 0;
uint8_t func_args[3];
int crnt_char = 0;
int ret_func = 0;
int ExecuteFunction(int) { return 0; }

// The editor: no text yet.
EditSTRUCT* crnt_edit = nullptr;
EditSTRUCT* main_edit = nullptr;
void ClearMark() {}
void EditorClear() {}
void EditorSetMark() {}
int EditorInsertChar(int) { return 1; }
void EditorCutMarked() {}
int EditorCursorChar() { return 0; }
const char* EditorFirstShown() { return nullptr; }
bool bEditorIsMessageWindow() { return true; }

void RefreshMessageLines() {}
void ShowMessage(int, const char*, int) {}
void ClearMessageWindowLines() {}
void CreateMessageWindow() {}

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
    SaveChanges(progress);
    DataLogSave();
  }
  PowerOff();
}
