// Stand-ins for the device's own tools until they are built: no notebook
// indicator, the calculator returns at once.
#include <cstdio>

#include "applets/calculator.h"
#include "applets/notebook.h"
#include "runtime/globals.h"

void SetNotebookIndicator(int) {}


void RunCalculator() {}
