// Stand-ins for the parts of the device runtime that are not built yet.
#include "runtime/misc_pending.h"

int qwerty_mode = 0;

void InitHelpBuffers(int) {}
void FreeHelpBuffers() {}
void DataLogAdd(const char*, const char*) {}
void DataLogSave() {}
void SaveOpenNotebook() {}
