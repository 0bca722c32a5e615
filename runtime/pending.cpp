// Stand-ins for the parts of the device runtime that are not built yet.
#include "runtime/misc_pending.h"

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
