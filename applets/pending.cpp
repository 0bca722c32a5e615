// Stand-ins for the device's own tools until they are built: no notebook
// indicator, help shows nothing, the calculator returns at once.
#include <cstdio>

#include "applets/calculator.h"
#include "applets/help.h"
#include "applets/notebook.h"
#include "runtime/globals.h"

void SetNotebookIndicator(int) {}

void InitHelpBuffers(int) {}
void FreeHelpBuffers() {}
int ShowHelp(int, int, int) { return 0; }
void HelpTitle(int) {}

void RunCalculator() {}
