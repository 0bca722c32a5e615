// Stand-ins for the device menus that are not built yet: each returns at once;
// a save shows no wait box.
#include "menus/devicemenus.h"

void DictionaryMenu() {}
void ReviewMenu() {}
void MaintenanceMenu() {}
void AuditoryPromptsMenu() {}
void DynamicActivityMenu() {}
void ClockMenu() {}

void OpenSaveProgress(const char*) {}
void CloseSaveProgress() {}
