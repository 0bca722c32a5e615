// Stand-ins for the device menus that are not built yet: a save shows no wait
// box.
#include "menus/devicemenus.h"

void OpenSaveProgress(const char*) {}
void CloseSaveProgress() {}
