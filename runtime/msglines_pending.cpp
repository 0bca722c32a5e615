// Stand-ins for the message lines until they are built.
#include "runtime/msglines.h"

void RefreshMessageLines() {}
void ShowMessage(int, const char*, int) {}
void ClearMessageWindowLines() {}
void CreateMessageWindow() {}
